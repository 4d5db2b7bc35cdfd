#include "base/pipe/CPipeServer.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogPipeWire.h"
#include "testkit/LogTestUtil.h"
#include "testkit/QxStuckPipe.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace LogTest;

namespace
{
    class LogPipes : public ::testing::Test
    {
    protected:
        QString Folder() const { return QString::fromStdString(m_inst.Path("QX_Data")); }
        QStringList Folders() const { return {Folder()}; }

        static CDatabaseClient_Event::stDef_Log Event(uint64_t start, int code, const char *source, int input,
                                                      uint8_t setNo, const QString &name = QString(),
                                                      const QString &msg = QString())
        {
            CDatabaseClient_Event::stDef_Log log;
            log.u64StartTime = start;
            log.nEventType = code;
            std::strncpy(log.szSource, source, sizeof log.szSource - 1);
            log.nInput = input;
            log.u8DevKind = source[0] == 'I';
            log.u16DevNum = uint16_t(std::atoi(source + 1));
            log.u8EventNum = setNo;
            log.sEventName = name;
            log.sEventMsg = msg;
            return log;
        }

        QxTest::TempInstance m_inst;
    };

    // A log service that takes one message at a time and pauses after each, as a service on
    // a busy machine does; or takes nothing at all until released.
    class SlowLogServer : public CPipeServer
    {
    public:
        SlowLogServer(const QString &name, int pauseMs) : CPipeServer(name, int(QxLogWire::kMaxMessage), 16), m_pauseMs(pauseMs) {}
        ~SlowLogServer() override
        {
            Release();
            m_F_n_Stop();
        }
        size_t Records() const { return m_records.load(); }
        void Hold()
        {
            std::lock_guard lock(m_mx);
            m_held = true;
        }
        void Release()
        {
            {
                std::lock_guard lock(m_mx);
                m_held = false;
            }
            m_cv.notify_all();
        }

    protected:
        void m_S_Receive(const unsigned char *data, uint32_t len, PipeHandle) override
        {
            {
                std::unique_lock lock(m_mx);
                m_cv.wait(lock, [this] { return !m_held; });
            }
            std::vector<QxLogWire::Record> recs;
            if (QxLogWire::DecodeMessage(data, len, 1u << QxLogWire::OpSystemAdd, recs, nullptr))
                m_records += recs.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
        }

    private:
        int m_pauseMs;
        std::atomic<size_t> m_records{0};
        std::mutex m_mx;
        std::condition_variable m_cv;
        bool m_held = false;
    };

    // Records of about 2 KB each, 31 to a message.
    void QueueLong(CDatabaseClient_System &client, int n)
    {
        const QString text(1000, QChar(u'r'));
        for (int i = 0; i < n; ++i)
            client.m_F_n_AddRecord({1700000000000ull + uint64_t(i), 1, -1, 1}, text);
    }
}

// Texts of every kind survive the pipe and the file unchanged: a lone surrogate, an embedded
// zero, characters outside the basic plane; the head's fields come back as written.
TEST_F(LogPipes, SystemRecordsKeepEveryFieldAndTextUnit)
{
    CDatabaseServer_System server(kSystemPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    const QString texts[] = {
        QStringLiteral("Login admin"),
        QString::fromUtf16(u"\xD800 lone \U0001F600 \u6F22\u5B57"),
        QString(QStringLiteral("zero")).append(QChar(0)).append(QStringLiteral("inside")),
        QString(),
    };
    {
        CDatabaseClient_System client(kSystemPipe);
        for (int i = 0; i < 4; ++i)
            client.m_F_n_AddRecord({1700000000000ull + uint64_t(i), 3 + i, -1, 1}, texts[i]);
    }
    ASSERT_TRUE(Await([&] { return ReadSystem(Folders()).size() == 4; }));
    const auto rows = ReadSystem(Folders());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rows[i].time, 1700000000000ull + uint64_t(i));
        EXPECT_EQ(rows[i].type, 3 + i);
        EXPECT_EQ(rows[i].text, texts[i]) << i;
    }
    // Type filter, inclusive time range, limit, newest first.
    EXPECT_EQ(ReadSystem(Folders(), 4).size(), 1u);
    EXPECT_EQ(ReadSystem(Folders(), -1, 1000, 1700000000001ull, 1700000000002ull).size(), 2u);
    const auto newest = ReadSystem(Folders(), -1, 2, 0, UINT64_MAX, false);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].time, 1700000000003ull);
    EXPECT_TRUE(ReadSystem(Folders(), -1, 0).empty());
    // The file is in WAL mode, so readers work beside the writer.
    CSqliteDb db;
    ASSERT_TRUE(db.m_F_b_Open((Folder() + "/SystemLog.db").toStdString(), CSqliteDb::OpenReadOnly));
    CSqliteStmt mode = db.m_F_o_Prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode.m_F_n_Step(), 100); // a row
    EXPECT_EQ(mode.m_F_s_ColumnText8(0), "wal");
    // A second folder holding the same file is read once.
    EXPECT_EQ(ReadSystem({Folder(), Folder() + "/", QString()}).size(), 4u);
}

