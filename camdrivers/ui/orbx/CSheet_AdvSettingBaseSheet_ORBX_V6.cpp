/*
 * Joins the stream, picture and text pages in one sheet and passes the same driver and document to
 * each. The pages hold the settings and do the work; the sheet only decides which of them acts on
 * OK or Cancel, and in what order.
 */
#include "camdrivers/ui/orbx/CSheet_AdvSettingBaseSheet_ORBX_V6.h"

#include "camdrivers/ui/orbx/CPage_AdvSettingBasePage_ORBX_V6.h"
#include "camdrivers/ui/orbx/CPage_AdvSettingPicturePage_ORBX_V6.h"
#include "camdrivers/ui/orbx/CPage_AdvSettingTextPage_ORBX_V6.h"

#include "global/env/CAppEnv.h"

CSheet_AdvSettingBaseSheet_ORBX_V6::CSheet_AdvSettingBaseSheet_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml,
                                                                       QWidget *pl_pParent)
    : CAdvSettingSheet(QString(), pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    // The tab control owns the pages.
    vm_pStream = new CPage_AdvSettingBasePage_ORBX_V6(pl_pDev, pl_pXml);
    vm_pPicture = new CPage_AdvSettingPicturePage_ORBX_V6(pl_pDev, pl_pXml);
    vm_pText = new CPage_AdvSettingTextPage_ORBX_V6(pl_pDev, pl_pXml);
    AddPage(vm_pStream, QString());
    AddPage(vm_pPicture, QString());
    AddPage(vm_pText, QString());
}

CSheet_AdvSettingBaseSheet_ORBX_V6::~CSheet_AdvSettingBaseSheet_ORBX_V6() = default;

QStringList CSheet_AdvSettingBaseSheet_ORBX_V6::m_F_list_TabKeys() const
{
    // Same order as the AddPage calls in the constructor, one key per page.
    return {QStringLiteral("Base"), QStringLiteral("Picture"), QStringLiteral("OSDDlg")};
}

void CSheet_AdvSettingBaseSheet_ORBX_V6::m_S_OnOk()
{
    // Runs first because it can refuse: the text page is then neither stored nor pushed.
    if (!vm_pStream->m_F_b_Apply())
        return;
    vm_pText->m_F_n_Apply();
    EndDialog(1);
}

void CSheet_AdvSettingBaseSheet_ORBX_V6::m_S_OnCancel()
{
    // The text page needs no undo, as it writes nothing before its apply.
    vm_pPicture->m_S_TakeBack();
    EndDialog(2);
}
