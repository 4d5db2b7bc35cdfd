/*
 * Joins a stream page and a picture page in one sheet and decides how it ends. OK closes with 1
 * once the stream page has applied its settings; Cancel has the picture page send back its old
 * values, which it pushed while the sheet was open, and then closes with 2.
 */
#include "camdrivers/ui/tarnvik/CSheet_AdvSettingBaseSheet_Tarnvik.h"

#include "camdrivers/ui/tarnvik/CPage_AdvSettingBasePage_Tarnvik.h"
#include "camdrivers/ui/tarnvik/CPage_AdvSettingPicturePage_Tarnvik.h"

#include "global/env/CAppEnv.h"

CSheet_AdvSettingBaseSheet_Tarnvik::CSheet_AdvSettingBaseSheet_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml,
                                                                       QWidget *pl_pParent)
    : CAdvSettingSheet(QStringLiteral("Setup"), pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml),
      vm_pDev(pl_pDev)
{
    vm_pStream = new CPage_AdvSettingBasePage_Tarnvik(pl_pDev, pl_pXml);
    vm_pPicture = new CPage_AdvSettingPicturePage_Tarnvik(pl_pDev, pl_pXml);
    AddPage(vm_pStream, QString());
    AddPage(vm_pPicture, QString());
}

CSheet_AdvSettingBaseSheet_Tarnvik::~CSheet_AdvSettingBaseSheet_Tarnvik() = default;

QStringList CSheet_AdvSettingBaseSheet_Tarnvik::m_F_list_TabKeys() const
{
    // Same order as the AddPage calls, which pass empty titles.
    return {QStringLiteral("Base"), QStringLiteral("Picture")};
}

void CSheet_AdvSettingBaseSheet_Tarnvik::m_S_OnOk()
{
    if (vm_pStream->m_F_b_Apply())
        EndDialog(1);
}

void CSheet_AdvSettingBaseSheet_Tarnvik::m_S_OnCancel()
{
    vm_pPicture->m_S_Revert();
    EndDialog(2);
}
