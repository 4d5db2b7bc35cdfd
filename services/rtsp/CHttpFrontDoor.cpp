#include "services/rtsp/CHttpFrontDoor.h"

#include "base/CSFunc.h"
#include "platform/QxProcess.h"
#include "services/rtsp/CRtspSocket.h"
#include "services/rtsp/QXRTSPServer.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include <sys/socket.h>
#include <unistd.h>

struct CHttpFrontDoor::stDef_Impl
{
    // One accepted connection while the door waits for its first bytes.
    struct stDef_Waiting
    {
        stDef_Impl *pDoor = nullptr;
        int nFd = -1;
        sockaddr_in stPeer{};
        GSource *pRead = nullptr;
        GSource *pTimer = nullptr;
    };

    // A worker started ahead of its connection, waiting on its hand-off channel.
    struct stDef_Ready
    {
        stDef_Impl *pDoor = nullptr;
        int nPid = 0;
        int nChannel = -1;
        GSource *pGone = nullptr;
        std::chrono::steady_clock::time_point tStart;
        bool bPool = false; // serves every connection handed to it, each in a process of its own
    };

    QXRTSPServer &objServer;
    GMainContext *pContext;
    std::string sWorker;
    int nListenFd = -1;
    GSource *pAccept = nullptr;
    GSource *pReap = nullptr;
    std::list<stDef_Waiting> lstWaiting;
    std::vector<int> arrWorkers;
    long nStarted = 0;
    std::list<stDef_Ready> lstReady;
    GSource *pRefill = nullptr;
    bool bServing = false;

    stDef_Impl(QXRTSPServer &s, GMainContext *c, std::string w) : objServer(s), pContext(c), sWorker(std::move(w)) {}

    static void s_S_Drop(GSource *&src)
    {
        if (!src)
            return;
        g_source_destroy(src);
        g_source_unref(src);
        src = nullptr;
    }

    GSource *Attach(GSource *src, GSourceFunc fn, gpointer data)
    {
        g_source_set_callback(src, fn, data, nullptr);
        g_source_attach(src, pContext);
        return src;
    }

    static gboolean s_F_b_OnAccept(gint, GIOCondition, gpointer self)
    {
        static_cast<stDef_Impl *>(self)->Accept();
        return G_SOURCE_CONTINUE;
    }
    static gboolean s_F_b_OnReadable(gint, GIOCondition, gpointer w)
    {
        auto *it = static_cast<stDef_Waiting *>(w);
        it->pDoor->Decide(it);
        return G_SOURCE_REMOVE;
    }
    static gboolean s_F_b_OnTimeOut(gpointer w)
    {
        auto *it = static_cast<stDef_Waiting *>(w);
        it->pDoor->Decide(it);
        return G_SOURCE_REMOVE;
    }
    static gboolean s_F_b_OnReap(gpointer self)
    {
        QxProcess::ReapEnded(static_cast<stDef_Impl *>(self)->arrWorkers);
        return G_SOURCE_CONTINUE;
    }

    static gboolean s_F_b_OnRefill(gpointer self)
    {
        auto *d = static_cast<stDef_Impl *>(self);
        s_S_Drop(d->pRefill);
        d->Refill();
        return G_SOURCE_REMOVE;
    }
    static gboolean s_F_b_OnReadyEvent(gint, GIOCondition cond, gpointer r)
    {
        auto *it = static_cast<stDef_Ready *>(r);
        if ((cond & G_IO_IN) && it->pDoor->Announced(it))
            return G_SOURCE_CONTINUE;
        it->pDoor->ReadyGone(it);
        return G_SOURCE_REMOVE;
    }

    stDef_Ready *Pool()
    {
        for (stDef_Ready &r : lstReady)
            if (r.bPool)
                return &r;
        return nullptr;
    }