// An update closes the open row of the same start, type, source, input and set number and no
// other; an update without its add is kept as a closed row.
TEST_F(LogPipes, UpdateClosesTheRowItsAddOpened)
{
    CDatabaseServer_Event server(kEventPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    const uint64_t t = 1700000000000ull;
    {
        CDatabaseClient_Event client(kEventPipe);
        client.m_F_n_AddRecord(Event(t, 0, "C003", -1, 1, "Motion", "cam 4"));
        client.m_F_n_AddRecord(Event(t, 0, "C003", -1, 2, "Motion", "cam 4 set 2"));
        client.m_F_n_AddRecord(Event(t, 1, "C003", 0, 1, "DI"));
        auto end = Event(t, 0, "C003", -1, 2, "Motion", "cam 4 set 2");
        end.u64EndTime = t + 5000;
        end.sActionResult = QStringLiteral("01:mail sent;");
        client.m_F_n_UpdateRecord(end);
        auto other = Event(t, 1, "C003", 1, 1, "DI"); // another input: no row of its own is open
        other.u64EndTime = t + 7000;
        client.m_F_n_UpdateRecord(other);
    }
    ASSERT_TRUE(Await([&] { return ReadEvents(Folders(), -1, 0, -3, -1).size() == 4; }));
    const auto rows = ReadEvents(Folders(), -1, 0, -3, -1);
    int open = 0, closed = 0;
    for (const auto &r : rows)
    {
        if (r.end == 0)
            ++open;
        else
            ++closed;
        if (r.b == "cam 4 set 2")
        {
            EXPECT_EQ(r.end, t + 5000);
        }
        if (r.input == 1)
        {
            EXPECT_EQ(r.end, t + 7000);
        }
    }
    EXPECT_EQ(open, 2);
    EXPECT_EQ(closed, 2);
}

// Readers return and filter event-name numbers; sources follow the console's rules.
TEST_F(LogPipes, EventSearchByNameSourceAndInput)
{
    CDatabaseServer_Event server(kEventPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    const uint64_t t = 1700000000000ull;
    {
        CDatabaseClient_Event client(kEventPipe);
        client.m_F_n_AddRecord(Event(t + 1, 0, "C000", -1, 0));   // motion -> name 1
        client.m_F_n_AddRecord(Event(t + 2, 3, "C005", 2, 0));    // DI code 3 -> name 2
        client.m_F_n_AddRecord(Event(t + 3, 4, "C005", 1, 0));    // DI code 4 -> name 2
        client.m_F_n_AddRecord(Event(t + 4, 19, "C-01", -1, 0));  // HTTP notify -> name 17
        client.m_F_n_AddRecord(Event(t + 5, 16, "I004", 1, 0));   // external DI -> name 14
        client.m_F_n_AddRecord(Event(t + 6, 5, "I007", 0, 0));    // -> name 3
    }
    size_t seen = 0;
    ASSERT_TRUE(Await([&] { return (seen = ReadEvents(Folders(), -1, 0, -3, -1).size()) == 4; })) << seen << " rows";
    struct Case
    {
        int name, kind, source, input;
        std::vector<std::string> sources;
    } cases[] = {
        {-1, 0, -3, -1, {"C000", "C005", "C005", "C-01"}},
        {-1, 0, -1, -1, {"C-01"}},
        {-1, 0, 5, -1, {"C005", "C005"}},
        {2, 0, -3, -1, {"C005", "C005"}},
        {2, 0, -3, 2, {"C005"}},
        {1, 0, -3, -1, {"C000"}},
        {17, 0, -3, -1, {"C-01"}},
        {-1, 1, -2, -1, {"I004", "I007"}},
        {14, 1, 4, -1, {"I004"}},
        {-1, 1, 7, 0, {"I007"}},
        {-1, 1, 5, -1, {}},
        {-1, 2, -3, -1, {}},
    };
    for (const Case &c : cases)
    {
        std::vector<std::string> got;
        for (const auto &r : ReadEvents(Folders(), c.name, c.kind, c.source, c.input))
            got.push_back(r.source);
        EXPECT_EQ(got, c.sources) << c.name << " " << c.kind << " " << c.source << " " << c.input;
    }
    const auto all = ReadEvents(Folders(), -1, 0, -3, -1);
    const int names[] = {1, 2, 2, 17};
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].type, names[i]);
}

