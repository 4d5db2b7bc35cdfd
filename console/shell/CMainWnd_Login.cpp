// Login, logout and the system-log writer of the main window.
#include "console/shell/CMainWnd.h"

#include "base/CSFunc.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CDlg_Login.h"
#include "console/shell/CVelmorantApp.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_SystemInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/stDef_DatabaseIdx_System.h"
#include "global/syslog/CServiceSysLog.h"

#include <QTimer>

// Checks, opens and ends the user's session through the account class, and writes the log records
// for it and for the rest of the window. A login runs the dialog, stores the entry it yields, logs
// it and then refreshes the rights and the live view, the last two only once the menu bar exists.
// A logout takes the same path and then starts a timer.
bool CMainWnd::m_F_b_CheckLogin()
{
    return CConsoleAccount::s_F_b_CheckLogin(vm_pSystemXml, vm_pSystem);
}

bool CMainWnd::m_F_b_Login()
{
    // A login dialog is already open; its event loop could otherwise lead to a second one.
    if (vm_pLoginDlg)
        return false;
    CDlg_Login dlg(vm_pEnv, vm_pSystemXml, this);
    vm_pLoginDlg = &dlg;
    const int rc = dlg.exec();
    vm_pLoginDlg = nullptr;
    if (rc != QDialog::Accepted)
        return false;
    const int result = dlg.m_F_n_GetResult();
    // Three outcomes: a first run, an entry index from 0 upwards, or another negative value, which
    // counts as a failed login and is not logged.
    if (result == CConsoleAccount::vs_nFirstRun)
        CConsoleAccount::s_S_WriteFirstRun(vm_pSystem);
    else if (result >= 0)
        CConsoleAccount::s_S_WriteEntry(vm_pSystemXml, vm_pSystem, result);
    else
        return false;
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogUserLogin, QString());
    if (vm_pMenuBar)
    {
        m_S_RefreshRights();
        m_S_RedisplayDivision();
    }
    return true;
}

void CMainWnd::m_S_Logout()
{
    CConsoleAccount::s_S_Logout(vm_pSystemXml, vm_pSystem);
    m_F_b_AddSystemLog(CSFunc::s_F_n_GetCurTm(), vs_nLogUserLogout, QString());
    if (vm_pMenuBar)
    {
        m_S_RefreshRights();
        m_S_RedisplayDivision();
    }
    vm_pTimer1002->start();
}

bool CMainWnd::m_F_b_AddSystemLog(uint64_t vl_nTime, int vl_nLogType, const QString &vl_sText)
{
    CDatabaseClient_System *client = vm_pApp ? vm_pApp->m_F_p_GetSystemLog() : nullptr;
    if (!client)
        return false;
    stDef_DatabaseIdx_System idx;
    idx.u64Time = vl_nTime;
    idx.nLogType = vl_nLogType;
    idx.nParam1 = -1;
    idx.nParam2 = 1;
    return client->m_F_n_AddRecord(idx, CServiceSysLog::s_F_s_Text(vm_pSystem, vl_sText)) != 0;
}
