// The playback library's serving side against our client (and a Python client with its own
// packer), the client's connection states, and requests that must get no answer.
#include "browser/remoteplayback/CRPBServer_OCX.h"
#include "browser/remoteplayback/tests/LocalRecordings.h"
#include "browser/remoteplayback/tests/LocalServeHarness.h"

#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBBytes.h"
#include "testkit/ConnStates.h"

#include "testkit/OutsideProgram.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

using namespace nsRemotePlayback;
using QxTest::Await;

namespace LocalServeTests
{
namespace
{
// Gathers the answers a client hands on. Answers arrive while a test body is polling, so got is
// guarded by mx; Size takes the lock itself, and a test that reads or clears got directly has to
// hold it.
struct Sink
{
    std::mutex mx;
    std::vector<std::tuple<int, int, QByteArray>> got; // track, number, data
    // Static so that it fits a plain function pointer, with the Sink passed as ctx. The QByteArray
    // constructor copies the n bytes, so an entry stays valid after the callback has returned.
    static void Fn(void *ctx, const BYTE *p, uint32_t n, int number, int track)
    {
        auto *s = static_cast<Sink *>(ctx);
        std::lock_guard lk(s->mx);
        s->got.emplace_back(track, number, QByteArray(reinterpret_cast<const char *>(p), int(n)));
    }
    size_t Size()
    {
        std::lock_guard lk(mx);
        return got.size();
    }
};

RPBDef::st_PB_SearchInfo Search(uint64_t from, uint64_t to, int ch, const char *mask = "11111")
{
    // Zeroed first, and the mask is copied with one byte less than the field holds, so szRecMode
    // ends in a null byte whatever the mask's length.
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = from;
    q.nEndTime = to;
    std::strncpy(q.szRecMode, mask, sizeof(q.szRecMode) - 1);
    q.nChannel = ch;
    return q;
}

SYSTEMTIME Date(int y, int m, int d)
{
    SYSTEMTIME t{};
    t.wYear = WORD(y);
    t.wMonth = WORD(m);
    t.wDay = WORD(d);
    return t;
}

// The time zone of this process for one test.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone)
    {
        // An unset TZ and an empty one are different states, so m_had records whether there was a
        // value to put back. The pointer from getenv may not survive the setenv below, hence the
        // copy in m_old.
        if (const char *old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        // The C library keeps its own idea of the zone; tzset makes it read the changed variable.
        tzset();
    }
    // Runs also when an ASSERT leaves the test body early, so later tests in the process get the
    // old zone back.
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};
}

// Two record folders that both hold channel 3: A has 20 GOPs from T0, B has 10 from T0 + 60 s,
// with a gap between them. The files are written anew for each test, so a test may cut or
// overwrite them.
class LocalServe : public testing::Test
{
protected:
    void SetUp() override
    {
        rootA = QString::fromStdString(dir.Path("A"));
        rootB = QString::fromStdString(dir.Path("B"));
        a1 = WriteRecording(rootA, 3, 0, kT0, 20);
        b2 = WriteRecording(rootB, 3, 0, kT0 + 60000, 10);
        // The tests use a1[0] and b2[0], so one image file is expected from each folder.
        ASSERT_EQ(a1.size() + b2.size(), 2);
        path.lstFolders = {rootA, rootB};
    }

    // The ASSERT here leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop their own body too. Kind and login are set first because the connection is made
    // inside this call.
    void Connect(CRPBProc &c, int port, int kind)
    {
        c.vm_nConnectionKind = kind;
        c.m_S_SetLogin("viewer", "s3cret");
        ASSERT_EQ(c.m_F_n_ConnectTo(0, -1, "127.0.0.1", port, 5000, 6), 1);
    }

