/*
 * Declares a login dialog whose two getters read the edit fields directly, so they are valid only
 * while the dialog exists.
 */
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace nsPlayerOcx
{
    // The player program's login: the recorder's user name and password.
    class CDlg_Login_PB : public QDialog
    {
        Q_OBJECT
    public:
        explicit CDlg_Login_PB(const QString &vl_sRecorder, QWidget *pl_pParent = nullptr);

        QString m_F_s_User() const;
        QString m_F_s_Pass() const;
        QLineEdit *m_F_p_UserEdit() const { return vm_pUser; }
        QLineEdit *m_F_p_PassEdit() const { return vm_pPass; }

    private:
        // Children of the dialog, which deletes them.
        QLineEdit *vm_pUser = nullptr;
        QLineEdit *vm_pPass = nullptr;
    };
}
