#include "base/CSFunc.h"
#include "global/env/CGFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"
#include "platform/QxInstance.h"
#include "services/managesystem/CManageSystemWorkerSet.h"
#include "testkit/StubHttpServer.h"
#include "platform/QxProcess.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
    bool Await(const std::function<bool()> &cond, int timeoutMs = 30000)
    {
        return QxTest::Await(cond, timeoutMs);
    }

    using QxTest::ReadFile;

    std::string ExeName(int slot) { return QxProcess::ProgramName(g_sProgramExe[slot].toString()).toStdString(); }

    int ReqOffset(int d, int c, int s) { return 66 + ((d * 64 + c) * 2 + s) * 3; }

    // The system manager with fake drivers and the stub programs in a program folder of a
    // test instance; the log service is the real one, so the system log can be read back.
    class ManageSystemProcess : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const char *xdg = std::getenv("XDG_CONFIG_HOME");
            m_hadXdg = xdg != nullptr;
            m_oldXdg = xdg ? xdg : "";
            setenv("XDG_CONFIG_HOME", m_xdg.Path().c_str(), 1);
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
            const std::string bin = fs::path(QxTest::SelfExe()).parent_path().string();
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
            {
                // Slot 14's program is not shipped: its start has no effect.
                if (slot == QX_AP_MANAGESYSTEM || slot == QX_AP_DATABASE || slot == QX_AP_AI)
                    continue;
                ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), ExeName(slot)));
            }
            Install(bin + "/Kiv_DatabaseService", ExeName(QX_AP_DATABASE));
            Install(bin + "/qx_managesystem_fake", ExeName(QX_AP_MANAGESYSTEM));
            // The workers stay on this machine: discovery on a free port, no address echo
            // service, and the registration server (when a test turns it on) on loopback.
            ASSERT_NO_FATAL_FAILURE(SetNumber(CManageSystemWorkerSet::vs_szDiscoverKey, "Port", 0));
            for (const char *name : {"EchoHost1", "EchoHost2", "EchoHost3"})
                ASSERT_NO_FATAL_FAILURE(SetText(CGFunc::vs_szSettingsKey, name, std::string()));
            ASSERT_NO_FATAL_FAILURE(SetText(CGFunc::vs_szSettingsKey, "ServerHost", "127.0.0.1"));
            ASSERT_NO_FATAL_FAILURE(SetNumber(CGFunc::vs_szSettingsKey, "ServerPort", DWORD(QxTest::FreeTcpPort())));
        }

        static void SetText(const char *key, const char *name, const std::string &value)
        {
            const QString v = QString::fromStdString(value);
            ASSERT_EQ(CSFunc::s_F_RegWrite(key, CSFunc::REG_SZ, QString::fromLatin1(name), v.utf16(),
                                           DWORD((v.size() + 1) * 2)),
                      0);
        }
        static void SetNumber(const char *key, const char *name, DWORD value)
        {
            ASSERT_EQ(CSFunc::s_F_RegWrite(key, CSFunc::REG_DWORD, QString::fromLatin1(name), &value, sizeof value), 0);
        }

        void TearDown() override
        {
            m_manage.Stop(5000);
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
                if (slot != QX_AP_MANAGESYSTEM)
                    CSFunc::s_F_b_CloseProc(g_sProgramExe[slot].toString());
            unsetenv("QX_PROGRAM_DIR");
            if (m_hadXdg)
                setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
            else
                unsetenv("XDG_CONFIG_HOME");
            QxInstance::Reset();
        }

        void Install(const std::string &from, const std::string &name)
        {
            std::error_code ec;
            fs::copy_file(from, m_prog.Path(name), ec);
            ASSERT_FALSE(ec) << from;
            fs::permissions(m_prog.Path(name), fs::perms::owner_all, fs::perm_options::replace);
        }

        void WriteSystemXml(const std::string &xml)
        {
            std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc) << xml;
        }

        void StartManage()
        {
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1"};
            opt.stderrFile = m_logs.Path("manage.err");
            ASSERT_EQ(m_manage.Start(m_prog.Path(ExeName(QX_AP_MANAGESYSTEM)), {}, opt), 0);
        }

        size_t Starts(const std::string &name)
        {
            size_t n = 0;
            for (const auto &s : QxTest::ReadStubLog())
                n += s.name == name;
            return n;
        }

        // Waits until the start list has run vl_nRuns times (the watchdog starts last) and every
        // program started has written its start record (a stub may be slow to reach it).
        bool AwaitStartList(size_t runs, const std::vector<int> &progSlots = {})
        {
            return Await([&] {
                if (Starts(ExeName(QX_AP_WATCHDOG)) < runs)
                    return false;
                for (int slot : progSlots)
                    if (Starts(ExeName(slot)) < runs)
                        return false;
                return true;
            });
        }

        bool OpenSystem()
        {
            if (!m_sys.m_F_n_IsOpen() && !m_sys.m_F_n_Init(false))
                return false;
            m_info = m_sys.m_F_p_GetData();
            return m_info != nullptr;
        }

        unsigned char *Table()
        {
            if (!m_idx.m_F_n_IsOpen() && !m_idx.m_F_n_Init(false))
                return nullptr;
            return reinterpret_cast<unsigned char *>(m_idx.m_F_p_GetData());
        }

        nsBase::stDef_DeviceInfo *Dev(int d)
        {
            CShmDev_QX &shm = m_dev[d];
            if (!shm.m_F_n_IsOpen() && !shm.m_F_n_Init(d, false))
                return nullptr;
            return shm.m_F_p_GetData();
        }

        // Waits until the system manager's timers have run a few more passes.
        bool AwaitPasses(int passes)
        {
            const DWORD t0 = m_info->hb[QX_AP_MANAGESYSTEM].dwTick.Load();
            return Await([&] { return m_info->hb[QX_AP_MANAGESYSTEM].dwTick.Load() - t0 >= DWORD(100 * passes); });
        }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_prog;
        QxTest::TempDir m_logs;
        QxTest::TempDir m_xdg;
        QxTest::OutsideProgram m_manage;
        CShmSystem m_sys;
        CShmSystem::stDef_Info *m_info = nullptr;
        CShmDevChIndex m_idx;
        std::map<int, CShmDev_QX> m_dev;
        bool m_hadXdg = false;
        std::string m_oldXdg;
    };

    const char kTwoDevices[] = R"(<root><System AutoStartAP="1"/><Device>
  <D000 DevType="2" IP="10.0.0.1" PWD="secret"><C000 Enable="1"/></D000>
  <D001 DevType="3" IP="10.0.0.2"><C000 Enable="%d"/></D001>
