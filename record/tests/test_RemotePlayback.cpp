// The remote-playback endpoint against a python client with its own packer, against itself,
// and against bad peers and bad bytes.

#include "record/rpb/CRPBAssembler.h"
#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBDef.h"
#include "record/rpb/RPBUpgrade.h"

#include "record/tests/RpbFixture.h"
#include "record/tests/RpbWorkerHarness.h"

#include "base/net/CHttpAuth.h"
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"
#include "testkit/OutsideProgram.h"
#include "testkit/RecTestDamage.h"
#include "testkit/QxTestKit.h"

#include <functional>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace
{
const QString kAll64 = QString(64, QLatin1Char('1'));

class RemotePlayback : public testing::Test
{
protected:
    void SetUp() override { written = RpbFix::Write(root); }

    RpbWorkerHarness::User Viewer() const { return {"viewer", "s3cret", true, "111", kAll64}; }

    QxTest::TempInstance inst;
    QxTest::TempDir dir;
    QString root = QString::fromStdString(dir.Path("rec"));
    QStringList paths{root};
    RpbFix::Written written;
};

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The GOP offsets of a version-0 .dat, repeated entries once.
std::vector<uint32_t> GopOffsets(const QString &img)
{
    const QByteArray dat = FileBytes(img.left(img.size() - 4) + ".dat");
    std::vector<uint32_t> out;
    uint64_t lastT = ~0ULL;
    for (int i = 0; i + 12 <= dat.size(); i += 12)
    {
        uint32_t off;
        uint64_t t;
        std::memcpy(&off, dat.constData() + i, 4);
        std::memcpy(&t, dat.constData() + i + 4, 8);
        if (t != lastT)
            out.push_back(off);
        lastT = t;
    }
    return out;
}

bool Await(const std::function<bool()> &f, int ms = 5000)
{
    return QxTest::Await(f, ms);
}

// Everything the peer sends until it closes (or the time is up).
std::string ReadUntilClosed(int fd, int ms)
{
    std::string got;
    const uint64_t end = QxSys::GetTickCount64() + uint64_t(ms);
    for (;;)
    {
        const uint64_t now = QxSys::GetTickCount64();
        if (now >= end)
            return got + "<open>";
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(end - now)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return got;
        got.append(buf, size_t(n));
    }
}

std::string BasicUpgrade(const std::string &user, const std::string &pass)
{
    return RPBUpgrade::s_F_s_Request("127.0.0.1", "Authorization: " + CHttpAuth::s_F_s_Basic(user, pass) + "\r\n");
}

std::string Packages(uint32_t number, int type, const std::string &data)
{
    // Sent through a connected pair, so the bytes are exactly what an endpoint writes.
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    CRPBProc tx(SOCKET(sv[0]), nullptr);
    tx.m_F_b_SplitDataToPackage(number, type, reinterpret_cast<const BYTE *>(data.data()), uint32_t(data.size()));
    shutdown(sv[0], SHUT_WR);
    std::string out = ReadUntilClosed(sv[1], 2000);
    ::close(sv[1]);
    return out;
}

struct Sink
{
    std::mutex mx;
    std::map<int, std::vector<std::pair<int, QByteArray>>> byTrack;
    static void Fn(void *ctx, const BYTE *p, uint32_t n, int number, int track)
    {
        auto *s = static_cast<Sink *>(ctx);
        std::lock_guard lk(s->mx);
        s->byTrack[track].emplace_back(number, QByteArray(reinterpret_cast<const char *>(p), int(n)));
    }
    size_t Count(int track, int number)
    {
        std::lock_guard lk(mx);
        size_t c = 0;
        for (auto &e : byTrack[track])
            c += number == 0 ? (e.first >= 0) : (e.first == number);
        return c;
    }
};

RPBDef::st_PB_SearchInfo Query(uint64_t start, uint64_t end, int ch)
{
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = start;
    q.nEndTime = end;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = ch;
    return q;
}
}

