/*
 * Runs the public-address worker against a loopback HTTP stub and checks what it publishes, when
 * it asks again and when it registers. Settings go into a test instance through registry-style
 * writes, and the learned address is read back from the shared system block. The registration
 * state is shared between test and worker under one mutex, so a test can switch registration on as
 * a reload would. Most tests step the worker by hand on a fake clock; one uses its real thread,
 * and the last checks only how the server settings are read.
 */
#include "services/managesystem/CPublicAddrWorker.h"

#include "base/CSFunc.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/StubHttpServer.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    void SetText(const char *name, const QString &value)
    {
        // The size is in bytes and includes the terminating zero: "ok" is (2 + 1) * 2 = 6. A
        // failed assertion returns from this helper only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(CSFunc::s_F_RegWrite(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, QString::fromLatin1(name), value.utf16(),
                                       DWORD((value.size() + 1) * 2)),
                  0);
    }
    void SetNumber(const char *name, DWORD value)
    {
        ASSERT_EQ(CSFunc::s_F_RegWrite(CGFunc::vs_szSettingsKey, CSFunc::REG_DWORD, QString::fromLatin1(name), &value,
                                       sizeof value),
                  0);
    }

    // One loopback stub serves both the address echo (path " ") and the registration page;
    // the worker runs pass by pass on a fake clock with the real requests.
    class PublicAddrWorker : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            QxInstance::Reset();
            m_env = std::make_unique<CEnvObj>();
            CShmSystem *shm = m_env->m_F_p_GetShmSystem(true);
            ASSERT_TRUE(shm && shm->m_F_p_GetData());
            m_sys = shm->m_F_p_GetData();
            // This port is expected later in the registration request and, after a success, in
            // nState.
            m_sys->nHttpPort = 8080;
            m_server = std::make_unique<StubHttpServer>([this](const std::string &req) { return Answer(req); });
            ASSERT_GT(m_server->Port(), 0);
            const DWORD port = DWORD(m_server->Port());
            ASSERT_NO_FATAL_FAILURE(SetNumber("EchoPort", port));
            ASSERT_NO_FATAL_FAILURE(SetText("EchoHost1", QStringLiteral("127.0.0.1")));
            // Blanking the other two echo hosts leaves loopback as the only place to ask for the
            // address.
            ASSERT_NO_FATAL_FAILURE(SetText("EchoHost2", QString()));
            ASSERT_NO_FATAL_FAILURE(SetText("EchoHost3", QString()));
            ASSERT_NO_FATAL_FAILURE(SetText("ServerHost", QStringLiteral("127.0.0.1")));
            ASSERT_NO_FATAL_FAILURE(SetNumber("ServerPort", port));
            ASSERT_NO_FATAL_FAILURE(SetText("ServerScript", QStringLiteral("/reg/update.php")));
            ASSERT_NO_FATAL_FAILURE(SetText("ServerUser", QStringLiteral("u")));
            // The setting holds cipher text; the Authorization header checked later proves that
            // the worker decrypts it before use.
            ASSERT_NO_FATAL_FAILURE(SetText("ServerPassword", CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("p@ss"))));
            ASSERT_NO_FATAL_FAILURE(SetText("SuccessText", QStringLiteral("ok")));
            m_now = 1700000000;
        }
        void TearDown() override
        {
            // The worker was built on the raw m_env pointer, so it has to go before the
            // environment does.
            m_worker.reset();
            // Reset here rather than left to the destructor: members die in reverse order, so m_mx
            // and both answer strings would go before the server whose handler uses them.
            m_server.reset();
            m_env.reset();
            QxInstance::Reset();
        }

        std::string Answer(const std::string &req)
        {
            // Requests and Script may come from different threads; the lock keeps a reply from
            // being copied while it is replaced.
            std::lock_guard lk(m_mx);
            if (req.rfind("GET /reg/update.php", 0) == 0)
                return m_register;
            return m_echo;
        }
        void Script(const std::string &echo, const std::string &reg)
        {
            // Passing m_echo or m_register itself keeps that answer, since the self-assignment
            // changes nothing. The strings are whole raw responses, which lets a test send one
            // that is cut short.
            std::lock_guard lk(m_mx);
            m_echo = echo;
            m_register = reg;
        }
        void Make(int32_t state)
        {
            // 0 means switched on but not yet registered and -1 means off; a successful
            // registration stores the HTTP port here. No lock is needed because no worker is using
            // the state yet.
            m_reg.nState = state;
            m_worker = std::make_unique<CPublicAddrWorker>(m_env.get(), m_cs, m_reg, [this] { return m_now.load(); });
        }
        // Advances the fake clock by the seconds and runs one pass.
        void Pass(int64_t seconds = 1)
        {
            // The clock moves before the run, so m_now afterwards is still the time that pass saw,
            // and due times can be compared exactly.
            m_now += seconds;
            ASSERT_EQ(m_worker->m_F_n_Run(), 1000ul);
        }
        // Counts whatever is not a registration as an address request, matching the split made in
        // Answer.
        size_t Echoes() { return m_server->Requests().size() - Registrations(); }
        size_t Registrations() { return m_server->Count("GET /reg/update.php"); }
        // The bound of 16 stops the read at the end of the field even if the terminator were
        // missing.
        std::string PublicIP() { return std::string(m_sys->szPublicIP, strnlen(m_sys->szPublicIP, 16)); }
        CPublicAddrWorker::RegState Reg()
        {
            std::lock_guard lk(m_cs);
            return m_reg;
        }

        QxTest::TempInstance m_inst;
        std::unique_ptr<CEnvObj> m_env;
        stDef_SystemInfo *m_sys = nullptr;
        std::unique_ptr<StubHttpServer> m_server;
        std::mutex m_mx;
        std::string m_echo = StubHttpServer::Ok("<html><body>Current IP Address: 203.0.113.7</body></html>");
        std::string m_register = StubHttpServer::Ok("ok");
        std::mutex m_cs;
        CPublicAddrWorker::RegState m_reg;
        std::atomic<int64_t> m_now{0};
        std::unique_ptr<CPublicAddrWorker> m_worker;
    };
}