    QxTest::TempDir dir;
    QString rootA, rootB;
    QStringList a1, b2;
    CLoadDataByFile::st_PB_PathInfo path;
};

TEST_F(LocalServe, IndexGopsAndRangeLimitForOurClient)
{
    LocalServeHarness server(path);
    // Declared before the client and so destroyed after it: the client is given a bare pointer to
    // the sink.
    Sink sink;
    CRPBProc client;
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), 1));

    // Channel 1003 asks for the sub stream; the main-stream index of channel 3 is served.
    const auto q = Search(kT0 + 59000, kT0 + 75000, 1003);
    // The range begins after A's last GOP at T0 + 19 s and takes in B's ten, from T0 + 60 s to T0
    // + 69 s. That is why one profile and ten index entries are expected below.
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    std::vector<std::pair<int, int>> order;
    QByteArray prof, idx;
    {
        std::lock_guard lk(sink.mx);
        for (auto &[track, number, data] : sink.got)
            order.emplace_back(track, number);
        prof = std::get<2>(sink.got[0]);
        idx = std::get<2>(sink.got[1]);
        sink.got.clear();
    }
    // Numbers below zero mark tables, -1 the profiles and -2 the index, for tracks 1 to 3 in turn.
    // GOP answers carry the GOP's own number, zero or more, so the two kinds cannot be confused.
    const std::vector<std::pair<int, int>> want = {{1, -1}, {1, -2}, {2, -1}, {2, -2}, {3, -1}, {3, -2}};
    EXPECT_EQ(order, want);
    uint32_t nProf = 0, nIdx = 0;
    std::memcpy(&nProf, prof.constData(), 4);
    std::memcpy(&nIdx, idx.constData(), 4);
    ASSERT_EQ(nProf, 1u);
    // A table opens with a 4-byte count. The one profile takes two 103-byte records, so the block
    // has 4 + 206 = 210 bytes; ten index entries of 11 bytes give 4 + 110 = 114.
    EXPECT_EQ(prof.size(), 4 + 103 * 2);
    ASSERT_EQ(nIdx, 10u);
    EXPECT_EQ(idx.size(), 4 + 10 * 11);

    // GOPs 0, 4, 9 and one past the table: three answers, each the image's bytes.
    const auto slices = GopSlices(b2[0]);
    const uint32_t gops[] = {0, 4, 9, 10};
    client.m_S_RequestGOP(1, 4, gops);
    ASSERT_TRUE(Await([&] { return sink.Size() >= 3; }, 20000));
    // The answers come in order; a later request's answer proves no fourth one came.
    const auto dq = Search(kT0, kT0 + 28800000, 3);
    client.m_S_RequestRecPeriodsList(&dq);
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
    {
        std::lock_guard lk(sink.mx);
        ASSERT_EQ(sink.got.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(std::get<1>(sink.got[i]), int(gops[i]));
            EXPECT_EQ(std::get<2>(sink.got[i]), slices[gops[i]]) << gops[i];
        }
        sink.got.clear();
    }

    // Exactly 8 hours is served; one second more gets the single refusal. A GOP request
    // after each marks the end of its answers (GOP 0 exists in the tables either way).
    for (auto [span, answers] : {std::pair{28800000ull, 6u}, {28801000ull, 1u}})
    {
        const auto r = Search(kT0, kT0 + span, 3);
        client.m_S_RequestIndex(&r, false);
        const uint32_t zero = 0;
        client.m_S_RequestGOP(1, 1, &zero);
        // Tables have negative numbers, so a last entry numbered 0 can only be the GOP asked for
        // after the index. With it the sink holds 6 + 1 = 7 entries for a served range and 1 + 1 =
        // 2 for a refused one.
        ASSERT_TRUE(Await([&] {
            std::lock_guard lk(sink.mx);
            return !sink.got.empty() && std::get<1>(sink.got.back()) == 0;
        }, 20000));
        std::lock_guard lk(sink.mx);
        ASSERT_EQ(sink.got.size(), answers + 1) << span;
        if (answers == 1)
        {
            const QByteArray &a = std::get<2>(sink.got[0]);
            // The refusal has the shape of a profile block: four 0xFF bytes where the count would
            // stand, then a single zeroed record of 103 bytes, 107 in all.
            ASSERT_EQ(a.size(), 107);
            EXPECT_EQ(std::get<1>(sink.got[0]), -1);
            EXPECT_EQ(a.left(4), QByteArray(4, char(0xFF)));
            EXPECT_EQ(a.mid(4), QByteArray(103, '\0'));
        }
        sink.got.clear();
    }
    client.m_S_Uninit();
}

