#pragma once

#include "camdrivers/ui/CAdvSettingSheet.h"

class CEnvObj;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The one page of the RTSP-address sheet: transport, the two stream addresses and audio
// recording of channel 0. It changes the document only when the sheet's OK saves it.
class CPage_AdvSettingBasePage_RtspUrl : public CAdvSettingPage
{
    Q_OBJECT
public:
    CPage_AdvSettingBasePage_RtspUrl(CXmlObj *pl_pXml, int vl_nSelectDev, QWidget *pl_pParent = nullptr);

    void m_S_Save();

protected:
    bool OnInitDialog() override;

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    int vm_nSelectDev;
    QComboBox *vm_pProtocol;
    QLineEdit *vm_pMain, *vm_pSecond;
    QCheckBox *vm_pAudio;
};

class CSheet_AdvSettingBaseSheet_RtspUrl : public CAdvSettingSheet
{
    Q_OBJECT
public:
    CSheet_AdvSettingBaseSheet_RtspUrl(CXmlObj *pl_pXml, int vl_nSelectDev, QWidget *pl_pParent = nullptr);

    CPage_AdvSettingBasePage_RtspUrl *m_F_p_Page() const { return vm_pPage; }

protected:
    void m_S_OnOk() override;
    void m_S_OnCancel() override { EndDialog(2); }
    QStringList m_F_list_TabKeys() const override { return {QStringLiteral("Base")}; }

private:
    CPage_AdvSettingBasePage_RtspUrl *vm_pPage;
};
