// States of the main window set by other programs: the layouts a preview message chooses,
// and the box of two-way audio without a microphone.
#include "console/shell/CMainWnd.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ScreensConsoleMessages
{
// The console's instance of the screens program (the same folder and names the other
// console states use).
CEnvObj *Env(const QString &vl_sFixtures)
{
    static std::unique_ptr<CEnvObj> env;
    if (!env)
    {
        const QString root = vl_sFixtures + QStringLiteral("/console-instance");
        QDir().mkpath(root + QStringLiteral("/appdata"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
        setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
        setenv("QX_SHM_PREFIX", "qxscreens_console_", 1);
        QxInstance::Reset();
        env = std::make_unique<CEnvObj>();
        env->m_F_p_GetShmSystem(true);
    }
    return env.get();
}

// The main window after the preview text of device 1, channel 0 arrived with 7000.
std::unique_ptr<QWidget> MakePreview(const QString &vl_sFixtures, const char *pl_szText)
{
    CEnvObj *env = Env(vl_sFixtures);
    static std::unique_ptr<CEnvObj> holder; // keeps the device block over the window's reloads
    if (!holder)
        holder = std::make_unique<CEnvObj>();
    CShmDev_QX *dev = holder->m_F_p_GetShmDevInfo(1, true);
    if (!dev || !dev->m_F_p_GetData())
        return nullptr;
    char *text = dev->m_F_p_GetData()->m_F_p_GetChInfo(0)->szPreviewText;
    std::memset(text, 0, 200);
    std::strncpy(text, pl_szText, 199);
    auto wnd = std::make_unique<CMainWnd>(env);
    wnd->m_S_CreateChildWnd();
    wnd->m_S_RedisplayDivision();
    wnd->resize(1020, 760);
    wnd->m_S_OnPreviewMessage(1, 0, false);
    wnd->show();
    return wnd;
}

std::unique_ptr<QWidget> MakeMicError(const QString &vl_sFixtures)
{
    std::unique_ptr<QWidget> box(CMainWnd::s_F_p_MakeMicErrorBox(Env(vl_sFixtures), nullptr));
    box->show();
    return box;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CMainWnd", "preview-layout1-cameras-0-3-5-7",
                   [](const QString &f) { return MakePreview(f, "1;0,3,5,7"); });
    QxScreens::Add("CMainWnd", "preview-layout0-camera-12", [](const QString &f) { return MakePreview(f, "0;12"); });
    QxScreens::Add("CMainWnd", "preview-layout4-trailing-comma",
                   [](const QString &f) { return MakePreview(f, "4;2,9,"); });
    QxScreens::Add("CMainWnd", "box-micerror", [](const QString &f) { return MakeMicError(f); });
    return true;
}();
} // namespace ScreensConsoleMessages
