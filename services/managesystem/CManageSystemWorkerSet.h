#pragma once

#include "base/CStdThread.h"
#include "services/managesystem/CManageSystemWorkers.h"

#include <memory>

class CBitrateLogWorker;
class CDiscover;
class CPublicAddrWorker;

// The workers of the running program: the bitrate log, the discovery responder with its
// receive worker and the public-address worker.
class CManageSystemWorkerSet : public CManageSystemWorkers
{
public:
    // The discovery port: setting "Port" under this key, 4416 when not set.
    static const char *const vs_szDiscoverKey;
    static int s_F_n_DiscoverPort();

    CManageSystemWorkerSet();
    ~CManageSystemWorkerSet() override;

    void m_S_StartBitrateLog(CEnvObj *pl_pEnv) override;
    void m_S_CreateDiscover(CEnvObj *pl_pEnv) override;
    bool m_F_b_HasRegistrationServer() const override;
    void m_S_StartDiscoverReceive() override;
    void m_S_StartPublicAddress(std::mutex &vl_csReg, CManageSystemServiceDlg::stDef_RegState &vl_stReg) override;
    void m_S_StopDiscover() override;
    void m_S_StopAll() override;

private:
    static unsigned long s_F_n_DiscoverProc(void *pl_pArg);

    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CBitrateLogWorker> vm_pBitrate;
    std::unique_ptr<CDiscover> vm_pDiscover;
    CStdThread vm_objDiscoverThread;
    std::unique_ptr<CPublicAddrWorker> vm_pPublicAddr;
};