TEST_F(LocalServe, DatesFollowTheLocalDayAcrossDaylightSaving)
{
    // Set before the server and the client are built and, being declared first, put back only
    // after both are gone.
    ZoneScope zone("Europe/Berlin");
    // 2025-10-26 has 25 local hours; 22:30 UTC is 23:30 local on the 26th.
    const uint64_t t = 20387ULL * kDay + 22 * 3600000ULL + 1800000ULL;
    // The summer offset of two hours would turn 22:30 UTC into 00:30 on the 27th, so an offset
    // taken from the wrong side of the clock change would show up as day 27.
    const QString rootC = QString::fromStdString(dir.Path("C"));
    ASSERT_EQ(WriteRecording(rootC, 7, 0, t, 3).size(), 1);
    CLoadDataByFile::st_PB_PathInfo p;
    p.lstFolders = {rootC};
    LocalServeHarness server(p);
    CRPBProc client;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), 1));
    struct Case
    {
        SYSTEMTIME from, to;
        std::vector<int> days;
    };
    // The day after the later date is searched too; the order of the dates does not matter.
    const Case cases[] = {
        {Date(2025, 10, 25), Date(2025, 10, 27), {26}},
        {Date(2025, 10, 27), Date(2025, 10, 24), {26}},
        {Date(2025, 10, 24), Date(2025, 10, 25), {26}},
        {Date(2025, 10, 27), Date(2025, 10, 29), {}},
    };
    // In the third case the 24th to the 25th also searches the 26th and finds the recording. The
    // fourth starts on the 27th and finds none, yet an answer still has to come for the wait to
    // succeed.
    for (const Case &c : cases)
    {
        client.m_S_RequestRecDates(c.from, c.to);
        const BYTE *d = nullptr;
        uint32_t n = 0;
        ASSERT_TRUE(client.m_F_b_GetDirectData(&d, &n, 20000));
        std::vector<int> days;
        for (uint32_t i = 0; i + 6 <= n; i += 6)
        {
            const auto tm = RPBBytes::Get<RPBDef::struct_TIME>(d + i);
            // The first word packs the year into the low 12 bits and the month above them: 2025 +
            // 10 * 4096 = 42985. The day is in the low five bits of the second word.
            EXPECT_EQ(tm.w[0], uint16_t(2025 | 10 << 12));
            days.push_back(tm.w[1] & 0x1F);
        }
        EXPECT_EQ(days, c.days) << c.from.wDay << "-" << c.to.wDay;
    }
    client.m_S_Uninit();
}

TEST_F(LocalServe, StatesAndWhatEachKindDoesOnADrop)
{
    for (int kind : {1, 0})
    {
        LocalServeHarness server(path);
        QxTest::ConnStates states;
        CRPBProc client;
        client.vm_pStateCallback = &QxTest::ConnStates::Fn;
        client.vm_pStateCtx = &states;
        ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), kind));
        client.m_S_RequestRecDates(Date(2025, 3, 9), Date(2025, 3, 11));
        ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
        // The states are reported apart from the answer, so the second one is waited for and not
        // assumed to be there already.
        ASSERT_TRUE(Await([&] { return states.Seen().size() >= 2; }, 20000));
        // A reported value is the kind times ten plus the state: 11 and 12 for kind 1, 1 and 2 for
        // kind 0.
        EXPECT_EQ(states.Seen()[0], kind * 10 + 1) << kind;
        EXPECT_EQ(states.Seen()[1], kind * 10 + 2) << kind;

        server.DropAll(); // the server ends its connection
        ASSERT_TRUE(Await([&] { return client.m_F_n_State() == 0; }, 20000)) << kind;
        EXPECT_EQ(states.Seen().back(), kind * 10 + 0);
        if (kind == 1)
        {
            // State 0 does not yet mean that the threads have ended, so their end is waited for
            // separately.
            ASSERT_TRUE(Await([&] { return !client.m_F_b_ThreadsRunning(); }, 20000));
            EXPECT_TRUE(client.m_F_b_StoppedOnDrop());
            client.m_S_RequestRecDates(Date(2025, 3, 9), Date(2025, 3, 11));
            EXPECT_FALSE(client.m_F_b_GetDirectData(nullptr, nullptr, -1));
            // Still the first connection: the request made after the drop must not have opened
            // another.
            EXPECT_EQ(server.m_nHanded, 1);
        }
        else
        {
            // Kind 0 keeps its threads and connects again on the next request.
            EXPECT_TRUE(client.m_F_b_ThreadsRunning());
            client.m_S_RequestRecDates(Date(2025, 3, 9), Date(2025, 3, 11));
            ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
            // Going from 1 to 2 shows that this answer came over a new connection.
            EXPECT_EQ(server.m_nHanded, 2);
            ASSERT_TRUE(Await([&] { return client.m_F_n_State() == 2; }, 20000));
        }
        client.m_S_Uninit();
    }
}

