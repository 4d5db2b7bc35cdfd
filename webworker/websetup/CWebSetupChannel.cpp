/*
 * Admits a WebSocket upgrade request and then drives its request processor until the channel ends.
 * The checks run in order: key, login, viewer's right, shared system block; the first three answer
 * with an HTTP error, the last only logs. After that a loop alternates between polling the
 * processor and waiting on the socket, and counts quiet rounds.
 */
#include "webworker/websetup/CWebSetupChannel.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/supervise/CChkAPFunc.h"
#include "webworker/CWebUsers.h"
#include "webworker/websetup/CWsFrame.h"

#include <poll.h>

namespace
{
    void Answer(CStdSocket *s, const std::string &vl_sText)
    {
        if (s)
            s->m_F_n_SendSocket(vl_sText.data(), long(vl_sText.size()), 10000);
    }

    // Waits until the connection has bytes to read or the time is up.
    void Wait(CStdSocket *s, int vl_nMs)
    {
        // Without a valid socket this returns at once, with no delay.
        const int fd = s && s->m_F_b_CheckSocketValid() ? int(s->m_F_n_GetSocket()) : -1;
        if (fd < 0)
            return;
        pollfd p{fd, POLLIN, 0};
        // The result is not needed: data, a hang-up and a timeout all lead to the next poll.
        poll(&p, 1, vl_nMs);
    }
}

void CWebSetupChannel::s_S_Run(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead,
                               const stDef_Loop &vl_stLoop)
{
    if (!pl_pEnv || !pl_pSocket)
        return;
    std::string key;
    CHttpRequest::s_F_b_Header(vl_stHead, "Sec-WebSocket-Key", key);
    // Checked before the login, so a request without a usable key gets the error page whoever
    // sends it.
    if (key.empty() || key.size() > CWsFrame::vs_nMaxKey)
    {
        const std::string body = CHttpRequest::s_F_s_ErrorBody("");
        Answer(pl_pSocket, CHttpRequest::s_F_s_ErrorHeader(body) + body);
        return;
    }
    std::string auth;
    CWebUsers::stDef_User user;
    if (CHttpRequest::s_F_b_Header(vl_stHead, "Authorization", auth))
        user = CWebUsers::s_F_o_LoginBasic(
            pl_pEnv->m_F_p_GetSystemXML(), auth,
            CWebUsers::s_F_s_Peer(pl_pSocket->m_F_b_CheckSocketValid() ? int(pl_pSocket->m_F_n_GetSocket()) : -1));
    if (!user.bFound)
    {
        // The WWW-Authenticate header makes a browser ask for a name and password and repeat the
        // request.
        Answer(pl_pSocket, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"QX\"\r\n"
                           "Content-Length: 0\r\nContent-Type: text/html\r\n\r\n");
        return;
    }
    // Each command checks its own right; without a viewer's right (Preview, Playback or
    // System Setting) there is no channel.
    if (!CWebUsers::s_F_b_IsViewer(user))
    {
        Answer(pl_pSocket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
        return;
    }
    CShmSystem *shm = pl_pEnv->m_F_p_GetShmSystem(false);
    if (!shm || !shm->m_F_p_GetData())
    {
        CSFunc::s_S_Debug("WebSocket refused: no system block");
        return;
    }
    const auto &hb = shm->m_F_p_GetData()->hb[QX_AP_RTSP];
    // Taken once before the loop, so the loop keeps asking about the service instance that ran
    // when the channel opened.
    const DWORD pid = hb.dwProcessId;
    const HWND wnd = hb.hWnd;

    CRequestProcWS::stDef_Options opt = vl_stLoop.stProc;
    // Set on a copy of the caller's options, so the processor works with the user who has just
    // logged in.
    opt.stUser = user;
    CRequestProcBase *proc = new (std::nothrow) CRequestProcWS(pl_pSocket, pl_pEnv, key.c_str(), std::move(opt));
    if (!proc)
        return;
    auto *ws = static_cast<CRequestProcWS *>(proc);
    int idle = 0;
    do
    {
        if (CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) == 1 || idle >= vs_nIdleLimit)
            break;
        // Taken before this round's poll, so it reports on what came before it.
        const bool active = ws->m_F_b_TakeActivity();
        proc->m_S_Poll();
        // The next poll comes when bytes arrive, at the latest after the poll time.
        if (ws->m_F_b_IsAlive())
            Wait(pl_pSocket, vl_stLoop.nPollMs);
        // Activity restarts the count. With the default wait of 1000 ms, 40 quiet rounds end the
        // channel after about 40 seconds.
        idle = active ? 0 : idle + 1;
    } while (ws->m_F_b_IsAlive());
    proc->m_S_DeleteSelf(&proc);
}

extern "C" void QxWebSetup_Run(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead)
{
    CWebSetupChannel::s_S_Run(pl_pEnv, pl_pSocket, vl_stHead);
}
