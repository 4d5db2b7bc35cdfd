// The service program's life: heartbeat, single instance, close, rebuild on a new system
// stamp, taken and unusable ports, and the self-check.
#include "platform/QxMessage.h"
#include "testkit/RtspServiceFixture.h"

using namespace RtspTest;

using RtspService = Service;

TEST_F(RtspService, HeartbeatSingleInstanceRebuildAndClose)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    stDef_HeartBeat &hb = Beat();
    EXPECT_EQ(int(hb.dwProcessId.Load()), m_svc.Pid());
    EXPECT_EQ(hb.dwTimeOut.Load(), 10000u);
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    const HWND wnd = hb.hWnd.Load();
    EXPECT_NE(wnd, HWND(0));
    DWORD tick = hb.dwTick.Load();
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(QxTest::Await([&] { return hb.dwTick.Load() != tick; }, 30000)) << "the tick stands still";
        tick = hb.dwTick.Load();
    }

    // A second instance ends at once and leaves the record alone.
    QxTest::OutsideProgram second;
    ASSERT_EQ(second.Start(Built("Kiv_RtspService"), {}), 0);
    EXPECT_EQ(second.Wait(30000), 3);
    EXPECT_EQ(int(hb.dwProcessId.Load()), m_svc.Pid());

    // A new RTSP port and a new system stamp: off the old port, on the new one ~3.1 s after the
    // stamp (measured from before it, so lateness only lengthens it).
    const int newPort = QxTest::FreeTcpPort();
    WriteSystem(std::to_string(newPort), std::to_string(m_http));
    const auto t0 = std::chrono::steady_clock::now();
    m_shm->m_F_p_GetData()->qwStampSystem = m_shm->m_F_p_GetData()->qwStampSystem.Load() + 1;
    EXPECT_TRUE(QxTest::Await([&] { return !Listening(m_rtsp); }, 30000)) << "the old port is still served";
    ASSERT_TRUE(QxTest::AwaitPort(newPort, 30000)) << Log();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 3000);
    EXPECT_NE(OptionsAnswer(newPort).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_NE(hb.hWnd.Load(), wnd) << "a new supervision window";
    EXPECT_NE(hb.hWnd.Load(), HWND(0));

    // WM_CLOSE to the heartbeat window ends the program.
    ASSERT_TRUE(QxMsg::PostMessage(hb.hWnd.Load(), QxMsg::WM_CLOSE, 0, 0));
    EXPECT_EQ(m_svc.Wait(30000), 0) << Log();
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_FALSE(Accepts(newPort));
}

TEST_F(RtspService, ATakenPortEndsTheProgramWithOneLogLine)
{
    for (bool rtspTaken : {true, false})
    {
        SCOPED_TRACE(rtspTaken ? "RTSP port taken" : "HTTP port taken");
        int port = 0;
        const int taken = QxTest::ListenLoopback(&port);
        ASSERT_GE(taken, 0);
        WriteSystem(std::to_string(rtspTaken ? port : m_rtsp), std::to_string(rtspTaken ? m_http : port));
        std::filesystem::remove(m_logs.Path("rtsp.err"));
        ASSERT_NO_FATAL_FAILURE(Start(0, false));
        EXPECT_EQ(m_svc.Wait(30000), 0);
        close(taken);
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find("port has is used."); at != std::string::npos; at = log.find("port has is used.", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << log;
        EXPECT_EQ(Beat().dwAlive.Load(), 1u) << "the watchdog restarts it";
    }
}

TEST_F(RtspService, UnusableRtspPortEndsWithExitCode1)
{
    for (const char *port : {"0", "abc"})
    {
        SCOPED_TRACE(port);
        WriteSystem(port, std::to_string(m_http));
        std::filesystem::remove(m_logs.Path("rtsp.err"));
        ASSERT_NO_FATAL_FAILURE(Start(0, false));
        EXPECT_EQ(m_svc.Wait(30000), 1);
        EXPECT_NE(Log().find("Failed to create RTSP server: "), std::string::npos) << Log();
    }
}

TEST_F(RtspService, RtspRunsWithoutAnHttpPort)
{
    WriteSystem(std::to_string(m_rtsp), "none");
    ASSERT_NO_FATAL_FAILURE(Start(0, true, false));
    EXPECT_NE(OptionsAnswer(m_rtsp).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_TRUE(m_svc.Running());
}

// With a short self-check interval: a worker answering 401 or an empty body, or no HTTP
// port at all, stops the tick; 200 "NULL" (the answer to bad credentials too) keeps it.
TEST_F(RtspService, SelfCheckStopsTheTickOnlyWhenTheWorkerFails)
{
    struct
    {
        const char *mode;
        const char *http; // empty: the fixture's port
        bool ticks;
    } cases[] = {
        {"ok", "", true},
        {"401", "", false},
        {"empty", "", false},
        {"ok", "0", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " " + c.http);
        SetMode(c.mode);
        WriteSystem(std::to_string(m_rtsp), *c.http ? c.http : std::to_string(m_http));
        ASSERT_NO_FATAL_FAILURE(Start(800, true, *c.http == 0));
        stDef_HeartBeat &hb = Beat();
        if (c.ticks)
        {
            // Two checks passed.
            ASSERT_TRUE(QxTest::Await([&] {
                int n = 0;
                for (const std::string &r : Records(m_rec.Path()))
                    if (r.find("GET /cgi-bin/logininfo.cgi") != std::string::npos &&
                        r.find("Authorization: Basic ") != std::string::npos)
                        ++n;
                return n >= 2;
            }, 60000)) << Log();
        }
        else
            ASSERT_TRUE(QxTest::Await([&] { return Log().find("self-check failed") != std::string::npos; }, 60000))
                << Log();
        const DWORD tick = hb.dwTick.Load();
        // A ticking service ticks again well within the bound; a stopped tick stays for 2.5 s.
        EXPECT_EQ(QxTest::Await([&] { return hb.dwTick.Load() != tick; }, c.ticks ? 30000 : 2500), c.ticks) << Log();
        m_svc.Stop(5000);
        for (const auto &e : std::filesystem::directory_iterator(m_rec.Path()))
            if (e.path().extension() == ".rec")
                std::filesystem::remove(e.path());
    }
}
