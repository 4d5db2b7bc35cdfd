/*
 * Runs the camera polls in passes that the one-second tick starts, watches and ends. A pass works
 * on its own thread and sets a done flag as its last act, so the tick can join it without a wait,
 * read the settings again and set the time of the next pass. The collector's closing flag stops
 * new passes and cuts a running one short.
 */
#include "services/aidetect/CAIDetectServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_HeartBeat.h"
#include "peoplecount/CPeopleReport.h"

CAIDetectServiceDlg::CAIDetectServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
}

CAIDetectServiceDlg::~CAIDetectServiceDlg()
{
    // The threads reach members through this, so they must end before the members are destroyed;
    // destroying a std::thread that is still joinable terminates the process.
    m_S_StopThreads();
    // The record shows no process once the collector has ended.
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
        hb->dwProcessId = DWORD(0);
}

void CAIDetectServiceDlg::m_S_OnClose()
{
    // A close may come before the start work has created the collector. The flag lets the poll
    // thread stop before its next camera; joining is left to m_S_StopThreads.
    if (vm_pCollector)
        vm_pCollector->m_S_SetClosing();
    CServiceDlg::m_S_OnClose();
}

void CAIDetectServiceDlg::m_S_StopThreads()
{
    if (vm_pCollector)
        vm_pCollector->m_S_SetClosing();
    if (vm_thPoll.joinable())
        vm_thPoll.join();
    if (vm_thDay.joinable())
        vm_thDay.join();
    // Closed after the joins, because the poll thread works on this connection.
    vm_objDb.m_S_Close();
}

void CAIDetectServiceDlg::m_S_OnStartWork()
{
    CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSysLog = std::make_unique<CServiceSysLog>(sys ? sys->m_F_p_GetData() : nullptr);
    vm_pCollector = std::make_unique<CPeopleCollector>(*vm_pEnv->m_F_p_GetTimeZoneInfo());
    // The callback holds a plain pointer to the log. vm_pSysLog is declared before vm_pCollector
    // and so is destroyed after it.
    vm_pCollector->m_S_SetSysLog(
        [log = vm_pSysLog.get()](const QString &text) { log->m_F_b_Write(vs_nLogTypeAIDetect, text); });
    // Without a database the heartbeat still beats and nothing is polled.
    if (!CPeopleCollector::s_F_b_OpenDb(vm_objDb, vm_pEnv->m_F_sz_GetConfigFolder()))
        CSFunc::s_S_Debug("AIDetect: %s cannot be opened; no people counts are collected",
                          CPeopleCollector::vs_szDbName);
    // Zero is always in the past, so the first tick starts a pass.
    vm_nNextPollMs = 0;
}

void CAIDetectServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId != vs_nTimerId || !vm_pCollector || vm_pCollector->m_F_b_Closing())
        return;
    if (vm_thPoll.joinable())
    {
        // A pass longer than one second is left alone, so two passes never overlap on vm_objDb.
        if (!vm_bPollDone.load())
            return;
        vm_thPoll.join();
        m_S_AfterPass();
    }
    if (vm_thDay.joinable() && vm_bDayDone.load())
        vm_thDay.join();
    if (CSFunc::s_F_n_GetCurTm() >= vm_nNextPollMs)
        m_S_StartPass();
}

void CAIDetectServiceDlg::m_S_StartPass()
{
    std::vector<stDef_PeopleCamera> cams;
    if (vm_objDb.m_F_b_IsOpen())
        cams = CPeopleCollector::s_F_v_ReadCameras(*vm_pEnv->m_F_p_GetSystemXML());
    // Cleared before the thread exists; clearing it afterwards could wipe out the true of a quick
    // pass, which would then never be joined.
    vm_bPollDone.store(false);
    vm_thPoll = std::thread([this, cams = std::move(cams)] {
        for (const stDef_PeopleCamera &cam : cams)
        {
            if (vm_pCollector->m_F_b_Closing())
                break;
            vm_pCollector->m_S_PollDevice(cam, vm_objDb);
        }
        vm_bPollDone.store(true);
    });
}

void CAIDetectServiceDlg::m_S_AfterPass()
{
    // The saved settings are read again for every pass.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const QString sys = QStringLiteral("/root/System");
    // At least a second between passes: 0 or less would poll without pause.
    vm_nInterval = std::max(1, int(xml->m_F_n_GetValueInt(sys, QStringLiteral("PeopleCountInterval"), 10)));
    // The interval counts from the end of a pass: with 10, a pass collected at 50 s is followed by
    // the next on the first tick from 60 s on. The cast keeps the product from overflowing an int.
    vm_nNextPollMs = CSFunc::s_F_n_GetCurTm() + uint64_t(vm_nInterval) * 1000;

    const std::string today = PeopleReport::s_F_s_DateText(
        PeopleReport::s_F_st_Local(vm_pCollector->m_F_n_Now(), vm_pCollector->m_F_p_Zone()));
    if (today == vm_sLastDay || vm_thDay.joinable())
        return; // a day pass still running: the next pass tries again
    vm_sLastDay = today;
    const int keep = int(xml->m_F_n_GetValueInt(sys, QStringLiteral("KeepTime"), 30));
    std::vector<stDef_PeopleCamera> cams = CPeopleCollector::s_F_v_ReadCameras(*xml);
    const QString folder = vm_pEnv->m_F_sz_GetConfigFolder();
    vm_bDayDone.store(false);
    vm_thDay = std::thread([this, cams = std::move(cams), folder, keep] {
        vm_pCollector->m_S_DayPass(cams, folder, keep);
        vm_bDayDone.store(true);
    });
}
