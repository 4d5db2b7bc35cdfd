// Remote playback through the front door and the worker: the login in front of the
// package stream, and what is refused.
#include "base/net/CHttpAuth.h"
#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBBytes.h"
#include "testkit/ConnStates.h"
#include "testkit/RecTestWriter.h"
#include "testkit/WorkerFixture.h"

#include <mutex>

using namespace WorkerTest;

namespace
{
    // A date in March 2025; the time fields stay zero from the initialiser. March has 31 days, so
    // Day(1) to Day(31) spans the whole month.
    SYSTEMTIME Day(int d)
    {
        SYSTEMTIME t{};
        t.wYear = 2025;
        t.wMonth = 3;
        t.wDay = WORD(d);
        return t;
    }
}

TEST_F(Worker, RemotePlaybackAfterLogin)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A real client: upgrade, then a day-list request and its answer over the same connection.
    CRPBProc client;
    // The login is set before connecting, because the upgrade request has to carry it.
    client.m_S_SetLogin("op", "secret");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", m_http, 3000, 6);
    client.m_S_RequestRecDates(Day(1), Day(31));
    // Both output pointers are null: only the arrival of an answer within 8 seconds counts here,
    // not which days it lists.
    EXPECT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 8000)) << Log();
    client.m_S_Uninit();

    // The head and the first package in one write: the 101 and then the server's keep-alive
    // package, so the first package reached the endpoint whole.
    const std::string head = "GET /RemotePlayback HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: RemotePlayback\r\n"
                             "Authorization: " + CHttpAuth::s_F_s_Basic("admin", "") + "\r\n\r\n";
    // 4 marker bytes and 1436 zeros make a package of 1440 bytes. The count constructor is needed
    // because a literal with embedded zeros would end at the first one. The fields are then set by
    // byte offset.
    std::string package = "$St#" + std::string(1436, '\0');
    package[22] = 12; // keep-alive request, 1 byte
    package[9] = 1;
    package[18] = 1;
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, head + package));
    // Reading goes on past the blank line of the 101 head until the marker of a package turns up.
    const std::string a = Receive(fd, 5000, "$St#");
    EXPECT_EQ(a.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << a;
    close(fd);
}

// These refusals are silent: the expected answer is an empty string, not even a 401. Only a
// request without any Authorization header is challenged.
TEST_F(Worker, RemotePlaybackRefusesBarePackagesAndBadLogins)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string upgrade = "GET /RemotePlayback HTTP/1.1\r\nHost: x\r\nUpgrade: RemotePlayback\r\n";
    // In order: a package with no HTTP head before it, a wrong password, an unknown user, and
    // credentials that are not Base64.
    for (const std::string &in : {"$St#" + std::string(1436, '\0'),
                                  upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("op", "wrong") + "\r\n\r\n",
                                  upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("gone", "secret") + "\r\n\r\n",
                                  upgrade + "Authorization: Basic !!!\r\n\r\n"})
        EXPECT_EQ(Exchange(m_http, in, 8000), "") << in.substr(0, 60);
    // Without credentials: one challenge, then nothing for a wrong answer.
    const int fd = Connect(m_http);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, upgrade + "\r\n"));
    // Reading stops at the blank line and the socket stays open, since the second attempt must
    // come over the same connection as the challenge.
    const std::string c = Receive(fd, 5000, "\r\n\r\n");
    EXPECT_EQ(c.rfind("HTTP/1.1 401 ", 0), 0u) << c;
    ASSERT_TRUE(SendAll(fd, upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("op", "bad") + "\r\n\r\n"));
    EXPECT_EQ(Receive(fd, 5000), "");
    close(fd);
    // A user without the Playback right.
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"np\" PWD=\"" + CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("x")).toStdString() +
                    "\" Privilege=\"1100000000000\"/>",
                1);
    // The password is right, so only the missing right can cause the refusal. The settings were
    // rewritten after Start(), so the running service has to take up the new user as well.
    EXPECT_EQ(Exchange(m_http, upgrade + "Authorization: " + CHttpAuth::s_F_s_Basic("np", "x") + "\r\n\r\n", 8000), "");
}

