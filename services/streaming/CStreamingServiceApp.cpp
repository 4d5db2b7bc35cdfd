/*
 * Ties the shared service application to the service table's entry for the streaming slot and
 * gives it the streaming dialog when asked.
 */
#include "services/streaming/CStreamingServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/streaming/CStreamingServiceDlg.h"

const stDef_ServiceInfo &CStreamingServiceApp::s_F_r_Info() { return *CServiceTable::s_F_p_FindBySlot(QX_AP_STREAMING); }

CStreamingServiceApp::CStreamingServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CStreamingServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CStreamingServiceDlg>(m_F_r_GetInfo());
}
