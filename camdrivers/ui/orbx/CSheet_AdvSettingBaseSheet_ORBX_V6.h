#pragma once

#include "camdrivers/ui/CAdvSettingSheet.h"

class CCam_ORBX_V6;
class CEnvObj;
class CPage_AdvSettingBasePage_ORBX_V6;
class CPage_AdvSettingPicturePage_ORBX_V6;
class CPage_AdvSettingTextPage_ORBX_V6;
class CXmlObj;

// The setting sheet of an ORBX camera: stream page, picture page and on-screen text page.
// OK applies the stream page (staying open when it refuses) and then the text page; Cancel
// takes back the picture changes.
class CSheet_AdvSettingBaseSheet_ORBX_V6 : public CAdvSettingSheet
{
    Q_OBJECT
public:
    CSheet_AdvSettingBaseSheet_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CSheet_AdvSettingBaseSheet_ORBX_V6() override;

    CPage_AdvSettingBasePage_ORBX_V6 *m_F_p_StreamPage() const { return vm_pStream; }
    CPage_AdvSettingPicturePage_ORBX_V6 *m_F_p_PicturePage() const { return vm_pPicture; }
    CPage_AdvSettingTextPage_ORBX_V6 *m_F_p_TextPage() const { return vm_pText; }

protected:
    void m_S_OnOk() override;
    void m_S_OnCancel() override;
    QStringList m_F_list_TabKeys() const override;

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_ORBX_V6 *vm_pDev;
    CPage_AdvSettingBasePage_ORBX_V6 *vm_pStream;
    CPage_AdvSettingPicturePage_ORBX_V6 *vm_pPicture;
    CPage_AdvSettingTextPage_ORBX_V6 *vm_pText;
};
