// The main window's messages and set-up commands in this process: preview layouts, the
// configuration and focus messages, the set-up cycle with a stand-in sheet and a stand-in
// ONVIF proxy, layouts, and the settings archive.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CLiveAudioPlayer.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/ConsoleDialogs.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxDesktopEntry.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTest>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace ConsoleCommandsTests
{
    namespace fs = std::filesystem;

    // Sets an environment variable for the life of the object.
    struct EnvVar
    {
        std::string name;
        std::string old;
        bool had;
        EnvVar(const char *pl_szName, const std::string &vl_sValue) : name(pl_szName)
        {
            const char *v = getenv(pl_szName);
            had = v != nullptr;
            if (had)
                old = v;
            setenv(pl_szName, vl_sValue.c_str(), 1);
        }
        ~EnvVar()
        {
            if (had)
                setenv(name.c_str(), old.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    };

    class Commands : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        QxTest::TempDir home;
        EnvVar audio{"QX_AUDIO_DEVICE", "null"};
        EnvVar xdg{"XDG_CONFIG_HOME", home.Path("config")};
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;
        std::vector<std::string> calls; // hooks and dialogs in the order they ran

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            for (int h = 1; h <= 9; ++h)
                ConsoleDialogs::s_S_SetHook(h, [this, h](int arg) {
                    calls.push_back("hook" + std::to_string(h) + (h == 9 ? ":" + std::to_string(arg) : ""));
                    return h == ConsoleDialogs::vs_nHookGroupTreeReload ? 1 : 0;
                });
        }
        void TearDown() override
        {
            for (int h = 1; h <= 9; ++h)
                ConsoleDialogs::s_S_SetHook(h, {});
            for (int c : {1006, 1028, 1029, 1030, 1032, 1039})
                ConsoleDialogs::s_S_SetDialog(c, {});
        }

        std::string Config(const char *pl_szName) const { return QxInstance::ConfigDir() + "/" + pl_szName; }
        void WriteConfig(const char *pl_szName, const std::string &vl_sText)
        {
            std::ofstream(Config(pl_szName)) << vl_sText;
            env->m_F_p_GetSystemXML()->m_F_b_Close();
            env->m_F_p_GetEventXML()->m_F_b_Close();
            env->m_F_p_GetDivisionXML()->m_F_b_Close();
        }
        // A dialog stand-in that records its run and answers rc.
        void StandIn(int vl_nCommand, int vl_nRc, QWidget **pl_ppSeenSheet = nullptr)
        {
            ConsoleDialogs::s_S_SetDialog(vl_nCommand, [this, vl_nCommand, vl_nRc, pl_ppSeenSheet](
                                                           const ConsoleDialogs::stDef_DialogCall &call) {
                calls.push_back("dialog" + std::to_string(vl_nCommand));
                QWidget sheet;
                call.fnOpenSheet(&sheet);
                if (pl_ppSeenSheet)
                    *pl_ppSeenSheet = static_cast<CMainWnd *>(call.pParent)->m_F_p_OpenSheet();
                call.fnOpenSheet(nullptr);
                return vl_nRc;
            });
        }
    };

    // Current layout of the main wall and its first n cells as (device) numbers.
    std::vector<int> Cells(CMainWnd &vl_wnd, int vl_n)
    {
        std::vector<int> out;
        CWndDivCtrl_Live *ctrl = vl_wnd.m_F_p_DivManager()->m_F_p_MainLive();
        const stDef_WndViewChInfo *info = ctrl->m_F_p_GetWndViewChInfo();
        for (int i = 0; i < vl_n; ++i)
            out.push_back(info[i].nDevice);
        return out;
    }

    int Layout(CMainWnd &vl_wnd) { return vl_wnd.m_F_p_DivManager()->m_F_p_MainLive()->m_F_n_GetQuad(); }

    void PutPreview(CEnvObj &vl_env, int vl_nDev, int vl_nCh, const std::string &vl_sText, bool vl_bTerminate = true)
    {
        nsBase::stDef_DevChInfo *ch = vl_env.m_F_p_GetShmDevInfo(vl_nDev, true)->m_F_p_GetData()->m_F_p_GetChInfo(vl_nCh);
        std::memset(ch->szPreviewText, 0, sizeof ch->szPreviewText);
        std::memcpy(ch->szPreviewText, vl_sText.data(), std::min(vl_sText.size(), sizeof ch->szPreviewText));
        if (!vl_bTerminate)
            std::memset(ch->szPreviewText, '7', sizeof ch->szPreviewText);
    }

    bool Pump(const std::function<bool()> &vl_fn, int vl_nMs = 10000)
    {
        return QxTest::Await([&] {
            QCoreApplication::processEvents();
            return vl_fn();
        }, vl_nMs);
    }

    // The calls without the PTZ device hook, which every focus change of the wall runs.
    std::vector<std::string> NoFocus(const std::vector<std::string> &vl_calls)
    {
        std::vector<std::string> out;
        for (const std::string &c : vl_calls)
            if (c.rfind("hook9", 0) != 0)
                out.push_back(c);
        return out;
    }

    std::map<std::string, std::string> ReadFolder(const std::string &vl_sDir)
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::directory_iterator(vl_sDir))
            if (e.is_regular_file())
                out[e.path().filename().string()] = QxTest::ReadFile(e.path().string());
        return out;
    }
}

