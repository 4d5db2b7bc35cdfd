// The processor in this process: handshake, frame handling across feeds, the dispatcher's
// answer forms and driver registration.
#include "webworker/websetup/tests/ProcFixture.h"

#include "global/shm/CShmDevChIndex.h"
#include "testkit/CTestDevice.h"
#include "webworker/websetup/tests/FakeCamera.h"

#include <poll.h>

using namespace WsTest;

namespace
{
    // Builds binary text from numbers, zero bytes included, which a plain string literal would cut
    // off at the first zero. The tables below use it for raw frames: {0x88, 0x02, 0x03, 0xEA} is a
    // close frame with two bytes of payload, and 0x03EA is status 1002.
    std::string Bytes(std::initializer_list<int> v)
    {
        std::string s;
        for (int b : v)
            s.push_back(char(b));
        return s;
    }

}

TEST_F(Proc, HandshakeAnswersTheAcceptValueWithFourHeaderLines)
{
    WriteSystem("");
    Make();
    // Making the processor does not open the channel yet. The first poll sends the handshake
    // answer, and only then does it count as alive.
    EXPECT_FALSE(m_proc->m_F_b_IsAlive());
    m_proc->m_S_Poll();
    EXPECT_TRUE(m_proc->m_F_b_IsAlive());
    char buf[512] = {};
    pollfd p{m_sv[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const ssize_t n = recv(m_sv[1], buf, sizeof buf, 0);
    // The accept value is computed from the client's key alone, by SHA-1 and Base64, so it can be
    // compared as a fixed text.
    EXPECT_EQ(std::string(buf, size_t(n)), "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // A poll reads what arrived and answers every frame.
    const std::string two = Msg(19, "a") + Msg(21, "b");
    // Both frames go out in one send, so a single poll has to find the boundary between them and
    // answer both in order.
    ASSERT_EQ(send(m_sv[1], two.data(), two.size(), 0), ssize_t(two.size()));
    m_proc->m_S_Poll();
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const ssize_t m = recv(m_sv[1], buf, sizeof buf, 0);
    const auto r = Frames(std::string(buf, size_t(m)));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].sPayload, CSetupMsg::s_F_s_Build(19, "a"));
    EXPECT_EQ(r[1].sPayload, CSetupMsg::s_F_s_Build(21, "b"));
    // Reading the activity flag also clears it, so the second call gives false until another frame
    // counts as activity.
    EXPECT_TRUE(m_proc->m_F_b_TakeActivity());
    EXPECT_FALSE(m_proc->m_F_b_TakeActivity());
    // The peer's end ends the channel.
    shutdown(m_sv[1], SHUT_WR);
    m_proc->m_S_Poll();
    EXPECT_FALSE(m_proc->m_F_b_IsAlive());
}

TEST_F(Proc, FrameKindsAndTheirAnswers)
{
    WriteSystem("");
    Make();
    // The broken lengths are forms longer than needed: 5 fits the short form, and 300 (0x012C)
    // fits 16 bits. 0xC2 is a binary frame with a reserved bit set, and 0x09 is a ping without the
    // final bit. In the "wrong magic" reply, 0x0F is the 15 bytes of payload: two of magic, four
    // of code, four of length (5, low byte first) and "Error".
    const struct
    {
        const char *name;
        std::string in;
        std::string out;
        // The two are independent. Binary messages count as activity even when they are answered
        // with an error, and so does a pong. Text and pings are answered but do not count.
        bool alive, activity;
    } cases[] = {
        {"echo of a code without command", Msg(19, "x"), CWsFrame::s_F_s_Build(0x82, CSetupMsg::s_F_s_Build(19, "x")), true, true},
        // Base framing a client must keep: broken, the channel closes with 1002 unanswered.
        {"unmasked binary", ClientFrame(2, CSetupMsg::s_F_s_Build(31, "y"), false), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"reserved bit", Bytes({0xC2, 0x80, 0, 0, 0, 0}), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"16-bit form for 5", Bytes({0x82, 0xFE, 0, 5, 0, 0, 0, 0}) + "abcde", Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"64-bit form for 300", Bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0, 0, 0, 0}) + std::string(300, 'x'),
         Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"unfinished ping", Bytes({0x09, 0x80, 0, 0, 0, 0}), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"wrong magic", ClientFrame(2, "abcdefghijkl"),
         Bytes({0x82, 0x0F, 0x02, 0x10, 0, 0, 0, 0, 5, 0, 0, 0, 'E', 'r', 'r', 'o', 'r'}), true, true},
        {"short message", ClientFrame(2, Bytes({0x02, 0x10, 3})), CWsFrame::s_F_s_Build(0x82, CSetupMsg::s_F_s_Error()), true, true},
        {"negative code", Msg(-5, "q"), CWsFrame::s_F_s_Build(0x82, CSetupMsg::s_F_s_Build(-5, "q")), true, true},
        {"text ping", ClientFrame(1, "ping"), Bytes({0x81, 0x04}) + "ping", true, false},
        {"long text", ClientFrame(1, std::string(300, 't')), CWsFrame::s_F_s_Build(0x81, std::string(300, 't')), true, false},
        {"pong", ClientFrame(10, "p"), "", true, true},
        {"ping", ClientFrame(9, "hb"), Bytes({0x8A, 0x02}) + "hb", true, false},
        {"close", ClientFrame(8, Bytes({0x03, 0xE8})), Bytes({0x88, 0x02, 0x03, 0xE8}), false, false},
        {"reserved opcode", ClientFrame(3, "r"), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"continuation", ClientFrame(0, "c"), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"oversized ping", ClientFrame(9, std::string(200, 'p')), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
        {"oversized frame", Bytes({0x82, 0xFF, 0, 0, 0, 0, 0x7F, 0, 0, 0, 1, 2, 3, 4}), Bytes({0x88, 0x02, 0x03, 0xEA}), false, false},
    };
    for (const auto &c : cases)
    {
        // Many cases end the channel, so each one starts with a new processor.
        Make();
        m_proc->m_S_Poll(); // handshake
        char sink[512];
        // Takes the handshake answer off the socket without blocking. The replies under test are
        // returned by m_F_s_Feed and do not come through here.
        recv(m_sv[1], sink, sizeof sink, MSG_DONTWAIT);
        EXPECT_EQ(m_proc->m_F_s_Feed(c.in.data(), c.in.size()), c.out) << c.name;
        EXPECT_EQ(m_proc->m_F_b_IsAlive(), c.alive) << c.name;
        EXPECT_EQ(m_proc->m_F_b_TakeActivity(), c.activity) << c.name;
    }
}

