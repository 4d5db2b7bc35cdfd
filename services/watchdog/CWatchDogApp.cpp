/*
 * Binds the shared service skeleton to the watchdog's table entry and supplies its dialog, built
 * from that same entry.
 */
#include "services/watchdog/CWatchDogApp.h"

#include "global/env/QxPreDef.h"
#include "services/watchdog/CWatchDogDlg.h"

CWatchDogApp::CWatchDogApp() : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_WATCHDOG)) {}

std::unique_ptr<CServiceDlg> CWatchDogApp::m_F_p_CreateDialog()
{
    return std::make_unique<CWatchDogDlg>(m_F_r_GetInfo());
}