</Device></root>)";

    std::string TwoDevices(int enable1)
    {
        char buf[512];
        std::snprintf(buf, sizeof buf, kTwoDevices, enable1);
        return buf;
    }
}

// Start-up over a live system block: the programs in their order, the devices' streams in
// service, the log records, and the reloads on the stamps; then a restart keeps the block.
TEST_F(ManageSystemProcess, StartsLoadsReloadsAndRestarts)
{
    // The console made the block and a user logged in.
    ASSERT_EQ(m_sys.m_F_n_Init(true), 1);
    m_info = m_sys.m_F_p_GetData();
    const char16_t user[] = u"alice";
    std::memcpy(m_info->szUserName, user, sizeof user);
    m_info->qwStampSystem = 1000;
    m_info->qwStampSchedule = 2000;
    m_info->qwStampEvent = 77;
    m_info->hb[QX_AP_AI].dwProcessId = 4242;
    m_info->byEndingPrograms = 1;
    WriteSystemXml(TwoDevices(0));

    const std::vector<int> progSlots = {0, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17, 18, 2};
    StartManage();
    ASSERT_TRUE(AwaitStartList(1, progSlots)) << ReadFile(m_logs.Path("manage.err"));

    // Order: by process id, which the spawns take in turn (across a wrap of the ids).
    std::vector<QxTest::StubStart> starts = QxTest::InSpawnOrder(QxTest::ReadStubLog());
    std::vector<std::string> names;
    for (const auto &s : starts)
        names.push_back(s.name);
    std::vector<std::string> expect;
    for (int slot : progSlots)
        expect.push_back(ExeName(slot));
    EXPECT_EQ(names, expect);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front().args, std::vector<std::string>{"ManageSystemAutoLogin"});
    // The pauses between the starts are checked in-process (StartList tests): the stubs'
    // own start times lag by as much as a loaded machine delays them.

    ASSERT_TRUE(OpenSystem());
    // The flags follow the start list (the ending flag is cleared last).
    EXPECT_TRUE(Await([&] { return m_info->byEndingPrograms == 0; }));
    // The block was not zeroed: the user, the stamps and other records stand.
    EXPECT_EQ(QString::fromUtf16(m_info->szUserName), u"alice");
    EXPECT_EQ(m_info->qwStampEvent.Load(), 77u);
    EXPECT_EQ(m_info->hb[QX_AP_AI].dwProcessId.Load(), 4242u);
    EXPECT_EQ(m_info->hb[QX_AP_MANAGESYSTEM].dwProcessId.Load(), DWORD(m_manage.Pid()));
    EXPECT_EQ(m_info->hb[QX_AP_MANAGESYSTEM].dwTimeOut.Load(), 30000u);
    EXPECT_EQ(m_info->hb[QX_AP_ONVIF].dwAlive.Load(), 1u);
    EXPECT_EQ(m_info->byScheduleMonitor, 1);
    EXPECT_EQ(m_info->byAlarmMonitor, 1);
    EXPECT_EQ(m_info->byEndingPrograms, 0);
    EXPECT_EQ(m_info->byRenderType, 1);
    EXPECT_EQ(m_info->nHttpPort.Load(), 80);

    // Only device 0's channel 0 is in service; device 1's channel is disabled.
    unsigned char *t = Table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[ReqOffset(0, 0, 0)], 1);
    EXPECT_EQ(t[ReqOffset(0, 0, 1)], 1);
    int set = 0;
    for (int off = 0; off < CShmDevChIndex::vs_nSize; ++off)
        set += t[off] != 0;
    EXPECT_EQ(set, 2);
    ASSERT_NE(Dev(0), nullptr);
    ASSERT_NE(Dev(1), nullptr);
    EXPECT_EQ(Dev(0)->nEnabledCh.Load(), 0);
    EXPECT_EQ(Dev(1)->nEnabledCh.Load(), -1);
    EXPECT_EQ(Dev(0)->szPWD[0], 0);

    // The log-on entry names the system manager in the program folder.
    const std::string entry = ReadFile(m_xdg.Path("autostart/RUZOZE.desktop"));
    EXPECT_NE(entry.find(m_prog.Path(ExeName(QX_AP_MANAGESYSTEM))), std::string::npos) << entry;

    // System-log records 1, 5 and 7, behind the user's name.
    const QString folder = QString::fromStdString(QxInstance::ConfigDir()) + "/";
    std::map<int, QString> logs;
    EXPECT_TRUE(Await([&] {
        CDatabaseRead_System reader({folder});
        reader.m_S_Search(0, UINT64_MAX, -1, -1, 1000, true);
        CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
        logs.clear();
        while (pos)
            if (auto *rec = reader.m_F_p_GetFitLogNext(pos))
                logs[rec->nLogType] = rec->m_F_s_Text();
        return logs.count(1) && logs.count(5) && logs.count(7);
    }));
    EXPECT_EQ(logs[1], u"alice ");
    EXPECT_EQ(logs[5], u"alice Auto");
    EXPECT_EQ(logs[7], u"alice Auto");

    // A schedule stamp alone does not reload: a viewer bit survives.
    t[ReqOffset(5, 0, 0) + 1] = 1;
    m_info->qwStampSchedule = 2001;
    ASSERT_TRUE(AwaitPasses(4));
    EXPECT_EQ(t[ReqOffset(5, 0, 0) + 1], 1);

    // A new system stamp reloads: device 1's channel now enabled, the table made anew.
    WriteSystemXml(TwoDevices(1));
    m_info->qwStampSystem = 1001;
    EXPECT_TRUE(Await([&] { return t[ReqOffset(1, 0, 0)] == 1 && t[ReqOffset(1, 0, 1)] == 1; }));
    EXPECT_EQ(t[ReqOffset(5, 0, 0) + 1], 0);
    EXPECT_EQ(Dev(1)->nEnabledCh.Load(), 0);

    // Restart over the live block.
    t[ReqOffset(5, 0, 0) + 1] = 1;
    EXPECT_EQ(m_manage.Stop(30000), 0);
    EXPECT_EQ(m_info->hb[QX_AP_MANAGESYSTEM].hWnd.Load(), 0u);
    const DWORD decoderPid = m_info->hb[QX_AP_DECODER].dwProcessId.Load();
    StartManage();
    ASSERT_TRUE(AwaitStartList(2, progSlots));
    EXPECT_TRUE(Await([&] { return m_info->hb[QX_AP_MANAGESYSTEM].dwProcessId.Load() == DWORD(m_manage.Pid()); }));
    EXPECT_EQ(QString::fromUtf16(m_info->szUserName), u"alice");
    EXPECT_EQ(m_info->qwStampSystem.Load(), 1001u);
    EXPECT_EQ(m_info->qwStampSchedule.Load(), 2001u);
    EXPECT_EQ(m_info->qwStampEvent.Load(), 77u);
    EXPECT_EQ(m_info->hb[QX_AP_DECODER].dwProcessId.Load(), decoderPid);
    EXPECT_EQ(m_info->hb[QX_AP_AI].dwProcessId.Load(), 4242u);
    EXPECT_EQ(t[ReqOffset(5, 0, 0) + 1], 0);
    EXPECT_EQ(t[ReqOffset(0, 0, 0)], 1);
    EXPECT_EQ(t[ReqOffset(1, 0, 1)], 1);
}