TEST(RemotePlaybackPackages, SplitSizesAndTimes)
{
    for (auto [len, follows] : {std::pair{0, 0}, {1417, 0}, {1418, 1}, {2835, 1}, {2836, 2}})
    {
        const std::string wire = Packages(7, 11, std::string(size_t(len), 'a'));
        ASSERT_EQ(wire.size(), size_t(follows + 1) * 1440) << len;
        EXPECT_EQ(CRPBProc::m_F_n_CalPayloadCount(uint32_t(len)), follows);
        struct R : CRPBAssembler::IReceiver
        {
            int type = -1;
            std::string data;
            void m_S_OnMessage(int t, const BYTE *p, uint32_t n) override
            {
                type = t;
                data.assign(reinterpret_cast<const char *>(p), n);
            }
            bool m_F_b_FileOpen() override { return false; }
            void m_S_FileWrite(const BYTE *, uint32_t) override {}
            void m_S_FileClose(bool) override {}
            void m_S_FileDone() override {}
        } r;
        EXPECT_EQ(CRPBAssembler::s_F_n_ParseBytes(reinterpret_cast<const BYTE *>(wire.data()), wire.size(), &r), 1);
        EXPECT_EQ(r.type, 11);
        EXPECT_EQ(r.data, std::string(size_t(len), 'a'));
        // The same stream after its first 1024 bytes: the first message is lost, the next one
        // is found again.
        const std::string next = wire.substr(1024) + Packages(8, 10, "xyz");
        EXPECT_EQ(CRPBAssembler::s_F_n_ParseBytes(reinterpret_cast<const BYTE *>(next.data()), next.size(), &r), 1);
        EXPECT_EQ(r.data, "xyz");
    }
    const uint64_t t = RpbFix::kT0 + 34567;
    EXPECT_EQ(RPBDef::s_F_n_UnpackTime(RPBDef::s_F_st_PackTime(t)), t);
    RPBDef::struct_TIME bad{{0, 0, 0}};
    EXPECT_EQ(RPBDef::s_F_n_UnpackTime(bad), 0u);
}

TEST(RemotePlaybackPackages, BadBytesStayBounded)
{
    struct Count : CRPBAssembler::IReceiver
    {
        int n = 0;
        void m_S_OnMessage(int, const BYTE *, uint32_t) override { ++n; }
        bool m_F_b_FileOpen() override { return false; }
        void m_S_FileWrite(const BYTE *, uint32_t) override {}
        void m_S_FileClose(bool) override {}
        void m_S_FileDone() override {}
    } r;
    CRPBAssembler a(&r);
    std::mt19937 rng(42);
    std::vector<BYTE> pkg(1440);
    size_t most = 0;
    for (int i = 0; i < 20000; ++i)
    {
        for (auto &b : pkg)
            b = BYTE(rng());
        std::memcpy(pkg.data(), "$St#", 4);
        pkg[8] = BYTE(rng() % 3);
        const uint32_t total = rng() % 4 == 0 ? 0xFFFFFFF0u : rng() % (80u << 20);
        std::memcpy(pkg.data() + 9, &total, 4);
        if (i % 7 == 0) // follow packages of other message numbers
            std::memcpy(pkg.data() + 4, &i, 4);
        a.m_S_Feed(pkg.data(), pkg.size() - size_t(i % 5));
        most = std::max(most, a.m_F_n_Buffered());
    }
    EXPECT_LE(most, size_t(CRPBAssembler::vs_nMaxMessage) + 2 * 1440);

    // A follow package with another number leaves the message incomplete.
    std::string w = Packages(1, 11, std::string(2000, 'q'));
    w[1440 + 4] = 9;
    EXPECT_EQ(CRPBAssembler::s_F_n_ParseBytes(reinterpret_cast<const BYTE *>(w.data()), w.size()), 0);
}

class RemotePlaybackPython : public RemotePlayback, public testing::WithParamInterface<int>
{
};

TEST_P(RemotePlaybackPython, ClientWithItsOwnPacker)
{
    RpbWorkerHarness worker(paths, {Viewer()});
    worker.m_nEatBytes = GetParam();
    ASSERT_GT(worker.Port(), 0);
    QJsonArray gops;
    for (uint64_t t : written.gopTimes3)
        gops.append(qint64(t));
    QJsonObject o;
    o["days"] = QJsonArray{QJsonArray{2025, 3, 10}, QJsonArray{2025, 3, 12}};
    o["t0"] = qint64(RpbFix::kT0);
    o["t5"] = qint64(RpbFix::kT5);
    o["gops"] = gops;
    o["img3"] = written.img3;
    o["img9"] = written.img9;
    const QString json = QString::fromStdString(dir.Path("expect.json"));
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson());
    f.close();

    QxTest::OutsideProgram py;
    ASSERT_EQ(py.Start("python3", {QX_RECORD_TEST_DIR "/rpb_client.py", std::to_string(worker.Port()), "viewer",
                                   "s3cret", json.toStdString()}),
              0);
    EXPECT_EQ(py.Wait(30000), 0);
    EXPECT_EQ(worker.m_nHanded, 1);
}