    // A waiting worker says that it serves connections as a pool ('P'). One pool is enough:
    // another one is let go.
    bool Announced(stDef_Ready *r)
    {
        char b = 0;
        ssize_t n;
        do
            n = recv(r->nChannel, &b, 1, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n != 1 || b != 'P')
            return false;
        if (Pool())
        {
            Release(r);
            return true;
        }
        r->bPool = true;
        // The other waiting workers are not needed while the pool serves.
        for (auto it = lstReady.begin(); it != lstReady.end();)
        {
            stDef_Ready &x = *it++;
            if (!x.bPool)
                Release(&x);
        }
        return true;
    }

    void ScheduleRefill(int ms)
    {
        if (pRefill || !bServing)
            return;
        pRefill = Attach(g_timeout_source_new(guint(ms)), s_F_b_OnRefill, this);
    }

    // Tops the waiting workers up to vs_nReadyWorkers, unless a pool serves.
    void Refill()
    {
        while (bServing && !Pool() && int(lstReady.size()) < vs_nReadyWorkers)
        {
            int pid = 0, channel = -1;
            const int rc = QxProcess::StartWaiting(sWorker, &pid, &channel);
            if (rc != 0)
            {
                CSFunc::s_S_Debug("RtspService: the worker %s could not start (%s)", sWorker.c_str(), strerror(rc));
                ScheduleRefill(vs_nRetryMs);
                return;
            }
            stDef_Ready &r = lstReady.emplace_back();
            r.pDoor = this;
            r.nPid = pid;
            r.nChannel = channel;
            r.tStart = std::chrono::steady_clock::now();
            r.pGone = Attach(g_unix_fd_source_new(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)),
                             G_SOURCE_FUNC(s_F_b_OnReadyEvent), &r);
        }
    }

    // Takes a waiting worker off the list; its process is reaped with the others.
    void Release(stDef_Ready *r)
    {
        s_S_Drop(r->pGone);
        close(r->nChannel);
        arrWorkers.push_back(r->nPid);
        lstReady.remove_if([r](const stDef_Ready &x) { return &x == r; });
    }

    // A waiting worker ended before it had a connection: another takes its place, after a
    // pause when it did not last a moment (a worker that cannot run is not started in a loop).
    void ReadyGone(stDef_Ready *r)
    {
        const bool early = std::chrono::steady_clock::now() - r->tStart < std::chrono::milliseconds(vs_nRetryMs);
        CSFunc::s_S_Debug("RtspService: waiting worker %d ended", r->nPid);
        Release(r);
        ScheduleRefill(early ? vs_nRetryMs : 0);
    }

    void Accept()
    {
        sockaddr_in peer{};
        const int fd = CRtspSocket::s_F_n_Accept(nListenFd, peer);
        if (fd < 0)
        {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                CSFunc::s_S_Debug("accept() failed: %s", strerror(errno));
            return;
        }
        stDef_Waiting &w = lstWaiting.emplace_back();
        w.pDoor = this;
        w.nFd = fd;
        w.stPeer = peer;
        w.pRead = Attach(g_unix_fd_source_new(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)),
                         G_SOURCE_FUNC(s_F_b_OnReadable), &w);
        w.pTimer = Attach(g_timeout_source_new(guint(vs_nPeekWaitMs)), s_F_b_OnTimeOut, &w);
    }

    // The first bytes are here, the connection ended, or the wait is over.
    void Decide(stDef_Waiting *w)
    {
        s_S_Drop(w->pRead);
        s_S_Drop(w->pTimer);
        const int fd = w->nFd;
        const sockaddr_in peer = w->stPeer;
        lstWaiting.remove_if([w](const stDef_Waiting &x) { return &x == w; });

        char peek[vs_nPeekSize] = {};
        ssize_t n;
        do
            n = recv(fd, peek, vs_nPeekSize - 1, MSG_PEEK | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n > 0 && s_F_b_IsTunnel(peek))
        {
            CRtspSocket::s_F_b_SetNonBlocking(fd);
            CRtspSocket::s_F_n_RaiseSendBuffer(fd, vs_nTunnelSendBuf);
            objServer.m_F_b_AddConnection(fd, peer);
            return;
        }
        HandOff(fd);
    }

    void HandOff(int fd)
    {
        // The pool keeps its channel; when it cannot take the connection now (its queue is
        // full, or it has just ended) a worker of the usual kind serves it.
        if (stDef_Ready *pool = Pool(); pool && QxProcess::HandOver(pool->nChannel, fd))
        {
            close(fd);
            ++nStarted;
            return;
        }
        for (auto it = lstReady.begin(); it != lstReady.end();)
        {
            stDef_Ready &r = *it++;
            if (r.bPool)
                continue;
            const bool given = QxProcess::HandOver(r.nChannel, fd);
            Release(&r);
            if (given)
            {
                close(fd);
                ++nStarted;
                // The next start waits a moment while another worker still waits: its loading
                // then does not compete with the answer just handed off.
                ScheduleRefill(lstReady.empty() ? 0 : vs_nRefillDelayMs);
                return;
            }
        }
        // None waiting: one is started for this connection.
        ScheduleRefill(0);
        int pid = 0;
        const int rc = QxProcess::StartWithSocket(sWorker, fd, &pid);
        // From here the connection is open only in the worker (or closed when none started).
        close(fd);
        if (rc != 0)
        {
            CSFunc::s_S_Debug("RtspService: the worker %s could not start (%s); connection closed", sWorker.c_str(),
                              strerror(rc));
            return;
        }
        ++nStarted;
        arrWorkers.push_back(pid);
    }
};

