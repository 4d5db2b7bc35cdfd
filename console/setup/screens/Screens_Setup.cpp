// States of the console's set-up for the screens program: the sheet as it opens, its system
// page with and without the QORV group, the accounts page on the administrator, "Logout" and
// an operator, the monitors page with two screens, and the server ports dialog stopped and running.
#include "base/CSFunc.h"
#include "console/setup/CDlgServerSetup.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPage_User.h"
#include "console/setup/CSetupPage_MultiMonitor.h"
#include "gui/list/CListCtrlEx.h"
#include "global/env/CEnvObj.h"
#include "global/env/CGFunc.h"
#include "global/shm/CShmSystem.h"
#include "gui/screens/QxScreens.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"

#include <QDir>
#include <QFile>
#include <QTabWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace ScreensSetup
{
const char *kSystem = "<root><System AutoScanInterval=\"3\" HostName=\"nvr-7\" RenderType=\"2\" KeepSpace=\"20\"/>"
                      "<RecordPath Count=\"2\" Path0=\"/srv/rec0\" Path1=\"/srv/rec1\"/>"
                      "<ServerSetup HttpPort=\"8080\" HttpsPort=\"8443\" RtspPort=\"8554\" OnvifPort=\"8487\"/>"
                      "<User UserCount=\"3\"><User000 UID=\"admin\" Group=\"0\" Description=\"Administrator\"/>"
                      "<User001 UID=\"Logout\" Privilege=\"0100000010000\" Preview=\"1111\"/>"
                      "<User002 UID=\"operator\" Group=\"1\" Description=\"Night shift\" Privilege=\"0111001011001\" "
                      "Preview=\"11110000111\"/></User></root>";

// An environment of its own whose configuration folder holds kSystem; with vl_bNoQorv its
// settings name no registration server. The process's instance settings are put back.
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bNoQorv, bool vl_bShm = false, HWND vl_hRtsp = 0)
{
    static std::vector<std::unique_ptr<CEnvObj>> envs;
    const QString root = vl_sFixtures + QStringLiteral("/setup-") + vl_sName;
    QDir().mkpath(root + QStringLiteral("/appdata"));
    const char *vars[] = {"QX_APPDATA", "QX_SHM_PREFIX"};
    std::vector<std::optional<std::string>> saved;
    for (const char *v : vars)
        saved.push_back(std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
    setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
    // A system block of the state's own, never one of a running instance.
    setenv("QX_SHM_PREFIX", ("qxscreens_" + std::to_string(getpid()) + "_" + vl_sName.toStdString() + "_").c_str(), 1);
    QxInstance::Reset();
    auto env = std::make_unique<CEnvObj>();
    QFile f(env->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    if (f.open(QIODevice::WriteOnly))
        f.write(kSystem);
    f.close();
    if (vl_bNoQorv)
        CSFunc::s_F_RegWrite(QString::fromLatin1(CGFunc::vs_szSettingsKey), CSFunc::REG_SZ, QStringLiteral("ServerHost"),
                             u"", sizeof(char16_t));
    if (vl_bShm)
    {
        if (CShmSystem *shm = env->m_F_p_GetShmSystem(true))
            shm->m_F_p_GetData()->hb[CDlgServerSetup::vs_nSlotRtsp].hWnd = vl_hRtsp;
        // The mapping stays for the state; its name goes at once, so nothing is left behind.
        shm_unlink(QxInstance::ShmName("New_QX_System").c_str());
    }
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i])
            setenv(vars[i], saved[i]->c_str(), 1);
        else
            unsetenv(vars[i]);
    QxInstance::Reset();
    envs.push_back(std::move(env));
    return envs.back().get();
}

std::unique_ptr<QWidget> MakeSheet(const QString &vl_sFixtures, const QString &vl_sName, int vl_nTab, bool vl_bNoQorv)
{
    auto sheet = std::make_unique<CSetupPage_Sheet>(Env(vl_sFixtures, vl_sName, vl_bNoQorv));
    sheet->show();
    sheet->GetTabControl()->setCurrentIndex(vl_nTab);
    return sheet;
}

// The accounts page with one account selected (the administrator as at first show).
std::unique_ptr<QWidget> MakeUser(const QString &vl_sFixtures, const QString &vl_sName, int vl_nRow)
{
    auto sheet = std::make_unique<CSetupPage_Sheet>(Env(vl_sFixtures, vl_sName, false));
    sheet->show();
    CSetupPage_User *page = sheet->m_F_p_UserPage();
    page->vm_bSelectAdminOnShow = false;
    sheet->GetTabControl()->setCurrentIndex(2);
    CListCtrlEx *list = page->m_F_p_List();
    if (QTreeWidgetItem *row = list->topLevelItem(vl_nRow); row && vl_nRow > 0)
    {
        list->setCurrentItem(row);
        row->setSelected(true);
    }
    else
        page->OnTimer(CSetupPage_User::vs_nTimerSelectAdmin);
    return sheet;
}

// The monitors page with two screens side by side.
std::unique_ptr<QWidget> MakeMonitors(const QString &vl_sFixtures)
{
    CSetupPage_MultiMonitor::vs_fnScreens = [] {
        return std::vector<CSetupPage_MultiMonitor::stDef_Screen>{{QRect(0, 0, 1920, 1080), true},
                                                                  {QRect(1920, 0, 1280, 1024), false}};
    };
    auto sheet = std::make_unique<CSetupPage_Sheet>(Env(vl_sFixtures, QStringLiteral("monitors"), false));
    sheet->show();
    sheet->GetTabControl()->setCurrentIndex(5);
    return sheet;
}

std::unique_ptr<QWidget> MakeServer(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bRunning)
{
    // A window of our own stands in for the running RTSP service.
    static QxMsg::Endpoint stand(QStringLiteral("screens-rtsp"), [](const QxMsg::Message &) { return LRESULT(0); });
    auto dlg = std::make_unique<CDlgServerSetup>(Env(vl_sFixtures, vl_sName, false, true, vl_bRunning ? stand.Handle() : 0));
    dlg->show();
    return dlg;
}

const bool vs_bAdded = [] {
    QxScreens::Add("CSetupPage_Sheet", "opened", [](const QString &f) { return MakeSheet(f, QStringLiteral("sheet"), 0, false); });
    QxScreens::Add("CSetupPage_System", "qorv-shown", [](const QString &f) { return MakeSheet(f, QStringLiteral("qorv"), 1, false); });
    QxScreens::Add("CSetupPage_System", "qorv-hidden", [](const QString &f) { return MakeSheet(f, QStringLiteral("noqorv"), 1, true); });
    QxScreens::Add("CSetupPage_User", "admin", [](const QString &f) { return MakeUser(f, QStringLiteral("user-admin"), 0); });
    QxScreens::Add("CSetupPage_User", "logout", [](const QString &f) { return MakeUser(f, QStringLiteral("user-logout"), 1); });
    QxScreens::Add("CSetupPage_User", "operator", [](const QString &f) { return MakeUser(f, QStringLiteral("user-operator"), 2); });
    QxScreens::Add("CSetupPage_MultiMonitor", "two-monitors", [](const QString &f) { return MakeMonitors(f); });
    QxScreens::Add("CDlgServerSetup", "stopped", [](const QString &f) { return MakeServer(f, QStringLiteral("stopped"), false); });
    QxScreens::Add("CDlgServerSetup", "running", [](const QString &f) { return MakeServer(f, QStringLiteral("running"), true); });
    return true;
}();
}