// Messages in fragments: reassembled, with control frames between them answered at once;
// fragments out of order and bad close statuses end the channel with 1002.
TEST_F(Proc, FragmentedMessagesAreReassembled)
{
    WriteSystem("");
    // A complete set-up message. The cuts used below, at bytes 3 and 12, fall inside it, so no
    // fragment could be understood alone.
    const std::string msg = CSetupMsg::s_F_s_Build(19, QStringLiteral("fragmented set-up text"));
    // The first fragment carries the real opcode, later ones carry 0, and only the last has the
    // final bit.
    const auto frag = [](int op, const std::string &p, bool fin) { return ClientFrame(op, p, true, fin); };
    const std::string error = Bytes({0x88, 0x02, 0x03, 0xEA});
    // The ping's answer comes before the message's, since the message is not complete until later.
    // In the limit case each fragment is within vs_nMaxFrame, but together they exceed it by 100
    // bytes. The statuses are 1005 (0x03ED) and 999 (0x03E7), both refused, and 1001 and 4000,
    // both accepted. An accepted close is answered with 1000, not with the client's own status.
    const struct
    {
        const char *name;
        std::string in;
        std::string out;
        bool alive;
    } cases[] = {
        {"binary in three with a ping between",
         frag(2, msg.substr(0, 3), false) + ClientFrame(9, "hb") + frag(0, msg.substr(3, 9), false) +
             frag(0, msg.substr(12), true),
         Bytes({0x8A, 0x02}) + "hb" + CWsFrame::s_F_s_Build(0x82, msg), true},
        {"text in two", frag(1, "pi", false) + frag(0, "ng", true), Bytes({0x81, 0x04}) + "ping", true},
        {"empty final continuation", frag(2, msg, false) + frag(0, "", true), CWsFrame::s_F_s_Build(0x82, msg), true},
        {"new data frame inside a message", frag(2, msg.substr(0, 4), false) + ClientFrame(2, msg), error, false},
        {"new fragment inside a message", frag(1, "a", false) + frag(1, "b", false), error, false},
        {"continuation of nothing", frag(0, "c", true), error, false},
        {"message over the limit",
         frag(2, std::string(CRequestProcWS::vs_nMaxFrame - 100, 'a'), false) + frag(0, std::string(200, 'b'), true),
         error, false},
        {"close with one byte", ClientFrame(8, Bytes({0x03})), error, false},
        {"close with a reserved status", ClientFrame(8, Bytes({0x03, 0xED})), error, false},
        {"close with status 999", ClientFrame(8, Bytes({0x03, 0xE7})), error, false},
        {"close inside a message", frag(2, "x", false) + ClientFrame(8, Bytes({0x03, 0xE9}) + "bye"),
         Bytes({0x88, 0x02, 0x03, 0xE8}), false},
        {"close with an application status", ClientFrame(8, Bytes({0x0F, 0xA0})), Bytes({0x88, 0x02, 0x03, 0xE8}), false},
    };
    for (const auto &c : cases)
    {
        // Whole and byte by byte: the same answers.
        for (size_t step : {c.in.size(), size_t(1)})
        {
            // The reassembly state belongs to the processor, so each step size needs a new one.
            Make();
            m_proc->m_S_Poll(); // handshake
            char sink[512];
            recv(m_sv[1], sink, sizeof sink, MSG_DONTWAIT);
            std::string out;
            for (size_t at = 0; at < c.in.size(); at += step)
                out += m_proc->m_F_s_Feed(c.in.data() + at, std::min(step, c.in.size() - at));
            // The replies of all the pieces are joined first, because a reply may come out in the
            // middle of the input. It also shows that the bytes after an error add no second close
            // frame.
            EXPECT_EQ(out, c.out) << c.name << " step " << step;
            EXPECT_EQ(m_proc->m_F_b_IsAlive(), c.alive) << c.name << " step " << step;
        }
    }
}