TEST_F(PublicAddrWorker, LearnsTheAddressAndRegistersOnceADay)
{
    Make(0);
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(PublicIP(), "203.0.113.7");
    ASSERT_EQ(Registrations(), 1u);
    const std::string req = m_server->Requests().back();
    const std::string id = std::to_string(static_cast<long long>(m_env->m_F_n_GetQorvID()));
    EXPECT_EQ(req.substr(0, req.find("\r\n")), "GET /reg/update.php?id=" + id + "&ip=203.0.113.7&port=8080 HTTP/1.1");
    EXPECT_NE(req.find("Authorization: Basic dTpwQHNz\r\n"), std::string::npos) << req; // u:p@ss
    EXPECT_EQ(Reg().nState, 8080);
    EXPECT_EQ(Reg().nNextRegister, m_now.load() + 86400);

    // Nothing more for ten minutes; then the same address is asked for again, nothing registered.
    for (int i = 0; i < 600; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass());
    // A check falls due strictly after its time: with the first pass at 1700000001 the next is set
    // for 1700000601, so the 600th pass stays quiet and the one at 1700000602 asks.
    EXPECT_EQ(Echoes(), 1u);
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Echoes(), 2u);
    EXPECT_EQ(Registrations(), 1u);

    // A new HTTP port registers on the next pass; a new address at the next check.
    m_sys->nHttpPort = 9090;
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Registrations(), 2u);
    EXPECT_NE(m_server->Requests().back().find("&port=9090 HTTP"), std::string::npos);
    Script(StubHttpServer::Ok("Current IP Address: 198.51.100.23<br>"), StubHttpServer::Ok("ok"));
    // The last check was one pass earlier, so 601 more seconds pass its 600-second wait. The new
    // address is stored and registered within this same pass.
    ASSERT_NO_FATAL_FAILURE(Pass(601));
    EXPECT_EQ(PublicIP(), "198.51.100.23");
    EXPECT_EQ(Registrations(), 3u);

    // A day later the same address and port are registered again.
    ASSERT_NO_FATAL_FAILURE(Pass(86401));
    EXPECT_EQ(Registrations(), 4u);
}