CHttpFrontDoor::CHttpFrontDoor(QXRTSPServer &vl_objServer, GMainContext *pl_pContext, std::string vl_sWorker)
    : vm_p(std::make_unique<stDef_Impl>(vl_objServer, pl_pContext, std::move(vl_sWorker)))
{
    vm_p->pReap = vm_p->Attach(g_timeout_source_new(guint(vs_nReapMs)), stDef_Impl::s_F_b_OnReap, vm_p.get());
}

CHttpFrontDoor::~CHttpFrontDoor()
{
    stDef_Impl::s_S_Drop(vm_p->pAccept);
    stDef_Impl::s_S_Drop(vm_p->pReap);
    stDef_Impl::s_S_Drop(vm_p->pRefill);
    // A waiting worker ends when its channel closes.
    vm_p->bServing = false;
    while (!vm_p->lstReady.empty())
        vm_p->Release(&vm_p->lstReady.front());
    if (vm_p->nListenFd >= 0)
        close(vm_p->nListenFd);
    for (stDef_Impl::stDef_Waiting &w : vm_p->lstWaiting)
    {
        stDef_Impl::s_S_Drop(w.pRead);
        stDef_Impl::s_S_Drop(w.pTimer);
        close(w.nFd);
    }
    QxProcess::ReapEnded(vm_p->arrWorkers);
    QxProcess::ReapInBackground(vm_p->arrWorkers);
}

void CHttpFrontDoor::m_S_Serve(int vl_nListenFd)
{
    vm_p->nListenFd = vl_nListenFd;
    vm_p->pAccept = vm_p->Attach(g_unix_fd_source_new(vl_nListenFd, G_IO_IN), G_SOURCE_FUNC(stDef_Impl::s_F_b_OnAccept),
                                 vm_p.get());
    vm_p->bServing = true;
    vm_p->Refill();
}

bool CHttpFrontDoor::s_F_b_IsTunnel(const char *pl_szPeek)
{
    return pl_szPeek && (strstr(pl_szPeek, "GET /stream/") || strstr(pl_szPeek, "POST /stream/"));
}

int CHttpFrontDoor::m_F_n_Waiting() const { return int(vm_p->lstWaiting.size()); }

int CHttpFrontDoor::m_F_n_Workers() const { return int(vm_p->arrWorkers.size()); }

long CHttpFrontDoor::m_F_n_Started() const { return vm_p->nStarted; }

int CHttpFrontDoor::m_F_n_Ready() const { return int(vm_p->lstReady.size()); }