INSTANTIATE_TEST_SUITE_P(Eaten, RemotePlaybackPython, testing::Values(0, 1024));

TEST_F(RemotePlayback, OurClientAgainstOurServer)
{
    RpbWorkerHarness worker(paths, {Viewer()});
    worker.m_bRequireDigest = true;
    Sink sink;
    CRPBProc client;
    client.m_S_SetLogin("viewer", "s3cret");
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    ASSERT_EQ(client.m_F_n_ConnectTo(0, -1, "127.0.0.1", worker.Port(), 5000, 6), 1);

    // index, then GOPs into the sink
    const auto q = Query(RpbFix::kT0 - 10000, RpbFix::kT0 + 70000, 3);
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }));
    {
        std::lock_guard lk(sink.mx);
        ASSERT_EQ(sink.byTrack[1].size(), 2u);
        const QByteArray &idx = sink.byTrack[1][1].second;
        uint32_t n;
        std::memcpy(&n, idx.constData(), 4);
        EXPECT_EQ(n, uint32_t(RpbFix::kGops3));
    }
    const uint32_t want[] = {2, 40};
    client.m_S_RequestGOP(1, 2, want);
    ASSERT_TRUE(Await([&] { return sink.Count(1, 0) == 2; }));
    const QByteArray img = FileBytes(written.img3);
    const auto offs = GopOffsets(written.img3);
    {
        std::lock_guard lk(sink.mx);
        auto &v = sink.byTrack[1];
        for (int i = 0; i < 2; ++i)
        {
            const auto &[num, bytes] = v[v.size() - 2 + size_t(i)];
            EXPECT_EQ(num, int(want[i]));
            EXPECT_EQ(bytes, img.mid(int(offs[want[i]]), int(offs[want[i] + 1] - offs[want[i]])));
        }
    }
    // a GOP past the table: an empty answer
    const uint32_t past = 60;
    client.m_S_RequestGOP(1, 1, &past);
    EXPECT_TRUE(Await([&] { return client.m_F_b_EmptyGop(1); }));

    // backup list file at the local path; the server's temporary file is gone
    const QString local = QString::fromStdString(dir.Path("list.txt"));
    client.m_S_RequestBackupInfo(local, &q, "0001");
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, -1));
    const QList<QByteArray> lines = FileBytes(local).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("v_fileindex")) << lines[0].constData();
    EXPECT_TRUE(FileBytes(local).endsWith("ImgVer=0\nDatVer=1\n"));
    const QString tmp = QString::fromStdString(QxInstance::RuntimeDir()) + "/rpb_tmp";
    EXPECT_TRUE(Await([&] { return QDir(tmp).entryList(QDir::Files).isEmpty(); }));

    // backup .dat entries and .img pieces equal the source bytes
    const QString datPath = written.img3.left(written.img3.size() - 4) + ".dat";
    const QByteArray dat = FileBytes(datPath);
    client.m_S_RequestBackupDat(datPath.toUtf8().constData(), 0, 1000);
    const BYTE *p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(client.m_F_b_GetDirectData(&p, &n, -1));
    ASSERT_EQ(n, uint32_t(dat.size() / 12 * 16));
    for (uint32_t i = 0; i < n / 16; ++i)
        EXPECT_EQ(std::memcmp(p + 16 * i, dat.constData() + 12 * i + 4, 8), 0) << i;

    const uint32_t pieces[] = {0xFFFFFFFFu, 2, 3};
    client.m_S_RequestBackupImg(written.img3.toUtf8().constData(), pieces, 3);
    ASSERT_TRUE(client.m_F_b_GetDirectData(&p, &n, -1));
    QByteArray expect;
    auto piece = [&](uint32_t g, const QByteArray &b) {
        const uint32_t size = uint32_t(b.size());
        expect.append(reinterpret_cast<const char *>(&g), 4).append(reinterpret_cast<const char *>(&size), 4);
        expect.append(b).append('\0');
    };
    piece(0xFFFFFFFFu, img.left(96));
    // .dat entries 2 and 3 are GOPs 1 and 2 (the first GOP's entry is written twice)
    piece(2, img.mid(int(offs[1]), int(offs[2] - offs[1])));
    piece(3, img.mid(int(offs[2]), int(offs[3] - offs[2])));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(p), int(n)), expect);
    client.m_S_Uninit();
}