TEST_F(Proc, FramesSplitAnywhereAreReassembledAndAllAnsweredInOrder)
{
    WriteSystem("");
    Make();
    // 70000 characters need more than 65535 bytes, so this frame uses the 64-bit length form, and
    // with 4096-byte pieces it spans many feeds.
    const std::string big = Msg(20, QString(70000, QLatin1Char('w')));
    const std::string all = Msg(19, "first") + ClientFrame(1, "ping") + big + Msg(21, QStringLiteral("ünï"));
    // Steps of 1 and 7 cut inside headers, masks and multi-byte characters, and the last step
    // delivers all four frames at once.
    for (size_t step : {size_t(1), size_t(7), size_t(4096), all.size()})
    {
        Make();
        std::string out;
        for (size_t at = 0; at < all.size(); at += step)
            out += m_proc->m_F_s_Feed(all.data() + at, std::min(step, all.size() - at));
        const auto r = Frames(out);
        ASSERT_EQ(r.size(), 4u) << step;
        EXPECT_EQ(r[0].sPayload, CSetupMsg::s_F_s_Build(19, "first"));
        // 0x81 is a final text frame: the text goes back as text, while the set-up messages around
        // it are answered as binary.
        EXPECT_EQ(r[1].nFirst, 0x81);
        EXPECT_EQ(r[2].sPayload, CSetupMsg::s_F_s_Build(20, QString(70000, QLatin1Char('w'))));
        EXPECT_EQ(r[3].sPayload, CSetupMsg::s_F_s_Build(21, QStringLiteral("ünï")));
    }
    // After a close nothing more is answered.
    Make();
    // A close without a status is valid too. The message behind it arrives in the same feed and is
    // still dropped.
    const std::string closeThen = ClientFrame(8, "") + Msg(19, "late");
    EXPECT_EQ(Frames(m_proc->m_F_s_Feed(closeThen.data(), closeThen.size())).size(), 1u);
}

