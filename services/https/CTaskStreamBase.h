#pragma once

#include "platform/WinTypes.h"
#include "services/https/CTaskBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// A WebSocket stream over the request's TLS connection: the upgrade, a receiver thread that
// reads and unmasks the page's frames and hands every data frame to m_F_b_OnMessage, and a
// sender thread, started by the stream, that runs m_S_SendLoop.
//
// One TLS object serves both threads: every TLS call is made under vm_mtxSsl on the
// non-blocking socket and every wait for the socket is made outside it, so a waiting read
// never stalls the sender. Whole frames are written under vm_mtxFrame, so a pong or a
// close never lands inside another frame.
//
// A derived stream overrides m_F_b_OnMessage (receiver thread), m_S_SendLoop (sender
// thread) and, to release its own resources, m_S_Reset (calling this class's first). Its
// destructor must call m_S_StopThreads() before its members go.
class CTaskStreamBase : public CTaskBase
{
public:
    // Frames of the page carrying more than this close the stream with 1009.
    static constexpr uint64_t vs_nMaxMessage = 1024 * 1024;
    // Longest key text taken (the work area holds it with the protocol's GUID).
    static constexpr size_t vs_nMaxKey = 2048 - 36 - 1;
    static constexpr int vs_nJoinWaitMs = 5000;

    // Close codes sent by the service.
    static constexpr int vs_nCloseProtocol = 1002;
    static constexpr int vs_nCloseTooBig = 1009;

    explicit CTaskStreamBase(std::string vl_sUser = {});
    ~CTaskStreamBase() override;

    // The upgrade; when it succeeds the receiver runs and the result is true (state 2).
    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;
    // Stops and waits for both threads, then forgets the request.
    void m_S_Reset() override;

    // One binary frame; false for no bytes, a failed send or a stopped sender. A held frame
    // may wait in the connection (with the frames held after it) until m_F_b_Flush or the
    // next frame that is not held; a sender that holds flushes before it waits.
    bool m_F_b_SendFrame(const void *pl_pData, size_t vl_nLen, bool vl_bHold = false);
    // One binary frame whose payload is the head followed by the data.
    bool m_F_b_SendFrame(const void *pl_pHead, size_t vl_nHead, const void *pl_pData, size_t vl_nLen,
                         bool vl_bHold = false);
    // Room a caller keeps in front of a payload for m_F_b_SendFrameInPlace.
    static constexpr size_t vs_nFrameRoom = 10;
    // One binary frame of the vl_nLen bytes at pl_pRoom + vs_nFrameRoom: the frame head is
    // written into the room before them and head and payload go out in one write.
    bool m_F_b_SendFrameInPlace(char *pl_pRoom, size_t vl_nLen, bool vl_bHold = false);
    // Sends the held frames; false when the send failed or stalled.
    bool m_F_b_Flush();

    // Wakes the sender's pause or wait (another thread made its condition true).
    void m_S_WakeSender();

    bool m_F_b_SenderRunning() const { return vm_bSenderRunning.load(); }
    bool m_F_b_ReceiverRunning() const { return vm_bReceiverRunning.load(); }
    const std::string &m_F_r_User() const { return vm_sUser; }

protected:
    // Sender thread: the stream's sending; it returns when a send failed or
    // m_F_b_SenderStopped() holds. Nothing in the base.
    virtual void m_S_SendLoop() {}
    // Receiver thread: one message of the page (payload unmasked, its length, the frame's
    // head length); false ends the stream.
    virtual bool m_F_b_OnMessage(const BYTE *pl_pData, size_t vl_nLen, size_t vl_nHeadLen);

    // Starts the sender thread for one pass of m_S_SendLoop; false when it runs already or
    // the stream is ending.
    bool m_F_b_StartSender();
    bool m_F_b_SenderStopped() const { return vm_bStopSender.load(); }
    // The sender's pause: waits up to vl_nMs; false when the sender is to stop.
    bool m_F_b_SenderPause(int vl_nMs);
    // The sender's wait for a condition (checked under the pause lock, after every
    // m_S_WakeSender): up to vl_nMs; false when the sender is to stop.
    bool m_F_b_SenderWait(int vl_nMs, const std::function<bool()> &pl_fnReady);
    // Sets both stop flags (the threads end at their next step).
    void m_S_StopBoth();
    // Stops both threads and waits for them (up to vs_nJoinWaitMs each, then for good).
    void m_S_StopThreads();
    // The receiver's step: takes the whole frames at the start of the bytes received (they
    // are erased), answers pings and closes, hands data frames to m_F_b_OnMessage; false
    // ends the receiver.
    bool m_F_b_TakeFrames(std::string &vl_sBuf);

private:
    void m_S_ReceiverProc();
    void m_S_SenderProc();
    // The end of either thread: the last one sets the state to 0.
    void m_S_ThreadEnds();
    // Writes bytes of the current frame (vm_mtxFrame held by the caller), held or not; no
    // bytes: sends the held ones.
    bool m_F_b_WriteRaw(const void *pl_pData, size_t vl_nLen, bool vl_bHold = false);
    // A control frame (close with a code or without, pong).
    bool m_F_b_SendControl(int vl_nOpcode, const void *pl_pData, size_t vl_nLen);
    // The close frame, at most once.
    void m_S_SendClose(int vl_nCode);
    void m_S_Wake();

    std::string vm_sUser;
    std::thread vm_thSender;
    std::thread vm_thReceiver;
    std::mutex vm_mtxThreads; // the thread objects
    std::mutex vm_mtxSsl;     // every call into the TLS connection
    std::mutex vm_mtxFrame;   // one whole frame at a time
    std::mutex vm_mtxPause;
    std::condition_variable vm_cvPause;
    std::atomic<bool> vm_bClose{false};       // the page sent a close frame
    std::atomic<bool> vm_bCloseSent{false};
    std::atomic<bool> vm_bStopSender{false};
    std::atomic<bool> vm_bStopReceiver{false};
    std::atomic<bool> vm_bSenderRunning{false};
    std::atomic<bool> vm_bReceiverRunning{false};
    std::atomic<bool> vm_bSenderStarted{false};
    std::atomic<int> vm_nThreads{0};
    int vm_nWake = -1; // eventfd that wakes the receiver's wait
    std::string vm_sOut; // a frame put together for one write (vm_mtxFrame)
};
