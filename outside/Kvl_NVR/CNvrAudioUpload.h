#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One device's two-way audio upload through the recorder: asks "cgi-bin/transmit.cgi" for
// the format the device takes ("1" G.711 mu-law, "2" G.726 32 kbit/s), encodes the PCM
// handed to it on a thread of its own and streams it as one kept POST to the same command.
// Without a usable format the data is taken and dropped.
class CNvrAudioUpload
{
public:
    struct stDef_Target
    {
        std::string sHost; // the recorder
        std::string sUser;
        std::string sPassword;
        int nHttpPort = 80;
        int nDevice = 0;
    };
    // PCM waiting for the sender beyond this is dropped, oldest first (about 2.5 s).
    static constexpr size_t vs_nMaxBacklog = 40000;
    static constexpr int vs_nTimeOutMs = 2000;

    explicit CNvrAudioUpload(const stDef_Target &vl_target);
    ~CNvrAudioUpload();
    CNvrAudioUpload(const CNvrAudioUpload &) = delete;
    CNvrAudioUpload &operator=(const CNvrAudioUpload &) = delete;

    bool m_F_b_Start();
    // Copies the bytes (16-bit PCM, whole samples) before it returns.
    void m_S_Put(const char *pl_pData, uint32_t vl_nLen);
    void m_S_Stop();

    uint64_t m_F_n_Taken() const { return vm_nTaken.load(); }
    uint64_t m_F_n_Sent() const { return vm_nSent.load(); }
    // The device's format code once asked ("" unknown or none).
    std::string m_F_s_Format() const;

private:
    void m_S_Run();

    stDef_Target vm_target;
    std::thread vm_thread;
    mutable std::mutex vm_cs;
    std::condition_variable vm_cv;
    std::deque<char> vm_backlog;
    bool vm_bStop = false;
    std::string vm_sFormat;
    std::atomic<uint64_t> vm_nTaken{0};
    std::atomic<uint64_t> vm_nSent{0};
};