// A client without a service answers at once (while the service's socket takes no connection,
// so that its sender is stuck in the connect, and while there is none at all), keeps what it
// was given, and delivers it when the service comes; beyond its backlog it drops and counts.
TEST_F(LogPipes, ClientWithoutServiceNeverHoldsUpItsCaller)
{
    QxTest::StuckPipe stuck(kSystemPipe);
    ASSERT_TRUE(stuck.Full());
    CDatabaseClient_System client(kSystemPipe);
    // A burst of calls in one pass answers too: waits do not add up.
    auto calls = std::async(std::launch::async, [&client] {
        int up = 0;
        for (int i = 0; i < 21; ++i)
            up += client.m_F_n_AddRecord({1, 1, -1, 1}, "while away");
        return up;
    });
    const bool answered = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(stuck.Full()) << "nothing took a connection meanwhile";
    stuck.Close(); // lets a caller stuck in a connect go, so that the test can end
    ASSERT_TRUE(answered) << "a call waited for the stuck service";
    EXPECT_EQ(calls.get(), 0);
    EXPECT_EQ(client.m_F_n_AddRecord({1, 1, -1, 1}, "while away"), 0); // no service at all

    CDatabaseServer_System server(kSystemPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    ASSERT_TRUE(Await([&] { return ReadSystem(Folders()).size() == 22; }));
    EXPECT_EQ(ReadSystem(Folders())[0].text, "while away");
    EXPECT_EQ(client.m_F_n_AddRecord({2, 1, -1, 1}, "back"), 1);
    EXPECT_EQ(client.m_F_n_GetLostCount(), 0u);
}

TEST_F(LogPipes, FullBacklogDropsAndCounts)
{
    CDatabaseClient_System client(QStringLiteral("\\\\.\\pipe\\QX_Nowhere"));
    const size_t n = CDatabaseClient_Base::vs_nMaxBacklog + 25;
    for (size_t i = 0; i < n; ++i)
        client.m_F_n_AddRecord({i, 1, -1, 1}, "x");
    EXPECT_EQ(client.m_F_n_GetLostCount(), 25u);
}

// A client that ends while a slow service still takes its backlog delivers it all: the end
// waits for the records as long as the service takes them (here about 2.5 s), not a fixed
// second.
TEST_F(LogPipes, EndingClientDeliversItsBacklogToASlowService)
{
    SlowLogServer server(kSystemPipe, 100);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    constexpr int kRecords = 800;
    {
        CDatabaseClient_System client(kSystemPipe);
        QueueLong(client, kRecords);
    }
    EXPECT_TRUE(Await([&] { return server.Records() == size_t(kRecords); }, 30000)) << server.Records();
}

// What a client cannot deliver at its end is said: how many records, and their times. Those
// the service got and those reported add up to all.
TEST_F(LogPipes, EndingClientReportsWhatItCouldNotDeliver)
{
    SlowLogServer server(kSystemPipe, 0);
    ASSERT_EQ(server.m_F_n_Start(), 1);
    server.Hold();
    constexpr int kRecords = 800;
    setenv("QX_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    {
        CDatabaseClient_System client(kSystemPipe);
        QueueLong(client, kRecords);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    server.Release();
    const size_t at = err.find(" records for ");
    ASSERT_NE(at, std::string::npos) << err;
    const size_t head = err.rfind("Kvl_Database: ", at);
    ASSERT_NE(head, std::string::npos) << err;
    const size_t left = std::stoul(err.substr(head + 14, at - head - 14));
    EXPECT_GT(left, 0u);
    EXPECT_NE(err.find("not delivered at the end"), std::string::npos) << err;
    const std::string last = std::to_string(1700000000000ull + kRecords - 1);
    EXPECT_NE(err.find(std::to_string(1700000000000ull + kRecords - left) + " to " + last), std::string::npos) << err;
    // What sat in the pipe when the client gave up still reaches the service.
    EXPECT_TRUE(Await([&] { return server.Records() + left == size_t(kRecords); }, 10000))
        << server.Records() << " + " << left;
}

QX_CHILD(log_writer)
{
    // args: pipe name, writer number, records
    CDatabaseClient_System client(QString::fromStdString(args[0]));
    const int who = std::stoi(args[1]), n = std::stoi(args[2]);
    for (int i = 0; i < n; ++i)
        client.m_F_n_AddRecord({uint64_t(who) * 1000000 + uint64_t(i), who, -1, 1},
                               QStringLiteral("writer %1 record %2").arg(who).arg(i));
    return 0;
}

// Ten writer processes at once lose nothing while a reader searches the file meanwhile.
TEST_F(LogPipes, TenClientsLoseNothingWhileReaderSearches)
{
    CDatabaseServer_System server(kSystemPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    constexpr int kWriters = 10, kEach = 2000;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w)
        pids.push_back(QxTest::SpawnChild("log_writer", {kSystemPipe.toStdString(), std::to_string(w + 1),
                                                        std::to_string(kEach)}));
    std::atomic<bool> done{false};
    std::atomic<int> searches{0};
    std::atomic<bool> ordered{true};
    std::thread reader([&] {
        while (!done)
        {
            const auto rows = ReadSystem(Folders(), -1, 100000);
            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].time < rows[i - 1].time)
                    ordered = false;
            ++searches;
        }
    });
    for (pid_t pid : pids)
        EXPECT_EQ(QxTest::WaitChild(pid, 30000), 0);
    // the children are gone once their records left; the server may still be reading them
    EXPECT_TRUE(Await([&] { return ReadSystem(Folders()).size() == size_t(kWriters * kEach); }, 20000));
    done = true;
    reader.join();
    EXPECT_GT(searches.load(), 0);
    EXPECT_TRUE(ordered);

    const auto rows = ReadSystem(Folders());
    ASSERT_EQ(rows.size(), size_t(kWriters * kEach));
    std::vector<int> perWriter(kWriters + 1, 0);
    for (const auto &r : rows)
    {
        const uint64_t who = r.time / 1000000, i = r.time % 1000000;
        ASSERT_EQ(r.type, int(who));
        EXPECT_EQ(r.text, QStringLiteral("writer %1 record %2").arg(who).arg(i));
        ++perWriter[who];
    }
    for (int w = 1; w <= kWriters; ++w)
        EXPECT_EQ(perWriter[w], kEach);
}

