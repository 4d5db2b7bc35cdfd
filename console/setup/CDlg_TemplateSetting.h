#pragma once

// The camera template dialog: resolution, frame rate, rate control, quality, and the
// account and password that found cameras get, in "/root/Template" of the sheet's document.

#include <QDialog>

class CEnvObj;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlg_TemplateSetting : public QDialog
{
    Q_OBJECT
public:
    CDlg_TemplateSetting(CEnvObj *pl_pEnv, CXmlObj *pl_pDoc, QWidget *pl_pParent = nullptr);

    void m_S_ReloadLanguage();
    void m_S_LoadTemplate();
    void m_S_InitCombo();
    void m_S_OnOK();
    void m_S_OnRateControl();
    void m_S_OnShowPassword();

    QComboBox *m_F_p_Combo(int vl_nIndex) const { return vm_pCb[vl_nIndex]; } // resolution, FPS, rate, quality
    QLineEdit *m_F_p_Account() const { return vm_pEdUID; }
    QLineEdit *m_F_p_Password() const { return vm_pEdPwd; }
    QCheckBox *m_F_p_ShowPW() const { return vm_pChkShowPW; }
    QPushButton *m_F_p_OK() const { return vm_pBtnOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pBtnCancel; }

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;

    int vm_nResolution = 0;
    int vm_nFPS = 0;
    int vm_nRateControl = 0;
    int vm_nQuality = 0;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    QComboBox *vm_pCb[4] = {};
    QLabel *vm_pLbl[6] = {};
    QLineEdit *vm_pEdUID = nullptr;
    QLineEdit *vm_pEdPwd = nullptr;
    QCheckBox *vm_pChkShowPW = nullptr;
    QPushButton *vm_pBtnOK = nullptr;
    QPushButton *vm_pBtnCancel = nullptr;
};
