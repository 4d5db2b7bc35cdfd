/*
 * Keeps one record manager between timer passes and replaces it after a system stamp change. While
 * the busy flag is set, the timer and rebuild handlers return at once and leave the manager to the
 * teardown. The first timer pass after the flag clears makes the next one.
 */
#include "services/record/CRecordServiceDlg.h"

#include "services/record/CRecManager.h"
#include "global/syslog/CServiceSysLog.h"

#include "record/writer/CRecFileRW.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <cstdio>
#include <ctime>

namespace
{
    constexpr int kSysLogError = 17; // SYS_LOG_SYSTEM_ERROR
}

CRecordServiceDlg::CRecordServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
}

CRecordServiceDlg::~CRecordServiceDlg()
{
    // A teardown still running ends first; then whatever manager there is closes its pairs.
    vm_threadTeardown.m_F_n_CloseThread(2 * CRecManager::vs_nStopWaitMs);
    if (!vm_bBusy.load())
        vm_pManager.reset();
    // Cleared after the manager is gone, because the callback captures this dialog and closing
    // pairs may still report through it.
    CRecFileRW::s_S_SetNotice(nullptr);
}

void CRecordServiceDlg::m_S_Notice(const QString &vl_sText)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s Kiv_RecordService: %s\n", stamp, vl_sText.toUtf8().constData());
    std::fflush(stderr);
    if (vm_pLog)
        vm_pLog->m_F_b_Write(kSysLogError, vl_sText);
}

void CRecordServiceDlg::m_S_OnStartWork()
{
    CShmSystem *pShm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pLog = std::make_unique<CServiceSysLog>(pShm ? pShm->m_F_p_GetData() : nullptr);
    CRecFileRW::s_S_SetNotice([this](const QString &t) { m_S_Notice(t); });
    vm_pManager = std::make_unique<CRecManager>(vm_pEnv);
}

unsigned long CRecordServiceDlg::s_F_n_Teardown(void *pl_pArg)
{
    auto *self = static_cast<CRecordServiceDlg *>(pl_pArg);
    self->vm_pManager.reset();
    // Cleared only after the reset: once a timer pass reads false, it may test and refill the same
    // pointer.
    self->vm_bBusy.store(false);
    self->m_S_SetRebuilding(false);
    return 0;
}

void CRecordServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    if (!(vl_nChanged & QX_STAMP_SYSTEM) || vm_bBusy.load())
        return;
    // Set before the thread starts, so no pass can enter a manager that is being destroyed.
    vm_bBusy.store(true);
    m_S_SetRebuilding(true);
    // Without a thread the teardown runs right here, blocking the caller, so the flag still
    // clears.
    if (!vm_threadTeardown.m_F_n_CreaetThreadByCount(1, s_F_n_Teardown, this))
        s_F_n_Teardown(this);
}

void CRecordServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId != 1000 || vm_bBusy.load())
        return;
    if (!vm_pManager)
    {
        // The next manager reads "system.xml" anew.
        vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
        vm_pManager = std::make_unique<CRecManager>(vm_pEnv);
    }
    vm_pManager->m_S_ManagePass();
}
