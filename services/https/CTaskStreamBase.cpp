/*
 * Carries a WebSocket over one TLS connection with up to two threads. m_F_b_Run answers the
 * upgrade and starts the receiver, which collects bytes, cuts them into frames in m_F_b_TakeFrames
 * and passes data to the derived class, which may then start the sender. Both threads write
 * through m_F_b_WriteRaw. Whichever thread ends first raises both stop flags and wakes the other,
 * and the last one out sets the end state. m_S_StopThreads has to finish before the socket, the
 * TLS object or the eventfd goes away.
 */
#include "services/https/CTaskStreamBase.h"

#include "base/net/CWsHead.h"
#include "services/https/CHttpsHead.h"
#include "services/https/CTlsIo.h"

#include <openssl/err.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr size_t kReadSize = 16384;
    constexpr size_t kOneFrameCopy = 256 * 1024; // data up to this size is copied behind its head
    constexpr int kCloseWaitMs = 1000;  // a close frame waits no longer for the socket
    constexpr int kWaitStepMs = 100;

    // The stream whose receiver runs on this thread.
    thread_local const CTaskStreamBase *t_pReceiverOf = nullptr;

    // Part of a millisecond is dropped, so 0.9 ms left counts as 0, the same as a deadline that
    // has passed.
    int MsLeft(Clock::time_point end)
    {
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return d > 0 ? int(std::min<long long>(d, INT_MAX)) : 0;
    }
}

CTaskStreamBase::CTaskStreamBase(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}

CTaskStreamBase::~CTaskStreamBase()
{
    // The derived part is already gone here, which is why its own destructor has to stop the
    // threads earlier. The eventfd is closed only after the join because the receiver polls it.
    m_S_StopThreads();
    if (vm_nWake >= 0)
        close(vm_nWake);
}

bool CTaskStreamBase::m_F_b_OnMessage(const BYTE *, size_t, size_t) { return false; }

bool CTaskStreamBase::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    // Without a usable key there is no answer at all.
    const auto key = CHttpsHead::s_F_o_Header(m_F_r_Head(), "Sec-WebSocket-Key");
    // The limit works out at 2048 - 36 - 1 = 2011 characters.
    if (!key || key->empty() || key->size() > vs_nMaxKey)
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                               "Sec-WebSocket-Accept: " +
                               CWsHead::s_F_s_Accept(std::string(*key)) + "\r\n\r\n";
    if (!m_F_b_Send(answer))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    // If this fails, vm_nWake stays -1 and the receiver looks at its flags every 100 ms instead.
    if (vm_nWake < 0)
        vm_nWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Cleared before the thread exists; a stop flag left set would end the new receiver at once.
    vm_bClose.store(false);
    vm_bCloseSent.store(false);
    vm_bStopSender.store(false);
    vm_bStopReceiver.store(false);
    vm_bSenderStarted.store(false);
    m_S_SetState(vs_nStateStreaming);
    // Held until vm_thReceiver is assigned, so a sender start or a stop from another thread waits
    // for that. The count goes up before the thread starts: a receiver ending at once would
    // otherwise count down from 0 and never set the end state.
    std::lock_guard<std::mutex> lock(vm_mtxThreads);
    vm_nThreads.fetch_add(1);
    vm_bReceiverRunning.store(true);
    try
    {
        vm_thReceiver = std::thread([this] { m_S_ReceiverProc(); });
    }
    catch (const std::system_error &)
    {
        // No thread exists to undo the count and the flag, so it is done here.
        vm_bReceiverRunning.store(false);
        vm_nThreads.fetch_sub(1);
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    return true;
}

void CTaskStreamBase::m_S_Reset()
{
    // The threads use the socket and the TLS object, so they must be gone before the base forgets
    // the request.
    m_S_StopThreads();
    vm_bClose.store(false);
    CTaskBase::m_S_Reset();
}

void CTaskStreamBase::m_S_Wake()
{
    {
        // Taken and released on purpose: a sender that has just found its condition false is then
        // really asleep before the notify, which would otherwise be lost.
        std::lock_guard<std::mutex> lock(vm_mtxPause);
    }
    vm_cvPause.notify_all();
    if (vm_nWake >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(vm_nWake, &one, sizeof one);
    }
}

void CTaskStreamBase::m_S_StopBoth()
{
    vm_bStopSender.store(true);
    vm_bStopReceiver.store(true);
    m_S_Wake();
}