TEST_F(Proc, RegistersOneInitialisedDriverPerConfiguredDevice)
{
    // Covers the first and the last device number, a type whose driver fails (1) and a type
    // without a driver (9).
    WriteSystem("<Device><D000 DevType=\"2\"/><D003 DevType=\"1\"/><D005 DevType=\"9\"/><D063 DevType=\"0\"/></Device>");
    ASSERT_NE(m_env->m_F_p_GetShmDevChIndex(true), nullptr);
    // A driver left registered from before is released first.
    int oldDeleted = 0;
    m_env->m_F_b_SetObjDevice(7, new CTestDevice(&oldDeleted));
    // Two scripts keep the logs and live counts apart, so the release of the failing driver can be
    // checked on its own.
    FakeScript good, bad;
    bad.nInitResult = 0;
    std::vector<int> types;
    CRequestProcWS::stDef_Options opt;
    opt.fnCreateDriver = [&](int type) -> CDevice * {
        // Recording happens before the type is judged, so the list shows which types were asked
        // for, whether or not a driver came of it.
        types.push_back(type);
        if (type < 0 || type > 3)
            return nullptr;
        return new FakeCamera(type == 1 ? &bad : &good, type); // type 1 fails its initialisation
    };
    Make(opt);
    EXPECT_EQ(oldDeleted, 1);
    // The factory is asked once for each number from 0 to 63. A number without a device passes -1,
    // and the unknown 9 is passed on as it stands.
    ASSERT_EQ(types.size(), 64u);
    EXPECT_EQ(types[0], 2);
    EXPECT_EQ(types[1], -1);
    EXPECT_EQ(types[3], 1);
    EXPECT_EQ(types[5], 9);
    EXPECT_EQ(types[63], 0);
    // The driver for device 3 was created but failed its initialisation. It is deleted and its
    // place stays empty, which leaves the two for 0 and 63.
    EXPECT_EQ(bad.nLive.load(), 0);
    EXPECT_EQ(good.nLive.load(), 2);
    EXPECT_NE(m_env->m_F_p_GetObjDevice(0), nullptr);
    EXPECT_EQ(m_env->m_F_p_GetObjDevice(3), nullptr);
    EXPECT_EQ(m_env->m_F_p_GetObjDevice(7), nullptr);
    EXPECT_NE(m_env->m_F_p_GetObjDevice(63), nullptr);
    EXPECT_EQ(good.Calls(), (std::vector<std::string>{"hostinit 0", "hostinit 63"}));
    // The registry owns them now.
    m_env->m_F_b_SetObjDevice(0, nullptr);
    // Replacing an entry with null deletes its driver. That has to happen before the test ends,
    // because the fakes point to the local "good", which goes away before m_env does.
    m_env->m_F_b_SetObjDevice(63, nullptr);
    EXPECT_EQ(good.nLive.load(), 0);
}

// The right a command needs, for users holding one right each: unlisted codes need System
// Setting, and a processor made without a user runs nothing.
TEST_F(Proc, EachCodeNeedsItsRightAndNoUserRunsNothing)
{
    WriteSystem("");
    CRequestProcWS::stDef_Options none;
    none.fnCreateDriver = [](int) -> CDevice * { return nullptr; };
    m_proc = std::make_unique<CRequestProcWS>(&m_sock, m_env.get(), "k", none);
    // The list includes 50 and 51, which a viewer may read, and 47, the PTZ command. Without a
    // user these are refused as well.
    for (int code : {-1, 5, 19, 47, 50, 51})
        EXPECT_EQ(AskText(code, ""), "<error>") << code;

    // The rights are a text of 13 digits, one position per right, so a single "1" gives a user
    // exactly one of them.
    auto one = [](int right) {
        std::string p(13, '0');
        p[size_t(right)] = '1';
        return User(p);
    };
    const CWebUsers::stDef_User preview = one(CWebUsers::emDef_Preview), playback = one(CWebUsers::emDef_Playback),
                                ptz = one(CWebUsers::emDef_PTZControl), setup = one(CWebUsers::emDef_SystemSetting);
    // The range goes beyond the known codes at both ends, so negative and unlisted ones are
    // checked as well.
    for (int code = -2; code <= 60; ++code)
    {
        // Codes 48 to 51 are open to Preview or Playback, either one being enough. PTZ control
        // opens only 47, and System Setting opens the whole range.
        const bool viewerRead = code >= 48 && code <= 51;
        EXPECT_EQ(CRequestProcWS::s_F_b_MayRun(code, preview), viewerRead) << code;
        EXPECT_EQ(CRequestProcWS::s_F_b_MayRun(code, playback), viewerRead) << code;
        EXPECT_EQ(CRequestProcWS::s_F_b_MayRun(code, ptz), code == 47) << code;
        EXPECT_TRUE(CRequestProcWS::s_F_b_MayRun(code, setup)) << code;
        EXPECT_FALSE(CRequestProcWS::s_F_b_MayRun(code, CWebUsers::stDef_User())) << code;
    }
}