using namespace ConsoleCommandsTests;

TEST(PreviewText, LayoutAndCellsFromTheText)
{
    CXmlObj sys;
    ASSERT_TRUE(sys.m_F_b_LoadXML("<root><Device><D003><C000 ViewRatio=\"0\"/></D003></Device></root>"));
    std::string seventy = "2;";
    for (int i = 0; i < 70; ++i)
        seventy += std::to_string(i % 64) + ",";
    const struct
    {
        std::string text;
        bool ok;
        int layout;
        std::vector<int> devs; // first cells; the rest must be empty
    } cases[] = {
        {"1;0,3,5,7", true, 1, {0, 3, 5, 7}},
        {"0;12", true, 0, {12}},
        {"4", true, 4, {0}},                       // no camera list: camera 0 alone
        {"1;3,", true, 1, {3, 0}},                 // trailing ",": one more cell with camera 0
        {"1;x,64,-1,63", true, 1, {0, -1, -1, 63}}, // outside 0..63: empty cells
        {"9;1", false, 0, {}},
        {"abc;1", false, 0, {}},
        {seventy, true, 2, {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        int layout = -5;
        stDef_WndViewChInfo cells[64];
        cells[0].nDevice = 99;
        ASSERT_EQ(CMainWnd::s_F_b_ParsePreview(c.text.c_str(), c.text.size() + 1, &sys, layout, cells), c.ok);
        if (!c.ok)
        {
            EXPECT_EQ(layout, -5);
            EXPECT_EQ(cells[0].nDevice, 99);
            continue;
        }
        EXPECT_EQ(layout, c.layout);
        if (c.text == seventy)
        {
            EXPECT_EQ(cells[63].nDevice, 63);
            continue;
        }
        for (size_t i = 0; i < 64; ++i)
        {
            const int want = i < c.devs.size() ? c.devs[i] : -1;
            EXPECT_EQ(cells[i].nDevice, want) << i;
            EXPECT_EQ(cells[i].nChannel, want < 0 ? -1 : 0) << i;
            EXPECT_EQ(cells[i].bFitWindow, want == 3 ? 0 : 1) << i;
        }
    }
    // 300 bytes and no terminator within the 200-byte field: refused.
    const std::string loose(300, '1');
    int layout = -5;
    stDef_WndViewChInfo cells[64];
    EXPECT_FALSE(CMainWnd::s_F_b_ParsePreview(loose.c_str(), 200, &sys, layout, cells));
    EXPECT_EQ(layout, -5);
}

// 7000 and 7100 through the window's endpoint: the layout on the main wall, the cells'
// cameras on the main stream of a 4-cell layout; bad input leaves the wall as it was.
TEST_F(Commands, PreviewMessagesSetTheLayoutAndBadInputChangesNothing)
{
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/></root>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    const HWND h = wnd.m_F_h_GetHwnd();

    PutPreview(*env, 2, 1, "1;0,3,5,7");
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, 2, 1));
    ASSERT_TRUE(Pump([&] { return Layout(wnd) == 1 && Cells(wnd, 4) == std::vector<int>({0, 3, 5, 7}); }));
    CWndDivCtrl_Live *ctrl = wnd.m_F_p_DivManager()->m_F_p_MainLive();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<CWndDivView_Live *>(ctrl->m_F_p_GetViewWnd(i))->m_F_nGetStreamID(), 0) << i;

    // The HTTP-notify slot of the first channel part.
    nsBase::stDef_DevChInfo *ch0 = env->m_F_p_GetShmDevInfo(2, false)->m_F_p_GetData()->m_F_p_GetChInfo(0);
    std::strcpy(ch0->szNotifyPreview[3], "0;12");
    ASSERT_TRUE(QxMsg::PostMessage(h, 7100, 2, 3));
    ASSERT_TRUE(Pump([&] { return Layout(wnd) == 0 && Cells(wnd, 1) == std::vector<int>{12}; }));

    // Bad input: no terminator, a slot or device out of range, a bad layout, an unknown
    // configuration message, a show request of 7; then a good message shows all were seen.
    PutPreview(*env, 2, 1, "", false);
    PutPreview(*env, 4, 0, "12;1");
    const int rightsBefore = wnd.m_F_n_ShowRequest();
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, 2, 1));
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, 4, 0));
    ASSERT_TRUE(QxMsg::PostMessage(h, 7100, 2, 16));
    ASSERT_TRUE(QxMsg::PostMessage(h, 7100, 2, -1));
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, 64, 0));
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, WPARAM(-1), 0));
    bool ok = false;
    EXPECT_EQ(QxMsg::SendMessage(h, 12000, 9, 0, 5000, &ok), 0);
    QxMsg::SendCopyData(h, 0, 7, nullptr, 0, 5000, &ok);
    PutPreview(*env, 5, 0, "1;9");
    ASSERT_TRUE(QxMsg::PostMessage(h, 7000, 5, 0));
    ASSERT_TRUE(Pump([&] { return Layout(wnd) == 1; }));
    EXPECT_EQ(Cells(wnd, 2), (std::vector<int>{9, -1}));
    EXPECT_EQ(wnd.m_F_n_ShowRequest(), rightsBefore);
    EXPECT_TRUE(NoFocus(calls).empty());
}

