// States of the console shell: the main window with its bars and live area, the login
// dialog and its message boxes.
#include "console/shell/CDlg_Login.h"
#include "console/shell/CMainWnd.h"
#include "global/env/CEnvObj.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdlib>
#include <memory>

namespace ScreensConsole
{
// The console's own instance in the fixture folder, so no running recorder is touched.
CEnvObj *Env(const QString &vl_sFixtures)
{
    // One environment serves all the states that need it. It is built in the folder of the first
    // call, and later calls ignore their argument. The static owns it; callers get a borrowed
    // pointer and must not delete it.
    static std::unique_ptr<CEnvObj> env;
    if (!env)
    {
        const QString root = vl_sFixtures + QStringLiteral("/console-instance");
        QDir().mkpath(root + QStringLiteral("/appdata"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The variables are set before Reset and before the CEnvObj constructor, so both run with
        // the fixture paths in place. The last argument, 1, replaces values inherited from the
        // shell.
        setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
        setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
        setenv("QX_SHM_PREFIX", "qxscreens_console_", 1);
        QxInstance::Reset();
        env = std::make_unique<CEnvObj>();
    }
    return env.get();
}

// The child windows are created before the division is redisplayed, and the size is set before the
// window is shown. The window is given the shared environment as a raw pointer.
std::unique_ptr<QWidget> MakeMain(const QString &vl_sFixtures)
{
    auto wnd = std::make_unique<CMainWnd>(Env(vl_sFixtures));
    wnd->m_S_CreateChildWnd();
    wnd->m_S_RedisplayDivision();
    wnd->resize(1020, 760);
    wnd->show();
    return wnd;
}

std::unique_ptr<QWidget> MakeLogin(const QString &vl_sFixtures, bool vl_bTyped)
{
    CEnvObj *env = Env(vl_sFixtures);
    auto dlg = std::make_unique<CDlg_Login>(env, env->m_F_p_GetSystemXML());
    // The text only fills the field for the picture; nothing is submitted.
    if (vl_bTyped)
        dlg->m_F_p_PasswordEdit()->setText(QStringLiteral("secret"));
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeBox(const QString &vl_sCaption, const QString &vl_sText, QMessageBox::Icon vl_icon)
{
    auto box = std::make_unique<QMessageBox>(vl_icon, vl_sCaption, vl_sText, QMessageBox::Ok);
    // show() returns at once, where exec() would wait in its own event loop for someone to close
    // the box.
    box->show();
    return box;
}

// Only lambdas are stored here, so the environment is not created during static initialisation.
// The message box states ignore the folder and can be made without it.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CMainWnd", "bars-and-live-area", [](const QString &f) { return MakeMain(f); });
    QxScreens::Add("CDlg_Login", "first-run-user", [](const QString &f) { return MakeLogin(f, false); });
    QxScreens::Add("CDlg_Login", "password-typed", [](const QString &f) { return MakeLogin(f, true); });
    QxScreens::Add("CDlg_Login", "box-login-error",
                   [](const QString &) { return MakeBox("Login", "Login Error", QMessageBox::Warning); });
    QxScreens::Add("CDlg_Login", "box-login-error-main",
                   [](const QString &) { return MakeBox("Login", "Login Error Main", QMessageBox::Warning); });
    QxScreens::Add("CDlg_Login", "box-user-disabled",
                   [](const QString &) { return MakeBox("Login", "User Disabled", QMessageBox::Warning); });
    QxScreens::Add("CMainWnd", "box-autologin", [](const QString &) {
        return MakeBox("AutoLogin", "Please Check AutoLogin UID and PWD", QMessageBox::Information);
    });
    return true;
}();
} // namespace ScreensConsole
