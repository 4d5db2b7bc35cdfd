// GetStatus: a fresh block of status lines every second until the client or the front
// service goes.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/stDef_SystemInfo.h"
#include "global/supervise/CChkAPFunc.h"
#include "webworker/cgi/CGetStatus.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <chrono>
#include <thread>

using namespace CgiCommon;

namespace
{
    // Keeps the connection open and streams a multipart answer: one header, then a boundary and a
    // status block in each round, with a pause of one second between rounds. The loop ends when a
    // send fails or when the process noted at the start is reported closed. Once the header is
    // out, every exit returns vs_nDone, because an answer has begun.
    const char *const kBoundary = "NVR_GetStatus";

    std::string Block(CWebContext *ctx, const std::string &type, const std::string &device)
    {
        CEnvObj *env = s_F_p_Env();
        // The system document is read afresh for every block.
        env->m_F_p_GetSystemXML()->m_F_b_Close();
        // Set again after the Close, so that the context and CGetStatus both work on the newly
        // fetched document and not on the earlier pointer.
        ctx->pSystem = env->m_F_p_GetSystemXML();
        CGetStatus status(env, ctx->pSystem);
        return status.m_F_s_Block(type, device);
    }
}

int g_F_n_Cgi_GetStatus(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string type = s_F_s_Query(pl_pCtx, "type"), device = s_F_s_Query(pl_pCtx, "device");
    if (type == "Error" && device == "Error")
        return vs_nNothing;
    DWORD pid = 0;
    HWND wnd = 0;
    // Taken once, before streaming starts, and handed to the closed check in each round. Both stay
    // 0 when there is no system block.
    if (const stDef_SystemInfo *shm = s_F_p_SystemBlock())
    {
        wnd = shm->hb[QX_AP_RTSP].hWnd.Load();
        pid = shm->hb[QX_AP_RTSP].dwProcessId.Load();
    }
    if (!pl_pCtx->m_F_b_Send(std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=") +
                             kBoundary + "\r\n\r\n"))
    {
        CSFunc::s_S_Debug("CGIProcessProgram Send HttpHeader Error.");
        return vs_nNothing;
    }
    // Multipart delimiter lines carry two leading dashes that the boundary value in the header
    // does not have.
    const std::string boundary = std::string("--") + kBoundary + "\r\n";
    std::string block = Block(pl_pCtx, type, device);
    if (!pl_pCtx->m_F_b_Send(boundary))
    {
        CSFunc::s_S_Debug("CGIProcessProgram Send Boundary Error.");
        return vs_nDone;
    }
    for (;;)
    {
        if (!pl_pCtx->m_F_b_Send(block))
        {
            CSFunc::s_S_Debug("CGIProcessProgram Send Data Error.");
            return vs_nDone;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) == 1)
            return vs_nDone;
        // Built before the boundary is sent, so the client does not wait between a boundary and
        // its data.
        block = Block(pl_pCtx, type, device);
        if (!pl_pCtx->m_F_b_Send(boundary))
        {
            CSFunc::s_S_Debug("CGIProcessProgram Send Boundary Error.");
            return vs_nDone;
        }
    }
}