TEST_F(RemotePlayback, RefusedWithoutAnswer)
{
    RpbWorkerHarness worker(paths, {Viewer(), {"off", "pw", false, "111", kAll64}, {"live", "pw", true, "110", kAll64}});
    const std::string cases[] = {
        "$St#" + std::string(1436, '\0'),
        RPBUpgrade::s_F_s_Request("127.0.0.1", ""),
        BasicUpgrade("viewer", "wrong"),
        BasicUpgrade("nobody", "s3cret"),
        BasicUpgrade("off", "pw"),
        BasicUpgrade("live", "pw"),
        "GET /index.html HTTP/1.1\r\nAuthorization: " + CHttpAuth::s_F_s_Basic("viewer", "s3cret") + "\r\n\r\n",
    };
    for (const std::string &c : cases)
    {
        const int fd = QxTest::ConnectLoopback(worker.Port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(RPBUpgrade::s_F_b_WriteAll(fd, c, 2000));
        EXPECT_EQ(ReadUntilClosed(fd, 8000), "") << c.substr(0, 40);
        ::close(fd);
    }
    EXPECT_EQ(worker.m_nHanded, 0);
    CRPBProc client;
    client.m_S_SetLogin("viewer", "wrong");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", worker.Port(), 2000, 6);
    SYSTEMTIME a{}, b{};
    a.wYear = b.wYear = 2025;
    a.wMonth = b.wMonth = 3;
    a.wDay = 1;
    b.wDay = 31;
    client.m_S_RequestRecDates(a, b);
    EXPECT_FALSE(client.m_F_b_GetDirectData(nullptr, nullptr, 500));
}

TEST_F(RemotePlayback, PathsOutsideAndChannelsWithoutPermission)
{
    // channels 3 and 5 are not permitted to this user
    QString perm = kAll64;
    perm[3] = QLatin1Char('0');
    perm[5] = QLatin1Char('0');
    RpbWorkerHarness worker(paths, {{"viewer", "s3cret", true, "111", perm}});
    QxTest::TempDir outside;
    const QString secret = QString::fromStdString(outside.Path("secret.img"));
    QFile s(secret);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QByteArray(4096, 'S'));
    s.close();
    // a link inside a channel folder that leads outside
    const QString chFolder = QFileInfo(written.img9).absolutePath();
    ASSERT_TRUE(QFile::link(secret, chFolder + "/VCH009link.img"));

    CRPBProc client;
    client.m_S_SetLogin("viewer", "s3cret");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", worker.Port(), 5000, 6);
    const QByteArray escapes[] = {
        (chFolder + "/../../../" + QFileInfo(QString::fromStdString(outside.Path())).fileName() + "/secret.img").toUtf8(),
        (chFolder + "/VCH009link.img").toUtf8(),
        secret.toUtf8(),
        written.img3.toUtf8(), // channel without permission
    };
    const uint32_t g[] = {0xFFFFFFFFu, 1};
    SYSTEMTIME a{}, b{};
    a.wYear = b.wYear = 2025;
    a.wMonth = b.wMonth = 3;
    a.wDay = 1;
    b.wDay = 31;
    client.m_S_RequestRecDates(a, b); // connects
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, -1));
    for (const QByteArray &path : escapes)
    {
        const BYTE *p = nullptr;
        uint32_t n = 99;
        client.m_S_RequestBackupImg(path.constData(), g, 2);
        ASSERT_TRUE(client.m_F_b_GetDirectData(&p, &n, -1)) << path.constData();
        EXPECT_EQ(n, 0u) << path.constData();
        client.m_S_RequestBackupDat(path.constData(), 0, 10);
        ASSERT_TRUE(client.m_F_b_GetDirectData(&p, &n, -1));
        EXPECT_EQ(n, 0u);
        const QString local = QString::fromStdString(dir.Path("got.img"));
        client.m_S_RequestFile(path.constData(), local);
        EXPECT_FALSE(client.m_F_b_GetDirectData(nullptr, nullptr, 700));
        EXPECT_FALSE(QFile::exists(local));
    }
    // a permitted file inside does come
    const QString local = QString::fromStdString(dir.Path("ok.img"));
    client.m_S_RequestFile(written.img9.toUtf8().constData(), local);
    ASSERT_TRUE(client.m_F_b_GetDirectData(nullptr, nullptr, -1));
    EXPECT_EQ(FileBytes(local), FileBytes(written.img9));

    // the index of the refused channel is six empty answers; GOPs then get empty answers
    Sink sink;
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    const auto q = Query(RpbFix::kT0, RpbFix::kT0 + 60000, 3);
    client.m_S_RequestIndex(&q, true);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }));
    {
        std::lock_guard lk(sink.mx);
        for (auto &[track, v] : sink.byTrack)
            for (auto &[num, bytes] : v)
                EXPECT_EQ(std::memcmp(bytes.constData(), "\0\0\0\0", 4), 0) << track;
    }
    const uint32_t gop = 0;
    client.m_S_RequestGOP(1, 1, &gop);
    EXPECT_TRUE(Await([&] { return client.m_F_b_EmptyGop(1); }));
    // the day list leaves out the channels without permission: only channel 9's day
    client.m_S_RequestRecDates(a, b);
    const BYTE *p = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(client.m_F_b_GetDirectData(&p, &n, -1));
    ASSERT_EQ(n, 6u);
}

