#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// The host's login dialog for one recorder origin.
class CDlg_HostLogin : public QDialog
{
    Q_OBJECT
public:
    CDlg_HostLogin(const QString &vl_sOrigin, QWidget *pl_pParent = nullptr);

    QString m_F_s_User() const;
    QString m_F_s_Password() const;
    QLineEdit *m_F_p_UserEdit() const { return vm_pUser; }
    QLineEdit *m_F_p_PasswordEdit() const { return vm_pPassword; }
    // Why the last login was refused, shown above the fields (empty: nothing shown).
    void m_S_SetRefused(const QString &vl_sText);

private:
    QLineEdit *vm_pUser;
    QLineEdit *vm_pPassword;
    QLabel *vm_pRefused;
};