TEST_F(LocalServe, RequestsCarryTheMaskAsModesAfterTheKeepAlive)
{
    LocalServeHarness raw(path, true);
    CRPBProc client;
    ASSERT_NO_FATAL_FAILURE(Connect(client, raw.Port(), 1));
    struct Case
    {
        const char *mask;
        int channel;
        std::vector<uint16_t> modes;
    };
    // Each '1' in the mask becomes its position as a mode number, so "10011" is sent as 0, 3 and
    // 4, and "0" as an empty list.
    const Case cases[] = {
        {"10011", 5, {0, 3, 4}},
        {"11111111", 1005, {0, 1, 2, 3, 4, 5}}, // at most six modes
        {"0", 0, {}},
    };
    for (const Case &c : cases)
    {
        const auto q = Search(kT0, kT0 + 1000, c.channel, c.mask);
        client.m_S_RequestRecPeriodsList(&q);
    }
    // Four messages: the keep-alive and one for each of the three cases.
    ASSERT_TRUE(Await([&] { return raw.Messages().size() >= 4; }, 20000));
    const auto msgs = raw.Messages();
    // The first package on the connection is the keep-alive, though a request was queued.
    ASSERT_EQ(msgs[0].nType, 0);
    EXPECT_EQ(msgs[0].sData, std::string(1, '\x0c'));
    for (size_t i = 0; i < 3; ++i)
    {
        const std::string &r = msgs[i + 1].sData;
        // The fixed part has to be there before it is read: the code in byte 0, the channel in
        // bytes 1 and 2, the number of modes in bytes 15 and 16. The modes follow at two bytes
        // each, then two more bytes, so "10011" makes 17 + 6 + 2 = 25.
        ASSERT_GE(r.size(), 17u);
        EXPECT_EQ(r[0], 3);
        EXPECT_EQ(RPBBytes::Get<uint16_t>(reinterpret_cast<const BYTE *>(r.data()) + 1), uint16_t(cases[i].channel));
        const uint16_t n = RPBBytes::Get<uint16_t>(reinterpret_cast<const BYTE *>(r.data()) + 15);
        ASSERT_EQ(r.size(), 17u + 2u * n + 2u);
        std::vector<uint16_t> modes;
        for (uint16_t k = 0; k < n; ++k)
            modes.push_back(RPBBytes::Get<uint16_t>(reinterpret_cast<const BYTE *>(r.data()) + 17 + 2 * k));
        EXPECT_EQ(modes, cases[i].modes) << cases[i].mask;
    }
    client.m_S_Uninit();
}

TEST_F(LocalServe, FilesOnlyFromInsideTheRecordFolders)
{
    const QString outside = QString::fromStdString(dir.Path("secret.txt"));
    ASSERT_TRUE(WriteAll(outside, "secret"));
    const QString chDir = QFileInfo(a1[0]).path();
    // The link lies inside the record folder while its target lies outside, so a check of the
    // path's text alone would let it through.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (chDir + "/link.img").toUtf8().constData()), 0);
    CRPBServer_OCX serve(&path);
    struct Case
    {
        QString path;
        bool served;
    };
    // chDir is two levels below rootA, so "/../.." leads back to the root and the second path
    // names the same image as the first. Three levels up is the temporary folder, where secret.txt
    // does exist: that refusal is about the place, not about a missing file.
    const Case cases[] = {
        {a1[0], true},
        {chDir + "/../../20250310UTC/CH003/" + QFileInfo(a1[0]).fileName(), true},
        {outside, false},
        {chDir + "/../../../secret.txt", false},
        {chDir + "/link.img", false},
        {chDir, false},
        {chDir + "/missing.img", false},
        {QString(), false},
    };
    // An empty result from m_F_s_CheckPath means refused. The same cases go over the connection
    // below, so the check and the serving are held to one table.
    for (const Case &c : cases)
        EXPECT_EQ(!serve.m_F_s_CheckPath(c.path.toUtf8()).isEmpty(), c.served) << c.path.toStdString();

    // Over the wire: refused requests leave no answer, the following good one arrives alone.
    LocalServeHarness server(path);
    CRPBProc client;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), 1));
    int i = 0;
    // Each refused request gets its own target, bad0 to bad5, so a file written by mistake can be
    // traced to its case.
    for (const Case &c : cases)
        if (!c.served)
            client.m_S_RequestFile(c.path.toUtf8().constData(), QString::fromStdString(dir.Path("bad" + std::to_string(i++))));
    const QString good = QString::fromStdString(dir.Path("good.img"));
    client.m_S_RequestFile(a1[0].toUtf8().constData(), good);
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
    EXPECT_EQ(client.m_F_n_AnswerCount(), 1u);
    EXPECT_EQ(ReadAll(good), ReadAll(a1[0]));
    for (int k = 0; k < i; ++k)
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.Path("bad" + std::to_string(k)))));
    client.m_S_Uninit();
}

