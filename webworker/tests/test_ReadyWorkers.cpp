// Workers started ahead of their connections, with the real worker behind the real front
// door: answers through curl, a waiting worker that is killed, many clients at once and the
// service's stop.
#include "platform/QxProcess.h"
#include "services/rtsp/CHttpFrontDoor.h"
#include "testkit/WorkerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace WorkerTest;

namespace ReadyWorkerTests
{
    const std::string kVersionAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Type: text/html\r\n\r\n7,0,0,4229";

    bool Gone(int pid)
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
    }

    int ParentOf(int pid)
    {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos ? -1 : atoi(stat.c_str() + close + 4);
    }

    bool Full(int svc) { return int(WaitingWorkers(svc).size()) == CHttpFrontDoor::vs_nReadyWorkers; }
}

using namespace ReadyWorkerTests;

TEST_F(Worker, WaitingWorkersServeAndAKilledOneIsReplaced)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int svc = m_svc.Pid();
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000)) << Log();
    const std::string version = "-u op:secret '" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'";
    EXPECT_EQ(Curl(version), kVersionAnswer);

    // One killed while it waits: another takes its place and the next request is served.
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000));
    const int victim = WaitingWorkers(svc).front();
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    ASSERT_TRUE(QxTest::Await(
        [&] {
            const std::vector<int> w = WaitingWorkers(svc);
            return Full(svc) && std::find(w.begin(), w.end(), victim) == w.end() && Gone(victim);
        },
        10000))
        << Log();
    EXPECT_EQ(Curl(version), kVersionAnswer);
    // Both gone: the next request is served all the same.
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000));
    const std::vector<int> both = WaitingWorkers(svc);
    for (int pid : both)
        kill(pid, SIGKILL);
    ASSERT_TRUE(QxTest::Await([&] { return Gone(both[0]) && Gone(both[1]); }, 10000));
    EXPECT_EQ(Curl(version), kVersionAnswer);
    // The process they were forked from killed: the door starts another.
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000));
    const int pool = ParentOf(WaitingWorkers(svc).front());
    if (pool != svc)
    {
        ASSERT_EQ(kill(pool, SIGKILL), 0);
        ASSERT_TRUE(QxTest::Await([&] { return Gone(pool); }, 10000));
        EXPECT_EQ(Curl(version), kVersionAnswer);
    }
    EXPECT_EQ(Curl("-u op:wrong '" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'").rfind("HTTP/1.1 401 ", 0), 0u);
    EXPECT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000));
    EXPECT_TRUE(m_svc.Running());
}

// Waiting workers read the settings ahead: a change made while they wait is what the next
// requests see.
TEST_F(Worker, SettingsChangedWhileWorkersWaitAreSeen)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int svc = m_svc.Pid();
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000)) << Log();
    const std::string version = "'" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'";
    EXPECT_EQ(Curl("-u op:secret " + version), kVersionAnswer);
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000));
    const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("changed pass")).toStdString();
    WriteSystem(std::to_string(m_rtsp), std::to_string(m_http),
                "<User001 UID=\"op\" PWD=\"" + pw + "\" Privilege=\"1110000000000\" Preview=\"1100\"/>", 1);
    EXPECT_EQ(Curl("-u 'op:changed pass' " + version), kVersionAnswer);
    EXPECT_EQ(Curl("-u op:secret " + version).rfind("HTTP/1.1 401 ", 0), 0u);
}

TEST_F(Worker, ManyClientsAtOnceEachGetTheirOwnAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int svc = m_svc.Pid();
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000)) << Log();
    constexpr int kClients = 8, kEach = 6;
    std::vector<std::string> answers(kClients * kEach);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int k = 0; k < kEach; ++k)
            {
                // Odd ones a static file, even ones the command.
                const int i = c * kEach + k;
                answers[size_t(i)] =
                    i % 2 ? Curl("'" + Url("/index.html") + "'")
                          : Curl("-u op:secret '" + Url("/cgi-bin/GetStatusOEM.cgi?type=version") + "'");
            }
        });
    for (auto &t : clients)
        t.join();
    const std::string page = ReadFile(m_www + "index.html");
    for (size_t i = 0; i < answers.size(); ++i)
    {
        if (i % 2)
        {
            EXPECT_EQ(answers[i].rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i << answers[i].substr(0, 100);
            EXPECT_EQ(answers[i].substr(answers[i].find("\r\n\r\n") + 4), page) << i;
        }
        else
            EXPECT_EQ(answers[i], kVersionAnswer) << i;
    }
    EXPECT_TRUE(QxTest::Await([&] { return ServingWorkers(svc).empty() && Full(svc); }, 10000)) << Log();
}

TEST_F(Worker, TheServiceStopLeavesNoWorker)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int svc = m_svc.Pid();
    ASSERT_TRUE(QxTest::Await([&] { return Full(svc); }, 10000)) << Log();
    // One more serving a slow client when the service stops: it ends with its connection.
    const int slow = Connect(m_http);
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(SendAll(slow, "GET /index.html HTTP/1.1\r\n"));
    ASSERT_TRUE(QxTest::Await([&] { return !ServingWorkers(svc).empty(); }, 10000)) << Log();
    const stDef_Workers now = Workers(svc);
    ASSERT_GE(now.waiting.size(), size_t(CHttpFrontDoor::vs_nReadyWorkers));
    std::vector<int> workers = Children(svc, false);
    workers.insert(workers.end(), now.waiting.begin(), now.waiting.end());
    workers.insert(workers.end(), now.serving.begin(), now.serving.end());
    m_svc.Stop(10000);
    EXPECT_FALSE(m_svc.Running());
    EXPECT_TRUE(QxTest::Await(
        [&] {
            for (int pid : workers)
                if (!Gone(pid))
                    return false;
            return true;
        },
        10000));
    close(slow);
}

// The door hands a connection to a waiting worker and lets its channel go at once, before the
// worker could say that it serves as a pool: the worker serves that connection itself.
TEST_F(Worker, AWorkerLetGoRightAfterItsHandOffServesTheConnection)
{
    const int lst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lst, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lst, 4), 0);
    ASSERT_EQ(getsockname(lst, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const int client = Connect(ntohs(addr.sin_port));
    ASSERT_GE(client, 0);
    const int conn = accept4(lst, nullptr, nullptr, SOCK_CLOEXEC);
    close(lst);
    ASSERT_GE(conn, 0);

    int pid = 0, channel = -1;
    ASSERT_EQ(QxProcess::StartWaiting(m_prog.Path() + "/Kiv_HttpProcessProgram", &pid, &channel), 0);
    EXPECT_TRUE(QxProcess::HandOver(channel, conn));
    close(channel);
    close(conn);
    ASSERT_TRUE(SendAll(client, "NOT A REQUEST\r\n\r\n"));
    EXPECT_EQ(Receive(client, 30000).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    close(client);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
}
