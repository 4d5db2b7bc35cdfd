#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class CEnvObj;
class CStaticTransparent;
class CXmlObj;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The console's login dialog: user name, password and "remember the user name". OK decides
// with the user table (CConsoleAccount::s_F_n_Match); a refused login shows its warning and
// the dialog stays open. The typed password is never stored or logged.
class CDlg_Login : public QDialog
{
public:
    // Control ids of the dialog (also the controls' object names).
    static constexpr int vs_nIdVersion = 1378;
    static constexpr int vs_nIdUserLabel = 1082;
    static constexpr int vs_nIdUser = 1043;
    static constexpr int vs_nIdPasswordLabel = 1083;
    static constexpr int vs_nIdPassword = 1047;
    static constexpr int vs_nIdRemember = 1036;
    static constexpr int vs_nIdRememberLabel = 1381;

    CDlg_Login(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pParent = nullptr);
    ~CDlg_Login() override;

    // -2 no match, -1 the first-run account, 0 or more the matched user entry, -3 no console
    // right, -4 disabled user; meaningful after OK.
    int m_F_n_GetResult() const { return vm_nResult; }
    // "Ver. <product version>", empty when the program carries none.
    static QString m_F_s_GetVersion();

    QLineEdit *m_F_p_UserEdit() const { return vm_pUser; }
    QLineEdit *m_F_p_PasswordEdit() const { return vm_pPassword; }
    QCheckBox *m_F_p_RememberCheck() const { return vm_pRemember; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

    // The OK button's work.
    void m_S_OnOK();

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_Warn(const QString &vl_sText);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    QImage vm_imgSkin;
    int vm_nResult = -2;
    CStaticTransparent *vm_pVersion = nullptr;
    CStaticTransparent *vm_pUserLabel = nullptr;
    CStaticTransparent *vm_pPasswordLabel = nullptr;
    CStaticTransparent *vm_pRememberLabel = nullptr;
    QLineEdit *vm_pUser = nullptr;
    QLineEdit *vm_pPassword = nullptr;
    QCheckBox *vm_pRemember = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
