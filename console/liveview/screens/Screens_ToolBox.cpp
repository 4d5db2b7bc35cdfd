// The tool box in the screens program: both tabs with the default tools, the input and
// output panes with open and closed items, the setting dialog before and after moves.
#include "console/liveview/toolbox/CDlgToolBoxSetting.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_DI.h"
#include "console/liveview/toolbox/CTabToolWnd_DO.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"
#include "gui/toolbox/CTabBtn.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace ScreensToolBox
{
const char *const kSystem =
    "<root><Device><D000><C000 Name=\"Entrance\" DINum=\"3\" DONum=\"2\"/><C001 Name=\"Lobby\" DINum=\"1\" "
    "DONum=\"0\"/></D000></Device><ToolBox><ToolList DivisionGroup=\"21\" PTZControl=\"20\" DigitalInput=\"10\" "
    "DigitalOutput=\"11\"/></ToolBox></root>";
const char *const kIOBox = "<root><IOBox><I003 Protocol=\"TCP\" Name=\"Module 3\" DINum=\"4\" DONum=\"2\" "
                           "DI000=\"Door\" DO000=\"Siren\"/></IOBox></root>";

void WriteText(const QString &vl_sPath, const char *pl_szText)
{
    QFile f(vl_sPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(pl_szText);
}

// The tool box's own instance folder; its blocks hold some closed inputs and outputs.
CEnvObj *Env(const QString &vl_sFixtures)
{
    static std::unique_ptr<CEnvObj> env;
    if (!env)
    {
        const QString root = vl_sFixtures + QStringLiteral("/toolbox-instance");
        QDir().mkpath(root + QStringLiteral("/appdata/QX_Data"));
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set for this instance only; the variables go back for the states made after it.
        const QByteArray oldApp = qgetenv("QX_APPDATA"), oldRun = qgetenv("QX_RUNTIME_DIR"),
                         oldPrefix = qgetenv("QX_SHM_PREFIX");
        setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
        setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
        setenv("QX_SHM_PREFIX", "qxscreens_toolbox_", 1);
        QxInstance::Reset();
        env = std::make_unique<CEnvObj>();
        WriteText(env->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), kSystem);
        WriteText(env->m_F_sz_GetConfigFolder() + QStringLiteral("iobox.xml"), kIOBox);
        env->m_F_p_GetSystemXML();
        env->m_F_p_GetExternalIOXML();
        if (CShmDev_QX *dev = env->m_F_p_GetShmDevInfo(0, true))
        {
            nsBase::stDef_DeviceInfo *p = dev->m_F_p_GetData();
            p->chRecord[0].nDINum = 3;
            p->chRecord[0].nDONum = 2;
            p->chInfo[0].byEvent[1] = 1;
            p->chInfo[0].byEvent[nsBase::QX_EV_DO0] = 1;
        }
        if (CShmExternalIO *io = env->m_F_p_GetShmExternalIOInfo(3, true))
        {
            io->m_F_p_GetData()->nDI[0] = 1;
            io->m_F_p_GetData()->nDI[3] = 1;
            io->m_F_p_GetData()->nDO[1] = 1;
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
    }
    return env.get();
}

// The panel in a window as the console places it, one tab shown, states refreshed.
std::unique_ptr<QWidget> MakePanel(const QString &vl_sFixtures, int vl_nTab)
{
    CEnvObj *env = Env(vl_sFixtures);
    auto main = std::make_unique<QWidget>();
    main->resize(320, 720);
    auto *panel = new CWndMiddleLeft(env, main.get(), nullptr);
    panel->m_S_Create(QRect(0, 0, 320, 720));
    CTabCtrlOO_LIve *tab = panel->m_F_p_TabCtrl();
    tab->m_S_ReloadTabBtnText();
    tab->m_S_ReloadToolWndText();
    if (tab->m_F_p_DI())
        tab->m_F_p_DI()->m_S_RefreshState();
    if (tab->m_F_p_DO())
        tab->m_F_p_DO()->m_S_RefreshState();
    main->show();
    // The pages lay their panes out on a short timer after a size change (a hidden page once
    // it is shown).
    auto settle = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    settle();
    // The tab is chosen once the tool box has had its first size, as a person would.
    if (vl_nTab == 1)
    {
        QTest::mouseClick(tab->m_F_p_Btn(1), Qt::LeftButton);
        settle();
    }
    return main;
}

template <class Pane>
std::unique_ptr<QWidget> MakePane(const QString &vl_sFixtures, const char *pl_szTitle)
{
    CEnvObj *env = Env(vl_sFixtures);
    auto pane = std::make_unique<Pane>(env, env->m_F_p_GetSystemXML(), env->m_F_p_GetExternalIOXML());
    pane->m_S_Create(nullptr, CRect(0, 0, 300, 420), QString::fromLatin1(pl_szTitle), 3, 1, 0);
    pane->m_S_RefreshState();
    return pane;
}

std::unique_ptr<QWidget> MakeDialog(const QString &vl_sFixtures, bool vl_bMoved)
{
    auto dlg = std::make_unique<CDlgToolBoxSetting>(nullptr, Env(vl_sFixtures));
    dlg->OnInitDialog();
    dlg->show();
    if (vl_bMoved)
    {
        // Digital outputs back to the tool-box list, division groups up to the primary list.
        dlg->m_F_p_List(1)->SetCheck(1, 1, true);
        dlg->m_S_MoveChecked(1, 0);
        dlg->m_F_p_List(2)->SetCheck(1, 1, true);
        dlg->m_S_MoveChecked(2, 1);
    }
    return dlg;
}

[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CWndMiddleLeft", "primary-default-tools", [](const QString &f) { return MakePanel(f, 0); });
    QxScreens::Add("CWndMiddleLeft", "secondary-default-tools", [](const QString &f) { return MakePanel(f, 1); });
    QxScreens::Add("CTabToolWnd_DI", "open-and-closed",
                   [](const QString &f) { return MakePane<CTabToolWnd_DI>(f, "Digital Input"); });
    QxScreens::Add("CTabToolWnd_DO", "open-and-closed",
                   [](const QString &f) { return MakePane<CTabToolWnd_DO>(f, "Digital Output"); });
    QxScreens::Add("CDlgToolBoxSetting", "before-moves", [](const QString &f) { return MakeDialog(f, false); });
    QxScreens::Add("CDlgToolBoxSetting", "after-moves", [](const QString &f) { return MakeDialog(f, true); });
    return true;
}();
} // namespace ScreensToolBox
