/*
 * Builds the login window in code, proposes a user name, and turns a press of OK into a result
 * code from the console's user table. The constructor places the controls from dialog units and
 * reads the remembered name from the system XML. m_S_OnOK writes the remember choice back, asks
 * CConsoleAccount for a match, and either shows a warning or accepts the dialog. The label widgets
 * hold no text: paintEvent draws the skin first and then the wording at the labels' positions.
 */
#include "console/shell/CDlg_Login.h"

#include "base/xml/CXmlObj.h"
#include "console/shell/CConsoleAccount.h"
#include "global/env/CEnvObj.h"
#include "gui/core/CDlgUnit.h"
#include "gui/transparent/CStaticTransparent.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace LoginDlgImpl
{
    // Dialog-unit rectangles of the controls (the dialog is 181 x 158 units).
    struct stDef_Place
    {
        int x, y, w, h;
    };
    constexpr stDef_Place kVersion{10, 140, 161, 10};
    constexpr stDef_Place kUserLabel{10, 62, 55, 12};
    constexpr stDef_Place kUser{68, 62, 100, 12};
    constexpr stDef_Place kPasswordLabel{10, 80, 55, 12};
    constexpr stDef_Place kPassword{68, 80, 100, 12};
    constexpr stDef_Place kRemember{68, 98, 10, 10};
    constexpr stDef_Place kRememberLabel{80, 97, 90, 12};
    constexpr stDef_Place kOk{40, 118, 50, 14};
    constexpr stDef_Place kCancel{96, 118, 50, 14};

    // Converts position and size separately with the font's horizontal and vertical scale, so the
    // whole layout grows or shrinks with the dialog font.
    QRect ToPixels(const QFont &vl_font, const stDef_Place &vl_p)
    {
        return QRect(CDlgUnit::s_F_n_ToPixelX(vl_font, vl_p.x), CDlgUnit::s_F_n_ToPixelY(vl_font, vl_p.y),
                     CDlgUnit::s_F_n_ToPixelX(vl_font, vl_p.w), CDlgUnit::s_F_n_ToPixelY(vl_font, vl_p.h));
    }
}

using namespace LoginDlgImpl;

// pl_pEnv must not be null, since it is used at once for the skin path and the texts.
// pl_pSystemXml may be null; then nothing is remembered.
CDlg_Login::CDlg_Login(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml)
{
    setObjectName(QStringLiteral("CDlg_Login"));
    const QFont f = font();
    setFixedSize(CDlgUnit::s_F_n_ToPixelX(f, 181), CDlgUnit::s_F_n_ToPixelY(f, 158));
    // When the image can't be loaded vm_imgSkin stays null, and paintEvent falls back to the
    // palette's window colour.
    vm_imgSkin.load(vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/login.png"));

    auto label = [&](int id, const stDef_Place &p) {
        auto *w = new CStaticTransparent(this);
        w->setObjectName(QString::number(id));
        w->setGeometry(ToPixels(f, p));
        w->setText(QString()); // the dialog paints the texts itself
        return w;
    };
    vm_pVersion = label(vs_nIdVersion, kVersion);
    vm_pUserLabel = label(vs_nIdUserLabel, kUserLabel);
    vm_pPasswordLabel = label(vs_nIdPasswordLabel, kPasswordLabel);
    vm_pRememberLabel = label(vs_nIdRememberLabel, kRememberLabel);

    vm_pUser = new QLineEdit(this);
    vm_pUser->setObjectName(QString::number(vs_nIdUser));
    vm_pUser->setGeometry(ToPixels(f, kUser));
    vm_pPassword = new QLineEdit(this);
    vm_pPassword->setObjectName(QString::number(vs_nIdPassword));
    vm_pPassword->setEchoMode(QLineEdit::Password);
    vm_pPassword->setGeometry(ToPixels(f, kPassword));
    vm_pRemember = new QCheckBox(this);
    vm_pRemember->setObjectName(QString::number(vs_nIdRemember));
    vm_pRemember->setGeometry(ToPixels(f, kRemember));
    vm_pOk = new QPushButton(this);
    vm_pOk->setObjectName(QStringLiteral("1"));
    vm_pOk->setGeometry(ToPixels(f, kOk));
    vm_pOk->setDefault(true);
    vm_pCancel = new QPushButton(this);
    vm_pCancel->setObjectName(QStringLiteral("2"));
    vm_pCancel->setGeometry(ToPixels(f, kCancel));
    connect(vm_pOk, &QPushButton::clicked, this, [this] { m_S_OnOK(); });
    // Cancel leaves vm_nResult alone, so it still holds the initial -2 or the code of the last
    // refused attempt.
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Initialisation: caption, button texts, the proposed user name.
    setWindowTitle(m_F_s_Text("Login", "Login"));
    vm_pOk->setText(m_F_s_Text("OK", "OK"));
    vm_pCancel->setText(m_F_s_Text("Cancel", "Cancel"));
    // The first-run name is only a fallback: a Remember value of exactly 1 replaces it with the
    // stored RememberUID, even if that is empty.
    QString user = CConsoleAccount::s_F_s_FirstRunUser();
    if (vm_pSystemXml &&
        vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("Remember"), 0) == 1)
    {
        user = vm_pSystemXml->m_F_s_GetValue(QStringLiteral("/root/User"), QStringLiteral("RememberUID"));
        vm_pRemember->setChecked(true);
    }
    vm_pUser->setText(user);
    // The name is already filled in, so typing starts in the password field.
    vm_pPassword->setFocus();
}

