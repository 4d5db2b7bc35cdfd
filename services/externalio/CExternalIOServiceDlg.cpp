/*
 * Starts, stops and restarts the module workers as one group. A rebuild stops them all, closes the
 * document so that its next use reads the file anew, and starts the modules now marked as used, so
 * a module removed from the document stays stopped.
 */
#include "services/externalio/CExternalIOServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"

#include <QThread>

CExternalIOServiceDlg::CExternalIOServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
}

CExternalIOServiceDlg::~CExternalIOServiceDlg() { m_S_StopModules(); }

void CExternalIOServiceDlg::m_S_StartModules()
{
    vm_pDoc = vm_pEnv->m_F_p_GetExternalIOXML();
    int started = 0;
    // A missing "Used" counts as 0 and leaves the module out; module 7 is looked up under
    // "/root/IOBox/I007".
    for (int m = 0; m < vs_nModules; ++m)
        if (vm_pDoc->m_F_n_GetValueInt(QString::asprintf("/root/IOBox/I%03d", m), QStringLiteral("Used"), 0) > 0 &&
            vm_arrWorker[m].m_F_b_StartModule(vm_pEnv, vm_pDoc, m))
            ++started;
    CSFunc::s_S_Debug("ExternalIO: %d module(s) started", started);
}

void CExternalIOServiceDlg::m_S_StopModules()
{
    // The workers are stopped one after another, so their waits add up when several are stuck.
    for (CExternalIOWorker &w : vm_arrWorker)
        w.m_S_Stop();
}

void CExternalIOServiceDlg::m_S_RebuildModules()
{
    m_S_SetRebuilding(true);
    m_S_StopModules();
    if (vm_pDoc)
        vm_pDoc->m_F_b_Close();
    QThread::msleep(100);
    m_S_StartModules();
    m_S_SetRebuilding(false);
}

void CExternalIOServiceDlg::m_S_OnRebuild(unsigned /*vl_nChanged*/)
{
    // This rebuild already does the work of the first pass, which must not restart the modules a
    // second time.
    vm_bFirstPass = false;
    m_S_RebuildModules();
}

void CExternalIOServiceDlg::m_S_OnTimerWork(UINT /*vl_nId*/)
{
    // The last stamp seen counts as 0 at the start: a stamp already set rebuilds once.
    if (vm_bFirstPass)
    {
        vm_bFirstPass = false;
        if (m_F_n_LastStamp(3) != 0)
            m_S_RebuildModules();
    }
}
