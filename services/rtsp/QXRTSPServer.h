#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <netinet/in.h>

class CEnvObj;
typedef struct _GMainContext GMainContext;
typedef struct _GstRTSPServer GstRTSPServer;

// The RTSP server of the streaming service (the GStreamer RTSP server behind a pimpl).
// It never accepts connections itself: the service's own accept handlers give it each
// connected socket (m_F_b_AddConnection). The given main context (iterated by the server
// thread) accepts; every client runs on a thread of its own. Streams need the credentials
// of a user with the right for the channel (CRtspAuth); sessions end after 20 s without
// activity; RTP over the RTSP connection is allowed.
//
// A new connection reaches the RTSP server only with its first complete request head: one
// that sends none within vs_nFirstRequestSec is closed, and one whose head grows past
// vs_nMaxHead bytes is answered 400 and closed at once. Every later request head of an RTSP
// connection keeps the same limits (CRtspHeadGuard); otherwise a connection lives by the
// server's rules (its sessions' time-outs).
//
// Made, used and destroyed on the server thread. Destruction drops every client
// connection, tunnel and session.
class QXRTSPServer
{
public:
    static constexpr int vs_nSessionTimeOutSec = 20;
    static constexpr int vs_nRtspSendBuf = 9437184;
    static constexpr int vs_nFirstRequestSec = 10;
    static constexpr int vs_nMaxHead = 65536;

    QXRTSPServer(CEnvObj *pl_pEnv, GMainContext *pl_pContext);
    ~QXRTSPServer();
    QXRTSPServer(const QXRTSPServer &) = delete;
    QXRTSPServer &operator=(const QXRTSPServer &) = delete;

    // Serves the RTSP port: each pending connection of the listening socket (which this
    // object then owns) becomes a client with a send buffer towards 9437184 bytes.
    void m_S_ServeRtspPort(int vl_nListenFd);
    // Takes a connected socket (owned from then on, also on failure) as an RTSP client
    // connection, once its first request head is complete; an HTTP tunnel half is paired by
    // the server with its other half. Call it on the server thread.
    bool m_F_b_AddConnection(int vl_nFd, const sockaddr_in &vl_stPeer);
    // Client connections held now.
    int m_F_n_ClientCount() const;

    // Where the first request head of the bytes ends (just past its empty line), or 0 when
    // the head is not complete yet.
    static size_t s_F_n_HeadEnd(const std::string &vl_sBytes, size_t vl_nFrom = 0);

    CEnvObj *m_F_p_GetEnv() const { return vm_pEnv; }
    GstRTSPServer *m_F_p_GetServer() const;

private:
    struct stDef_Impl;
    CEnvObj *vm_pEnv;
    std::unique_ptr<stDef_Impl> vm_p;
};
