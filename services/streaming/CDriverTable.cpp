/*
 * Turns the device elements of the system document into a fixed array of initialised drivers,
 * indexed by device number. A load empties the array, then takes each element through the name
 * check, the duplicate check, the host's prepare callback, the factory and the driver's own
 * initialisation. A driver enters its slot only after that last step, and an element that drops
 * out on the way does not stop the rest.
 */
#include "services/streaming/CDriverTable.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"

#include <QStringList>

CDriverTable::CDriverTable(const char *pl_szHost, pfnDef_CreateDriver pl_fnCreate)
    : vm_szHost(pl_szHost), vm_fnCreate(pl_fnCreate ? std::move(pl_fnCreate) : pfnDef_CreateDriver(&CDevice::s_F_p_CreateNew))
{
}

CDriverTable::~CDriverTable() { m_S_ReleaseAll(); }

int CDriverTable::s_F_n_DeviceNumber(const QString &vl_sName)
{
    if (vl_sName.size() != 4 || vl_sName[0] != u'D')
        return -1;
    int n = 0;
    for (int i = 1; i < 4; ++i)
    {
        // Comparing code units accepts ASCII digits only; digits of other scripts make the name
        // invalid.
        const char16_t c = vl_sName[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    // "D063" builds up 0, 6, 63 and passes; "D064" ends at 64 and gives -1.
    return n < vs_nDevices ? n : -1;
}

void CDriverTable::m_S_ReleaseAll()
{
    for (CDevice *&dev : vm_pDev)
        CDevice::s_S_DeleteSelf(&dev);
}

int CDriverTable::m_F_n_Count() const
{
    int n = 0;
    for (CDevice *dev : vm_pDev)
        n += dev != nullptr;
    return n;
}

int CDriverTable::m_F_n_Load(CXmlObj *pl_pXml, const pfnDef_Prepare &pl_fnPrepare, bool vl_bReleaseOnFail)
{
    // Released before the null check, so a load without a document leaves the table empty.
    m_S_ReleaseAll();
    if (!pl_pXml)
        return 0;
    QStringList keys;
    pl_pXml->m_F_n_GetChildKey(QStringLiteral("/root/Device"), keys);
    int kept = 0;
    for (const QString &name : keys)
    {
        if (name.startsWith(u'#'))
            continue;
        const int dev = s_F_n_DeviceNumber(name);
        if (dev < 0)
        {
            CSFunc::s_S_Debug("%s: device element \"%s\" is not D000 to D063; skipped", vm_szHost,
                              name.left(64).toUtf8().constData());
            continue;
        }
        // Only an occupied slot counts as a duplicate: if the first element was skipped or its
        // driver released, a later one of the same name is still tried.
        if (vm_pDev[dev])
        {
            CSFunc::s_S_Debug("%s: device element %s appears again; only the first counts", vm_szHost,
                              name.toUtf8().constData());
            continue;
        }
        nsBase::stDef_DevInit init;
        init.nDevIndex = dev;
        init.pSystemXml = pl_pXml;
        if (pl_fnPrepare && !pl_fnPrepare(dev, init))
            continue;
        const QString path = QStringLiteral("/root/Device/") + name;
        const int type = int(pl_pXml->m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1));
        CDevice *drv = vm_fnCreate(type);
        if (!drv)
        {
            CSFunc::s_S_Debug("%s: device %03d has type %d, which no driver serves; skipped", vm_szHost, dev, type);
            continue;
        }
        const int ready = drv->m_F_n_Init(init);
        // Without the flag, a driver that answers 0 or less stays in the table and is counted.
        if (ready <= 0 && vl_bReleaseOnFail)
        {
            CSFunc::s_S_Debug("%s: the driver of device %03d refused its initialisation (%d); skipped", vm_szHost,
                              dev, ready);
            CDevice::s_S_DeleteSelf(&drv);
            continue;
        }
        vm_pDev[dev] = drv;
        ++kept;
    }
    return kept;
}
