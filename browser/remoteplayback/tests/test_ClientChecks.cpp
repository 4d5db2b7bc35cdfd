// What a client endpoint takes from a server: tables whose count does not fit their bytes
// and GOPs whose number lies outside the last GOP index table are not handed on.
#include "browser/remoteplayback/tests/LocalServeHarness.h"

#include "record/rpb/CRPBProc.h"
#include "record/rpb/RPBBytes.h"
#include "record/rpb/RPBUpgrade.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace ClientCheckTests
{
namespace
{
using namespace RPBDef;

// Answers an index request with the given tables and a GOP request with answers for GOP
// numbers 1 and 7, whatever was asked.
struct FakeServe : CRPBProc::IServe
{
    std::vector<std::pair<int, std::string>> tables;
    void m_S_Command(CRPBProc &ep, const BYTE *p, uint32_t) override
    {
        if (p[0] == emDef_ReqIndex)
            for (auto &[type, data] : tables)
                ep.m_S_Queue(type, data.data(), data.size());
        else if (p[0] == emDef_ReqGopV)
            for (uint32_t g : {1u, 7u})
            {
                std::string a;
                RPBBytes::Put(a, struct_GOP_HEAD{g, 3});
                a += "abc";
                ep.m_S_Queue(emDef_GopV, a.data(), a.size());
            }
    }
};

std::string Table(uint32_t count, size_t entries, size_t entrySize)
{
    std::string t;
    RPBBytes::Put(t, count);
    t.append(entries * entrySize, '\x01');
    return t;
}

struct Sink
{
    std::mutex mx;
    std::vector<std::pair<int, int>> got; // track, number
    static void Fn(void *ctx, const BYTE *, uint32_t, int number, int track)
    {
        auto *s = static_cast<Sink *>(ctx);
        std::lock_guard lk(s->mx);
        s->got.emplace_back(track, number);
    }
};
}

TEST(ClientChecks, TablesMustFitTheirBytesAndGopsTheirTable)
{
    FakeServe serve;
    serve.tables = {
        {emDef_ProfileV, Table(1000, 2, 103)}, // claims more records than it carries
        {emDef_IdxV, Table(2, 3, 10)},         // two GOPs and the spare entry
        {emDef_ProfileA, Table(0xFFFFFFFFu, 1, 33)}, // the refusal form, 4 + 103 bytes
        {emDef_IdxA, Table(5, 1, 10)},
        {emDef_ProfileT, Table(0, 1, 33)},
        {emDef_IdxT, Table(0, 1, 10)},
    };
    serve.tables[2].second.resize(107, '\0');
    int port = 0;
    const int lfd = QxTest::ListenLoopback(&port);
    ASSERT_GE(lfd, 0);
    std::atomic<bool> done{false};
    std::thread server([&] {
        const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        if (fd < 0 || !RPBUpgrade::s_F_b_ReadHead(fd, head, 10000) ||
            !RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 10000))
            return;
        CRPBProc ep(SOCKET(fd), &serve);
        ep.m_S_Init(0);
        while (!done && !ep.m_F_b_IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    Sink sink;
    CRPBProc client;
    client.vm_nConnectionKind = 1;
    client.m_S_SetAnswerSink(&sink, &Sink::Fn);
    client.m_S_SetLogin("viewer", "s3cret");
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", port, 5000, 6);
    st_PB_SearchInfo q{};
    q.nStartTime = 1000;
    q.nEndTime = 2000;
    std::strcpy(q.szRecMode, "1");
    q.nChannel = 0;
    client.m_S_RequestIndex(&q, false);
    // Every table counts as an answer, handed on or not.
    ASSERT_TRUE(QxTest::Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    const uint32_t any = 0;
    client.m_S_RequestGOP(1, 1, &any);
    ASSERT_TRUE(QxTest::Await([&] {
        std::lock_guard lk(sink.mx);
        return !sink.got.empty() && sink.got.back().second >= 0;
    }, 20000));
    // A later answer shows that nothing else is on its way.
    client.m_S_RequestIndex(&q, false);
    ASSERT_TRUE(QxTest::Await([&] { return client.m_F_n_AnswerCount() == 6; }, 20000));
    std::vector<std::pair<int, int>> got;
    {
        std::lock_guard lk(sink.mx);
        got = sink.got;
    }
    // The second index's tables follow GOP 1 directly: GOP 7 was not handed on.
    const std::vector<std::pair<int, int>> want = {{1, -2}, {2, -1}, {3, -1}, {3, -2}, {1, 1},
                                                   {1, -2}, {2, -1}, {3, -1}, {3, -2}};
    EXPECT_EQ(got, want);
    client.m_S_Uninit();
    done = true;
    server.join();
    ::close(lfd);
}
}
