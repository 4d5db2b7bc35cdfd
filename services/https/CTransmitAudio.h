#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHTTP;

// Talk audio to a camera: blocks queued by the caller and posted by one thread as a single
// continuous "POST /audio/toserver.cgi" upload (the head goes only with a new connection).
// The queue holds about two seconds of audio; the oldest blocks go first when it is full.
class CTransmitAudio
{
public:
    static constexpr int vs_nCodecBasic = 1;   // "basic": 8000 bytes a second
    static constexpr int vs_nCodecADPCM = 2;   // "32KADPCM": 4000 bytes a second

    struct stDef_Audio
    {
        char szCodec[16] = {};
        std::vector<char> arrData;
    };

    CTransmitAudio();
    ~CTransmitAudio();
    CTransmitAudio(const CTransmitAudio &) = delete;
    CTransmitAudio &operator=(const CTransmitAudio &) = delete;

    void m_S_Start(const std::string &vl_sAddress, int vl_nPort, const std::string &vl_sUser,
                   const std::string &vl_sPassword);
    void m_S_AddData(int vl_nCodec, const char *pl_pData, int vl_nLen);
    // Drops the queued blocks.
    void m_S_Clear();
    // Ends the post thread and the connection; queued blocks are dropped.
    void m_S_Stop();
    bool m_F_b_Running() const { return vm_pHttp != nullptr; }
    size_t m_F_n_QueuedBytes();

    // The queue's bound for a codec (two seconds of it).
    static size_t s_F_n_QueueLimit(int vl_nCodec);

private:
    void m_S_PostProc();

    std::unique_ptr<CHTTP> vm_pHttp;
    std::thread vm_thPost;
    bool vm_bStop = true;
    std::mutex vm_mtx;
    std::condition_variable vm_cv;
    std::deque<stDef_Audio> vm_queue;
    size_t vm_nQueued = 0;
};