TEST_F(RemotePlayback, HostileRequestsKeepTheServerAnswering)
{
    RpbWorkerHarness worker(paths, {Viewer()});
    const int fd = QxTest::ConnectLoopback(worker.Port());
    ASSERT_TRUE(RPBUpgrade::s_F_b_WriteAll(fd, BasicUpgrade("viewer", "s3cret"), 2000));
    std::string head;
    ASSERT_TRUE(RPBUpgrade::s_F_b_ReadHead(fd, head, 5000));
    std::mt19937 rng(7);
    std::string junk;
    for (int i = 0; i < 200; ++i)
    {
        std::string pkg(1440, '\0');
        for (auto &c : pkg)
            c = char(rng());
        std::memcpy(pkg.data(), "$St#", 4);
        pkg[8] = char(rng() % 3);
        pkg[17] = 0;
        const uint32_t total = (i % 3) ? 0xFFFFFFFFu : 40;
        std::memcpy(pkg.data() + 9, &total, 4);
        junk += pkg;
    }
    // huge counts inside short requests
    std::string req;
    req.push_back(char(6));
    const uint32_t huge = 0xFFFFFFFFu;
    req.append(reinterpret_cast<const char *>(&huge), 4);
    junk += Packages(1, 0, req);
    std::string img;
    img.push_back(char(18));
    img.push_back(0);
    img.append("\xff\xff", 2);
    junk += Packages(2, 0, img);
    std::string bi(19, '\0');
    bi[0] = 9;
    bi[13] = bi[14] = bi[15] = bi[16] = char(0xFF);
    junk += Packages(3, 0, bi);
    // a file from the peer, which a server takes nowhere
    junk += Packages(5, RPBDef::emDef_File, std::string("\x03\0abc\0", 6) + std::string(3000, 'F'));
    // then a day list request that must still be answered, and the drop handshake
    RPBDef::struct_REQUEST_REC_DATES d{2, 0xFFFF, 2025, 3, 1, 2025, 3, 31};
    junk += Packages(4, 0, std::string(reinterpret_cast<const char *>(&d), sizeof(d)));
    ASSERT_TRUE(RPBUpgrade::s_F_b_WriteAll(fd, junk, 5000));

    struct R : CRPBAssembler::IReceiver
    {
        std::vector<std::pair<int, std::string>> msgs;
        void m_S_OnMessage(int t, const BYTE *p, uint32_t n) override
        {
            msgs.emplace_back(t, std::string(reinterpret_cast<const char *>(p), n));
        }
        bool m_F_b_FileOpen() override { return false; }
        void m_S_FileWrite(const BYTE *, uint32_t) override {}
        void m_S_FileClose(bool) override {}
        void m_S_FileDone() override {}
    } r;
    CRPBAssembler a(&r);
    auto seen = [&](int type, char first) {
        for (auto &[t, m] : r.msgs)
            if (t == type && (first == 0 || (!m.empty() && m[0] == first)))
                return true;
        return false;
    };
    auto readUntil = [&](int type, char first) {
        const uint64_t end = QxSys::GetTickCount64() + 8000;
        while (!seen(type, first) && QxSys::GetTickCount64() < end)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                return false;
            a.m_S_Feed(reinterpret_cast<const BYTE *>(buf), size_t(n));
        }
        return seen(type, first);
    };
    EXPECT_TRUE(readUntil(RPBDef::emDef_RecDates, 0));
    // the drop handshake: the queue is emptied and the notice comes back
    ASSERT_TRUE(RPBUpgrade::s_F_b_WriteAll(fd, Packages(6, 0, std::string("\x0d\0\0\0\0\0", 6)), 2000));
    EXPECT_TRUE(readUntil(RPBDef::emDef_Request, char(RPBDef::emDef_ReqDropDone)));
    ::close(fd);
}

