// The real system manager on an X display of its own (Xvfb, no tray there): its menu window
// appears on the display, and Login chosen there by mouse and keys starts the console with
// "ManageSystemLogin" (the stand-in console records its arguments); the console's Exit clears
// slot 0's alive flag and the console ends; Exit ends every program of the instance and the
// manager (these two commands reach the manager as the menu hands them on, by WM_COMMAND).
#include "base/CSFunc.h"
#include "global/env/CGFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "services/managesystem/CManageSystemWorkerSet.h"
#include "services/managesystem/CTrayMenu.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxXvfb.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <array>
#include <fstream>

#include <unistd.h>

namespace TrayProcessTests
{
    namespace fs = std::filesystem;

    std::string TrayExeName(int slot) { return QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString(); }

    class TrayProcess : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        QxTest::TempDir prog, logs, xdg;
        QxTest::OutsideProgram xvfb, manage;
        std::string display;
        CShmSystem shm;
        stDef_SystemInfo *sys = nullptr;

        void SetUp() override
        {
            setenv("XDG_CONFIG_HOME", xdg.Path().c_str(), 1);
            setenv("QX_PROGRAM_DIR", prog.Path().c_str(), 1);
            QxInstance::Reset();
        }
        void TearDown() override
        {
            manage.Stop(5000);
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
                if (slot != QX_AP_MANAGESYSTEM && !g_sProgramExe[slot].isEmpty())
                    CSFunc::s_F_b_CloseProc(g_sProgramExe[slot].toString());
            unsetenv("QX_PROGRAM_DIR");
            unsetenv("XDG_CONFIG_HOME");
            QxInstance::Reset();
        }

        bool StartDisplay()
        {
            display = QxTest::StartXvfb(xvfb, "1024x768x24");
            return !display.empty();
        }

        // Window names on the display.
        std::string Windows() const
        {
            const std::string out = logs.Path("windows.txt");
            QxTest::Shell("xwininfo -root -tree -display " + display + " > " + out + " 2>&1");
            return QxTest::ReadFile(out);
        }

        bool Running(int slot) const
        {
            QList<DWORD> ids;
            CSFunc::s_S_FindProc(g_sProgramExe[slot].toString(), ids, 0);
            return !ids.isEmpty();
        }

        // The menu's command, as the menu hands it to the manager's window.
        bool Command(int id)
        {
            const HWND h = QxMsg::FindWindow(QStringLiteral("ManageSystemService"));
            return h && QxMsg::PostMessage(h, 0x0111, WPARAM(id), 0);
        }
    };
}

using namespace TrayProcessTests;

