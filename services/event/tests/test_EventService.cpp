// The event service as a real process: with a counting engine (a child of this test binary
// running the service's application object) and as the built program.
#include "services/event/tests/CountingEngine.h"

#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "services/event/CEventServiceApp.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace EventTest;

namespace
{
    using QxTest::ReadFile;

    int Occurrences(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    struct Instance
    {
        Instance()
        {
            std::filesystem::create_directories(QxInstance::ConfigDir());
            CShmSystem *sys = env.m_F_p_GetShmSystem(true);
            info = sys ? sys->m_F_p_GetData() : nullptr;
        }
        QxTest::TempInstance inst;
        CEnvObj env;
        CShmSystem::stDef_Info *info = nullptr;
    };
}

// The service program run with the counting engine; args: the engine log.
QX_CHILD(event_service_counting)
{
    if (args.empty())
        return 1;
    CEventServiceApp app(CountingEngine::Factory(args[0]));
    static char name[] = "Kiv_EventService";
    char *argv[] = {name, nullptr};
    return app.m_F_n_Run(1, argv);
}

// One engine when the dialog opens, checked every 100 ms; a new event or system stamp
// deletes it and makes a new one, initialised and checked within the same pass; a schedule
// stamp alone changes nothing; the end deletes the engine and clears the window handle.
TEST(EventService, RebuildsOnEventAndSystemStampsOnly)
{
    Instance m;
    ASSERT_NE(m.info, nullptr);
    const std::string log = m.inst.Path("engine.log");
    const pid_t pid = QxTest::SpawnChild("event_service_counting", {log});
    ASSERT_GT(pid, 0);

    const stDef_HeartBeat &hb = m.info->hb[QX_AP_EVENT];
    ASSERT_TRUE(QxTest::Await([&] { return hb.hWnd.Load() != 0 && Count(ReadLog(log), "check", 1) >= 3; }, 15000));
    EXPECT_EQ(hb.dwTimeOut.Load(), 5000u);
    EXPECT_EQ(pid_t(hb.dwProcessId.Load()), pid);
    std::vector<Event> ev = ReadLog(log);
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0].what, "new");
    EXPECT_EQ(ev[1].what, "init");

    // Schedule stamp: the same engine goes on being checked.
    m.info->qwStampSchedule = m.info->qwStampSchedule.Load() + 5;
    const int before = Count(ReadLog(log), "check", 1);
    ASSERT_TRUE(QxTest::Await([&] { return Count(ReadLog(log), "check", 1) >= before + 4; }, 30000));
    EXPECT_EQ(Find(ReadLog(log), "new", 2), -1);

    const struct
    {
        CShmField<uint64_t> stDef_SystemInfo::*stamp;
        int engine;
    } steps[] = {{&stDef_SystemInfo::qwStampEvent, 2}, {&stDef_SystemInfo::qwStampSystem, 3}};
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.engine);
        (m.info->*step.stamp) = (m.info->*step.stamp).Load() + 1;
        ASSERT_TRUE(QxTest::Await([&] { return Find(ReadLog(log), "check", step.engine) >= 0; }, 30000));
        ev = ReadLog(log);
        const int del = Find(ev, "delete", step.engine - 1), made = Find(ev, "new", step.engine),
                  init = Find(ev, "init", step.engine), check = Find(ev, "check", step.engine);
        ASSERT_GE(del, 0);
        // Old engine deleted, new one made and initialised, then checked: in that order.
        EXPECT_LT(del, made);
        EXPECT_EQ(init, made + 1);
        EXPECT_EQ(check, init + 1);
        EXPECT_EQ(Count(ev, "check", step.engine - 1) > 0, true);
    }

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(QxTest::WaitChild(pid, 5000), 0);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    EXPECT_EQ(hb.dwAlive.Load(), 1u);
    ev = ReadLog(log);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().what, "delete");
    EXPECT_EQ(ev.back().n, 3);
}

// The built program with the real engine: it beats, rebuilds on the event stamp, not on the
// schedule stamp, and a second start ends at once.
TEST(EventService, ProgramBeatsAndRebuilds)
{
    Instance m;
    ASSERT_NE(m.info, nullptr);
    QxTest::TempDir dir;
    const std::string err = dir.Path("event.err");
    QxTest::OutsideProgram prog;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = err;
    opt.env = {"QX_DEBUG=1"};
    ASSERT_EQ(prog.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0) << prog.Failure();
    const stDef_HeartBeat &hb = m.info->hb[QX_AP_EVENT];
    ASSERT_TRUE(QxTest::Await([&] { return hb.hWnd.Load() != 0 && pid_t(hb.dwProcessId.Load()) == prog.Pid(); }, 15000))
        << ReadFile(err);
    const DWORD tick = hb.dwTick.Load();
    EXPECT_TRUE(QxTest::Await([&] { return hb.dwTick.Load() != tick; }, 30000));
    ASSERT_TRUE(QxTest::Await([&] { return Occurrences(ReadFile(err), "Event Service: engine made") == 1; }, 30000));

    QxTest::OutsideProgram second;
    ASSERT_EQ(second.Start(QxTest::BesideTest("Kiv_EventService"), {}, opt), 0);
    EXPECT_EQ(second.Wait(30000), 3);

    m.info->qwStampSchedule = 77;
    m.info->qwStampEvent = 78;
    ASSERT_TRUE(QxTest::Await([&] { return Occurrences(ReadFile(err), "Event Service: engine made") == 2; }, 30000))
        << ReadFile(err);
    EXPECT_EQ(prog.Stop(30000), 0);
    EXPECT_EQ(hb.hWnd.Load(), HWND(0));
    const std::string text = ReadFile(err);
    EXPECT_EQ(Occurrences(text, "Event Service: engine made"), 2) << text;
    EXPECT_NE(text.find("Event Service PID="), std::string::npos) << text;
}
