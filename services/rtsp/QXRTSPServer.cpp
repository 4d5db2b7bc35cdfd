#include "services/rtsp/QXRTSPServer.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "services/rtsp/CRtspAuth.h"
#include "services/rtsp/CRtspHeadGuard.h"
#include "services/rtsp/CRtspMounts.h"
#include "services/rtsp/CRtspSocket.h"
#include "services/rtsp/CShmSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

struct QXRTSPServer::stDef_Impl
{
    // The server thread's own environment: device blocks, rings and system.xml.
    CEnvObj objEnv;
    std::unique_ptr<CRtspMounts> pMounts;
    GMainContext *pContext = nullptr;
    GstRTSPServer *pServer = nullptr;
    GSource *pPoolWatch = nullptr;
    GSource *pAccept = nullptr;
    int nListenFd = -1;

    // A connection until its first request head is complete.
    struct stDef_Pending
    {
        stDef_Impl *pOwner = nullptr;
        int nFd = -1;
        sockaddr_in stPeer{};
        std::string sHead; // the bytes taken from the socket so far
        GSource *pRead = nullptr;
        GSource *pTimer = nullptr;
    };
    std::list<stDef_Pending> lstPending;

    static void s_S_Drop(GSource *&src)
    {
        if (!src)
            return;
        g_source_destroy(src);
        g_source_unref(src);
        src = nullptr;
    }
    void Forget(stDef_Pending *p, bool close_)
    {
        s_S_Drop(p->pRead);
        s_S_Drop(p->pTimer);
        if (close_ && p->nFd >= 0)
            close(p->nFd);
        lstPending.remove_if([p](const stDef_Pending &x) { return &x == p; });
    }
    static gboolean s_F_b_OnPendingTimeOut(gpointer data)
    {
        auto *p = static_cast<stDef_Pending *>(data);
        CSFunc::s_S_Debug("RtspService: no complete request from %s in %d s; connection closed",
                          CRtspSocket::s_F_s_PeerIp(p->stPeer).c_str(), vs_nFirstRequestSec);
        p->pOwner->Forget(p, true);
        return G_SOURCE_REMOVE;
    }
    static gboolean s_F_b_OnPendingReadable(gint, GIOCondition, gpointer data)
    {
        auto *p = static_cast<stDef_Pending *>(data);
        return p->pOwner->Read(p) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    // Takes what has come (never past the head's end, so the rest stays for the server);
    // false once the connection left the waiting list.
    bool Read(stDef_Pending *p)
    {
        char buf[16384];
        // One byte more than a head may have tells an oversized head at once.
        const size_t room = std::min(sizeof buf, size_t(vs_nMaxHead) + 1 - p->sHead.size());
        ssize_t n;
        do
            n = recv(p->nFd, buf, room, MSG_PEEK | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
        {
            Forget(p, true); // gone before its first request
            return false;
        }
        const size_t before = p->sHead.size();
        p->sHead.append(buf, size_t(n));
        const size_t end = s_F_n_HeadEnd(p->sHead, before > 3 ? before - 3 : 0);
        const size_t take = end ? end - before : size_t(n);
        p->sHead.resize(before + take);
        ssize_t got;
        do
            got = recv(p->nFd, buf, take, MSG_DONTWAIT);
        while (got < 0 && errno == EINTR);
        if (got != ssize_t(take))
        {
            Forget(p, true);
            return false;
        }
        if (end)
        {
            HandOver(p);
            return false;
        }
        if (p->sHead.size() > size_t(vs_nMaxHead))
        {
            CSFunc::s_S_Debug("RtspService: request head from %s over %d bytes; connection closed",
                              CRtspSocket::s_F_s_PeerIp(p->stPeer).c_str(), vs_nMaxHead);
            static const char kAnswer[] = "RTSP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n";
            (void)!send(p->nFd, kAnswer, sizeof kAnswer - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            Forget(p, true);
            return false;
        }
        return true;
    }
    // The head is complete: the server takes the connection with the bytes read so far.
    void HandOver(stDef_Pending *p)
    {
        const int fd = p->nFd;
        const sockaddr_in peer = p->stPeer;
        const std::string head = std::move(p->sHead);
        Forget(p, false);
        // The server takes the bytes as text: a head with a NUL is no request.
        if (head.find('\0') != std::string::npos)
        {
            close(fd);
            return;
        }
        GError *err = nullptr;
        GSocket *sock = g_socket_new_from_fd(fd, &err);
        if (!sock)
        {
            CSFunc::s_S_Debug("RTSP connection refused: %s", err ? err->message : "no socket");
            g_clear_error(&err);
            close(fd);
            return;
        }
        const std::string ip = CRtspSocket::s_F_s_PeerIp(peer);
        // Every later request head of an RTSP connection keeps the same limits, also inside
        // an HTTP tunnel.
        CRtspHeadGuard::s_S_Guard(sock, head);
        // The client's watch goes to the context of the source running now: the server loop's.
        gst_rtsp_server_transfer_connection(pServer, sock, ip.c_str(), ntohs(peer.sin_port), head.c_str());
    }

    static void s_S_OnNewSession(GstRTSPClient *, GstRTSPSession *session, gpointer)
    {
        gst_rtsp_session_set_timeout(session, guint(vs_nSessionTimeOutSec));
    }
    // Seconds since 1970 UTC of a clock time of a range; 0 without one.
    static int64_t s_F_n_ClockSeconds(const GstRTSPTime &t, const GstRTSPTime2 &d)
    {
        if ((t.type != GST_RTSP_TIME_UTC && t.type != GST_RTSP_TIME_SECONDS) || d.year == 0)
            return 0;
        GDateTime *day = g_date_time_new_utc(gint(d.year), gint(d.month), gint(d.day), 0, 0, 0);
        if (!day)
            return 0;
        const int64_t s = g_date_time_to_unix(day) + int64_t(t.seconds);
        g_date_time_unref(day);
        return s;
    }
    static GstRTSPFilterResult s_F_e_KeepMedia(GstRTSPSession *, GstRTSPSessionMedia *, gpointer)
    {
        return GST_RTSP_FILTER_REF;
    }
    // A PLAY of a recording: its clock range becomes the sources' range and its Scale their
    // pacing scale (an audio track's by its codec's rule); both are taken here (the media
    // itself is live, not seekable), and the answer names the video's scale and the speed.
    static GstRTSPStatusCode s_F_e_OnPrePlay(GstRTSPClient *client, GstRTSPContext *ctx, gpointer)
    {
        if (!ctx->request || !ctx->session)
            return GST_RTSP_STS_OK;
        std::vector<CShmSource *> sources, audio;
        GList *medias = gst_rtsp_session_filter(ctx->session, s_F_e_KeepMedia, nullptr);
        for (GList *l = medias; l; l = l->next)
        {
            GstRTSPMedia *media = gst_rtsp_session_media_get_media(GST_RTSP_SESSION_MEDIA(l->data));
            if (!g_object_get_data(G_OBJECT(media), "qx-play"))
                continue;
            if (auto *src = static_cast<CShmSource *>(g_object_get_data(G_OBJECT(media), "qx-source")))
                sources.push_back(src);
            if (auto *src = static_cast<CShmSource *>(g_object_get_data(G_OBJECT(media), "qx-audio")))
                audio.push_back(src);
        }
        gchar *value = nullptr;
        if (gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_RANGE, &value, 0) == GST_RTSP_OK && value)
        {
            GstRTSPTimeRange *range = nullptr;
            if (gst_rtsp_range_parse(value, &range) == GST_RTSP_OK && range)
            {
                if (range->unit == GST_RTSP_RANGE_CLOCK)
                {
                    const int64_t start = s_F_n_ClockSeconds(range->min, range->min2);
                    const int64_t end = s_F_n_ClockSeconds(range->max, range->max2);
                    for (CShmSource *src : sources)
                        src->m_S_SetRange(start, end);
                    for (CShmSource *src : audio)
                        src->m_S_SetRange(start, end);
                }
                gst_rtsp_range_free(range);
            }
            if (!sources.empty() || !audio.empty())
                gst_rtsp_message_remove_header(ctx->request, GST_RTSP_HDR_RANGE, -1);
        }
        std::string answer;
        for (GstRTSPHeaderField field : {GST_RTSP_HDR_SCALE, GST_RTSP_HDR_SPEED})
        {
            value = nullptr;
            if (gst_rtsp_message_get_header(ctx->request, field, &value, 0) != GST_RTSP_OK || !value)
                continue;
            const double want = g_ascii_strtod(value, nullptr);
            double used = 1.0;
            if (field == GST_RTSP_HDR_SCALE)
            {
                for (CShmSource *src : sources)
                {
                    src->m_S_SetScale(want);
                    used = src->m_F_d_Scale();
                }
                for (CShmSource *src : audio)
                    src->m_S_SetScale(want);
            }
            else
                used = want >= -4.0 && want <= 16.0 ? want : 1.0;
            char num[G_ASCII_DTOSTR_BUF_SIZE];
            g_ascii_formatd(num, sizeof num, "%.3f", used);
            answer += std::string(field == GST_RTSP_HDR_SCALE ? "Scale" : "Speed") + "\n" + num + "\n";
            gst_rtsp_message_remove_header(ctx->request, field, -1);
        }
        g_list_free_full(medias, g_object_unref);
        if (!answer.empty())
            g_object_set_data_full(G_OBJECT(client), "qx-answer", g_strdup(answer.c_str()), g_free);
        return GST_RTSP_STS_OK;
    }
    // The PLAY was carried out (the client's transports are live): recorded frames flow, a live
    // stream may catch up with its camera.
    static void s_S_OnPlay(GstRTSPClient *, GstRTSPContext *ctx, gpointer)
    {
        if (!ctx->session)
            return;
        GList *medias = gst_rtsp_session_filter(ctx->session, s_F_e_KeepMedia, nullptr);
        for (GList *l = medias; l; l = l->next)
        {
            GstRTSPMedia *media = gst_rtsp_session_media_get_media(GST_RTSP_SESSION_MEDIA(l->data));
            for (const char *key : {"qx-source", "qx-audio"})
                if (auto *src = static_cast<CShmSource *>(g_object_get_data(G_OBJECT(media), key)))
                    src->m_S_Play();
        }
        g_list_free_full(medias, g_object_unref);
    }
    static void s_S_OnSend(GstRTSPClient *client, GstRTSPSession *, GstRTSPMessage *msg, gpointer)
    {
        const char *answer = static_cast<const char *>(g_object_get_data(G_OBJECT(client), "qx-answer"));
        if (!answer || gst_rtsp_message_get_type(msg) != GST_RTSP_MESSAGE_RESPONSE)
            return;
        gchar **parts = g_strsplit(answer, "\n", -1);
        for (int i = 0; parts[i] && parts[i + 1]; i += 2)
            gst_rtsp_message_add_header_by_name(msg, parts[i], parts[i + 1]);
        g_strfreev(parts);
        g_object_set_data(G_OBJECT(client), "qx-answer", nullptr);
    }
    static void s_S_OnClient(GstRTSPServer *, GstRTSPClient *client, gpointer)
    {
        g_signal_connect(client, "new-session", G_CALLBACK(s_S_OnNewSession), nullptr);
        g_signal_connect(client, "pre-play-request", G_CALLBACK(s_F_e_OnPrePlay), nullptr);
        g_signal_connect(client, "send-message", G_CALLBACK(s_S_OnSend), nullptr);
        g_signal_connect(client, "play-request", G_CALLBACK(s_S_OnPlay), nullptr);
    }
    static GstRTSPFilterResult s_F_e_Keep(GstRTSPServer *, GstRTSPClient *, gpointer)
    {
        return GST_RTSP_FILTER_REF;
    }
    static GstRTSPFilterResult s_F_e_Remove(GstRTSPSessionPool *, GstRTSPSession *, gpointer)
    {
        return GST_RTSP_FILTER_REMOVE;
    }
};

namespace
{
    // Request paths of every client: the query stays part of the name, and the aggregate URL
    // (the content base, which ends in "/", inside the query when the name has one) names
    // the session itself. The library's own rule keeps that "/" after a query, so a PLAY of
    // a two-track session with a query would be refused.
    gchar *(*g_pfnMakePath)(GstRTSPClient *, const GstRTSPUrl *) = nullptr;
    gchar *MakePath(GstRTSPClient *client, const GstRTSPUrl *uri)
    {
        gchar *path = g_pfnMakePath(client, uri);
        const size_t n = path ? strlen(path) : 0;
        if (n > 1 && path[n - 1] == '/')
            path[n - 1] = '\0';
        return path;
    }
    void InstallPathRule()
    {
        static const bool done = [] {
            auto *klass = static_cast<GstRTSPClientClass *>(g_type_class_ref(GST_TYPE_RTSP_CLIENT));
            g_pfnMakePath = klass->make_path_from_uri;
            klass->make_path_from_uri = MakePath;
            return true;
        }();
        (void)done;
    }

    gboolean OnRtspAccept(gint fd, GIOCondition, gpointer self)
    {
        auto *server = static_cast<QXRTSPServer *>(self);
        sockaddr_in peer{};
        const int s = CRtspSocket::s_F_n_Accept(fd, peer);
        if (s < 0)
        {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                CSFunc::s_S_Debug("accept() failed: %s", strerror(errno));
            return G_SOURCE_CONTINUE;
        }
        CRtspSocket::s_F_b_SetNonBlocking(s);
        CRtspSocket::s_F_n_RaiseSendBuffer(s, QXRTSPServer::vs_nRtspSendBuf);
        server->m_F_b_AddConnection(s, peer);
        return G_SOURCE_CONTINUE;
    }
}

QXRTSPServer::QXRTSPServer(CEnvObj *pl_pEnv, GMainContext *pl_pContext)
    : vm_pEnv(pl_pEnv), vm_p(std::make_unique<stDef_Impl>())
{
    gst_init(nullptr, nullptr);
    InstallPathRule();
    vm_p->pContext = g_main_context_ref(pl_pContext);
    vm_p->pServer = gst_rtsp_server_new();
    // Every client runs on a thread of its own: a request waiting for its media holds up
    // no one else. The server loop only accepts and runs the deadlines.
    GstRTSPThreadPool *pool = gst_rtsp_server_get_thread_pool(vm_p->pServer);
    gst_rtsp_thread_pool_set_max_threads(pool, -1);
    g_object_unref(pool);
    g_signal_connect(vm_p->pServer, "client-connected", G_CALLBACK(stDef_Impl::s_S_OnClient), nullptr);
    vm_p->pMounts = std::make_unique<CRtspMounts>(&vm_p->objEnv, vm_p->pContext);
    gst_rtsp_server_set_mount_points(vm_p->pServer, vm_p->pMounts->m_F_p_Mounts());
    GstRTSPAuth *auth = CRtspAuth::s_F_p_New(vm_p->objEnv.m_F_p_GetSystemXML());
    gst_rtsp_server_set_auth(vm_p->pServer, auth);
    g_object_unref(auth);
    // Expired sessions are reclaimed by the loop.
    GstRTSPSessionPool *sessions = gst_rtsp_server_get_session_pool(vm_p->pServer);
    vm_p->pPoolWatch = gst_rtsp_session_pool_create_watch(sessions);
    g_source_attach(vm_p->pPoolWatch, vm_p->pContext);
    g_object_unref(sessions);
}

QXRTSPServer::~QXRTSPServer()
{
    while (!vm_p->lstPending.empty())
        vm_p->Forget(&vm_p->lstPending.front(), true);
    if (vm_p->pAccept)
    {
        g_source_destroy(vm_p->pAccept);
        g_source_unref(vm_p->pAccept);
    }
    if (vm_p->nListenFd >= 0)
        close(vm_p->nListenFd);
    GList *clients = gst_rtsp_server_client_filter(vm_p->pServer, stDef_Impl::s_F_e_Keep, nullptr);
    for (GList *l = clients; l; l = l->next)
        gst_rtsp_client_close(GST_RTSP_CLIENT(l->data));
    g_list_free_full(clients, g_object_unref);
    GstRTSPSessionPool *sessions = gst_rtsp_server_get_session_pool(vm_p->pServer);
    GList *gone = gst_rtsp_session_pool_filter(sessions, stDef_Impl::s_F_e_Remove, nullptr);
    g_list_free_full(gone, g_object_unref);
    g_object_unref(sessions);
    g_source_destroy(vm_p->pPoolWatch);
    g_source_unref(vm_p->pPoolWatch);
    g_object_unref(vm_p->pServer);
    g_main_context_unref(vm_p->pContext);
}

void QXRTSPServer::m_S_ServeRtspPort(int vl_nListenFd)
{
    vm_p->nListenFd = vl_nListenFd;
    vm_p->pAccept = g_unix_fd_source_new(vl_nListenFd, G_IO_IN);
    g_source_set_callback(vm_p->pAccept, G_SOURCE_FUNC(OnRtspAccept), this, nullptr);
    g_source_attach(vm_p->pAccept, vm_p->pContext);
}

bool QXRTSPServer::m_F_b_AddConnection(int vl_nFd, const sockaddr_in &vl_stPeer)
{
    if (vl_nFd < 0)
        return false;
    stDef_Impl::stDef_Pending &p = vm_p->lstPending.emplace_back();
    p.pOwner = vm_p.get();
    p.nFd = vl_nFd;
    p.stPeer = vl_stPeer;
    p.pRead = g_unix_fd_source_new(vl_nFd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(p.pRead, G_SOURCE_FUNC(stDef_Impl::s_F_b_OnPendingReadable), &p, nullptr);
    g_source_attach(p.pRead, vm_p->pContext);
    p.pTimer = g_timeout_source_new_seconds(guint(vs_nFirstRequestSec));
    g_source_set_callback(p.pTimer, stDef_Impl::s_F_b_OnPendingTimeOut, &p, nullptr);
    g_source_attach(p.pTimer, vm_p->pContext);
    return true;
}

size_t QXRTSPServer::s_F_n_HeadEnd(const std::string &vl_sBytes, size_t vl_nFrom)
{
    // Lines end in CRLF, or in LF alone from lenient clients.
    for (size_t i = vl_nFrom; i < vl_sBytes.size(); ++i)
    {
        if (vl_sBytes[i] != '\n' || i == 0)
            continue;
        if (vl_sBytes[i - 1] == '\n')
            return i + 1;
        if (vl_sBytes[i - 1] == '\r' && i >= 2 && vl_sBytes[i - 2] == '\n')
            return i + 1;
    }
    return 0;
}

int QXRTSPServer::m_F_n_ClientCount() const
{
    GList *clients = gst_rtsp_server_client_filter(vm_p->pServer, stDef_Impl::s_F_e_Keep, nullptr);
    const int n = int(g_list_length(clients));
    g_list_free_full(clients, g_object_unref);
    return n;
}

GstRTSPServer *QXRTSPServer::m_F_p_GetServer() const { return vm_p->pServer; }
