#pragma once

#include "camdrivers/ui/CAdvSettingSheet.h"

class CEnvObj;
class CXmlObj;
class QLineEdit;

// The one page of the ONVIF sheet: the two profiles the last refresh chose, read only.
class CPage_AdvSettingBasePage_ONVIF : public CAdvSettingPage
{
    Q_OBJECT
public:
    CPage_AdvSettingBasePage_ONVIF(CXmlObj *pl_pXml, int vl_nSelectDev, QWidget *pl_pParent = nullptr);

protected:
    bool OnInitDialog() override;

private:
    CEnvObj *vm_pEnv;
    CXmlObj *vm_pXml;
    int vm_nSelectDev;
    QLineEdit *vm_pEdit[10] = {};
};

// The ONVIF driver's setting sheet; OK and Cancel only end it.
class CSheet_AdvSettingBaseSheet_ONVIF : public CAdvSettingSheet
{
    Q_OBJECT
public:
    CSheet_AdvSettingBaseSheet_ONVIF(CXmlObj *pl_pXml, int vl_nSelectDev, QWidget *pl_pParent = nullptr);

    CPage_AdvSettingBasePage_ONVIF *m_F_p_Page() const { return vm_pPage; }

protected:
    void m_S_OnOk() override { EndDialog(1); }
    void m_S_OnCancel() override { EndDialog(2); }
    QStringList m_F_list_TabKeys() const override { return {QStringLiteral("Base")}; }

private:
    CPage_AdvSettingBasePage_ONVIF *vm_pPage;
};