TEST_F(PublicAddrWorker, RefusedRegistrationIsRetriedEveryMinute)
{
    // The status is still 200; only the missing success text "ok" makes this a refusal.
    Script(m_echo, StubHttpServer::Ok("denied"));
    Make(0);
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Registrations(), 1u);
    for (int i = 0; i < 60; ++i)
        ASSERT_NO_FATAL_FAILURE(Pass());
    // The retry is due 60 seconds after the refusal, and the pass at exactly 60 does not send it
    // yet.
    EXPECT_EQ(Registrations(), 1u);
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Registrations(), 2u);

    // A server that is not there counts the same way.
    const DWORD closed = DWORD(QxTest::FreeTcpPort());
    // The existing worker picks up the changed port, so settings are read again after
    // construction.
    ASSERT_NO_FATAL_FAILURE(SetNumber("ServerPort", closed));
    ASSERT_NO_FATAL_FAILURE(Pass(61));
    // The stub cannot see an attempt sent to another port, so the count stays at 2; the attempt
    // shows only in the due time moving to 60 seconds from now.
    EXPECT_EQ(Registrations(), 2u);
    EXPECT_EQ(Reg().nNextRegister, m_now.load() + 60);

    // A server that closes in the middle of its answer, and one that cuts the headers.
    ASSERT_NO_FATAL_FAILURE(SetNumber("ServerPort", DWORD(m_server->Port())));
    for (const char *cut : {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\no", "HTTP/1.1 200 O"})
    {
        Script(m_echo, cut);
        ASSERT_NO_FATAL_FAILURE(Pass(61));
        EXPECT_EQ(Reg().nNextRegister, m_now.load() + 60) << cut;
    }
    // Both requests reached the stub before their answers were cut, hence 2 + 2.
    EXPECT_EQ(Registrations(), 4u);
}

TEST_F(PublicAddrWorker, OffStillLearnsTheAddressAndRetriesAfterFailures)
{
    Make(-1);
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(PublicIP(), "203.0.113.7");
    EXPECT_EQ(Reg().nNextAddrCheck, m_now.load() + 600);

    // Bad echo answers keep the last address and ask again a minute later.
    const std::string bad[] = {
        StubHttpServer::Ok("Current IP Address: 999.1.1.1<script>"),
        StubHttpServer::Ok("Current IP Address: 1.2.3.4.5.6.7.8.9.10.11<"),
        StubHttpServer::Ok("Current IP Address: 10.0.0.1"),
        "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nCurrent IP Add", // closed mid-answer
        "HTTP/1.1 200 OK\r\nContent-Le",
        std::string(),
    };
    for (const std::string &b : bad)
    {
        Script(b, m_register);
        // 601 seconds exceeds both the 600-second wait after a good answer and the 60-second wait
        // after a bad one, so each bad answer is really fetched.
        ASSERT_NO_FATAL_FAILURE(Pass(601));
        EXPECT_EQ(PublicIP(), "203.0.113.7") << b;
        // A success would have set 600, so 60 shows that the answer was rejected, not merely that
        // the old address survived.
        EXPECT_EQ(Reg().nNextAddrCheck, m_now.load() + 60) << b;
    }
    EXPECT_EQ(Registrations(), 0u);
    EXPECT_EQ(m_sys->szPublicIP[15], 0);

    // Switched on by the reload: the very next pass registers the last known address.
    {
        // The worker shares this state by reference, so it is changed under the mutex the worker
        // was given.
        std::lock_guard lk(m_cs);
        m_reg.nState = 0;
    }
    // Only one second has gone by since the last failed check, so no new address request is due
    // and the stored address has to serve.
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Registrations(), 1u);
    EXPECT_NE(m_server->Requests().back().find("&ip=203.0.113.7&port=8080 "), std::string::npos);
}

TEST_F(PublicAddrWorker, SwitchedOnByTheReloadRegistersOnTheRunningThread)
{
    // The real thread and clock; the reload switches the state from off to on.
    m_reg.nState = -1;
    // Without the clock argument the worker uses its default time source.
    m_worker = std::make_unique<CPublicAddrWorker>(m_env.get(), m_cs, m_reg);
    ASSERT_TRUE(m_worker->m_F_b_Start());
    const auto wait = [&](auto cond) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!cond() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The condition is tested once more after the deadline, so a change during the last sleep
        // still counts.
        return cond();
    };
    ASSERT_TRUE(wait([&] { return PublicIP() == "203.0.113.7"; }));
    EXPECT_EQ(Registrations(), 0u);
    {
        std::lock_guard lk(m_cs);
        m_reg.nState = 0;
    }
    ASSERT_TRUE(wait([&] { return Registrations() == 1u; }));
    m_worker->m_S_Stop();
}

TEST(PublicAddrServer, SettingsAndDefaults)
{
    QxTest::TempInstance inst;
    QxInstance::Reset();
    CPublicAddrWorker::stDef_Server s = CPublicAddrWorker::s_F_st_ReadServer();
    EXPECT_EQ(s.nPort, 80);
    EXPECT_EQ(s.sSuccess, "ok");
    EXPECT_EQ(s.sUser, "");
    EXPECT_EQ(s.sPassword, "");
    EXPECT_TRUE(CPublicAddrWorker::s_F_b_HasServer(s));
    ASSERT_NO_FATAL_FAILURE(SetText("ServerHost", QString()));
    // 70000 is above the largest TCP port, 65535, so the reader falls back to 80.
    ASSERT_NO_FATAL_FAILURE(SetNumber("ServerPort", 70000));
    // Text that does not decrypt is expected to give an empty password rather than be passed on as
    // it stands.
    ASSERT_NO_FATAL_FAILURE(SetText("ServerPassword", QStringLiteral("not-cipher-text")));
    s = CPublicAddrWorker::s_F_st_ReadServer();
    EXPECT_FALSE(CPublicAddrWorker::s_F_b_HasServer(s));
    EXPECT_EQ(s.nPort, 80);
    EXPECT_EQ(s.sPassword, "");
    QxInstance::Reset();
}
