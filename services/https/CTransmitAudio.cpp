/*
 * Feeds talk audio to a camera through a bounded queue between the caller and one posting thread.
 * m_S_AddData copies a block into the queue and wakes m_S_PostProc, which takes blocks in order
 * and posts them with the lock released, so a slow camera does not hold up the caller. The mutex
 * guards the queue, its byte count and the stop flag.
 */
#include "services/https/CTransmitAudio.h"

#include "base/net/CHTTP.h"

#include <cstdio>
#include <cstring>

CTransmitAudio::CTransmitAudio() = default;

// A std::thread destroyed while still joinable ends the program, so the thread is joined here.
CTransmitAudio::~CTransmitAudio() { m_S_Stop(); }

size_t CTransmitAudio::s_F_n_QueueLimit(int vl_nCodec) { return vl_nCodec == vs_nCodecADPCM ? 8000 : 16000; }

void CTransmitAudio::m_S_Start(const std::string &vl_sAddress, int vl_nPort, const std::string &vl_sUser,
                               const std::string &vl_sPassword)
{
    // A running instance ignores a second start; m_S_Stop must come first. An empty password is
    // accepted.
    if (vl_sAddress.empty() || vl_sUser.empty() || vl_nPort < 1 || vl_nPort > 65535 || vm_pHttp ||
        vm_thPost.joinable())
        return;
    auto http = std::make_unique<CHTTP>();
    if (!http->m_S_Init(vl_sAddress.c_str(), vl_sUser.c_str(), vl_sPassword.c_str(), vl_nPort))
        return;
    {
        std::lock_guard<std::mutex> lock(vm_mtx);
        vm_queue.clear();
        vm_nQueued = 0;
        // Cleared before the thread exists, or m_S_PostProc would return at once.
        vm_bStop = false;
    }
    vm_pHttp = std::move(http);
    vm_thPost = std::thread([this] { m_S_PostProc(); });
}

void CTransmitAudio::m_S_AddData(int vl_nCodec, const char *pl_pData, int vl_nLen)
{
    if ((vl_nCodec != vs_nCodecBasic && vl_nCodec != vs_nCodecADPCM) || !pl_pData || vl_nLen <= 0 || !vm_pHttp)
        return;
    stDef_Audio block;
    std::strcpy(block.szCodec, vl_nCodec == vs_nCodecBasic ? "basic" : "32KADPCM");
    block.arrData.assign(pl_pData, pl_pData + vl_nLen);
    {
        std::lock_guard<std::mutex> lock(vm_mtx);
        if (vm_bStop)
            return;
        const size_t limit = s_F_n_QueueLimit(vl_nCodec);
        // With "basic" (limit 16000), 16000 bytes queued in blocks of 800 and 800 more, one block
        // goes. A block above the limit empties the queue and is still queued, alone.
        while (!vm_queue.empty() && vm_nQueued + size_t(vl_nLen) > limit)
        {
            vm_nQueued -= vm_queue.front().arrData.size();
            vm_queue.pop_front();
        }
        vm_nQueued += size_t(vl_nLen);
        vm_queue.push_back(std::move(block));
    }
    vm_cv.notify_one();
}

void CTransmitAudio::m_S_Clear()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    vm_queue.clear();
    vm_nQueued = 0;
}

size_t CTransmitAudio::m_F_n_QueuedBytes()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    return vm_nQueued;
}

void CTransmitAudio::m_S_PostProc()
{
    for (;;)
    {
        stDef_Audio block;
        {
            std::unique_lock<std::mutex> lock(vm_mtx);
            vm_cv.wait(lock, [this] { return vm_bStop || !vm_queue.empty(); });
            // Tested before the queue, so a stop posts nothing more.
            if (vm_bStop)
                return;
            block = std::move(vm_queue.front());
            vm_queue.pop_front();
            vm_nQueued -= block.arrData.size();
        }
        char head[256];
        std::snprintf(head, sizeof head,
                      "POST /audio/toserver.cgi HTTP/1.0\r\nContent-Type: audio/%s\r\nContent-Length: %d\r\n"
                      "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n",
                      block.szCodec, int(block.arrData.size()));
        // A failed post is not repeated; the next block goes on.
        vm_pHttp->m_F_n_HTTPPostAudioData(head, block.arrData.data(), int(block.arrData.size()), 3000);
    }
}

void CTransmitAudio::m_S_Stop()
{
    {
        std::lock_guard<std::mutex> lock(vm_mtx);
        vm_bStop = true;
        vm_queue.clear();
        vm_nQueued = 0;
    }
    vm_cv.notify_all();
    // The thread uses vm_pHttp without the lock, so it must end before the release.
    if (vm_thPost.joinable())
        vm_thPost.join();
    if (vm_pHttp)
    {
        vm_pHttp->m_S_Release();
        vm_pHttp.reset();
    }
}