// 12000: 0 and 1 rebuild the group tree (result 1 when it did), 4 the tool box (result 0),
// anything else nothing; each of the first reopens system.xml.
TEST_F(Commands, ConfigurationMessageByWParam)
{
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\" Mark=\"a\"/></root>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    const struct
    {
        WPARAM w;
        LRESULT result;
        std::vector<std::string> calls;
        bool reopened;
    } cases[] = {
        {0, 1, {"hook8"}, true}, {1, 1, {"hook8"}, true}, {4, 0, {"hook5"}, true},
        {2, 0, {}, false},       {3, 0, {}, false},       {9, 0, {}, false},
    };
    int n = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.w);
        const std::string mark = "m" + std::to_string(++n);
        std::ofstream(Config("system.xml")) << "<root><System AutoLogin=\"0\" Mark=\"" << mark << "\"/></root>";
        calls.clear();
        bool ok = false;
        EXPECT_EQ(QxMsg::SendMessage(wnd.m_F_h_GetHwnd(), 12000, c.w, 0, 5000, &ok), c.result);
        EXPECT_TRUE(ok);
        EXPECT_EQ(NoFocus(calls), c.calls);
        EXPECT_EQ(env->m_F_p_GetSystemXML()->m_F_s_GetValue("/root/System", "Mark") == QString::fromStdString(mark),
                  c.reopened);
    }
}

