/*
 * Builds FFmpeg's option set from stDef_Open, opens the address with it and turns the result into
 * a client status. The network layer is set up first on every open, and the address with its
 * credentials goes only to FFmpeg, while the log gets the redacted form.
 */
#include "outside/Kvl_RtspClient/CRtspInput.h"

#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "base/CSFunc.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <mutex>

void CRtspInput::s_S_NetworkInit()
{
    static std::once_flag once;
    std::call_once(once, [] { avformat_network_init(); });
}

std::string CRtspInput::s_F_s_AvError(int vl_nErr)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(vl_nErr, buf, sizeof(buf));
    return buf;
}

int CRtspInput::s_F_n_Open(const CRtspUrl &vl_url, const stDef_Open &vl_open, AVFormatContext **ppl_pFc, int *pl_pErr)
{
    s_S_NetworkInit();
    if (pl_pErr)
        *pl_pErr = 0;
    *ppl_pFc = nullptr;
    AVFormatContext *fc = avformat_alloc_context();
    if (!fc)
        return emVal_ConnectFail;
    fc->interrupt_callback.callback = vl_open.pfnInterrupt;
    fc->interrupt_callback.opaque = vl_open.pInterrupt;
    fc->max_analyze_duration = 2 * AV_TIME_BASE;

    const bool tunnel = vl_open.nProtocol == 0;
    // 0 keeps the port of the address; only the HTTP tunnel replaces it.
    const std::string netUrl = vl_url.m_F_s_Network(tunnel && vl_open.nHttpPort > 0 ? vl_open.nHttpPort : 0);
    const int timeOut2 = vl_open.nTimeOut2 > 0 ? vl_open.nTimeOut2 : 10000;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", tunnel ? "http" : vl_open.nProtocol == 2 ? "udp" : "tcp", 0);
    // FFmpeg counts in microseconds: 10000 ms become 10000000.
    av_dict_set_int(&opts, "timeout", int64_t(timeOut2) * 1000, 0);
    if (vl_open.nProtocol == 2 && vl_open.nBufSize > 0)
        av_dict_set_int(&opts, "buffer_size", int64_t(vl_open.nBufSize) * 1024, 0);
    // On failure FFmpeg frees the context itself, so the error path closes nothing.
    const int err = avformat_open_input(&fc, netUrl.c_str(), nullptr, &opts);
    // Frees the entries FFmpeg did not consume.
    av_dict_free(&opts);
    if (err < 0)
    {
        if (pl_pErr)
            *pl_pErr = err;
        CSFunc::s_S_Debug("RtspClient: %s open failed: %s", vl_url.m_F_s_Redacted().c_str(), s_F_s_AvError(err).c_str());
        // Only 401 and 403 blame the credentials.
        return err == AVERROR_HTTP_UNAUTHORIZED || err == AVERROR_HTTP_FORBIDDEN ? emVal_AuthFail : emVal_ConnectFail;
    }
    *ppl_pFc = fc;
    return emVal_Ok;
}