void CTaskStreamBase::m_S_StopThreads()
{
    m_S_StopBoth();
    std::thread sender, receiver;
    {
        // The thread objects are moved out under the lock but joined outside it. The receiver may
        // be waiting for this lock in m_F_b_StartSender, and joining it with the lock held would
        // never return.
        std::lock_guard<std::mutex> lock(vm_mtxThreads);
        sender = std::move(vm_thSender);
        receiver = std::move(vm_thReceiver);
    }
    for (std::thread *t : {&sender, &receiver})
    {
        if (!t->joinable())
            continue;
        // A thread can't join itself, so a stop called from a stream thread lets that thread run
        // out on its own.
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

bool CTaskStreamBase::m_F_b_StartSender()
{
    std::lock_guard<std::mutex> lock(vm_mtxThreads);
    // m_S_StopThreads sets the flags before it takes this lock, so a sender is either refused here
    // or already stored where the stop finds and joins it.
    if (vm_bSenderRunning.load() || vm_bStopSender.load() || vm_bStopReceiver.load())
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (vm_thSender.joinable())
        vm_thSender.join();
    vm_nThreads.fetch_add(1);
    vm_bSenderRunning.store(true);
    vm_bSenderStarted.store(true);
    try
    {
        vm_thSender = std::thread([this] { m_S_SenderProc(); });
    }
    catch (const std::system_error &)
    {
        vm_bSenderRunning.store(false);
        vm_nThreads.fetch_sub(1);
        return false;
    }
    return true;
}

bool CTaskStreamBase::m_F_b_SenderPause(int vl_nMs)
{
    std::unique_lock<std::mutex> lock(vm_mtxPause);
    vm_cvPause.wait_for(lock, std::chrono::milliseconds(vl_nMs), [this] { return vm_bStopSender.load(); });
    return !vm_bStopSender.load();
}

bool CTaskStreamBase::m_F_b_SenderWait(int vl_nMs, const std::function<bool()> &pl_fnReady)
{
    // pl_fnReady runs with vm_mtxPause held, so it must not call m_S_WakeSender or pause itself.
    // The result is also true after a timeout, so the caller has to check its condition again.
    std::unique_lock<std::mutex> lock(vm_mtxPause);
    vm_cvPause.wait_for(lock, std::chrono::milliseconds(vl_nMs),
                        [&] { return vm_bStopSender.load() || pl_fnReady(); });
    return !vm_bStopSender.load();
}

void CTaskStreamBase::m_S_WakeSender()
{
    {
        std::lock_guard<std::mutex> lock(vm_mtxPause);
    }
    vm_cvPause.notify_all();
}

void CTaskStreamBase::m_S_ThreadEnds()
{
    // fetch_sub returns the count before the subtraction: with two threads the first to end sees
    // 2, the second sees 1 and sets the state.
    if (vm_nThreads.fetch_sub(1) == 1)
        m_S_SetState(vs_nStateEnd);
}

void CTaskStreamBase::m_S_SenderProc()
{
    m_S_SendLoop();
    // Ends the receiver too, and with the flag set the writes below give up after about
    // kCloseWaitMs.
    m_S_StopBoth();
    // Held frames go before the close reply (any write sends them first) or on their own.
    if (vm_bClose.load())
        m_S_SendClose(0);
    else
        m_F_b_Flush();
    // The TLS library's per-thread state goes with the thread.
    OPENSSL_thread_stop();
    vm_bSenderRunning.store(false);
    m_S_ThreadEnds();
}

void CTaskStreamBase::m_S_ReceiverProc()
{
    // Tells m_F_b_WriteRaw which of the two stop flags applies to the calling thread.
    t_pReceiverOf = this;
    std::string buf;
    buf.reserve(2048);
    char chunk[kReadSize];
    while (!vm_bStopReceiver.load() && !vm_bClose.load())
    {
        int r, err = SSL_ERROR_NONE;
        {
            // SSL_get_error judges the connection's last call, so it has to run before the sender
            // can make another one.
            std::lock_guard<std::mutex> lock(vm_mtxSsl);
            r = SSL_read(vm_pSsl, chunk, int(sizeof chunk));
            if (r <= 0)
                err = SSL_get_error(vm_pSsl, r);
            ERR_clear_error();
        }
        if (r > 0)
        {
            buf.append(chunk, size_t(r));
            if (!m_F_b_TakeFrames(buf))
                break;
            // Reads again before polling, because bytes already decrypted inside the TLS library
            // would not wake the poll.
            continue;
        }
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            break; // the peer closed or the connection failed
        pollfd p[2] = {{vm_nSocket, short(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0}, {vm_nWake, POLLIN, 0}};
        // A timeout or an interrupted poll just goes round again and checks the flags.
        const int w = poll(p, vm_nWake >= 0 ? 2 : 1, vm_nWake >= 0 ? 5000 : kWaitStepMs);
        if (w < 0 && errno != EINTR)
            break;
    }
    m_S_StopBoth();
    // Without a sender the close is answered here.
    if (vm_bClose.load() && !vm_bSenderStarted.load())
        m_S_SendClose(0);
    OPENSSL_thread_stop();
    t_pReceiverOf = nullptr;
    vm_bReceiverRunning.store(false);
    m_S_ThreadEnds();
}

bool CTaskStreamBase::m_F_b_TakeFrames(std::string &vl_sBuf)
{
    // Start of the first frame not yet handled. A masked frame with 5 payload bytes takes 2 + 4 +
    // 5 = 11 bytes; with 15 received, 11 are erased at the end and 4 wait for the next read.
    size_t at = 0;
    bool goOn = true;
    while (goOn)
    {
        auto *data = reinterpret_cast<BYTE *>(vl_sBuf.data()) + at;
        const size_t have = vl_sBuf.size() - at;
        CWsHead::stDef_Head h;
        if (CWsHead::s_F_n_Parse(data, have, h) != CWsHead::emVal_Whole)
            break;
        if (!CWsHead::s_F_b_ClientHeadValid(h))
        {
            m_S_SendClose(vs_nCloseProtocol);
            goOn = false;
            break;
        }
        // Refused before anything of it is kept.
        if (h.nLen > vs_nMaxMessage)
        {
            // The limit also bounds how far the receive buffer grows and keeps the sum of head and
            // payload length below from wrapping.
            m_S_SendClose(vs_nCloseTooBig);
            goOn = false;
            break;
        }
        if (have < h.nHeadLen + h.nLen)
            break;
        BYTE *payload = data + h.nHeadLen;
        // Unmasked in place, so only once the whole frame is there; doing it on a partial frame
        // would apply the key twice. The key repeats every four bytes: payload byte 5 uses key
        // byte 1.
        for (size_t i = 0; i < h.nLen; ++i)
            payload[i] ^= h.arrKey[i & 3];
        const size_t len = size_t(h.nLen);
        at += h.nHeadLen + len;
        switch (h.nOpcode)
        {
        case 8:
            // Only noted here. The reply is sent as the threads end, after frames the sender still
            // holds.
            vm_bClose.store(true);
            goOn = false;
            break;
        case 9:
            goOn = m_F_b_SendControl(0xA, payload, len);
            break;
        case 10:
            break;
        default:
            // Empty frames are skipped, so a handler can count on at least one byte. The payload
            // lies in the buffer erased below and must not be kept by pointer.
            if (len > 0)
                goOn = m_F_b_OnMessage(payload, len, h.nHeadLen);
            break;
        }
    }
    vl_sBuf.erase(0, at);
    return goOn;
}

bool CTaskStreamBase::m_F_b_WriteRaw(const void *pl_pData, size_t vl_nLen, bool vl_bHold)
{
    const std::atomic<bool> &stop = t_pReceiverOf == this ? vm_bStopReceiver : vm_bStopSender;
    // Once stopping, a write waits only briefly (a close frame).
    const Clock::time_point quick = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    const char *p = static_cast<const char *>(pl_pData);
    // Renewed after every progress, so this limits the time without progress, not the whole write.
    Clock::time_point stall = Clock::now() + std::chrono::milliseconds(CTlsIo::vs_nSendStallMs);
    // Without bytes this is a flush, done once nothing is held.
    bool flush = vl_nLen == 0;
    // Starts at the maximum so that the first flush round counts as progress.
    size_t held = SIZE_MAX;
    while (vl_nLen > 0 || flush)
    {
        if (vm_nSocket < 0 || !vm_pSsl)
            return false;
        // A flush doesn't set this, so an unfinished one waits until the socket can be written.
        int r, err = SSL_ERROR_WANT_WRITE;
        bool progress = false;
        {
            std::lock_guard<std::mutex> lock(vm_mtxSsl);
            if (flush)
            {
                r = CTlsIo::s_F_n_Flush(vm_pSsl);
                if (r < 0)
                    return false;
                flush = r == 0;
                const size_t now = CTlsIo::s_F_n_Held(vm_pSsl);
                progress = now < held;
                held = now;
            }
            else
            {
                // Set for this one write and taken back under the same lock, so the other thread's
                // writes don't inherit it.
                CTlsIo::s_S_Hold(vm_pSsl, vl_bHold);
                // After a want, the next round repeats the call with the same pointer and length,
                // as OpenSSL expects. vm_mtxFrame keeps another frame from getting in between
                // while vm_mtxSsl is free.
                r = SSL_write(vm_pSsl, p, int(std::min<size_t>(vl_nLen, size_t(INT_MAX - 1))));
                if (r <= 0)
                    err = SSL_get_error(vm_pSsl, r);
                CTlsIo::s_S_Hold(vm_pSsl, false);
                ERR_clear_error();
                if (r > 0)
                {
                    p += r;
                    vl_nLen -= size_t(r);
                    progress = true;
                }
            }
        }
        if (progress)
            stall = Clock::now() + std::chrono::milliseconds(CTlsIo::vs_nSendStallMs);
        if (r > 0)
            continue;
        if (err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_WANT_READ)
            return false;
        int left = MsLeft(stall);
        // If the stop comes 200 ms after the write began, at most 800 ms remain; a write already
        // older than a second fails here.
        if (stop.load())
            left = std::min(left, MsLeft(quick));
        if (left <= 0)
            return false;
        // Waits in steps of at most 100 ms so that a stop is noticed during a long stall.
        if (CTlsIo::s_F_n_Wait(vm_nSocket, err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN,
                               std::min(left, kWaitStepMs)) < 0)
            return false;
    }
    return true;
}

bool CTaskStreamBase::m_F_b_Flush()
{
    std::lock_guard<std::mutex> lock(vm_mtxFrame);
    return m_F_b_WriteRaw(nullptr, 0, false);
}

bool CTaskStreamBase::m_F_b_SendFrame(const void *pl_pData, size_t vl_nLen, bool vl_bHold)
{
    return m_F_b_SendFrame(nullptr, 0, pl_pData, vl_nLen, vl_bHold);
}

bool CTaskStreamBase::m_F_b_SendFrame(const void *pl_pHead, size_t vl_nHead, const void *pl_pData, size_t vl_nLen,
                                      bool vl_bHold)
{
    if ((!pl_pHead && vl_nHead) || (!pl_pData && vl_nLen) || vl_nHead + vl_nLen == 0)
        return false;
    char head[vs_nFrameRoom];
    // 0x82 marks a final binary frame. The length covers both parts: 11 bytes of head and 1000 of
    // data announce 1011.
    const size_t nHead = CWsHead::s_F_n_Put(head, 0x82, uint64_t(vl_nHead) + vl_nLen);
    std::lock_guard<std::mutex> lock(vm_mtxFrame);
    // Up to a size the frame is put together for one write; beyond it the data goes on its own.
    const size_t together = vl_nLen <= kOneFrameCopy ? vl_nLen : 0;
    vm_sOut.assign(head, nHead);
    if (vl_nHead)
        vm_sOut.append(static_cast<const char *>(pl_pHead), vl_nHead);
    if (together)
        vm_sOut.append(static_cast<const char *>(pl_pData), together);
    // Both writes happen under the one frame lock. With 300 KiB of data, the frame head and the
    // caller's head go first and the data follows uncopied.
    const bool ok = m_F_b_WriteRaw(vm_sOut.data(), vm_sOut.size(), vl_bHold) &&
                    (together == vl_nLen || m_F_b_WriteRaw(pl_pData, vl_nLen, vl_bHold));
    // A buffer that grew past the usual size is given back instead of being kept for the stream's
    // lifetime.
    if (vm_sOut.capacity() > kOneFrameCopy + 64)
        std::string().swap(vm_sOut);
    return ok;
}

bool CTaskStreamBase::m_F_b_SendFrameInPlace(char *pl_pRoom, size_t vl_nLen, bool vl_bHold)
{
    if (!pl_pRoom || vl_nLen == 0)
        return false;
    char head[vs_nFrameRoom];
    const size_t nHead = CWsHead::s_F_n_Put(head, 0x82, vl_nLen);
    // The head is set against the payload: 1000 bytes need a 4 byte head, which starts at offset 6
    // and ends at 10, where the payload begins.
    char *start = pl_pRoom + vs_nFrameRoom - nHead;
    std::memcpy(start, head, nHead);
    std::lock_guard<std::mutex> lock(vm_mtxFrame);
    return m_F_b_WriteRaw(start, nHead + vl_nLen, vl_bHold);
}

bool CTaskStreamBase::m_F_b_SendControl(int vl_nOpcode, const void *pl_pData, size_t vl_nLen)
{
    char f[vs_nFrameRoom + 125];
    vl_nLen = std::min<size_t>(vl_nLen, 125); // control frames carry no more
    const size_t nHead = CWsHead::s_F_n_Put(f, uint8_t(0x80 | (vl_nOpcode & 0x0F)), vl_nLen);
    if (vl_nLen)
        std::memcpy(f + nHead, pl_pData, vl_nLen);
    std::lock_guard<std::mutex> lock(vm_mtxFrame);
    return m_F_b_WriteRaw(f, nHead + vl_nLen);
}

void CTaskStreamBase::m_S_SendClose(int vl_nCode)
{
    // Both threads can get here; the first one sends and a later code is dropped.
    if (vm_bCloseSent.exchange(true))
        return;
    // High byte first, as the protocol wants: 1002 becomes 0x03 0xEA. Code 0 sends a close frame
    // without payload.
    const char code[2] = {char((vl_nCode >> 8) & 0xFF), char(vl_nCode & 0xFF)};
    m_F_b_SendControl(8, code, vl_nCode ? 2 : 0);
}