// 6000: the PTZ pad gets the device or -1 without the PTZ right; the live sound stops for a
// camera without the preview right and runs again for one with it.
TEST_F(Commands, FocusMessageFollowsTheRights)
{
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/></root>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    CLiveAudioPlayer *player = wnd.m_F_p_AudioPlayer();
    ASSERT_NE(player, nullptr);
    const struct
    {
        const char *privilege;
        int device;
        int ptz;
        bool sound;
    } cases[] = {
        {"1111111111111", 3, 3, true},
        {"1111111110111", 3, -1, true},
        {"1111111111111", 5, 5, false}, // preview character 5 is '0'
        {"1111111111111", 4, 4, true},
    };
    std::string preview(64, '1');
    preview[5] = '0';
    // Focus messages of the wall's own start are handled first (the queue keeps order).
    ASSERT_TRUE(QxMsg::PostMessage(wnd.m_F_h_GetHwnd(), 6000, 63, 0));
    ASSERT_TRUE(Pump([&] { return !calls.empty() && calls.back() == "hook9:63"; }));
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.device);
        CConsoleAccount::s_S_WriteUser(sys, "admin", c.privilege, QString::fromStdString(preview));
        calls.clear();
        ASSERT_TRUE(QxMsg::PostMessage(wnd.m_F_h_GetHwnd(), 6000, WPARAM(c.device), 0));
        ASSERT_TRUE(Pump([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<std::string>{"hook9:" + std::to_string(c.ptz)});
        EXPECT_EQ(wnd.m_F_n_PtzDevice(), c.ptz);
        EXPECT_EQ(player->m_F_b_IsRunning(), c.sound);
    }
}

// Set-up OK with a stand-in sheet and a stand-in ONVIF proxy (its window and a process of
// its program name): the autostart entry, the system stamp, log types 9 and 10 "OK", the
// proxy closed by its window and ended by its heartbeat's pid, the hooks around the sheet.
// Then AutoStartUI 0 and AutoStartAP 0 remove the entry; Cancel logs "Cancel".
TEST_F(Commands, SetupCycleWithStandInSheetAndProxy)
{
    if (!std::ifstream(QxTest::BesideTest("Kiv_DatabaseService")))
        QX_SKIP_MISSING() << "Kiv_DatabaseService missing";
    QxTest::OutsideProgram log;
    ASSERT_GE(log.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), 0);

    // The proxy: a window of its name here, and a process of its program in a program folder
    // of this test.
    QxTest::TempDir progDir;
    fs::copy_file("/bin/sleep", progDir.Path("Kiv_OnvifService"));
    EnvVar progVar("QX_PROGRAM_DIR", progDir.Path());
    QxInstance::Reset();
    std::vector<QxMsg::Message> proxyGot;
    QxMsg::Endpoint proxyWnd(QStringLiteral("Kiv_OnvifService"), [&](const QxMsg::Message &m) {
        proxyGot.push_back(m);
        return LRESULT(0);
    });
    QxTest::OutsideProgram proxy;
    ASSERT_EQ(proxy.Start(progDir.Path("Kiv_OnvifService"), {"600"}, {}), 0) << proxy.Failure();
    sys->hb[QX_AP_ONVIF].dwProcessId = DWORD(proxy.Pid());

    WriteConfig("system.xml", "<root><System AutoLogin=\"0\" AutoStartUI=\"1\" AutoStartAP=\"1\" RenderType=\"2\"/>"
                              "<Device><D001><C000 Enable=\"1\"/></D001></Device></root>");
    WriteConfig("event.xml", "<root><D004><C000 SetCount=\"0\"/></D004><D001/></root>");
    // An environment of its own, made after the program folder was set.
    CEnvObj env2;
    std::unique_ptr<CVelmorantApp> app = std::make_unique<CVelmorantApp>(&env2);
    ASSERT_TRUE(app->m_F_b_InitInstance(QString()));
    CMainWnd *wnd = app->m_F_p_GetMainWnd();
    QWidget *seenSheet = nullptr;
    StandIn(1028, 1, &seenSheet);
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    const uint64_t stampBefore = sys->qwStampSystem.Load();
    wnd->m_S_RunSetup();

    EXPECT_EQ(NoFocus(calls),
              (std::vector<std::string>{"hook1", "hook3", "dialog1028", "hook7", "hook2", "hook4", "hook6"}));
    EXPECT_NE(seenSheet, nullptr);
    EXPECT_EQ(wnd->m_F_p_OpenSheet(), nullptr);
    EXPECT_NE(sys->qwStampSystem.Load(), stampBefore);
    EXPECT_EQ(sys->byRenderType, 2);
    // The entry runs the console of the program folder.
    const QString entry = QxDesktopEntry::AutostartFile("RUZOZE");
    ASSERT_TRUE(QFile::exists(entry)) << entry.toStdString();
    EXPECT_NE(QxTest::ReadFile(entry.toStdString()).find(progDir.Path("Velmorant Kiv")), std::string::npos)
        << QxTest::ReadFile(entry.toStdString());
    // The clean-up ran against the device list: D004 is gone.
    EXPECT_EQ(QxTest::ReadFile(Config("event.xml")).find("D004"), std::string::npos);
    // The proxy: WM_CLOSE to its window, its process ended.
    ASSERT_TRUE(Pump([&] { return !proxyGot.empty(); }));
    EXPECT_EQ(proxyGot[0].msg, UINT(QxMsg::WM_CLOSE));
    EXPECT_TRUE(QxTest::Await([&] { return !QxProcess::IsProgram(proxy.Pid(), "Kiv_OnvifService"); }, 10000));

    // The log records, as the log service stored them.
    const QString folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    auto texts = [&](int type) {
        QStringList out;
        CDatabaseRead_System reader({folder});
        reader.m_S_Search(t0, UINT64_MAX, type, -1, 100, true);
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
            out << l->m_F_s_Text();
        return out;
    };
    ASSERT_TRUE(QxTest::Await([&] { return !texts(10).isEmpty(); }, 15000));
    EXPECT_EQ(texts(9), QStringList{"admin "});
    EXPECT_EQ(texts(10), QStringList{"admin OK"});

    // Autostart off: the entry goes. A Cancel logs "Cancel" and restarts the workers only.
    std::ofstream(Config("system.xml")) << "<root><System AutoLogin=\"0\" AutoStartUI=\"0\" AutoStartAP=\"0\"/></root>";
    calls.clear();
    wnd->m_S_RunSetup();
    EXPECT_FALSE(QFile::exists(entry));
    StandIn(1028, 0);
    calls.clear();
    const uint64_t stamp = sys->qwStampSystem.Load();
    wnd->m_S_RunSetup();
    EXPECT_EQ(NoFocus(calls), (std::vector<std::string>{"hook1", "hook3", "dialog1028", "hook7", "hook2", "hook4"}));
    EXPECT_EQ(sys->qwStampSystem.Load(), stamp);
    ASSERT_TRUE(QxTest::Await([&] { return texts(10).size() == 3; }, 15000));
    EXPECT_EQ(texts(10).last(), "admin Cancel");
    // Layout command 16: the 64-cell layout on every screen and log type 32.
    wnd->m_S_SetDivision(16);
    EXPECT_EQ(Layout(*wnd), 8);
    ASSERT_TRUE(QxTest::Await([&] { return !texts(32).isEmpty(); }, 15000));
    EXPECT_EQ(texts(32), QStringList{"admin "});
    app->m_F_n_ExitInstance();
    app.reset();
    unsetenv("QX_PROGRAM_DIR");
    QxInstance::Reset();
}