CDlg_Login::~CDlg_Login() = default;

QString CDlg_Login::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    QString s;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

// Version "1.2" gives "Ver. 1.2"; with no application version the result is empty and paintEvent
// draws nothing visible for it.
QString CDlg_Login::m_F_s_GetVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QString() : QStringLiteral("Ver. %1").arg(v);
}

// exec() blocks until the message is closed; control then returns to m_S_OnOK, which leaves the
// login dialog open for another try.
void CDlg_Login::m_S_Warn(const QString &vl_sText)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), vl_sText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("LoginMessage"));
    box.exec();
}

// The remember choice is saved before the match is made, so it is kept even when the login is
// refused.
void CDlg_Login::m_S_OnOK()
{
    const QString user = vm_pUser->text();
    QString password = vm_pPassword->text();
    if (vm_pSystemXml)
    {
        const QString node = QStringLiteral("/root/User");
        if (vm_pRemember->isChecked())
        {
            vm_pSystemXml->m_F_b_SetValue(node, QStringLiteral("Remember"), 1L);
            vm_pSystemXml->m_F_b_SetValue(node, QStringLiteral("RememberUID"), user);
        }
        else
        {
            // Only the flag is cleared. The old RememberUID stays in the XML, but the constructor
            // reads it only when Remember is 1.
            vm_pSystemXml->m_F_b_SetValue(node, QStringLiteral("Remember"), 0L);
        }
        vm_pSystemXml->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    }
    vm_nResult = CConsoleAccount::s_F_n_Match(vm_pSystemXml, user, password);
    password.fill(u'\0');
    // The three refusals return without closing. Every other code accepts the dialog, which covers
    // both -1 for the first-run account and the index of a matched entry.
    switch (vm_nResult)
    {
    case CConsoleAccount::vs_nNoMatch:
        m_S_Warn(m_F_s_Text("LoginError", "Login Error"));
        return;
    case CConsoleAccount::vs_nNoConsoleRight:
        m_S_Warn(m_F_s_Text("LoginError_Main", "Login Error Main"));
        return;
    case CConsoleAccount::vs_nDisabled:
        m_S_Warn(m_F_s_Text("UserDisabled_Msg", "User Disabled"));
        return;
    default:
        accept();
    }
}

void CDlg_Login::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!vm_imgSkin.isNull())
        p.drawImage(rect(), vm_imgSkin);
    else
        p.fillRect(rect(), palette().window());
    p.setPen(Qt::black);
    // Moves the left edge in by 5 pixels and the top and bottom by 5 each, leaving the right edge
    // in place for the right-aligned text: a 100 x 30 label gives a 95 x 20 area.
    auto inset = [](QRect rc) { return rc.adjusted(5, 5, 0, -5); };
    p.drawText(inset(vm_pUserLabel->geometry()), Qt::AlignRight | Qt::AlignVCenter, m_F_s_Text("UID", "UID"));
    p.drawText(inset(vm_pPasswordLabel->geometry()), Qt::AlignRight | Qt::AlignVCenter, m_F_s_Text("PWD", "PWD"));
    p.drawText(vm_pRememberLabel->geometry().adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               m_F_s_Text("Remember_UID", "Remember_UID"));
    p.drawText(vm_pVersion->geometry(), Qt::AlignCenter, m_F_s_GetVersion());
}