TEST_F(RemotePlayback, SilentPeerIsClosedAndIdleCarriesKeepAlives)
{
    RpbWorkerHarness worker(paths, {Viewer()});
    const int fd = QxTest::ConnectLoopback(worker.Port());
    ASSERT_TRUE(RPBUpgrade::s_F_b_WriteAll(fd, BasicUpgrade("viewer", "s3cret"), 2000));
    std::string head;
    ASSERT_TRUE(RPBUpgrade::s_F_b_ReadHead(fd, head, 5000));
    const uint64_t t0 = QxSys::GetTickCount64();
    std::vector<uint64_t> at;
    std::string pending;
    for (;;)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        char buf[1440];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        while (pending.size() >= 1440)
        {
            EXPECT_EQ(pending.compare(0, 4, "$St#"), 0);
            EXPECT_EQ(pending[22], 12); // keep-alive
            at.push_back(QxSys::GetTickCount64() - t0);
            pending.erase(0, 1440);
        }
    }
    const uint64_t closed = QxSys::GetTickCount64() - t0;
    EXPECT_GE(closed, 9500u);
    EXPECT_LE(closed, 40000u);
    ASSERT_GE(at.size(), 2u);
    EXPECT_LT(at[0], 4900u); // at once on the new connection, not a period later
    EXPECT_GE(at[1], 4900u);
    EXPECT_LT(at[1], closed);
    EXPECT_TRUE(Await([&] { return worker.m_nEnded == 1; }));
    ::close(fd);
}

// Channel 3's pair with the back half of its GOP index overwritten with random bytes, and a
// sound pair after it: the index answer holds the sound GOPs of the first and all ten of the
// second, and the last of them is served.
TEST_F(RemotePlayback, ScrambledGopIndexHidesNoLaterPair)
{
    {
        RecTestWriter v(root, 3, 0, "H264");
        for (int g = 0; g < 10; ++g)
        {
            const auto key = RpbFix::Payload(3000, uint32_t(g));
            v.WriteFrame(RpbFix::kT0 + 120000 + uint64_t(g) * 1000, true, key.data(), uint32_t(key.size()));
        }
    }
    ASSERT_TRUE(RecTestScramble(written.img3.left(written.img3.size() - 4) + ".dat"));
    RpbWorkerHarness worker(paths, {Viewer()});
    Sink sink;
    CRPBProc client;
    client.m_S_SetLogin("viewer", "s3cret");
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    ASSERT_EQ(client.m_F_n_ConnectTo(0, -1, "127.0.0.1", worker.Port(), 5000, 6), 1);
    const auto q = Query(RpbFix::kT0 - 10000, RpbFix::kT0 + 200000, 3);
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(Await([&] { return client.m_F_n_AnswerCount() == 6; }));
    uint32_t n = 0;
    {
        std::lock_guard lk(sink.mx);
        ASSERT_GE(sink.byTrack[1].size(), 2u);
        std::memcpy(&n, sink.byTrack[1][1].second.constData(), 4);
    }
    // 28 sound GOPs of the 60, give or take the entry the noise starts in, and 10 more.
    EXPECT_GE(n, 35u);
    EXPECT_LE(n, 40u);
    const uint32_t last = n - 1;
    client.m_S_RequestGOP(1, 1, &last);
    ASSERT_TRUE(Await([&] { return sink.Count(1, 0) == 1 || client.m_F_b_EmptyGop(1); }));
    EXPECT_FALSE(client.m_F_b_EmptyGop(1));
    client.m_S_Uninit();
}