// The other dialogs: their stamps and log records after OK, none after Cancel; layout
// commands 8..16 switch the wall and 17 leaves it.
TEST_F(Commands, DialogStampsAndLayoutCommands)
{
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/></root>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    using Stamp = CShmField<uint64_t> stDef_SystemInfo::*;
    const struct
    {
        int command;
        void (CMainWnd::*run)();
        std::vector<Stamp> stamps;
    } cases[] = {
        {1029, &CMainWnd::m_S_RunEventSetting, {&stDef_SystemInfo::qwStampEvent}},
        {1039, &CMainWnd::m_S_RunIOBoxSetting, {&stDef_SystemInfo::qwStampEvent, &stDef_SystemInfo::qwStampIOBox}},
        {1006, &CMainWnd::m_S_RunScheduleSetting, {&stDef_SystemInfo::qwStampSchedule}},
        {1030, &CMainWnd::m_S_RunServerSetup, {}},
        {1032, &CMainWnd::m_S_RunAIDetection, {}},
    };
    const Stamp all[] = {&stDef_SystemInfo::qwStampSystem, &stDef_SystemInfo::qwStampEvent,
                         &stDef_SystemInfo::qwStampSchedule, &stDef_SystemInfo::qwStampIOBox};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.command);
        for (int rc : {0, 1})
        {
            for (Stamp s : all)
                sys->*s = 5;
            StandIn(c.command, rc);
            calls.clear();
            (wnd.*c.run)();
            EXPECT_EQ(NoFocus(calls).at(0), "dialog" + std::to_string(c.command));
            for (Stamp s : all)
            {
                const bool written = rc == 1 && std::find(c.stamps.begin(), c.stamps.end(), s) != c.stamps.end();
                EXPECT_EQ((sys->*s).Load() != 5, written) << rc;
            }
        }
    }
    // Without a registered dialog the command is a Cancel.
    ConsoleDialogs::s_S_SetDialog(1029, {});
    sys->qwStampEvent = 5;
    wnd.m_S_RunEventSetting();
    EXPECT_EQ(sys->qwStampEvent.Load(), 5u);

    for (int cmd = 8; cmd <= 16; ++cmd)
    {
        wnd.m_S_SetDivision(cmd);
        EXPECT_EQ(Layout(wnd), cmd - 8);
    }
    wnd.m_S_SetDivision(18);
    EXPECT_EQ(Layout(wnd), 8);
}

