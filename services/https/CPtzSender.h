#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// Hands one PTZ request at a time to the local ONVIF proxy: an XML document sent over a
// loopback connection (3 s to connect, 3 s per write), no answer read. A request that
// comes while one is in flight is dropped.
class CPtzSender
{
public:
    // The proxy takes at most this much in one request.
    static constexpr size_t vs_nMaxDocument = 4096;

    CPtzSender() = default;
    ~CPtzSender();
    CPtzSender(const CPtzSender &) = delete;
    CPtzSender &operator=(const CPtzSender &) = delete;

    // Starts the request and waits up to vl_nWaitCount x 10 ms for it to be sent.
    void m_S_Start(const std::string &vl_sAddress, int vl_nPort, const std::string &vl_sUser,
                   const std::string &vl_sPassword, int vl_nMode, int vl_nValue1, int vl_nValue2, int vl_nSpeed,
                   int vl_nWaitCount);
    // Ends a request in flight (its socket closed) and waits for the thread.
    void m_S_Stop();
    bool m_F_b_Busy() const { return vm_bBusy.load(); }

    // The request document for the proxy.
    static std::string s_F_s_Document(const std::string &vl_sAddress, const std::string &vl_sUser,
                                      const std::string &vl_sPassword, int vl_nMode, int vl_nValue1, int vl_nValue2,
                                      int vl_nSpeed);

private:
    void m_S_SendProc();
    void m_S_CloseSocket();

    std::thread vm_thSend;
    std::atomic<bool> vm_bBusy{false};
    std::atomic<bool> vm_bStop{false};
    std::mutex vm_mtxSocket;
    int vm_nSocket = -1;
    std::string vm_sAddress;
    int vm_nPort = 0;
    std::string vm_sUser, vm_sPassword;
    int vm_nMode = -1, vm_nValue1 = 0, vm_nValue2 = 0, vm_nSpeed = 50;
};
