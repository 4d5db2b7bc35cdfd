// The PTZ pane in the screens program: the pad of a full PTZ camera, of a fisheye camera
// that delivers the raw circle (mode and view lists), and the empty pane of a user without
// the PTZ right.
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ScreensPTZ
{
const char *const kSystem = "<root><Device><D000 DevType=\"0\"><C000 Name=\"Dome\" ProfileMainID=\"1\"/></D000>"
                            "<D001 DevType=\"0\"><C000 Name=\"Hall\" CamCapability=\"00000000000000000000001\"/>"
                            "</D001></Device></root>";

// The pane's own instance folder, with the two cameras' device blocks.
CEnvObj *Env(const QString &vl_sFixtures)
{
    static std::unique_ptr<CEnvObj> env;
    if (env)
        return env.get();
    const QString root = vl_sFixtures + QStringLiteral("/ptz-instance");
    QDir().mkpath(root + QStringLiteral("/appdata/QX_Data"));
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldApp = qgetenv("QX_APPDATA"), oldRun = qgetenv("QX_RUNTIME_DIR"),
                     oldPrefix = qgetenv("QX_SHM_PREFIX");
    setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
    setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
    setenv("QX_SHM_PREFIX", "qxscreens_ptz_", 1);
    QxInstance::Reset();
    env = std::make_unique<CEnvObj>();
    QFile f(env->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(kSystem);
    f.close();
    env->m_F_p_GetSystemXML();
    const char *caps[2] = {"1111111111", "00000000000000000000001"};
    for (int d = 0; d < 2; ++d)
        if (CShmDev_QX *dev = env->m_F_p_GetShmDevInfo(d, true))
        {
            nsBase::stDef_DeviceInfo *p = dev->m_F_p_GetData();
            std::memset(p->chRecord[0].szCapability, 0, sizeof p->chRecord[0].szCapability);
            std::strncpy(p->chRecord[0].szCapability, caps[d], sizeof p->chRecord[0].szCapability - 1);
            p->fishEye.nFishEyeMode[0].Store(d == 1 ? 1 : 0);
        }
    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            unsetenv(name);
        else
            setenv(name, value.constData(), 1);
    };
    restore("QX_APPDATA", oldApp);
    restore("QX_RUNTIME_DIR", oldRun);
    restore("QX_SHM_PREFIX", oldPrefix);
    QxInstance::Reset();
    return env.get();
}

// The pane in a panel-sized window, set to a device (-1: no PTZ right).
std::unique_ptr<QWidget> MakePane(const QString &vl_sFixtures, int vl_nDevice)
{
    CEnvObj *env = Env(vl_sFixtures);
    auto holder = std::make_unique<QWidget>();
    holder->resize(300, 475);
    auto *pane = new CTabToolWnd_PTZ(env, env->m_F_p_GetSystemXML(), holder.get(), 0);
    pane->m_S_Create(nullptr, CRect(0, 0, 300, 475), QStringLiteral("PTZ Control"), 3, 1, 0);
    // Made without a tab page, it goes into the panel-sized window.
    pane->setParent(holder.get());
    pane->move(0, 0);
    pane->show();
    pane->m_S_SetDevice(vl_nDevice);
    if (vl_nDevice == 1)
    {
        // The lists as the main window fills them for a raw-circle camera in mode 1O.
        QComboBox *mode = pane->m_F_p_List(CTabToolWnd_PTZ::vs_nIdTourList);
        QComboBox *view = pane->m_F_p_List(CTabToolWnd_PTZ::vs_nIdViewList);
        for (const char *m : {"1O", "1O3R", "1O5R", "1O8R", "1R", "4R", "9R", "1P", "2P"})
            mode->addItem(QString::fromLatin1(m));
        view->addItem(QStringLiteral("ALL"), 0);
        view->addItem(QStringLiteral("1"), 1);
    }
    holder->show();
    return holder;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CTabToolWnd_PTZ", "full-ptz-camera", [](const QString &f) { return MakePane(f, 0); });
    QxScreens::Add("CTabToolWnd_PTZ", "fisheye-camera", [](const QString &f) { return MakePane(f, 1); });
    QxScreens::Add("CTabToolWnd_PTZ", "no-ptz-right", [](const QString &f) { return MakePane(f, -1); });
    return true;
}();
} // namespace ScreensPTZ
