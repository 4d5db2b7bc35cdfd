/*
 * Keeps the streams of the loaded drivers in step with the request flags in the shared channel
 * index. A timer pass walks the 64 channels and two streams of each loaded device, starts or stops
 * each stream as its request asks, and logs changes of connection state against a flag remembered
 * per stream. A rebuild stops the streams, clears those flags, releases the drivers, closes the
 * system document and loads again.
 */
#include "services/streaming/CStreamingServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DevChIndex.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"

#include <cstring>

CStreamingServiceDlg::CStreamingServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                           pfnDef_CreateDriver pl_fnCreate, pfnDef_Clock pl_fnClock)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_objDrivers("Streaming", std::move(pl_fnCreate)),
      vm_fnClock(pl_fnClock ? std::move(pl_fnClock) : pfnDef_Clock(&CSFunc::s_F_n_GetCurTm)),
      vm_pLog(std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString()))
{
}

// The drivers go first: their streams end before the log client does.
CStreamingServiceDlg::~CStreamingServiceDlg() { vm_objDrivers.m_S_ReleaseAll(); }

nsBase::stDef_DevChIndex *CStreamingServiceDlg::m_F_p_DevChIndex()
{
    // The system manager makes the table before it starts this program; a table made later
    // is picked up by the next pass.
    if (!vm_pDevChIndex)
        if (CShmDevChIndex *shm = vm_pEnv->m_F_p_GetShmDevChIndex(false))
            vm_pDevChIndex = shm->m_F_p_GetData();
    // Once found, the pointer is kept and not looked up again, not even by a rebuild.
    return vm_pDevChIndex;
}

void CStreamingServiceDlg::m_S_LoadDevices()
{
    nsBase::stDef_DevChIndex *idx = m_F_p_DevChIndex();
    const int kept = vm_objDrivers.m_F_n_Load(
        vm_pEnv->m_F_p_GetSystemXML(),
        [this, idx](int vl_nDev, nsBase::stDef_DevInit &vl_stInit) {
            // This pointer and pDevInfo are null when their shared memory is not there. The driver
            // is still made, and its own initialisation result decides whether it stays.
            vl_stInit.pDevChIndex = idx ? idx->m_F_p_GetDeviceSlice(vl_nDev) : nullptr;
            CShmDev_QX *shm = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDev, false);
            vl_stInit.pDevInfo = shm ? shm->m_F_p_GetData() : nullptr;
            vl_stInit.pReserved = nullptr;
            return true;
        },
        true);
    CSFunc::s_S_Debug("Streaming: %d device(s) loaded", kept);
}

bool CStreamingServiceDlg::m_F_b_Connected(int vl_nDev, int vl_nCh, int vl_nStream) const
{
    // The flag index is computed from these three numbers, so they are checked before the array is
    // touched.
    if (vl_nDev < 0 || vl_nDev >= CDriverTable::vs_nDevices || vl_nCh < 0 || vl_nCh >= 64 || vl_nStream < 0 ||
        vl_nStream > 1)
        return false;
    return vm_byConnected[s_F_n_Flag(vl_nDev, vl_nCh, vl_nStream)] != 0;
}

void CStreamingServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId == vs_nTimerStream)
        m_S_StreamPass();
}

void CStreamingServiceDlg::m_S_OnRebuild(unsigned /*vl_nChanged*/) { m_S_RebuildDevices(); }

void CStreamingServiceDlg::m_S_StreamPass()
{
    nsBase::stDef_DevChIndex *idx = m_F_p_DevChIndex();
    if (!idx)
        return;
    // Every start of this pass carries the time at which the pass began.
    const uint64_t now = vm_fnClock();
    for (int d = 0; d < CDriverTable::vs_nDevices; ++d)
        if (CDevice *dev = vm_objDrivers.m_F_p_Get(d))
            m_S_PassDevice(d, dev, idx, now);
}

void CStreamingServiceDlg::m_S_PassDevice(int vl_nDev, CDevice *pl_pDev, nsBase::stDef_DevChIndex *pl_pIdx,
                                          uint64_t vl_nTime)
{
    for (int c = 0; c < 64; ++c)
        for (int s = 0; s < 2; ++s)
        {
            // A slow driver call must never make this program look hung.
            m_S_WriteTick();
            BYTE &flag = vm_byConnected[s_F_n_Flag(vl_nDev, c, s)];
            // Only the value 1 asks for a stream; any other value leads to the stop branch.
            if (pl_pIdx->req[vl_nDev][c][s].byInService.Load() == 1)
            {
                // The start is repeated on each pass while the request stands, even for a stream
                // already running, so a driver must accept repeated starts. Its result is not
                // used; the status read next decides.
                pl_pDev->m_F_b_StreamStart(c, nsBase::stDef_StreamStart{s, vl_nTime, 0, 0}, 0);
                const uint32_t status = pl_pDev->m_F_n_GetConnectStatus(unsigned(c), unsigned(s));
                // Only a change against the flag is logged. If the status is streaming in passes 1
                // to 3 and something else in pass 4, pass 1 logs a connect, pass 4 a loss, and the
                // passes between log nothing.
                if (status == CDevice::vs_nStatusStreaming && !flag)
                {
                    flag = 1;
                    m_S_Log(vs_nLogConnect, vl_nDev, s);
                }
                else if (status != CDevice::vs_nStatusStreaming && flag)
                {
                    flag = 0;
                    m_S_Log(vs_nLogLose, vl_nDev, s);
                }
            }
            else
            {
                pl_pDev->m_F_b_StreamStop(c, nsBase::stDef_StreamStop{s, vl_nTime});
                // The stop above is also repeated on each pass, up to 128 times per device.
                // Without this test each idle stream would log a loss every time.
                if (flag)
                {
                    flag = 0;
                    m_S_Log(vs_nLogLose, vl_nDev, s);
                }
            }
        }
}

void CStreamingServiceDlg::m_S_Log(int vl_nType, int vl_nDev, int vl_nStream)
{
    // The client queues and never waits on the log service; a record it cannot keep is lost.
    stDef_DatabaseIdx_System rec;
    // Takes the time of the record itself, which can be later than the pass time given to the
    // driver. Device 5, stream 1 is written as "Cam005 Stream1".
    rec.u64Time = vm_fnClock();
    rec.nLogType = vl_nType;
    vm_pLog->m_F_n_AddRecord(rec, QString::asprintf("Cam%03d Stream%d", vl_nDev, vl_nStream));
}

void CStreamingServiceDlg::m_S_RebuildDevices()
{
    for (int d = 0; d < CDriverTable::vs_nDevices; ++d)
    {
        CDevice *dev = vm_objDrivers.m_F_p_Get(d);
        if (!dev)
            continue;
        for (int c = 0; c < 64; ++c)
            for (int s = 0; s < 2; ++s)
            {
                // With all 64 devices loaded this loop makes 8192 stop calls, so the tick is
                // written before each one.
                m_S_WriteTick();
                dev->m_F_b_StreamStop(c, nsBase::stDef_StreamStop{s, vm_fnClock()});
            }
    }
    // Cleared without loss records; a stream that comes back after the rebuild is logged as a new
    // connect.
    std::memset(vm_byConnected, 0, sizeof vm_byConnected);
    // The drivers received a pointer to the system document at initialisation, so they are
    // released before it is closed.
    vm_objDrivers.m_S_ReleaseAll();
    if (CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML())
        xml->m_F_b_Close();
    m_S_LoadDevices();
}
