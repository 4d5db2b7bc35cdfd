// The schedule dialog reached as the console reaches it: the program's registration and the
// main window's command, which stamps the schedule only after OK.
#include "console/setup/CDlg_ScheduleSetting.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleDialogs.h"
#include "console/shell/ConsoleWiring.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/QxTestKit.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace ScheduleThroughConsoleTests
{
using namespace IOBoxDlgDriver;

struct EnvVar
{
    std::string name;
    // An existing value is overwritten; the destructor removes the variable and does not bring
    // that value back.
    EnvVar(const char *pl_szName, const std::string &vl_sValue) : name(pl_szName) { setenv(pl_szName, vl_sValue.c_str(), 1); }
    ~EnvVar() { unsetenv(name.c_str()); }
};

TEST(ScheduleThroughConsole, CommandRunsTheDialogAndStampsOnlyAfterOK)
{
    QxTest::TempInstance inst;
    QxTest::TempDir home;
    // Both variables are declared before the application and so outlast it.
    EnvVar audio{"QX_AUDIO_DEVICE", "null"};
    EnvVar xdg{"XDG_CONFIG_HOME", home.Path("config")};
    const std::string dir = QxInstance::ConfigDir();
    // The one configured camera is number 0, which the dialog must select on opening. The
    // temporary stream closes the file before the environment is opened.
    std::ofstream(dir + "/system.xml") << "<root><System AutoLogin=\"0\" AutoStartUI=\"0\" AutoStartAP=\"0\"/>"
                                          "<Device><D000 IP=\"10.0.0.1\" Name=\"Front\"/></Device></root>";
    std::unique_ptr<CEnvObj> env;
    stDef_SystemInfo *sys = nullptr;
    std::unique_ptr<QxMsg::Endpoint> manager;
    // The three arguments are filled by reference, and a failure inside must end the test here
    // because sys is used next.
    ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
    CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));

    auto app = std::make_unique<CVelmorantApp>(env.get());
    ASSERT_TRUE(app->m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app->m_F_p_GetMainWnd();
    ASSERT_NE(wnd, nullptr);
    ConsoleWiring::s_S_RegisterAll();
    ASSERT_TRUE(ConsoleDialogs::s_F_b_HasDialog(ConsoleDialogs::vs_nCmdRunSchedule));

    // The stamp is compared for change alone, so no particular value is expected.
    const uint64_t stamp0 = sys->qwStampSchedule.Load();
    {
        Guard guard;
        // The handler is queued before the command, which does not return until the dialog is
        // closed.
        WhenModal<CDlg_ScheduleSetting>([](CDlg_ScheduleSetting *dlg) {
            EXPECT_EQ(dlg->m_F_n_Camera(), 0);
            QTest::mouseClick(dlg->m_F_p_Cancel(), Qt::LeftButton);
        });
        wnd->m_S_RunScheduleSetting();
        EXPECT_FALSE(guard.fired);
    }
    EXPECT_EQ(sys->qwStampSchedule.Load(), stamp0);
    // No schedule existed at the start, so Cancel must not leave even a default one behind.
    EXPECT_FALSE(std::ifstream(dir + "/schedule.xml").good());
    {
        Guard guard;
        WhenModal<CDlg_ScheduleSetting>([](CDlg_ScheduleSetting *dlg) { QTest::mouseClick(dlg->m_F_p_OK(), Qt::LeftButton); });
        wnd->m_S_RunScheduleSetting();
        EXPECT_FALSE(guard.fired);
    }
    EXPECT_NE(sys->qwStampSchedule.Load(), stamp0);
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(QString::fromStdString(dir + "/schedule.xml")));
    // Saturday was never touched, yet it is saved with Count 1: OK writes out the default full-day
    // block for a day that had no element.
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/Schedule/C000/SAT"), QStringLiteral("Count")), QStringLiteral("1"));
    // The application exits before the static registration is cleared, and env is destroyed after
    // it because it was declared earlier.
    app->m_F_n_ExitInstance();
    ConsoleDialogs::s_S_SetDialog(ConsoleDialogs::vs_nCmdRunSchedule, {});
}
}
