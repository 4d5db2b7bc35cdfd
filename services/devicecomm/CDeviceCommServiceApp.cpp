/*
 * Ties the common service skeleton to this service: the table entry found by its slot goes to the
 * base class, and the same entry to the dialog.
 */
#include "services/devicecomm/CDeviceCommServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/devicecomm/CDeviceCommServiceDlg.h"

const stDef_ServiceInfo &CDeviceCommServiceApp::s_F_r_Info()
{
    return *CServiceTable::s_F_p_FindBySlot(QX_AP_DEVICECOMM);
}

CDeviceCommServiceApp::CDeviceCommServiceApp() : CServiceApp(s_F_r_Info()) {}

std::unique_ptr<CServiceDlg> CDeviceCommServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CDeviceCommServiceDlg>(m_F_r_GetInfo());
}
