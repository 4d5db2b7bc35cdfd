/*
 * Creates camera drivers through a replaceable factory and hands them out by device number.
 * s_S_Rebuild must run first, because s_F_p_Get only returns what it registered with the
 * environment. The default factory loads the driver library on its first call.
 */
#include "webworker/cgi/CgiDrivers.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "platform/QxLibrary.h"
#include "webworker/cgi/CgiCommon.h"

namespace
{
    // The driver library is loaded only by the commands that need a driver: the worker starts
    // for every connection and most never do.
    CDevice_Base *DriverLibrary(int type)
    {
        using pfnDef_Create = CDevice *(*)(int);
        // A function-local static runs its initialiser once, so later calls reuse the result. A
        // failed lookup is kept too: every later call then returns null.
        static pfnDef_Create create = [] {
            void *lib = QxLibrary::Open("Kvl_MultiBrandQX", reinterpret_cast<const void *>(&CDevice_Base::s_S_DeleteSelf));
            // CDevice::s_F_p_CreateNew(int)
            return reinterpret_cast<pfnDef_Create>(QxLibrary::Symbol(lib, "_ZN7CDevice15s_F_p_CreateNewEi"));
        }();
        return create ? create(type) : nullptr;
    }
    CgiDrivers::pfnDef_Factory g_pFactory = &DriverLibrary;
}

namespace CgiDrivers
{
    // Passing null restores the library factory, so g_pFactory is never null when the rebuild
    // calls it.
    void s_S_SetFactory(pfnDef_Factory pl_pFactory) { g_pFactory = pl_pFactory ? pl_pFactory : &DriverLibrary; }

    void s_S_Rebuild(CXmlObj *pl_pSystem)
    {
        CEnvObj *env = CgiCommon::s_F_p_Env();
        // Clearing comes before the document check, so a null document leaves slots 0 to 64
        // without drivers.
        for (int j = 0; j <= 64; ++j)
        {
            env->m_F_n_CloseShmDevInfo(j, true);
            env->m_F_b_SetObjDevice(j, nullptr);
        }
        if (!pl_pSystem)
            return;
        CShmDevChIndex *table = env->m_F_p_GetShmDevChIndex(false);
        nsBase::stDef_DevChIndex *index = table ? table->m_F_p_GetData() : nullptr;
        for (int j = 0; j < 64; ++j)
        {
            const QString path = QString::asprintf("/root/Device/D%03d", j);
            // A device without a DevType passes -1 to the factory; a null result leaves its slot
            // empty.
            CDevice_Base *dev = g_pFactory(int(pl_pSystem->m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1)));
            if (!dev)
                continue;
            nsBase::stDef_DevInit init;
            init.nDevIndex = j;
            init.pSystemXml = pl_pSystem;
            // A missing index table does not stop the rebuild; the driver is initialised with a
            // null slice.
            init.pDevChIndex = index ? index->m_F_p_GetDeviceSlice(j) : nullptr;
            // Only a result above 0 registers the driver. Otherwise nothing else holds it, so it
            // is deleted here.
            if (dev->m_F_n_Init(init) > 0)
                env->m_F_b_SetObjDevice(j, dev);
            else
                CDevice_Base::s_S_DeleteSelf(&dev);
        }
    }

    CDevice_Base *s_F_p_Get(long long vl_nDev)
    {
        // The range is tested on the long long before narrowing; 4294967296 cut to 32 bits would
        // become device 0.
        if (vl_nDev < 0 || vl_nDev >= CEnvObj::vs_nDevSlots)
            return nullptr;
        return CgiCommon::s_F_p_Env()->m_F_p_GetObjDevice(int(vl_nDev));
    }
}
