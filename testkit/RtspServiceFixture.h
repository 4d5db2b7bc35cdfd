#pragma once

// The streaming service as a real process in a temporary instance, with the stand-in
// worker (qx_stubhttpworker) as "Kiv_HttpProcessProgram" in the program folder.
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxStubService.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RtspTest
{
    inline std::string Built(const std::string &name)
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/" + name;
    }

    using QxTest::ReadFile;

    // Loopback connections and listeners as the test kit sees them.
    inline int Connect(int port) { return QxTest::ConnectLoopback(port); }

    inline bool Accepts(int port)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    inline bool Listening(int port) { return QxTest::ListeningOn(port); }
    inline bool ListeningBy(int pid, int port) { return QxTest::ListeningOn(port, pid); }

    inline bool SendAll(int fd, const std::string &s)
    {
        size_t done = 0;
        while (done < s.size())
        {
            const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads until the peer closes, `until` appears, or the time is up.
    inline std::string Receive(int fd, int timeoutMs, const std::string &until = {})
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            if (!until.empty() && out.find(until) != std::string::npos)
                return out;
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return out;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                return out;
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return out;
            out.append(buf, size_t(n));
        }
    }

    // One exchange on a new connection: the answer up to the peer's close.
    inline std::string Exchange(int port, const std::string &request, int timeoutMs = 10000)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return "<no connection>";
        SendAll(fd, request);
        std::string a = Receive(fd, timeoutMs);
        close(fd);
        return a;
    }

    inline std::string Options(int cseq) { return "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n"; }

    // The answer to one OPTIONS on a new connection (the server keeps it open afterwards).
    inline std::string OptionsAnswer(int port)
    {
        const int fd = Connect(port);
        if (fd < 0)
            return "<no connection>";
        SendAll(fd, Options(1));
        std::string a = Receive(fd, 3000, "\r\n\r\n");
        close(fd);
        return a;
    }

    // Children of a process, and which of them are zombies.
    inline std::vector<int> Children(int parent, bool zombiesOnly)
    {
        std::vector<int> out;
        DIR *d = opendir("/proc");
        while (dirent *e = d ? readdir(d) : nullptr)
        {
            const int pid = atoi(e->d_name);
            if (pid <= 0)
                continue;
            const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 4 >= stat.size())
                continue;
            char state = stat[close + 2];
            const int ppid = atoi(stat.c_str() + close + 4);
            if (ppid == parent && (!zombiesOnly || state == 'Z'))
                out.push_back(pid);
        }
        if (d)
            closedir(d);
        return out;
    }

    // The front service's workers: those started ahead that still wait for a connection
    // (their descriptor 3 is a Unix socket, the hand-off channel, rather than a connection),
    // and those that serve one (or served it and are not yet reaped). A pool (a child without
    // a descriptor 3 that has children) is neither: its children are.
    struct stDef_Workers
    {
        std::vector<int> waiting, serving;
    };
    inline stDef_Workers Workers(int parent)
    {
        std::set<std::string> unixInodes;
        std::istringstream lines(ReadFile("/proc/net/unix"));
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream f(line);
            std::string col;
            for (int i = 0; i < 7 && f >> col; ++i)
            {
            }
            unixInodes.insert(col);
        }
        // 'u' the channel, 'c' something else, 0 none.
        auto fd3 = [&](int pid) {
            char link[64] = {};
            if (readlink(("/proc/" + std::to_string(pid) + "/fd/3").c_str(), link, sizeof link - 1) <= 0)
                return '\0';
            const std::string l = link; // socket:[inode]
            return l.rfind("socket:[", 0) == 0 && unixInodes.count(l.substr(8, l.size() - 9)) ? 'u' : 'c';
        };
        stDef_Workers out;
        auto add = [&](int pid) { (fd3(pid) == 'u' ? out.waiting : out.serving).push_back(pid); };
        for (int pid : Children(parent, false))
        {
            const std::vector<int> kids = fd3(pid) ? std::vector<int>{} : Children(pid, false);
            if (kids.empty())
                add(pid);
            for (int kid : kids)
                add(kid);
        }
        return out;
    }
    inline std::vector<int> WaitingWorkers(int parent) { return Workers(parent).waiting; }
    inline std::vector<int> ServingWorkers(int parent) { return Workers(parent).serving; }

    inline int OpenFdCount(int pid)
    {
        int n = 0;
        DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.')
                ++n;
        if (d)
            closedir(d);
        return n;
    }

    // What the process's descriptors point at, one per line, for a failure message.
    inline std::string OpenFdTargets(int pid)
    {
        std::string out;
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR *d = opendir(dir.c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
        {
            if (e->d_name[0] == '.')
                continue;
            char target[512] = {};
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            out += std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, size_t(n)) : std::string("?")) + "\n";
        }
        if (d)
            closedir(d);
        return out;
    }

    // The worker records, by file name.
    inline std::vector<std::string> Records(const std::string &dir)
    {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".rec")
                out.push_back(ReadFile(e.path().string()));
        return out;
    }

    class Service : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            setenv("QX_PROGRAM_DIR", m_prog.Path().c_str(), 1);
            QxInstance::Reset();
            ASSERT_TRUE(QxTest::InstallStub(m_prog.Path(), "Kiv_HttpProcessProgram", Built("qx_stubhttpworker")));
            m_shm = m_env.m_F_p_GetShmSystem(true);
            ASSERT_NE(m_shm, nullptr);
            m_rtsp = QxTest::FreeTcpPort();
            m_http = QxTest::FreeTcpPort();
            WriteSystem(std::to_string(m_rtsp), std::to_string(m_http));
            SetMode("ok");
        }

        void TearDown() override
        {
            m_svc.Stop(5000);
            unsetenv("QX_PROGRAM_DIR");
            QxInstance::Reset();
        }

        // users: the children of "User" after the first user "admin" (no password), and their count.
        // extra: more elements under the root.
        void WriteSystem(const std::string &rtsp, const std::string &http, const std::string &users = {},
                         int moreUsers = 0, const std::string &extra = {})
        {
            m_sysRtsp = rtsp;
            m_sysHttp = http;
            m_sysUsers = users;
            m_sysMoreUsers = moreUsers;
            m_sysExtra = extra;
            std::ofstream(QxInstance::ConfigDir() + "/system.xml", std::ios::trunc)
                << "<root><ServerSetup RtspPort=\"" << rtsp << "\" HttpPort=\"" << http << "\"/><User UserCount=\""
                << 1 + moreUsers << "\"><User000 UID=\"admin\" PWD=\"\"/>" << users << "</User>" << extra << "</root>";
        }

        void SetMode(const std::string &mode) { std::ofstream(m_rec.Path("mode"), std::ios::trunc) << mode; }

        // Starts the service; with `awaitPort` until it listens itself on its RTSP port (and
        // with `awaitHttp` on its HTTP port). The fixture's ports were free when picked, but a
        // parallel test may bind one first: when the service could not bind them, it is
        // started again on new ports (system.xml written anew with them), a few times.
        void Start(int selfCheckMs = 0, bool awaitPort = true, bool awaitHttp = true)
        {
            for (int attempt = 0;; ++attempt)
            {
                QxTest::OutsideProgram::Options opt;
                opt.env = {"QX_DEBUG=1", "QX_STUBWORKER_DIR=" + m_rec.Path()};
                if (selfCheckMs > 0)
                    opt.env.push_back("QX_RTSP_SELFCHECK_MS=" + std::to_string(selfCheckMs));
                opt.stderrFile = m_logs.Path("rtsp.err");
                ASSERT_EQ(m_svc.Start(Built("Kiv_RtspService"), {}, opt), 0) << m_svc.Failure();
                if (!awaitPort)
                    return;
                const bool ownRtsp = m_sysRtsp == std::to_string(m_rtsp);
                const bool ownHttp = m_sysHttp == std::to_string(m_http);
                bool lost = false;
                const bool up = QxTest::Await([&] {
                    const int pid = m_svc.Pid();
                    if (ListeningBy(pid, m_rtsp) && (!awaitHttp || ListeningBy(pid, m_http)))
                        return true;
                    const std::string log = Log();
                    lost = !m_svc.Running() || log.find("port has is used.") != std::string::npos ||
                           log.find("Failed to create RTSP server") != std::string::npos ||
                           (awaitHttp && log.find("no HTTP port") != std::string::npos);
                    return lost;
                }, 10000);
                if (up && !lost)
                    return;
                // Only ports the fixture picked can be picked again.
                ASSERT_TRUE(attempt < 4 && (ownRtsp || ownHttp)) << "the service does not listen\n" << Log();
                m_svc.Stop(5000);
                if (ownRtsp)
                    m_rtsp = QxTest::FreeTcpPort();
                if (ownHttp)
                    m_http = QxTest::FreeTcpPort();
                WriteSystem(ownRtsp ? std::to_string(m_rtsp) : m_sysRtsp, ownHttp ? std::to_string(m_http) : m_sysHttp,
                            m_sysUsers, m_sysMoreUsers, m_sysExtra);
                std::filesystem::remove(m_logs.Path("rtsp.err"));
            }
        }

        std::string Log() { return ReadFile(m_logs.Path("rtsp.err")); }
        stDef_HeartBeat &Beat() { return m_shm->m_F_p_GetData()->hb[QX_AP_RTSP]; }

        QxTest::TempInstance m_inst;
        QxTest::TempDir m_prog, m_rec, m_logs;
        CEnvObj m_env;
        CShmSystem *m_shm = nullptr;
        QxTest::OutsideProgram m_svc;
        int m_rtsp = 0, m_http = 0;
        // What system.xml was last written with.
        std::string m_sysRtsp, m_sysHttp, m_sysUsers, m_sysExtra;
        int m_sysMoreUsers = 0;
    };
}