namespace WorkerRpbKindOne
{
    // Collects answers from the client's callback. The mutex guards the list, as the test reads it
    // while answers may still be coming in.
    struct Sink
    {
        std::mutex mx;
        std::vector<std::pair<int, QByteArray>> got; // number, data of video answers
        // Static so that it fits a plain function pointer; the object comes back through ctx.
        // QByteArray copies the bytes, so nothing here refers to p after the return. Answers of
        // other tracks are dropped.
        static void Fn(void *ctx, const BYTE *p, uint32_t n, int number, int track)
        {
            auto *s = static_cast<Sink *>(ctx);
            std::lock_guard lk(s->mx);
            if (track == 1)
                s->got.emplace_back(number, QByteArray(reinterpret_cast<const char *>(p), int(n)));
        }
    };

    // The GOPs of an image as its GOP index gives them (after the start entry).
    std::vector<QByteArray> Slices(const QString &img)
    {
        // The index lies beside the image under the same base name, with the extension .dat. If
        // either file can't be opened the list is empty, which the caller's check for five slices
        // reports.
        QFile fi(img), fd(img.left(img.lastIndexOf('.')) + ".dat");
        if (!fi.open(QIODevice::ReadOnly) || !fd.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = fi.readAll(), dat = fd.readAll();
        std::vector<uint32_t> off;
        // Entries are 12 bytes long and begin with the GOP's 32-bit offset in the image. Starting
        // at 12 skips the start entry, so an index of 72 bytes gives five offsets; an incomplete
        // entry at the end is ignored.
        for (qsizetype i = 12; i + 12 <= dat.size(); i += 12)
            off.push_back(*reinterpret_cast<const uint32_t *>(dat.constData() + i));
        std::vector<QByteArray> out;
        // A GOP ends where the next one starts, and the last one ends with the file. Offsets 100
        // and 2500 in an image of 6000 bytes give lengths of 2400 and 3500.
        for (size_t i = 0; i < off.size(); ++i)
            out.push_back(bytes.mid(off[i], (i + 1 < off.size() ? off[i + 1] : uint32_t(bytes.size())) - off[i]));
        return out;
    }
}

TEST_F(Worker, KindOneClientAgainstTheRecorderAcrossDaylightSaving)
{
    using namespace WorkerRpbKindOne;
    // The worker takes the zone of the service that starts it.
    const char *oldZone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned; afterwards oldZone is
    // only tested for null.
    const std::string saved = oldZone ? oldZone : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2025-10-26 has 25 local hours; 22:30 UTC is 23:30 local on the 26th.
    const uint64_t t = 20387ULL * 86400000ULL + 22 * 3600000ULL + 1800000ULL;
    QxTest::TempDir disk;
    const QString root = QString::fromStdString(disk.Path());
    QString sub;
    {
        // Both writers live only in this block, so they are destroyed before the service starts on
        // the same disk.
        RecTestWriter v(root, 3, 0, "H264");
        RecTestWriter s(root, 3, 1, "H264");
        for (int g = 0; g < 5; ++g)
        {
            // Every GOP has its own length and fill byte: main stream key frames have 2000, 2011,
            // 2022, 2033 and 2044 bytes, sub stream ones half of that, rounded down. A mixed-up
            // GOP or stream therefore can't compare equal later.
            const std::vector<BYTE> key(2000 + g * 11, BYTE(g + 1)), p(300, BYTE(0x40 + g));
            v.WriteFrame(t + uint64_t(g) * 1000, true, key.data(), uint32_t(key.size()));
            s.WriteFrame(t + uint64_t(g) * 1000, true, key.data(), uint32_t(key.size()) / 2);
            s.WriteFrame(t + uint64_t(g) * 1000 + 40, false, p.data(), uint32_t(p.size()));
        }
        sub = s.ImagePath();
    }
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("s3cret")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"viewer\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"0001\"/>", 1,
                "<RecordPath Count=\"1\" Path0=\"" + disk.Path() + "\"/>");
    ASSERT_NO_FATAL_FAILURE(Start());
    // The service already has its own copy of the environment, so the test's zone can be put back.
    // A variable that was not set before is removed, not set to empty.
    if (oldZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Sink and states are declared before the client, so they are destroyed after it, also when an
    // ASSERT leaves the test early.
    Sink sink;
    QxTest::ConnStates states;
    CRPBProc client;
    client.vm_nConnectionKind = 1;
    client.vm_pStateCallback = &QxTest::ConnStates::Fn;
    client.vm_pStateCtx = &states;
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    client.m_S_SetLogin("viewer", "s3cret");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", m_http, 5000, 6);
    auto day = [](int d) {
        SYSTEMTIME s{};
        s.wYear = 2025;
        s.wMonth = 10;
        s.wDay = WORD(d);
        return s;
    };
    // With the winter offset of one hour the recording lies at 23:30 on the 26th. With the summer
    // offset of two hours it would move to 00:30 on the 27th, and both ranges would give a wrong
    // list.
    for (auto [from, to, want] : {std::tuple{25, 27, std::vector<int>{26}}, {27, 29, std::vector<int>{}}})
    {
        client.m_S_RequestRecDates(day(from), day(to));
        const BYTE *d = nullptr;
        uint32_t n = 0;
        ASSERT_TRUE(client.m_F_b_GetDirectData(&d, &n, 20000)) << Log();
        std::vector<int> days;
        // The answer is a row of 6-byte times; the low five bits of the second word hold the day
        // of the month.
        for (uint32_t i = 0; i + 6 <= n; i += 6)
            days.push_back(RPBBytes::Get<RPBDef::struct_TIME>(d + i).w[1] & 0x1F);
        EXPECT_EQ(days, want) << from;
    }

    // Channel 1003: the recorder serves channel 3's sub stream.
    RPBDef::st_PB_SearchInfo q{};
    // The window runs from one second before the first GOP to ten seconds after it, so it covers
    // all five, the last of which starts at t + 4000.
    q.nStartTime = t - 1000;
    q.nEndTime = t + 10000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 1003;
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(QxTest::Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    const auto slices = Slices(sub);
    ASSERT_EQ(slices.size(), 5u);
    {
        std::lock_guard lk(sink.mx);
        ASSERT_EQ(sink.got.size(), 2u);
        // The second video answer begins with the number of GOPs, one for each key frame written.
        // The list is then emptied so that the next wait counts from zero.
        EXPECT_EQ(RPBBytes::Get<uint32_t>(reinterpret_cast<const BYTE *>(sink.got[1].second.constData())), 5u);
        sink.got.clear();
    }
    // Gaps between the numbers show that GOPs are picked by index and not just sent in a row;
    // number 4 also covers the slice that ends with the file.
    const uint32_t gops[] = {0, 2, 4};
    client.m_S_RequestGOP(1, 3, gops);
    // The lock is taken anew for each poll, so the callback can add answers in between.
    ASSERT_TRUE(QxTest::Await([&] {
        std::lock_guard lk(sink.mx);
        return sink.got.size() == 3;
    }, 20000));
    {
        std::lock_guard lk(sink.mx);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(sink.got[i].second, slices[gops[i]]) << gops[i];
    }
    {
        std::lock_guard lk(states.mx);
        // Only the first two states and their order are fixed; more may follow.
        ASSERT_GE(states.seen.size(), 2u);
        EXPECT_EQ(states.seen[0], 11);
        EXPECT_EQ(states.seen[1], 12);
    }
    client.m_S_Uninit();
}
