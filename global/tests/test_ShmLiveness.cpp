/*
 * Checks how CChkAPFunc decides whether a program is alive, using a shared system block and
 * message windows, first within one process and then with a spawned child. The tests write
 * heartbeat records straight into the block and then query by slot, process id and window handle.
 * A query can answer 3, alive, only after the block exists, the slot is filled and the window is
 * up. A last test follows a close message from the check window to its owner.
 */
#include "global/supervise/CChkAPFunc.h"
#include "global/shm/CShmSystem.h"
#include "global/supervise/CWndChkAp.h"
#include "platform/QxMessage.h"
#include "global/env/QxPreDef.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <unistd.h>

namespace
{
    // These windows exist only to own a live handle, so each message is just answered with 0.
    QxMsg::Handler Ignore()
    {
        return [](const QxMsg::Message &) -> LRESULT { return 0; };
    }

    // Needs a system object whose m_F_n_Init has succeeded. dwTick is not written, and the check
    // still answers 3 for such a record.
    void Beat(CShmSystem &sys, int slot, HWND wnd, uint32_t pid)
    {
        stDef_HeartBeat &hb = sys.m_F_p_GetData()->hb[slot];
        hb.hWnd = wnd;
        hb.dwProcessId = pid;
        hb.dwAlive = 1u;
    }
}

// A front service in another process: registers its window, beats in slot 10, waits.
QX_CHILD(live_service)
{
    // The arguments are pipe descriptors inherited from the parent, passed as decimal text.
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    QxMsg::Endpoint wnd(QString::fromUtf16(g_sProgramName[QX_AP_RTSP].utf16(), g_sProgramName[QX_AP_RTSP].size()),
                        Ignore());
    CShmSystem sys;
    if (!wnd.IsValid() || !sys.m_F_n_Init(false))
        return 2;
    Beat(sys, QX_AP_RTSP, wnd.Handle(), uint32_t(getpid()));
    HWND h = wnd.Handle();
    // Sent only after the window and the heartbeat are in place, so the parent's read of the
    // handle also tells it that the child is ready.
    if (write(toParent, &h, sizeof h) != sizeof h)
        return 3;
    char c;
    // Blocks until the parent writes a byte, which keeps this process and its window alive during
    // the parent's checks.
    [[maybe_unused]] ssize_t n = read(fromParent, &c, 1);
    return 0;
}

TEST(ChkApIsClosed, AnswersBySlotProcessWindowAndHeartbeat)
{
    QxTest::TempInstance inst;
    const uint32_t self = uint32_t(getpid());
    // Held by pointer so that the window can be destroyed halfway through the test while its
    // heartbeat record stays.
    auto live = std::make_unique<QxMsg::Endpoint>("T_Live", Ignore());
    ASSERT_TRUE(live->IsValid());
    const HWND h = live->Handle();

    // No system block yet: nothing can be confirmed alive.
    EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, self, h), 1);

    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    Beat(sys, QX_AP_RTSP, h, self);
    Beat(sys, QX_AP_HTTPS, h, self + 1);
    Beat(sys, QX_AP_ONVIF, h, self);

    // The answers covered: 0 for a slot outside the table, 1 when the program is not confirmed
    // alive, 2 for process id 0, 3 for alive. QX_AP_ONVIF is slot 18, the last one, so 19 is the
    // first number past the table.
    struct Case
    {
        int slot;
        uint32_t pid;
        HWND wnd;
        int expect;
        const char *what;
    } cases[] = {
        {19, self, h, 0, "slot past the table"},
        {-1, self, h, 0, "negative slot"},
        {QX_AP_RTSP, 0, h, 2, "process id 0, live window"},
        {QX_AP_RTSP, self, h, 3, "alive, same process and window"},
        {QX_AP_ONVIF, self, h, 3, "last slot"},
        {QX_AP_HTTPS, self, h, 1, "slot holds another process"},
        {QX_AP_RTSP, self + 1, h, 1, "asked for another process"},
        {QX_AP_CONSOLE, self, h, 1, "empty slot"},
        {QX_AP_RTSP, self, 0, 1, "no window"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(c.slot, c.pid, c.wnd), c.expect) << c.what;

    // Same record, same process, but the window has gone.
    live.reset();
    EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, self, h), 1);
}

TEST(ChkApIsClosed, SeesTheWindowOfAnotherProcess)
{
    QxTest::TempInstance inst;
    CShmSystem sys;
    ASSERT_EQ(sys.m_F_n_Init(true), 1);
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t pid = QxTest::SpawnChild("live_service", {std::to_string(up[1]), std::to_string(down[0])});
    ASSERT_GT(pid, 0);
    HWND h = 0;
    ASSERT_EQ(read(up[0], &h, sizeof h), ssize_t(sizeof h));

    EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, uint32_t(pid), h), 3);
    // The window is live and the slot is filled, but the recorded process is the child, so asking
    // for the parent's id must fail.
    EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, uint32_t(getpid()), h), 1);

    char c = 'q';
    // The byte's value does not matter; its arrival lets the child return 0, which WaitChild then
    // sees.
    ASSERT_EQ(write(down[1], &c, 1), 1);
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 0);
    // The service ended: its window is no longer live.
    EXPECT_EQ(CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, uint32_t(pid), h), 1);
    for (int fd : {up[0], up[1], down[0], down[1]})
        close(fd);
}

TEST(CWndChkAp, CloseIsPassedOnToTheOwner)
{
    QxTest::TempInstance inst;
    // Declared before the endpoint whose handler refers to it, so it is destroyed after it. A
    // promise takes one value only, so the test counts on the owner getting a single message.
    std::promise<QxMsg::Message> got;
    auto gotFuture = got.get_future();
    QxMsg::Endpoint owner("T_Owner", [&got](const QxMsg::Message &m) -> LRESULT {
        got.set_value(m);
        return 0;
    });
    ASSERT_TRUE(owner.IsValid());

    CWndChkAp chk;
    EXPECT_EQ(chk.m_F_h_GetHwnd(), 0u);
    chk.m_S_Create(owner.Handle());
    ASSERT_NE(chk.m_F_h_GetHwnd(), 0u);
    EXPECT_EQ(QxMsg::FindWindow("WndChkAp"), chk.m_F_h_GetHwnd());

    bool ok = false;
    QxMsg::SendMessage(chk.m_F_h_GetHwnd(), QxMsg::WM_CLOSE, 0, 0, 5000, &ok);
    ASSERT_TRUE(ok);
    // The owner's handler may run after the send has returned, hence the wait.
    ASSERT_EQ(gotFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(gotFuture.get().msg, QxMsg::WM_CLOSE);
}
