#pragma once

// One worker serves one connection: peek the head, route it (remote playback, CGI command,
// static file of www/) and answer it once.

#include "webworker/CWebContext.h"

#include <QString>

class CEnvObj;

class CHttpWorker
{
public:
    // vl_socket: the inherited connection, or -1.
    CHttpWorker(CEnvObj *pl_pEnv, long long vl_socket);
    ~CHttpWorker();
    CHttpWorker(const CHttpWorker &) = delete;
    CHttpWorker &operator=(const CHttpWorker &) = delete;

    // Serves the connection and closes it: the sending side shut, then up to 1000 ms for
    // the peer to close.
    void m_S_Run();

    static constexpr int vs_nLingerMs = 1000;

    // Takes one request head off the connection, up to and including its blank line, in as
    // many pieces as it comes; nothing after the blank line is taken. False when the peer
    // closes, or the head does not end within CHttpRequest::vs_nMaxHead bytes and
    // CHttpRequest::vs_nHeadWaitMs.
    static bool s_F_b_ReadHead(int vl_fd, std::string &pl_sHead);
    // Whether the bytes can begin a request head (a method the worker serves, no zero byte);
    // a head that cannot is not waited for.
    static bool s_F_b_MayBeHead(const std::string &vl_sBytes);

    // Runs the set-up channel of a WebSocket upgrade; without one such requests are closed
    // unanswered.
    using pfnDef_WebSocket = void (*)(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead);
    static void s_S_SetWebSocketHandler(pfnDef_WebSocket pl_fn) { vs_fnWebSocket = pl_fn; }

private:
    void m_S_Route();
    bool m_F_b_ReadRequest();
    void m_S_SendError();
    bool m_F_b_ReadAndOutputFile(const std::string &vl_sFile, int vl_nType);
    void m_S_RemotePlayback();
    void m_S_Finish();

    CEnvObj *vm_pEnv;
    CStdSocket *vm_pSocket;
    CWebContext vm_ctx;
    static inline pfnDef_WebSocket vs_fnWebSocket = nullptr;
};
