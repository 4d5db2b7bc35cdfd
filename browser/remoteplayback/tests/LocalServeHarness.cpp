/*
 * Runs a small upgrade server on a thread of its own and gives each accepted connection another
 * thread. A connection goes from Accept to Serve, where a request without the expected credentials
 * is counted as refused and closed. The rest are counted as handed over, then either served by a
 * CRPBProc or, in raw mode, just recorded by ServeRaw. Both loops end on the stop flag or on a
 * changed drop generation. One mutex guards the thread list, another the recorded messages and GOP
 * numbers that the test thread reads.
 */
#include "browser/remoteplayback/tests/LocalServeHarness.h"

#include "record/rpb/RPBUpgrade.h"

#include "base/net/CHttpAuth.h"
#include "testkit/QxTestKit.h"

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LocalServeTests
{
LocalServeHarness::LocalServeHarness(const nsRemotePlayback::CLoadDataByFile::st_PB_PathInfo &vl_path, bool vl_bRaw)
    : m_path(vl_path), m_bRaw(vl_bRaw)
{
    m_fdListen = QxTest::ListenLoopback(&m_nPort);
    // Started in the body, since the mutex and the thread list that Accept uses are declared after
    // the thread member and would not exist yet in the initializer list.
    m_thAccept = std::thread([this] { Accept(); });
}

LocalServeHarness::~LocalServeHarness()
{
    m_bStop = true;
    if (m_fdListen >= 0)
        shutdown(m_fdListen, SHUT_RDWR);
    if (m_thAccept.joinable())
        m_thAccept.join();
    std::lock_guard lk(m_mx);
    for (auto &t : m_conns)
        t.join();
    // Closed last, so that the descriptor number cannot be reused while Accept still polls it.
    if (m_fdListen >= 0)
        ::close(m_fdListen);
}

void LocalServeHarness::DropAll()
{
    ++m_nDropGen;
}

std::vector<LocalServeHarness::Message> LocalServeHarness::Messages()
{
    std::lock_guard lk(m_mxMsg);
    return m_msgs;
}

void LocalServeHarness::Accept()
{
    while (!m_bStop)
    {
        pollfd p{m_fdListen, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lk(m_mx);
        m_conns.emplace_back([this, fd] { Serve(fd); });
    }
}

void LocalServeHarness::Serve(int fd)
{
    std::string head;
    const std::string want = "Authorization: " + CHttpAuth::s_F_s_Basic("viewer", "s3cret") + "\r\n";
    if (!RPBUpgrade::s_F_b_ReadHead(fd, head, 5000) || head.find(want) == std::string::npos ||
        !RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 5000))
    {
        ++m_nRefused;
        ::close(fd);
        return;
    }
    ++m_nHanded;
    if (m_bRaw)
    {
        ServeRaw(fd);
        return;
    }
    // A connection made after DropAll takes the new number and stays up, while older ones see the
    // mismatch at their next 5 ms check.
    const int gen = m_nDropGen;
    // Notes the video GOP requests before the serving side answers them.
    struct Logged : CRPBProc::IServe
    {
        LocalServeHarness *h;
        nsRemotePlayback::CRPBServer_OCX *inner;
        void m_S_Command(CRPBProc &ep, const BYTE *p, uint32_t n) override
        {
            if (n >= 5 && p[0] == RPBDef::emDef_ReqGopV)
            {
                uint32_t count = 0;
                std::memcpy(&count, p + 1, 4);
                std::lock_guard lk(h->m_mxMsg);
                // The count comes from the client, so the length bounds the loop too: with n = 13
                // and a count of 1000, the numbers at offsets 5 and 9 are read and a third, which
                // would end at 17, is not. The 64-bit sum cannot wrap.
                for (uint32_t i = 0; i < count && 5 + 4 * uint64_t(i) + 4 <= n; ++i)
                {
                    uint32_t g = 0;
                    std::memcpy(&g, p + 5 + 4 * i, 4);
                    h->m_gopReqs.push_back(g);
                }
            }
            inner->m_S_Command(ep, p, n);
        }
        void m_S_Release() override { inner->m_S_Release(); }
    };
    nsRemotePlayback::CRPBServer_OCX inner(&m_path);
    Logged serve;
    serve.h = this;
    serve.inner = &inner;
    CRPBProc ep(SOCKET(fd), &serve);
    ep.m_S_Init(0);
    while (!m_bStop && !ep.m_F_b_IsStopped() && gen == m_nDropGen)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ep.m_S_Uninit();
}

std::vector<uint32_t> LocalServeHarness::VideoGopRequests()
{
    std::lock_guard lk(m_mxMsg);
    return m_gopReqs;
}

void LocalServeHarness::ClearRequests()
{
    std::lock_guard lk(m_mxMsg);
    m_gopReqs.clear();
}

void LocalServeHarness::ServeRaw(int fd)
{
    struct Keep : CRPBAssembler::IReceiver
    {
        LocalServeHarness *h;
        void m_S_OnMessage(int t, const BYTE *p, uint32_t n) override
        {
            std::lock_guard lk(h->m_mxMsg);
            h->m_msgs.push_back({t, std::string(reinterpret_cast<const char *>(p), n)});
        }
        bool m_F_b_FileOpen() override { return false; }
        void m_S_FileWrite(const BYTE *, uint32_t) override {}
        void m_S_FileClose(bool) override {}
        void m_S_FileDone() override {}
    } keep;
    keep.h = this;
    CRPBAssembler a(&keep);
    const int gen = m_nDropGen;
    BYTE buf[4096];
    while (!m_bStop && gen == m_nDropGen)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        a.m_S_Feed(buf, size_t(n));
    }
    ::close(fd);
}
}