// Without ServerAutoRun the RTSP and HTTPS services stay down. Bad elements, a link in the
// temporary folder and a system.xml that does not parse are skipped or defaulted.
TEST_F(ManageSystemProcess, NoServersAndBadInput)
{
    WriteSystemXml(R"(<root><ServerSetup ServerAutoRun="0" HttpPort="8081"/><Device>
  <D070 DevType="2" IP="10.0.0.70"><C000 Enable="1"/></D070>
  <DXYZ DevType="2" IP="10.0.0.71"><C000 Enable="1"/></DXYZ>
  <D002 DevType="2" IP="10.0.0.2"><C099 Enable="1"/></D002>
</Device></root>)");
    const fs::path tmp = fs::path(QxInstance::RuntimeDir()) / "QX_Tmp";
    fs::create_directories(tmp / "sub");
    std::ofstream(m_logs.Path("precious")) << "data";
    std::ofstream(tmp / "sub" / "old") << "x";
    fs::create_symlink(m_logs.Path("precious"), tmp / "planted");
    fs::create_symlink(m_logs.Path(), tmp / "sub" / "planted-dir");

    const std::vector<int> progSlots = {0, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 17, 18, 2};
    StartManage();
    ASSERT_TRUE(AwaitStartList(1, progSlots)) << ReadFile(m_logs.Path("manage.err"));
    EXPECT_EQ(Starts(ExeName(QX_AP_RTSP)), 0u);
    EXPECT_EQ(Starts(ExeName(QX_AP_HTTPS)), 0u);
    for (int slot : progSlots)
        EXPECT_EQ(Starts(ExeName(slot)), 1u) << ExeName(slot);

    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
    EXPECT_EQ(ReadFile(m_logs.Path("precious")), "data");

    ASSERT_TRUE(OpenSystem());
    EXPECT_EQ(m_info->nHttpPort.Load(), 8081);
    ASSERT_NE(Dev(2), nullptr);
    EXPECT_EQ(Dev(2)->nEnabledCh.Load(), -1);
    unsigned char *t = Table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::count_if(t, t + CShmDevChIndex::vs_nSize, [](unsigned char b) { return b != 0; }), 0);
    CShmExternalIO io;
    ASSERT_TRUE(io.m_F_n_Init(100, false));
    EXPECT_STREQ(io.m_F_p_GetData()->szLoadMark, "11");
    const std::string err = ReadFile(m_logs.Path("manage.err"));
    EXPECT_NE(err.find("\"D070\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"DXYZ\""), std::string::npos);
    EXPECT_NE(err.find("\"C099\""), std::string::npos);

    // A document that does not parse: all defaults, no devices, the program runs on.
    WriteSystemXml("<root><Device><D000 DevType=");
    m_info->qwStampSystem = m_info->qwStampSystem.Load() + 1;
    EXPECT_TRUE(Await([&] { return fs::exists(QxInstance::ConfigDir() + "/system.xml.bad"); }));
    ASSERT_TRUE(AwaitPasses(3));
    EXPECT_TRUE(m_manage.Running());
    EXPECT_EQ(m_info->nHttpPort.Load(), 80);
    EXPECT_EQ(std::count_if(t, t + CShmDevChIndex::vs_nSize, [](unsigned char b) { return b != 0; }), 0);
}

