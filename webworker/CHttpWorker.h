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