// Malformed and oversized messages are refused with a diagnostic and change nothing;
// the next good record is stored.
TEST_F(LogPipes, BadMessagesAreRefusedAndLaterRecordsKept)
{
    setenv("QX_DEBUG", "1", 1);
    CDatabaseServer_System server(kSystemPipe, Folder());
    ASSERT_EQ(server.m_F_n_Start(), 1);
    ::testing::internal::CaptureStderr();
    {
        CPipeClient raw(kSystemPipe, 16);
        const std::vector<unsigned char> junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        EXPECT_EQ(raw.m_F_n_SendData(junk.data(), uint32_t(junk.size())), 1);
        QxLogWire::stDef_EventRec e; // an event on the system pipe
        const auto rec = QxLogWire::EncodeRecord(e);
        const auto msg = QxLogWire::EncodeMessage({&rec});
        EXPECT_EQ(raw.m_F_n_SendData(msg.data(), uint32_t(msg.size())), 1);
        std::vector<unsigned char> huge(QxLogWire::kMaxMessage + 100, 0x55);
        raw.m_F_n_SendData(huge.data(), uint32_t(huge.size()));
        QxLogWire::stDef_SystemRec s;
        s.u64Time = 42;
        s.sText = u"after the junk";
        const auto good = QxLogWire::EncodeRecord(s);
        const auto goodMsg = QxLogWire::EncodeMessage({&good});
        EXPECT_EQ(raw.m_F_n_SendData(goodMsg.data(), uint32_t(goodMsg.size())), 1);
        EXPECT_TRUE(Await([&] { return ReadSystem(Folders()).size() == 1; }));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    const auto rows = ReadSystem(Folders());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].time, 42u);
    EXPECT_EQ(rows[0].text, "after the junk");
    EXPECT_NE(err.find("refused (not a log message)"), std::string::npos) << err;
    EXPECT_NE(err.find("refused (operation not served on this pipe)"), std::string::npos) << err;
    EXPECT_NE(err.find("dropped"), std::string::npos) << err;
}

// A damaged file is kept aside under a new name and a new log is started; records go on.
TEST_F(LogPipes, DamagedFileIsKeptAsideAndANewOneStarted)
{
    std::filesystem::create_directories(m_inst.Path("QX_Data"));
    const std::string path = m_inst.Path("QX_Data/SystemLog.db");
    const std::string garbage(8192, 'G');
    std::ofstream(path, std::ios::binary) << garbage;
    setenv("QX_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ReadSystem(Folders()).empty()); // a reader only reports it
    {
        CDatabaseServer_System server(kSystemPipe, Folder());
        ASSERT_EQ(server.m_F_n_Start(), 1);
        CDatabaseClient_System client(kSystemPipe);
        client.m_F_n_AddRecord({7, 2, -1, 1}, "kept");
        ASSERT_TRUE(Await([&] { return ReadSystem(Folders()).size() == 1; }));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    EXPECT_NE(err.find("not a database"), std::string::npos) << err;
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    int aside = 0;
    for (const auto &entry : std::filesystem::directory_iterator(m_inst.Path("QX_Data")))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("SystemLog.db.damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos)
        {
            ++aside;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(kept, garbage);
        }
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(ReadSystem(Folders())[0].text, "kept");
}
