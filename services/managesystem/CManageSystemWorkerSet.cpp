/*
 * Owns the background workers of the running program and turns the dialog's hook calls into their
 * creation, start and stop. The bitrate and discovery hooks store the environment pointer that the
 * public-address worker is later built with, so one of them has to run first. Discovery takes two
 * steps: the responder is created, then a receive thread is started on that same object.
 */
#include "services/managesystem/CManageSystemWorkerSet.h"

#include "base/CSFunc.h"
#include "services/managesystem/CBitrateLogWorker.h"
#include "services/managesystem/CDiscover.h"
#include "services/managesystem/CPublicAddrWorker.h"

const char *const CManageSystemWorkerSet::vs_szDiscoverKey = "SOFTWARE\\QX\\Discover";

int CManageSystemWorkerSet::s_F_n_DiscoverPort()
{
    DWORD port = 0;
    const int rc = CSFunc::s_F_RegGetKeyValue(vs_szDiscoverKey, CSFunc::REG_DWORD, QStringLiteral("Port"), &port, sizeof port);
    if (rc == 0 && port <= 65535)
        return int(port);
    // Code 2 falls back to the default silently; another failure, or a stored value such as 70000,
    // is logged first.
    if (rc != 2)
        CSFunc::s_S_Debug("ManageSystemService: discovery setting Port is not a port number");
    return CDiscover::vs_nPort;
}

CManageSystemWorkerSet::CManageSystemWorkerSet() = default;

CManageSystemWorkerSet::~CManageSystemWorkerSet()
{
    m_S_StopAll();
}

void CManageSystemWorkerSet::m_S_StartBitrateLog(CEnvObj *pl_pEnv)
{
    vm_pEnv = pl_pEnv;
    vm_pBitrate = std::make_unique<CBitrateLogWorker>(pl_pEnv);
    vm_pBitrate->m_F_b_Start();
}

void CManageSystemWorkerSet::m_S_CreateDiscover(CEnvObj *pl_pEnv)
{
    vm_pEnv = pl_pEnv;
    vm_pDiscover = std::make_unique<CDiscover>(pl_pEnv, s_F_n_DiscoverPort());
}

bool CManageSystemWorkerSet::m_F_b_HasRegistrationServer() const
{
    return CPublicAddrWorker::s_F_b_HasServer(CPublicAddrWorker::s_F_st_ReadServer());
}

unsigned long CManageSystemWorkerSet::s_F_n_DiscoverProc(void *pl_pArg)
{
    return static_cast<CDiscover *>(pl_pArg)->m_F_n_Receive();
}

void CManageSystemWorkerSet::m_S_StartDiscoverReceive()
{
    if (vm_pDiscover)
        vm_objDiscoverThread.m_F_n_CreaetThread(s_F_n_DiscoverProc, vm_pDiscover.get());
}

void CManageSystemWorkerSet::m_S_StartPublicAddress(std::mutex &vl_csReg,
                                                    CManageSystemServiceDlg::stDef_RegState &vl_stReg)
{
    vm_pPublicAddr = std::make_unique<CPublicAddrWorker>(vm_pEnv, vl_csReg, vl_stReg);
    vm_pPublicAddr->m_F_b_Start();
}

void CManageSystemWorkerSet::m_S_StopDiscover()
{
    if (vm_pDiscover)
        vm_pDiscover->m_S_Close();
    vm_objDiscoverThread.m_F_n_CloseThread(1000);
}

void CManageSystemWorkerSet::m_S_StopAll()
{
    // The receive thread works on a raw pointer to the responder, so the responder is closed and
    // its thread ended before the object is freed.
    m_S_StopDiscover();
    vm_pDiscover.reset();
    vm_pPublicAddr.reset();
    vm_pBitrate.reset();
}
