#pragma once

#include "camdrivers/ui/CAdvSettingSheet.h"

class CCam_Tarnvik;
class CEnvObj;
class CPage_AdvSettingBasePage_Tarnvik;
class CPage_AdvSettingPicturePage_Tarnvik;
class CXmlObj;

// The setting sheet of a Tarnvik camera: stream page and picture page. OK pushes the stream
// settings (staying open on a refused bit rate); Cancel takes back the picture changes.
class CSheet_AdvSettingBaseSheet_Tarnvik : public CAdvSettingSheet
{
    Q_OBJECT
public:
    CSheet_AdvSettingBaseSheet_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CSheet_AdvSettingBaseSheet_Tarnvik() override;

    CPage_AdvSettingBasePage_Tarnvik *m_F_p_StreamPage() const { return vm_pStream; }
    CPage_AdvSettingPicturePage_Tarnvik *m_F_p_PicturePage() const { return vm_pPicture; }

protected:
    void m_S_OnOk() override;
    void m_S_OnCancel() override;
    QStringList m_F_list_TabKeys() const override;

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    CCam_Tarnvik *vm_pDev;
    CPage_AdvSettingBasePage_Tarnvik *vm_pStream;
    CPage_AdvSettingPicturePage_Tarnvik *vm_pPicture;
};
