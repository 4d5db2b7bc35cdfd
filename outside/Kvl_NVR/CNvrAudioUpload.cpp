/*
 * Sends microphone PCM to one device from a worker thread. The caller's side appends to a backlog
 * under the mutex and wakes the worker, which cuts it into fixed blocks, encodes them and posts
 * them. Before its loop the worker asks the recorder which format the device takes. Stopping sets
 * a flag, wakes the worker and joins it, after which a new start is possible.
 */
#include "outside/Kvl_NVR/CNvrAudioUpload.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "codec/audio/CFfmpegEnc_G711.h"
#include "codec/audio/CFfmpegEnc_G726.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
    struct EncDeleter
    {
        // The encoder is released through its own m_S_DeleteSelf, not by a plain delete.
        void operator()(CFfmpegEncA *p) const { p->m_S_DeleteSelf(nullptr); }
    };
    using EncPtr = std::unique_ptr<CFfmpegEncA, EncDeleter>;

    // The encoder and the content type of a format code; none for any other code.
    EncPtr Encoder(const std::string &vl_sCode, const char **ppl_szType)
    {
        if (vl_sCode == "1")
        {
            *ppl_szType = "audio/basic";
            return EncPtr(new CFfmpegEnc_G711(true));
        }
        if (vl_sCode == "2")
        {
            *ppl_szType = "audio/32KADPCM";
            return EncPtr(new CFfmpegEnc_G726(32000));
        }
        return nullptr;
    }

    // 640 bytes of PCM: 40 ms, an encoder's frame.
    constexpr size_t kBlock = 640;
}

CNvrAudioUpload::CNvrAudioUpload(const stDef_Target &vl_target) : vm_target(vl_target) {}

CNvrAudioUpload::~CNvrAudioUpload()
{
    m_S_Stop();
}

std::string CNvrAudioUpload::m_F_s_Format() const
{
    std::lock_guard<std::mutex> lock(vm_cs);
    return vm_sFormat;
}

bool CNvrAudioUpload::m_F_b_Start()
{
    // The thread stays joinable until m_S_Stop joins it, so a second start without a stop is
    // refused.
    if (vm_thread.joinable())
        return false;
    {
        // Clears what an earlier run left, so a restart neither ends at once nor sends old sound.
        // The byte totals carry on.
        std::lock_guard<std::mutex> lock(vm_cs);
        vm_bStop = false;
        vm_backlog.clear();
    }
    try
    {
        vm_thread = std::thread([this] { m_S_Run(); });
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void CNvrAudioUpload::m_S_Put(const char *pl_pData, uint32_t vl_nLen)
{
    if (!pl_pData || vl_nLen == 0)
        return;
    // Drops an odd last byte, 641 becoming 640, because half a sample would shift each later one
    // in the backlog.
    vl_nLen &= ~1u;
    std::lock_guard<std::mutex> lock(vm_cs);
    if (vm_bStop || !vm_thread.joinable())
        return;
    vm_backlog.insert(vm_backlog.end(), pl_pData, pl_pData + vl_nLen);
    // With 39900 bytes waiting, 640 more make 40540 and the oldest 540 go. Both sizes are even, so
    // the cut falls between samples.
    if (vm_backlog.size() > vs_nMaxBacklog)
        vm_backlog.erase(vm_backlog.begin(), vm_backlog.begin() + ptrdiff_t(vm_backlog.size() - vs_nMaxBacklog));
    vm_nTaken.fetch_add(vl_nLen);
    vm_cv.notify_all();
}

void CNvrAudioUpload::m_S_Stop()
{
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between its
        // test and its sleep. The lock must be released before the join, as the worker needs it to
        // wake.
        std::lock_guard<std::mutex> lock(vm_cs);
        vm_bStop = true;
        vm_cv.notify_all();
    }
    if (vm_thread.joinable())
        vm_thread.join();
    std::lock_guard<std::mutex> lock(vm_cs);
    vm_backlog.clear();
}

void CNvrAudioUpload::m_S_Run()
{
    const stDef_Target &t = vm_target;
    char path[96];
    std::snprintf(path, sizeof path, "cgi-bin/transmit.cgi?camera=%d", t.nDevice);
    std::string code;
    {
        CHTTP http;
        CMemManage body;
        const long r = http.m_F_n_HTTPGetDataDirect(t.sHost.c_str(), t.sUser.c_str(), t.sPassword.c_str(), t.nHttpPort,
                                                    path, &body, vs_nTimeOutMs);
        // Copies at most 8 bytes of the answer; trailing line ends and blanks are then cut, so
        // "2\r\n" compares equal to "2".
        if (r > 0 && body.m_F_p_GetMemPoint())
            code.assign(body.m_F_p_GetStrCHAR(), size_t(std::min<long>(r, 8)));
        while (!code.empty() && (code.back() == '\r' || code.back() == '\n' || code.back() == ' '))
            code.pop_back();
    }
    const char *type = nullptr;
    EncPtr enc = Encoder(code, &type);
    {
        std::lock_guard<std::mutex> lock(vm_cs);
        vm_sFormat = enc ? code : std::string();
    }
    if (!enc)
        CSFunc::s_S_Debug("NVR: device %d takes no uploaded audio (\"%s\")", t.nDevice, code.c_str());
    CHTTP http;
    const bool ready = enc && http.m_S_Init(t.sHost.c_str(), t.sUser.c_str(), t.sPassword.c_str(), t.nHttpPort);
    char head[256];
    // The recorder relays the body as it comes; the length is that of a first piece.
    std::snprintf(head, sizeof head,
                  "POST /%s HTTP/1.0\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: Keep-Alive\r\n"
                  "Cache-Control: no-cache\r\n",
                  path, type ? type : "", kBlock / 2);
    std::vector<unsigned char> pcm(kBlock), coded(kBlock * 2);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(vm_cs);
            // Waits for a full block. Stop is tested first, so whatever is still waiting is
            // discarded, not sent.
            vm_cv.wait(lock, [this] { return vm_bStop || vm_backlog.size() >= kBlock; });
            if (vm_bStop)
                break;
            std::copy(vm_backlog.begin(), vm_backlog.begin() + ptrdiff_t(kBlock), pcm.begin());
            vm_backlog.erase(vm_backlog.begin(), vm_backlog.begin() + ptrdiff_t(kBlock));
        }
        // Blocks are still taken out when nothing can be sent, which keeps the backlog from
        // standing full of stale sound.
        if (!ready)
            continue;
        const int n = enc->m_F_n_Encoder(pcm.data(), int(pcm.size()), coded.data(), int(coded.size()));
        if (n <= 0)
            continue;
        // Encoding and posting run without the lock, so m_S_Put never waits for the network. A
        // result of 0 counts as sent, and the total is in encoded bytes, not PCM.
        if (http.m_F_n_HTTPPostAudioData(head, reinterpret_cast<const char *>(coded.data()), n, vs_nTimeOutMs) == 0)
            vm_nSent.fetch_add(uint64_t(n));
    }
    http.m_S_Release();
}