// Export then import gives back every XML file byte for byte and writes both stamps; an
// archive with "../x.xml", one with a file that does not parse, and a corrupt zip leave the
// folder as it was. The export's name has no blank and 17 time digits.
TEST_F(Commands, SettingsArchiveRoundTripAndRefusedArchives)
{
    EXPECT_EQ(CMainWnd::s_F_s_ExportFileName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89))),
              "Velmorant_Kiv_Setting_Backup_20260304050607089.pck");
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/><Device/></root>");
    WriteConfig("event.xml", "<?xml version=\"1.0\"?>\r\n<root><D000 a=\"&amp;\"/></root>\r\n");
    WriteConfig("division.xml", "<root><Division/></root>");
    std::ofstream(Config("notes.txt")) << "not configuration";
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    const std::string cfg = QxInstance::ConfigDir();
    const auto before = ReadFolder(cfg);

    QxTest::TempDir out;
    const std::string archive = out.Path("backup.pck");
    ASSERT_EQ(wnd.m_F_n_ExportSettingTo(QString::fromStdString(archive)), 0);

    // Change everything, then import.
    WriteConfig("event.xml", "<root/>");
    WriteConfig("extra.xml", "<root/>");
    sys->qwStampSystem = 5;
    sys->qwStampEvent = 5;
    ASSERT_EQ(wnd.m_F_n_ImportSettingFrom(QString::fromStdString(archive)), 0);
    EXPECT_EQ(ReadFolder(cfg), before);
    EXPECT_NE(sys->qwStampSystem.Load(), 5u);
    EXPECT_NE(sys->qwStampEvent.Load(), 5u);

    // Refused archives.
    auto makeZip = [&](const std::string &path, const std::vector<std::pair<std::string, std::string>> &files) {
        int err = 0;
        zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        for (const auto &[name, body] : files)
        {
            zip_source_t *src = zip_source_buffer(z, strdup(body.c_str()), body.size(), 1);
            ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    };
    makeZip(out.Path("escape.pck"), {{"system.xml", "<root/>"}, {"../x.xml", "<root/>"}});
    makeZip(out.Path("broken.pck"), {{"system.xml", "<root/>"}, {"event.xml", "<root><a></root>"}});
    std::ofstream(out.Path("corrupt.pck")) << std::string(QxTest::ReadFile(archive)).substr(0, 40);
    for (const char *bad : {"escape.pck", "broken.pck", "corrupt.pck", "missing.pck"})
    {
        SCOPED_TRACE(bad);
        sys->qwStampSystem = 5;
        EXPECT_LT(wnd.m_F_n_ImportSettingFrom(QString::fromStdString(out.Path(bad))), 0);
        EXPECT_EQ(ReadFolder(cfg), before);
        EXPECT_EQ(sys->qwStampSystem.Load(), 5u);
        EXPECT_FALSE(fs::exists(out.Path("x.xml")));
        EXPECT_FALSE(fs::exists(fs::path(cfg).parent_path() / "x.xml"));
    }
}

