/*
 * Builds a small form that asks for a recorder's user name and password. The caller runs the
 * dialog and reads both texts after it was accepted; nothing is checked or stored here.
 */
#include "browser/player/CDlg_Login_PB.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nsPlayerOcx
{
    CDlg_Login_PB::CDlg_Login_PB(const QString &vl_sRecorder, QWidget *pl_pParent) : QDialog(pl_pParent)
    {
        setObjectName(QStringLiteral("CDlg_Login_PB"));
        setWindowTitle(QStringLiteral("Login"));
        auto *lay = new QVBoxLayout(this);
        lay->addWidget(new QLabel(vl_sRecorder, this));
        auto *form = new QFormLayout;
        vm_pUser = new QLineEdit(this);
        // The object names let other code find the two fields with findChild.
        vm_pUser->setObjectName(QStringLiteral("User"));
        vm_pPass = new QLineEdit(this);
        vm_pPass->setObjectName(QStringLiteral("Password"));
        vm_pPass->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("User"), vm_pUser);
        form->addRow(QStringLiteral("Password"), vm_pPass);
        lay->addLayout(form);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        // Cancel ends the dialog as rejected but leaves the typed text readable, so callers must
        // look at the result first.
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        lay->addWidget(buttons);
        vm_pUser->setFocus();
    }

    QString CDlg_Login_PB::m_F_s_User() const
    {
        return vm_pUser->text();
    }

    QString CDlg_Login_PB::m_F_s_Pass() const
    {
        return vm_pPass->text();
    }
}
