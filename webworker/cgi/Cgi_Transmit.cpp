// transmit: the audio format a camera takes (GET), or a relay of the client's audio to the
// camera's "audio/transmit.cgi" (POST).
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "global/shm/stDef_SystemInfo.h"
#include "global/supervise/CChkAPFunc.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

using namespace CgiCommon;

namespace
{
    constexpr int kChunk = 1000;

    // "2" G726-32, "1" PCMU, "0" L16; empty when the camera has no usable audio.
    std::string AudioCode(CWebContext *ctx, int &cam)
    {
        cam = s_F_n_Ranged(s_F_s_Query(ctx, "camera"), 0, 63, true);
        const nsBase::stDef_DeviceInfo *dev = cam >= 0 && ctx->m_F_b_MayView(cam) ? s_F_p_DeviceBlock(cam) : nullptr;
        if (!dev || dev->wHttpPort.Load() == 0)
            return {};
        const int ch = dev->nEnabledCh.Load();
        if (ch < 0 || ch >= 64)
            return {};
        const QString path = QString::asprintf("/root/Device/D%03d/C%03d", cam, ch);
        if (s_F_p_System(ctx)->m_F_n_GetValueInt(path, QStringLiteral("EnableAudio"), 0) == 0)
            return {};
        CShmEncAudio_QX ring(cam, ch, 0, false);
        const auto *info = ring.m_F_n_IsOpen() ? ring.m_F_p_GetData() : nullptr;
        if (!info)
            return {};
        const std::string codec(info->szCodec, strnlen(info->szCodec, sizeof info->szCodec));
        return codec == "G726-32" ? "2" : codec == "PCMU" ? "1" : codec == "L16" ? "0" : "";
    }

    // Up to kChunk bytes of the client within 1000 ms: the count, -5 when nothing came, 0 or
    // less when the client has gone.
    long Receive(int fd, char *buf)
    {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 1000);
        if (r == 0)
            return -5;
        if (r < 0)
            return errno == EINTR ? -5 : -1;
        const ssize_t n = recv(fd, buf, kChunk, MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR ? -5 : -1;
        return long(n);
    }

    bool Post(CHTTP &http, const std::string &code, const char *data, long len)
    {
        const char *type = code == "1" ? "audio/basic" : code == "2" ? "audio/32KADPCM" : nullptr;
        if (!type)
            return false;
        char head[256];
        snprintf(head, sizeof head,
                 "POST /%s HTTP/1.0\r\nContent-Type: %s\r\nContent-Length: %ld\r\nConnection: Keep-Alive\r\n"
                 "Cache-Control: no-cache\r\n",
                 "audio/transmit.cgi", type, len);
        http.m_F_n_HTTPPostAudioData(head, data, int(len), 2000);
        return true;
    }

    int Relay(CWebContext *ctx)
    {
        // A body beyond what a request may carry is refused before anything is relayed.
        if (CHttpRequest::s_F_n_ContentLength(ctx->stHead) > CHttpRequest::vs_nMaxContent)
        {
            ctx->m_F_b_Send("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
            return 2;
        }
        DWORD pid = 0;
        HWND wnd = 0;
        if (const stDef_SystemInfo *shm = s_F_p_SystemBlock())
        {
            wnd = shm->hb[QX_AP_RTSP].hWnd.Load();
            pid = shm->hb[QX_AP_RTSP].dwProcessId.Load();
        }
        int cam = -1;
        const std::string code = AudioCode(ctx, cam);
        if (code.empty())
            return 2;
        CXmlObj *sys = s_F_p_System(ctx);
        const QString dev = QString::asprintf("/root/Device/D%03d", cam);
        const QString pwd = sys->m_F_s_GetValue(dev, QStringLiteral("PWD"));
        const QByteArray ip = sys->m_F_s_GetValue(dev, QStringLiteral("IP")).toUtf8();
        const QByteArray uid = sys->m_F_s_GetValue(dev, QStringLiteral("UID")).toUtf8();
        const QByteArray pass = (pwd.isEmpty() ? QString() : CWinAES_QX::s_F_sz_Decrypt(pwd)).toUtf8();
        CHTTP http;
        http.m_S_Init(ip.constData(), uid.constData(), pass.constData(),
                      int(sys->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 80)));
        // The body bytes that came with the head go first.
        const long head = long(ctx->stHead.nHeadLen);
        bool go = true;
        for (long at = head; go && at < ctx->nReceived; at += kChunk)
            go = Post(http, code, ctx->vBuffer.data() + at, std::min<long>(kChunk, ctx->nReceived - at));
        const int fd = ctx->pSocket && ctx->pSocket->m_F_b_CheckSocketValid() ? int(ctx->pSocket->m_F_n_GetSocket()) : -1;
        char buf[kChunk];
        while (go && fd >= 0)
        {
            const long n = Receive(fd, buf);
            if (n == -5)
            {
                if (CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) == 1)
                    break;
                continue;
            }
            if (n <= 0)
                break;
            go = Post(http, code, buf, n) && CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) != 1;
        }
        http.m_S_Release();
        return 5;
    }
}

int g_F_n_Cgi_Transmit(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    if (pl_pCtx->stHead.sMethod == "POST")
        return Relay(pl_pCtx);
    if (pl_pCtx->stHead.sMethod != "GET")
        return vs_nNothing;
    int cam = -1;
    const std::string code = AudioCode(pl_pCtx, cam);
    if (code.empty())
        return vs_nNothing;
    return pl_pCtx->m_F_b_TextAnswer(code) ? vs_nDone : vs_nNothing;
}