// The public-address worker of the running program: the address from a loopback echo lands
// in the system block, and switching registration on by a new system stamp registers soon.
TEST_F(ManageSystemProcess, PublicAddressAndRegistrationSwitchedOn)
{
    StubHttpServer server([](const std::string &req) {
        return StubHttpServer::Ok(req.rfind("GET /reg/", 0) == 0 ? "ok" : "Current IP Address: 203.0.113.9<br>");
    });
    ASSERT_GT(server.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(SetText(CGFunc::vs_szSettingsKey, "EchoHost1", "127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(SetNumber(CGFunc::vs_szSettingsKey, "EchoPort", DWORD(server.Port())));
    ASSERT_NO_FATAL_FAILURE(SetNumber(CGFunc::vs_szSettingsKey, "ServerPort", DWORD(server.Port())));
    ASSERT_NO_FATAL_FAILURE(SetText(CGFunc::vs_szSettingsKey, "ServerScript", "/reg/update.php"));
    WriteSystemXml(R"(<root><System UseQORV="0"/><ServerSetup HttpPort="8081"/></root>)");

    StartManage();
    ASSERT_TRUE(AwaitStartList(1)) << ReadFile(m_logs.Path("manage.err"));
    ASSERT_TRUE(OpenSystem());
    ASSERT_TRUE(Await([&] { return std::string(m_info->szPublicIP) == "203.0.113.9"; }, 10000));
    ASSERT_TRUE(AwaitPasses(3));
    EXPECT_EQ(server.Count("/reg/update.php"), 0u);

    WriteSystemXml(R"(<root><System UseQORV="1"/><ServerSetup HttpPort="8081"/></root>)");
    m_info->qwStampSystem = m_info->qwStampSystem.Load() + 1;
    ASSERT_TRUE(Await([&] { return server.Count("/reg/update.php") == 1; }, 10000));
    EXPECT_NE(server.Requests().back().find("&ip=203.0.113.9&port=8081 "), std::string::npos);
}

namespace
{
    // The system manager's ending with stub programs: the mail service is the stub that
    // answers the mail pipe (and closes on its close command), power-off requests land in a
    // file.
    class ManageSystemEnding : public ManageSystemProcess
    {
    protected:
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(ManageSystemProcess::SetUp());
            fs::remove(m_prog.Path(ExeName(QX_AP_SMTP)));
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), ExeName(QX_AP_SMTP), QxTest::StubSmtpPath()));
            WriteSystemXml("<root/>");
        }

        void StartWithPowerFile()
        {
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1", "QX_POWEROFF_FILE=" + m_logs.Path("poweroff")};
            opt.stderrFile = m_logs.Path("manage.err");
            ASSERT_EQ(m_manage.Start(m_prog.Path(ExeName(QX_AP_MANAGESYSTEM)), {}, opt), 0);
            ASSERT_TRUE(AwaitStartList(++m_runs, kSlots)) << ReadFile(m_logs.Path("manage.err"));
            ASSERT_TRUE(OpenSystem());
            ASSERT_TRUE(Await([&] { return m_info->hb[QX_AP_MANAGESYSTEM].dwProcessId.Load() == DWORD(m_manage.Pid()); }));
            for (int slot : kSlots)
            {
                if (slot == QX_AP_SMTP)
                    continue;
                ASSERT_TRUE(Await([&] { return m_info->hb[slot].hWnd.Load() != 0; })) << slot;
            }
        }

        static bool AnyRunning()
        {
            for (int slot = 0; slot < QX_AP_SLOT_COUNT; ++slot)
            {
                if (slot == QX_AP_MANAGESYSTEM || g_sProgramExe[slot].isEmpty())
                    continue;
                QList<DWORD> ids;
                CSFunc::s_S_FindProc(g_sProgramExe[slot].toString(), ids, 0);
                if (!ids.isEmpty())
                    return true;
            }
            return false;
        }

        size_t ShutdownRecords()
        {
            CDatabaseRead_System reader({QString::fromStdString(QxInstance::ConfigDir()) + "/"});
            reader.m_S_Search(0, UINT64_MAX, 2, -1, 1000, true);
            size_t n = 0;
            CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
            while (pos)
                n += reader.m_F_p_GetFitLogNext(pos) != nullptr;
            return n;
        }

        static inline const std::vector<int> kSlots = {0, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17, 18, 2};
        size_t m_runs = 0;
    };
}