TEST_F(LocalServe, PythonClientSeesOnlyWholePackages)
{
    LocalServeHarness server(path);
    QxTest::OutsideProgram py;
    // Start gives 0 once the program runs; the script's own checks are reported through its exit
    // code, which Wait returns. The script gets the port, the start of B's recording and B's image
    // to compare with.
    ASSERT_EQ(py.Start("python3", {QX_RPB_LOCAL_TEST_DIR "/rpb_local_check.py", QX_RPB_CLIENT_DIR,
                                   std::to_string(server.Port()), std::to_string(kT0 + 60000), b2[0].toStdString()}),
              0);
    EXPECT_EQ(py.Wait(60000), 0);
}
}

namespace LocalServeTests
{
TEST_F(LocalServe, PeriodsBackupListAndUnansweredCodes)
{
    LocalServeHarness server(path);
    CRPBProc client;
    ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), 1));
    struct Case
    {
        int channel;
        const char *mask;
        size_t periods;
    };
    // a1 (mode 1) and b2 (mode 1) are channel 3's; mode 7 is ignored; 0xFFFF walks all.
    const Case cases[] = {{0xFFFF, "11111", 2}, {3, "01000001", 2}, {3, "001", 0}, {5, "11111", 0}};
    for (const Case &c : cases)
    {
        // The range reaches from a second before A's recording to well after B's, so only channel
        // and mask decide how many periods come back.
        const auto q = Search(kT0 - 1000, kT0 + 100000, c.channel, c.mask);
        client.m_S_RequestRecPeriodsList(&q);
        const BYTE *d = nullptr;
        uint32_t n = 0;
        ASSERT_TRUE(client.m_F_b_GetDirectData(&d, &n, 20000));
        // Each period is a 19-byte entry, so two make 38 bytes. A search without a match still
        // gets an answer, of length 0.
        ASSERT_EQ(n, c.periods * 19) << c.channel << " " << c.mask;
        for (uint32_t i = 0; i < n; i += 19)
            EXPECT_EQ(int(RPBBytes::Get<RPBDef::struct_PERIOD_ENTRY>(d + i).nChannel), 3);
    }

    // Backup information: the index files of the range, one a line with CR LF.
    const QString list = QString::fromStdString(dir.Path("list.txt"));
    const auto q = Search(kT0 - 1000, kT0 + 100000, -1, "11111");
    client.m_S_RequestBackupInfo(list, &q, "0001");
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
    // One line for each folder's index, in the order of lstFolders, with CR LF after the last line
    // as well.
    const QByteArray want = (rootA + "/20250310UTC/CH003/v_fileindex\r\n" + rootB + "/20250310UTC/CH003/v_fileindex\r\n").toUtf8();
    EXPECT_EQ(ReadAll(list), want);

    // 11, 17 and 18 get nothing: the next answer is the dates request's.
    client.m_S_RequestPlayerExe("a", "b");
    client.m_S_RequestBackupDat(DatOf(a1[0]).toUtf8().constData(), 0, 10);
    const uint32_t g[] = {0};
    client.m_S_RequestBackupImg(a1[0].toUtf8().constData(), g, 1);
    client.m_S_RequestRecDates(Date(2025, 3, 10), Date(2025, 3, 10));
    const BYTE *d = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(client.m_F_b_GetDirectData(&d, &n, 20000));
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(RPBBytes::Get<RPBDef::struct_TIME>(d).w[1], 10);
    // Five requests were answered before on this connection and 1 is still expected, so the count
    // does not add up over the connection's life.
    EXPECT_EQ(client.m_F_n_AnswerCount(), 1u);
    client.m_S_Uninit();
}
}

