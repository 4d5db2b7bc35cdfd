#pragma once

#include "services/servicekit/CServiceDlg.h"
#include "services/streaming/CDriverTable.h"

#include <cstdint>
#include <functional>
#include <memory>

class CDatabaseClient_System;
namespace nsBase
{
    struct stDef_DevChIndex;
}

// The streaming service's hidden dialog (slot 4). Timer 1000 (100 ms) starts every stream
// whose in-service byte is 1 and stops every other one, through one driver per configured
// device, and writes a system-log record whenever a stream connects or drops. A new system
// stamp stops every stream and remakes the drivers from the configuration.
class CStreamingServiceDlg : public CServiceDlg
{
public:
    static constexpr UINT vs_nTimerStream = 1000;
    static constexpr int vs_nLogConnect = 15; // LOG_RTSP_GET_CONNECT
    static constexpr int vs_nLogLose = 16;    // LOG_RTSP_LOSE_CONNECT

    // The current time in ms since 1970; CSFunc::s_F_n_GetCurTm by default.
    using pfnDef_Clock = std::function<uint64_t()>;

    explicit CStreamingServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr,
                                  pfnDef_CreateDriver pl_fnCreate = {}, pfnDef_Clock pl_fnClock = {});
    ~CStreamingServiceDlg() override;

    // Makes the drivers from the system document.
    void m_S_LoadDevices();
    // One start/stop pass over every driver, channel and stream.
    void m_S_StreamPass();
    // Every stream stopped without log records, the drivers released, the system document
    // read again and the drivers made anew.
    void m_S_RebuildDevices();

    CDevice *m_F_p_GetDriver(int vl_nDev) const { return vm_objDrivers.m_F_p_Get(vl_nDev); }
    bool m_F_b_Connected(int vl_nDev, int vl_nCh, int vl_nStream) const;

protected:
    void m_S_OnStartWork() override { m_S_LoadDevices(); }
    void m_S_OnTimerWork(UINT vl_nId) override;
    void m_S_OnRebuild(unsigned vl_nChanged) override;

private:
    static constexpr int vs_nFlags = CDriverTable::vs_nDevices * 64 * 2;
    static int s_F_n_Flag(int vl_nDev, int vl_nCh, int vl_nStream) { return vl_nDev * 128 + vl_nCh * 2 + vl_nStream; }

    nsBase::stDef_DevChIndex *m_F_p_DevChIndex();
    void m_S_PassDevice(int vl_nDev, CDevice *pl_pDev, nsBase::stDef_DevChIndex *pl_pIdx, uint64_t vl_nTime);
    void m_S_Log(int vl_nType, int vl_nDev, int vl_nStream);

    CDriverTable vm_objDrivers;
    pfnDef_Clock vm_fnClock;
    nsBase::stDef_DevChIndex *vm_pDevChIndex = nullptr;
    BYTE vm_byConnected[vs_nFlags] = {};
    std::unique_ptr<CDatabaseClient_System> vm_pLog;
};