// A restart request is logged and waited and powers nothing off; a shutdown request waits
// its delay, ends every program, powers off once, and the system manager ends with 0.
TEST_F(ManageSystemEnding, RestartThenShutdownRequest)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPowerFile());

    m_info->qwDelaySec = 0;
    m_info->byRestart = 1;
    EXPECT_TRUE(Await([&] { return ShutdownRecords() == 1; }));
    EXPECT_TRUE(Await([&] { return m_info->byRestart == 0; }));
    EXPECT_TRUE(m_manage.Running());
    EXPECT_EQ(m_info->byEndingPrograms, 0);
    EXPECT_FALSE(fs::exists(m_logs.Path("poweroff")));

    const pid_t pid = m_manage.Pid();
    const auto asked = std::chrono::steady_clock::now();
    m_info->qwDelaySec = 2;
    m_info->byShutdown = 1;
    EXPECT_TRUE(Await([&] { return m_info->byEndingPrograms == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2000));
    EXPECT_EQ(m_manage.Wait(60000), 0) << ReadFile(m_logs.Path("manage.err"));
    EXPECT_FALSE(AnyRunning());
    EXPECT_EQ(ReadFile(m_logs.Path("poweroff")), "poweroff " + std::to_string(pid) + "\n");
    EXPECT_EQ(ShutdownRecords(), 2u);
    EXPECT_EQ(m_info->byScheduleMonitor, 0);
    EXPECT_EQ(m_info->byAlarmMonitor, 0);
    EXPECT_EQ(m_info->hb[QX_AP_ONVIF].dwAlive.Load(), 0u);
    EXPECT_EQ(m_info->hb[QX_AP_MANAGESYSTEM].hWnd.Load(), 0u);
}

// SIGTERM ends the system manager alone (the watchdog would start it again); SIGINT and
// SIGHUP end every program and then the system manager, with 0 and no power-off.
TEST_F(ManageSystemEnding, Signals)
{
    ASSERT_NO_FATAL_FAILURE(StartWithPowerFile());
    const pid_t decoder = pid_t(m_info->hb[QX_AP_DECODER].dwProcessId.Load());
    EXPECT_EQ(m_manage.Stop(30000), 0);
    EXPECT_TRUE(QxProcess::IsProgram(decoder, g_sProgramExe[QX_AP_DECODER].toString()));
    EXPECT_EQ(m_info->byEndingPrograms, 0);

    for (int sig : {SIGINT, SIGHUP})
    {
        SCOPED_TRACE(sig);
        ASSERT_NO_FATAL_FAILURE(StartWithPowerFile());
        ASSERT_EQ(kill(m_manage.Pid(), sig), 0);
        EXPECT_EQ(m_manage.Wait(60000), 0) << ReadFile(m_logs.Path("manage.err"));
        EXPECT_FALSE(AnyRunning());
        EXPECT_EQ(m_info->byEndingPrograms, 1);
    }
    EXPECT_FALSE(fs::exists(m_logs.Path("poweroff")));
}
