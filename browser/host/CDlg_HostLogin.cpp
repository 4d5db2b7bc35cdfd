/*
 * Lays out a login prompt with the origin, a refusal line and two fields, and leaves it to the
 * caller to run it and read the fields afterwards. OK and Cancel just end the dialog; nothing here
 * checks or keeps the login.
 */
#include "browser/host/CDlg_HostLogin.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDlg_HostLogin::CDlg_HostLogin(const QString &vl_sOrigin, QWidget *pl_pParent) : QDialog(pl_pParent)
{
    setWindowTitle(tr("Log in"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel;
    // Left to itself, QLabel guesses the format, and markup inside the origin would be rendered
    // instead of shown as characters.
    text->setTextFormat(Qt::PlainText);
    text->setText(tr("The recorder %1 asks for a user name and password.").arg(vl_sOrigin));
    text->setWordWrap(true);
    layout->addWidget(text);
    vm_pRefused = new QLabel;
    vm_pRefused->setObjectName(QStringLiteral("Refused"));
    vm_pRefused->setTextFormat(Qt::PlainText);
    vm_pRefused->setWordWrap(true);
    vm_pRefused->setStyleSheet(QStringLiteral("color: #a00000"));
    // A hidden label takes no room in the layout; m_S_SetRefused shows it once there is a text.
    vm_pRefused->hide();
    layout->addWidget(vm_pRefused);
    auto *form = new QFormLayout;
    vm_pUser = new QLineEdit;
    vm_pUser->setMaxLength(64);
    vm_pPassword = new QLineEdit;
    vm_pPassword->setMaxLength(64);
    vm_pPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("User name:"), vm_pUser);
    form->addRow(tr("Password:"), vm_pPassword);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString CDlg_HostLogin::m_F_s_User() const { return vm_pUser->text(); }
QString CDlg_HostLogin::m_F_s_Password() const { return vm_pPassword->text(); }

void CDlg_HostLogin::m_S_SetRefused(const QString &vl_sText)
{
    vm_pRefused->setText(vl_sText);
    vm_pRefused->setVisible(!vl_sText.isEmpty());
}
