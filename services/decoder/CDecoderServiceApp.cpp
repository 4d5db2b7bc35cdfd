/*
 * Looks up the decoder's service-table entry by slot for the base class and supplies the dialog
 * built from it.
 */
#include "services/decoder/CDecoderServiceApp.h"

#include "global/env/QxPreDef.h"
#include "services/decoder/CDecoderServiceDlg.h"

CDecoderServiceApp::CDecoderServiceApp() : CServiceApp(*CServiceTable::s_F_p_FindBySlot(QX_AP_DECODER)) {}

std::unique_ptr<CServiceDlg> CDecoderServiceApp::m_F_p_CreateDialog()
{
    return std::make_unique<CDecoderServiceDlg>(m_F_r_GetInfo());
}