// The real event service: a camera input raises a rule whose Preview action names layout 1
// and cameras 0, 3, 5 and 7; the console shows them in cells 0 to 3 on the main streams.
TEST_F(Commands, PreviewActionOfTheRealEventService)
{
    if (!std::ifstream(QxTest::BesideTest("Kiv_EventService")))
        QX_SKIP_MISSING() << "Kiv_EventService missing";
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/></root>");
    WriteConfig("event.xml",
                "<?xml version=\"1.0\"?><root><D002><C000 SetCount=\"1\"><Set000 Type=\"1\" SchCount=\"1\">"
                "<Sch000 Weekday=\"1111111\" StartTm=\"0\" EndTm=\"1439\" ActionSec=\"0\" Alarm=\"1\" ActionCount=\"1\">"
                "<Action000 Type=\"11\" Div=\"1\" DivCam=\"0,3,5,7\"/></Sch000></Set000></C000></D002></root>");
    // The test's own mapping: the window lets its environment's device blocks go on reload.
    CEnvObj probe;
    nsBase::stDef_DevChInfo *ch = probe.m_F_p_GetShmDevInfo(2, true)->m_F_p_GetData()->m_F_p_GetChInfo(0);
    sys->byAlarmMonitor = 1;
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    ASSERT_EQ(sys->hb[0].hWnd.Load(), wnd.m_F_h_GetHwnd());
    wnd.m_S_SetDivision(8);
    ASSERT_EQ(Layout(wnd), 0);

    QxTest::TempDir dir;
    QxTest::OutsideProgram event;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("event.err");
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(event.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << event.Failure();
    ASSERT_TRUE(Pump([&] { return ch->bySchActive[1] == 1; }, 15000)) << QxTest::ReadFile(dir.Path("event.err"));
    ch->byEvent[0] = 1;
    ASSERT_TRUE(Pump([&] { return Layout(wnd) == 1 && Cells(wnd, 4) == std::vector<int>({0, 3, 5, 7}); }, 15000))
        << QxTest::ReadFile(dir.Path("event.err"));
    EXPECT_EQ(std::string(ch->szPreviewText), "1;0,3,5,7");
    CWndDivCtrl_Live *ctrl = wnd.m_F_p_DivManager()->m_F_p_MainLive();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<CWndDivView_Live *>(ctrl->m_F_p_GetViewWnd(i))->m_F_nGetStreamID(), 0) << i;
    EXPECT_EQ(event.Stop(30000), 0);
}

// Another program changed system.xml and its stamp: timer 1000 reloads (clean-up, autostart
// entry, joystick and e-map hooks) and leaves the stamp as that program wrote it.
TEST_F(Commands, NewSystemStampReloadsWithoutWritingIt)
{
    WriteConfig("system.xml", "<root><System AutoLogin=\"0\"/><Device><D001><C000 Enable=\"1\"/></D001></Device></root>");
    WriteConfig("event.xml", "<root><D004/><D001/></root>");
    CMainWnd wnd(env.get());
    ASSERT_TRUE(wnd.m_F_b_Create(QString()));
    std::ofstream(Config("system.xml"))
        << "<root><System AutoLogin=\"0\" AutoStartAP=\"1\" RenderType=\"0\"/><Device><D001><C000 Enable=\"1\"/></D001></Device></root>";
    calls.clear();
    sys->qwStampSystem = sys->qwStampSystem.Load() + 7;
    const uint64_t stamp = sys->qwStampSystem.Load();
    wnd.m_S_OnTimer1000();
    EXPECT_EQ(NoFocus(calls), (std::vector<std::string>{"hook1", "hook7", "hook2", "hook6"}));
    EXPECT_EQ(sys->qwStampSystem.Load(), stamp);
    EXPECT_EQ(sys->byRenderType, 0);
    EXPECT_EQ(QxTest::ReadFile(Config("event.xml")).find("D004"), std::string::npos);
    const QString entry = QxDesktopEntry::AutostartFile("RUZOZE");
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_NE(QxTest::ReadFile(entry.toStdString()).find("Kiv_ManageSystemService"), std::string::npos);
    // AutoStartUI other than 0 and 1 with AutoStartAP 1: no entry.
    std::ofstream(Config("system.xml")) << "<root><System AutoLogin=\"0\" AutoStartUI=\"2\" AutoStartAP=\"1\"/></root>";
    sys->qwStampSystem = sys->qwStampSystem.Load() + 1;
    wnd.m_S_OnTimer1000();
    EXPECT_FALSE(QFile::exists(entry));
    // The same stamp again: nothing more.
    calls.clear();
    wnd.m_S_OnTimer1000();
    EXPECT_TRUE(NoFocus(calls).empty());
}
