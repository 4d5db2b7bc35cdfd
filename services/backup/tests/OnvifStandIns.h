/*
 * Gives ONVIF backup tests two controllable peers that need no real device. Proxy runs its own
 * thread on a loopback port, keeps the latest request and sends back the text last given to
 * SetAnswer; a mutex guards both strings. Driver reports into a Control that the test owns and
 * reads its orders from there, so the Control must outlive each Driver made with it. No video is
 * written: a replay is represented by the newest time and the status in the ring's header.
 */
#pragma once

// Stand-ins for the ONVIF backup's peers: a loopback ONVIF proxy with a settable answer, and
// a replay driver that writes into device 65's main ring and stops.

#include "global/device/CDevice_Base.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace OnvifStandIn
{
    // Answers every connection with the answer set (closes without one when it is empty).
    class Proxy
    {
    public:
        Proxy()
        {
            m_fd = QxTest::ListenLoopback(&m_port);
            m_thread = std::thread([this] { Run(); });
        }
        ~Proxy()
        {
            // The thread still polls and accepts on m_fd, so it is joined before the socket is
            // closed. It notices m_stop within about 50 ms when idle, later when it is serving a
            // connection.
            m_stop = true;
            m_thread.join();
            close(m_fd);
        }
        int Port() const { return m_port; }
        void SetAnswer(const std::string &a)
        {
            std::lock_guard lock(m_cs);
            m_answer = a;
        }
        std::string LastRequest()
        {
            std::lock_guard lock(m_cs);
            return m_request;
        }
        int Requests() const { return m_count.load(); }

    private:
        void Run()
        {
            // Connections are served one after another, so a slow client delays those behind it.
            while (!m_stop)
            {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                const int c = accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                std::string req;
                char buf[8192];
                pollfd q{c, POLLIN, 0};
                // A client that sends nothing for 2 s is still counted and answered, with an empty
                // request on record. Only one recv is made, so a request arriving in pieces or
                // longer than 8192 bytes is kept in part.
                if (poll(&q, 1, 2000) > 0)
                {
                    const ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n > 0)
                        req.assign(buf, size_t(n));
                }
                std::string answer;
                {
                    // The answer is copied after the request has arrived and sent outside the
                    // lock, so SetAnswer may be called up to that moment and does not wait for a
                    // slow send.
                    std::lock_guard lock(m_cs);
                    m_request = req;
                    answer = m_answer;
                }
                // Counted after the request is stored: a test that waits for Requests() to rise
                // can then read the matching LastRequest().
                ++m_count;
                for (size_t sent = 0; sent < answer.size();)
                {
                    // send may take only part of a long answer, hence the loop; MSG_NOSIGNAL turns
                    // a client that has hung up into an error return instead of a SIGPIPE that
                    // would end the test.
                    const ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += size_t(n);
                }
                shutdown(c, SHUT_RDWR);
                close(c);
            }
        }

        int m_fd = -1;
        int m_port = 0;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_count{0};
        std::mutex m_cs;
        std::string m_answer;
        std::string m_request;
        std::thread m_thread;
    };

    // What the stand-in driver did and is to do.
    struct Control
    {
        bool bStart = true;            // the stream start succeeds
        int64_t nStopBeforeEnd = 3000; // the last frame this long before the replay's end
        int nCreated = 0;
        int nDeleted = 0;
        nsBase::stDef_StreamStart stStart{};
        // Stays -1 until a stream start has been asked for.
        int nKind = -1;
        nsBase::stDef_DevInit_For_OnvifProfileG stInit{};
        // Held here and not in the Driver, so the ring can still be read after the driver has
        // deleted itself.
        std::unique_ptr<CShmEncVideo_QX> pRing;
    };

    class Driver : public CDevice_Base
    {
    public:
        explicit Driver(Control *pl_pCtl) : m_pCtl(pl_pCtl) { ++m_pCtl->nCreated; }
        // Ends in delete this, so a Driver has to be created with new and not touched afterwards.
        void m_S_DeleteSelf() override
        {
            ++m_pCtl->nDeleted;
            delete this;
        }
        bool m_F_b_Init(nsBase::stDef_DevInit_For_OnvifProfileG vl_stInit) override
        {
            // The arguments are kept even when the index is refused, so a test can see what was
            // asked for.
            m_pCtl->stInit = vl_stInit;
            return vl_stInit.nDevIndex == 65;
        }
        // The replay: frames up to the chosen time in the ring, then the stream stops.
        bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart vl_stStart, int vl_nKind) override
        {
            m_pCtl->stStart = vl_stStart;
            m_pCtl->nKind = vl_nKind;
            // A refused start records its arguments but makes no ring.
            if (!m_pCtl->bStart)
                return false;
            m_pCtl->pRing = std::make_unique<CShmEncVideo_QX>(65, 0, 0, true);
            if (auto *h = m_pCtl->pRing->m_F_p_GetData())
            {
                // With an end time of 100000 and the default 3000 the newest frame appears to be
                // at 97000. The subtraction is unsigned, so nStopBeforeEnd must not exceed the end
                // time.
                h->nNewestTm = vl_stStart.nEndTime - uint64_t(m_pCtl->nStopBeforeEnd);
                h->nStatus = 2;
            }
            return true;
        }
        // The remaining overrides only satisfy the base class with fixed results.
        bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }
        CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
        bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
        void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
        int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
        int m_F_n_DetectDev(int) override { return 1; }
        bool m_F_b_AdvSettingPage(bool) override { return false; }
        void m_S_CommStart() override {}
        void m_S_CommStop() override {}

    private:
        Control *m_pCtl;
    };
}