TEST_F(TrayProcess, MenuWindowLoginConsoleExitAndExitAll)
{
    QX_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool");
    const std::string bin = fs::path(QxTest::SelfExe()).parent_path().string();
    if (!fs::exists(bin + "/Kiv_ManageSystemService"))
        QX_SKIP_MISSING() << "Kiv_ManageSystemService missing";
    ASSERT_TRUE(StartDisplay()) << "no Xvfb display could be started";

    // Stub programs for every slot; slot 0's stands in for the console and records its
    // arguments.
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
    {
        if (slot != QX_AP_MANAGESYSTEM && !g_sProgramExe[slot].isEmpty())
        {
            // The mail service's stand-in answers the close command of its pipe.
            ASSERT_TRUE(QxTest::InstallStub(prog.Path(), TrayExeName(slot),
                                            slot == QX_AP_SMTP ? QxTest::StubSmtpPath() : QxTest::StubPath()));
        }
    }
    fs::copy_file(bin + "/Kiv_ManageSystemService", prog.Path(TrayExeName(QX_AP_MANAGESYSTEM)));
    ASSERT_EQ(CSFunc::s_F_RegWrite(CManageSystemWorkerSet::vs_szDiscoverKey, CSFunc::REG_DWORD, "Port",
                                   std::array<DWORD, 1>{0}.data(), sizeof(DWORD)),
              0);
    for (const char *name : {"EchoHost1", "EchoHost2", "EchoHost3"})
        ASSERT_EQ(CSFunc::s_F_RegWrite(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, name, u"", 2), 0);
    std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><System AutoMonitorAll=\"0\"/></root>";
    ASSERT_EQ(shm.m_F_n_Init(true), 1);
    sys = shm.m_F_p_GetData();
    const char16_t logout[] = u"Logout";
    std::memcpy(sys->szUserName, logout, sizeof logout);

    QxTest::OutsideProgram::Options opt;
    opt.env = {"DISPLAY=" + display, "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QX_DEBUG=1"};
    opt.stderrFile = logs.Path("manage.err");
    ASSERT_EQ(manage.Start(prog.Path(TrayExeName(QX_AP_MANAGESYSTEM)), {}, opt), 0);
    // The menu's stand-in window shows on the display.
    ASSERT_TRUE(QxTest::Await([&] { return Windows().find("\"ManageSystemService\"") != std::string::npos; }, 90000))
        << Windows() << QxTest::ReadFile(logs.Path("manage.err"));
    ASSERT_TRUE(QxTest::Await([&] { return Running(QX_AP_WATCHDOG); }, 90000));

    // The start list ran the console; the console's Exit clears its alive flag and it ends.
    auto consoleArgs = [&] {
        std::vector<std::vector<std::string>> out;
        for (const auto &st : QxTest::ReadStubLog())
            if (st.name == TrayExeName(QX_AP_CONSOLE))
                out.push_back(st.args);
        return out;
    };
    ASSERT_TRUE(QxTest::Await([&] { return QxMsg::IsWindow(sys->hb[QX_AP_CONSOLE].hWnd.Load()); }, 90000));
    EXPECT_EQ(consoleArgs(), (std::vector<std::vector<std::string>>{{"ManageSystemAutoLogin"}}));
    sys->hb[QX_AP_CONSOLE].dwAlive = 1;
    ASSERT_TRUE(Command(CTrayMenu::emVal_ConsoleClose));
    EXPECT_TRUE(QxTest::Await([&] { return !Running(QX_AP_CONSOLE); }, 90000));
    EXPECT_EQ(sys->hb[QX_AP_CONSOLE].dwAlive.Load(), 0u);

    // Login, chosen in the menu window on the display: a click on its button opens the menu,
    // whose first entry is Login while nobody is logged in.
    const std::string xdo = "DISPLAY=" + display + " xdotool ";
    std::string id = QxTest::ShellOutput(xdo + "search --name '^ManageSystemService$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    ASSERT_FALSE(id.empty());
    auto windowCount = [&] {
        const std::string tree = Windows();
        return std::count(tree.begin(), tree.end(), '\n');
    };
    const auto before = windowCount();
    ASSERT_EQ(QxTest::Shell(xdo + "mousemove --window " + id + " 120 30 click 1"), 0);
    ASSERT_TRUE(QxTest::Await([&] { return windowCount() > before; }, 60000)) << "no menu opened";
    ASSERT_EQ(QxTest::Shell(xdo + "key Down Return"), 0);
    ASSERT_TRUE(QxTest::Await([&] { return consoleArgs().size() == 2; }, 90000))
        << QxTest::ReadFile(logs.Path("manage.err"));
    EXPECT_EQ(consoleArgs().back(), std::vector<std::string>{"ManageSystemLogin"});
    ASSERT_TRUE(QxTest::Await([&] { return QxMsg::IsWindow(sys->hb[QX_AP_CONSOLE].hWnd.Load()); }, 90000));

    // Exit: every program of the instance ends, then the manager.
    ASSERT_TRUE(Command(CTrayMenu::emVal_Exit));
    EXPECT_EQ(manage.Wait(60000), 0) << QxTest::ReadFile(logs.Path("manage.err"));
    for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
        EXPECT_FALSE(Running(slot)) << slot;
    EXPECT_EQ(sys->byEndingPrograms, 1);
}