namespace LocalServeTests
{
TEST_F(LocalServe, SilentServerTimesOutAKindOneClient)
{
    LocalServeHarness raw(path, true); // takes the login, then never sends a byte
    QxTest::ConnStates states;
    CRPBProc client;
    client.vm_pStateCallback = &QxTest::ConnStates::Fn;
    client.vm_pStateCtx = &states;
    client.m_S_SetTimes(5000, 300);
    ASSERT_NO_FATAL_FAILURE(Connect(client, raw.Port(), 1));
    client.m_S_RequestRecDates(Date(2025, 3, 9), Date(2025, 3, 11));
    // No answer ever comes, so the wait has to end with false. The threads are then awaited, as
    // the last state is reported only when the receive thread ends.
    EXPECT_FALSE(client.m_F_b_GetDirectData(nullptr, nullptr, 20000));
    ASSERT_TRUE(Await([&] { return !client.m_F_b_ThreadsRunning(); }, 20000));
    // connected, timed out, and none when the receive thread ended
    EXPECT_EQ(states.Seen(), (std::vector<int>{11, 13, 10}));
    EXPECT_TRUE(client.m_F_b_StoppedOnDrop());
    client.m_S_Uninit();
}
}

namespace LocalServeTests
{
TEST_F(LocalServe, TruncatedFilesServeNothingPastTheirEnd)
{
    // The index file loses half of its last record, the image its last GOPs.
    const QString idx = QFileInfo(b2[0]).path() + "/v_fileindex";
    // The whole index is kept in memory so that it can be written back for the second half of the
    // test.
    const QByteArray raw = ReadAll(idx);
    const auto slices = GopSlices(b2[0]);
    LocalServeHarness server(path);
    Sink sink;
    CRPBProc client;
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    ASSERT_NO_FATAL_FAILURE(Connect(client, server.Port(), 1));
    const auto q = Search(kT0 + 59000, kT0 + 75000, 3);

    ASSERT_TRUE(WriteAll(idx, raw.left(raw.size() - 200)));
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    {
        std::lock_guard lk(sink.mx);
        // All six tables still come, but the first gives a profile count of 0: the record that was
        // cut short is not served in part.
        EXPECT_EQ(RPBBytes::Get<uint32_t>(reinterpret_cast<const BYTE *>(std::get<2>(sink.got[0]).constData())), 0u);
        sink.got.clear();
    }

    ASSERT_TRUE(WriteAll(idx, raw));
    // The client needs a good index before the image is cut. It then still knows ten GOPs and asks
    // for ones the file no longer holds.
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    // Removes all of GOP 9 and the second half of GOP 8. With slices of 100 bytes a file of 1000
    // would shrink to 850, and GOP 7, which ends at 800, stays whole.
    const qint64 cut = QFile(b2[0]).size() - slices[9].size() - slices[8].size() / 2;
    ASSERT_TRUE(QFile::resize(b2[0], cut));
    {
        std::lock_guard lk(sink.mx);
        sink.got.clear();
    }
    // GOP 7 is asked for last. Answers come in the order of the request, so once it is in the sink
    // the other two have been dealt with.
    const uint32_t gops[] = {9, 8, 7};
    client.m_S_RequestGOP(1, 3, gops);
    ASSERT_TRUE(Await([&] {
        std::lock_guard lk(sink.mx);
        return !sink.got.empty();
    }, 20000));
    std::lock_guard lk(sink.mx);
    // GOPs 9 and 8 no longer lie in the image: empty answers, so only GOP 7 is handed on.
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(std::get<1>(sink.got[0]), 7);
    EXPECT_EQ(std::get<2>(sink.got[0]), slices[7]);
    // The empty answers are not lost without a trace: the client marks track 1 as having had one.
    EXPECT_TRUE(client.m_F_b_EmptyGop(1));
}
}
