/*
 * Runs one end of a remote-playback connection, as client (vm_nKind 0) or as serving side
 * (vm_nKind 2), with one thread to send and one to receive. A client request connects and logs in
 * if needed, resets the wait and queues a message; the send thread cuts queued messages into
 * packages. The receive thread feeds the assembler, whose callbacks sort what arrives: requests go
 * to the serving object, GOPs and tables to the sink, other answers to a buffer that
 * m_F_b_GetDirectData waits for. Both threads share the state, the stop flags and
 * vm_bNewConnection, which holds back reception until the first keep-alive is out.
 */
#include "record/rpb/CRPBProc.h"

#include "record/rpb/RPBBytes.h"
#include "record/rpb/RPBUpgrade.h"

#include "base/net/CHttpAuth.h"
#include "platform/QxSystem.h"

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
using namespace RPBDef;
using namespace RPBBytes;

uint64_t Now()
{
    return QxSys::GetTickCount64();
}

constexpr int kPkg = vs_nPackageSize;
// With packages of 1440 bytes this makes a send buffer of 184320 bytes.
constexpr size_t kBatch = 128; // packages per send call
}

CRPBProc::CRPBProc() : CStdSocket(0), vm_nKind(0)
{
}

// Takes over a socket that is already connected. vm_bReady is set at once because this side
// doesn't run m_F_b_Login. The threads start later, with m_S_Init.
CRPBProc::CRPBProc(SOCKET vl_socket, IServe *pl_pServe) : CStdSocket(2), vm_nKind(2), vm_pServe(pl_pServe)
{
    vm_bReady = true;
    m_S_SetConnectedSocket(vl_socket);
}

CRPBProc::~CRPBProc()
{
    // Both threads work on this object, so they have to be joined before its members are
    // destroyed.
    m_S_Uninit();
}

// ---------------------------------------------------------------- life

int CRPBProc::m_F_n_ConnectTo(HWND vl_hWnd, int vl_nUnused, const char *pl_szHost, int vl_nPort,
                              int vl_nConnectTimeOut, int vl_nProtocol)
{
    // The old threads end before the settings change. No connection is made here: the first
    // request does that through m_F_b_ConnectIfNeeded, so the result 1 says nothing about the
    // host.
    m_S_StopThreads();
    vm_nUnused = vl_nUnused;
    vm_sHost = pl_szHost ? pl_szHost : "";
    vm_nPort = vl_nPort;
    vm_nConnectTimeOutMs = vl_nConnectTimeOut;
    vm_nProtocol = vl_nProtocol;
    m_S_SetWndNotification(vl_hWnd);
    m_S_StartThreads();
    return 1;
}

void CRPBProc::m_S_Init(HWND vl_hWnd)
{
    m_S_StopThreads();
    m_S_SetWndNotification(vl_hWnd);
    m_S_StartThreads();
}

// Sets all flags before the threads exist, since both loops test them on their first round.
// vm_bNewConnection starts as true, so the receive thread waits until the send thread has sent the
// keep-alive. Any earlier threads must have been joined, because assigning to a joinable
// std::thread ends the program.
void CRPBProc::m_S_StartThreads()
{
    vm_bStop = false;
    vm_bStopOnDrop = false;
    vm_bNewConnection = true;
    vm_nLastTick = Now();
    vm_bRecvRunning = vm_bSendRunning = true;
    vm_thRecv = std::thread([this] {
        m_S_ReceiveThreadProc(this);
        vm_bRecvRunning = false;
    });
    vm_thSend = std::thread([this] {
        m_S_SendThreadProc(this);
        vm_bSendRunning = false;
    });
}

void CRPBProc::m_S_StopThreads()
{
    // The flag comes before the wake-up, so a thread woken in m_S_Queue or in the send loop finds
    // it set. The joinable tests make a second call harmless.
    vm_bStop = true;
    vm_cvQueue.notify_all();
    if (vm_thRecv.joinable())
        vm_thRecv.join();
    if (vm_thSend.joinable())
        vm_thSend.join();
}

// The order matters: stop flag, shutdown to free a blocked send, close, join, and only then the
// clean-up of what the threads used.
void CRPBProc::m_S_Uninit()
{
    vm_bStop = true;
    vm_cvQueue.notify_all();
    // Wakes a send blocked on the connection before it is closed.
    const SOCKET s = m_F_n_GetSocket();
    if (s != INVALID_SOCKET)
        shutdown(int(s), SHUT_RDWR);
    m_S_CloseSocket(nullptr, 1);
    m_S_StopThreads();
    // Must follow the join, as the send thread puts an entry back on the queue when sending fails.
    m_S_ClearQueue();
    if (vm_pServe)
        vm_pServe->m_S_Release();
    // Closes and removes a half-received file; the receive thread, which feeds the assembler, has
    // ended by now.
    vm_asm.m_S_Abandon();
    std::lock_guard lk(vm_mxPool);
    vm_vPool.clear();
}

void CRPBProc::m_S_SetLogin(const std::string &vl_sUser, const std::string &vl_sPass)
{
    vm_sUser = vl_sUser;
    vm_sPass = vl_sPass;
}

void CRPBProc::m_S_SetAnswerSink(void *pl_pCtx, AnswerSink pl_fn)
{
    vm_pSinkCtx = pl_pCtx;
    vm_pSink = pl_fn;
}

void CRPBProc::m_S_SetTimes(int vl_nKeepAliveMs, int vl_nReceiveTimeOutMs)
{
    vm_nKeepAliveMs = vl_nKeepAliveMs;
    vm_nReceiveTimeOutMs = vl_nReceiveTimeOutMs;
}

// The exchange makes sure the callback runs only on a change of state. It runs in the calling
// thread, which may be the send or the receive thread.
void CRPBProc::m_S_SetState(int vl_nState)
{
    if (vm_nState.exchange(vl_nState) != vl_nState && vm_pStateCallback)
        vm_pStateCallback(vm_pStateCtx, vm_nConnectionKind, vl_nState);
}

// Changes the state only if it is still vl_nSeen. If another thread has set a new state meanwhile,
// that one stays and no callback runs.
void CRPBProc::m_S_SetStateFrom(int vl_nSeen, int vl_nState)
{
    int expected = vl_nSeen;
    if (vl_nSeen != vl_nState && vm_nState.compare_exchange_strong(expected, vl_nState) && vm_pStateCallback)
        vm_pStateCallback(vm_pStateCtx, vm_nConnectionKind, vl_nState);
}

// Connection kind 0 only gets the new state and may connect again. For other kinds both loops end,
// and threads waiting for queue room or an answer are woken to notice it.
void CRPBProc::m_S_Dropped(int vl_nState)
{
    m_S_SetState(vl_nState);
    if (vm_nConnectionKind != 0)
    {
        vm_bStopOnDrop = true;
        vm_cvQueue.notify_all();
        vm_cvAnswer.notify_all();
    }
}

// ---------------------------------------------------------------- queue

void CRPBProc::m_S_Queue(int vl_nType, CMemManage &&vl_mem, uint64_t vl_nLen)
{
    // The buffer may be larger than its content, and a length beyond the buffer is cut to its
    // size.
    const uint64_t n = std::min(vl_nLen, vl_mem.m_F_n_GetMemSize());
    {
        std::unique_lock lk(vm_mxQueue);
        // Back-pressure: the answers of one request wait until the peer has taken enough.
        vm_cvQueue.wait(lk, [&] {
            // The limit is tested before the new entry is added, so one entry of any size gets in
            // while the queue is at or below vs_nMaxQueued. Without a connection nobody would
            // drain the queue, so the wait ends and the entry is kept for the next connection.
            return vm_bStop || vm_bStopOnDrop || vm_nQueued.load() <= vs_nMaxQueued || !m_F_b_Connected();
        });
        if (vm_bStop || vm_bStopOnDrop)
            return;
        auto *e = new stDef_QueueEntry;
        e->nType = vl_nType;
        e->mem = std::move(vl_mem);
        e->nLen = n;
        // Changed under the same lock as the list, so the byte count matches the entries waiting
        // in it.
        vm_nQueued += n;
        vm_lstSend.m_F_n_AddTail(e);
    }
    vm_cvQueue.notify_all();
}

// Copies the data, so the caller may reuse its memory on return. A length of zero still queues a
// message, which goes out as one first package without data.
void CRPBProc::m_S_Queue(int vl_nType, const void *pl_pData, size_t vl_nLen)
{
    CMemManage mem(vl_nLen);
    if (vl_nLen)
        mem.m_F_n_MemCopy(pl_pData, vl_nLen, 0);
    m_S_Queue(vl_nType, std::move(mem));
}

// Prefers a used buffer of at least the wanted size and at most twice that: a request for 100 KB
// accepts 100 to 200 KB. Since the result can be larger than asked for, the length in use has to
// be passed to m_S_Queue separately.
CMemManage CRPBProc::m_F_m_TakeBuffer(uint64_t vl_nSize)
{
    {
        std::lock_guard lk(vm_mxPool);
        for (auto it = vm_vPool.begin(); it != vm_vPool.end(); ++it)
            if (it->m_F_n_GetMemSize() >= vl_nSize && it->m_F_n_GetMemSize() <= 2 * vl_nSize)
            {
                CMemManage m = std::move(*it);
                vm_vPool.erase(it);
                return m;
            }
    }
    return CMemManage(vl_nSize);
}

// Keeps up to 8 buffers between 64 KB and 16 MB, so the pool holds 128 MB at most. Others are left
// to their owner to free.
void CRPBProc::m_S_Recycle(CMemManage &&vl_mem)
{
    constexpr uint64_t kSmall = 64 * 1024, kLarge = 16u << 20;
    constexpr size_t kKept = 8;
    const uint64_t n = vl_mem.m_F_n_GetMemSize();
    if (n < kSmall || n > kLarge)
        return;
    std::lock_guard lk(vm_mxPool);
    if (vm_vPool.size() < kKept)
        vm_vPool.push_back(std::move(vl_mem));
}

// An entry the send thread has already taken off is not in the list and still goes out whole. The
// final wake-up lets producers blocked on a full queue go on.
void CRPBProc::m_S_ClearQueue()
{
    std::lock_guard lk(vm_mxQueue);
    while (auto *e = static_cast<stDef_QueueEntry *>(vm_lstSend.m_F_p_RemoveHead()))
    {
        vm_nQueued -= e->nLen;
        delete e;
    }
    vm_cvQueue.notify_all();
}

// ---------------------------------------------------------------- sending

bool CRPBProc::m_F_b_SendPackages(const BYTE *pl_pBuf, size_t vl_nLen)
{
    return m_F_n_SendSocket(reinterpret_cast<const char *>(pl_pBuf), long(vl_nLen), 10000) > 0;
}

// Packages written into the endpoint's send buffer and sent several per system call. Only
// the send-buffer lock's holder uses it.
struct CRPBProc::stDef_Batch
{
    CRPBProc &ep;
    size_t used = 0;
    // Stays false after one failed flush, so the last m_F_b_Flush answers for the whole message
    // and not just for its last batch.
    bool ok = true;

    // The buffer belongs to the endpoint and keeps its size, so it is allocated for the first
    // batch and reused after that.
    explicit stDef_Batch(CRPBProc &vl_ep) : ep(vl_ep)
    {
        if (ep.vm_vSendBuf.size() != kBatch * kPkg)
            ep.vm_vSendBuf.resize(kBatch * kPkg);
    }
    // The next package: its header written, its data (len bytes) to be filled by the caller,
    // the bytes behind the data cleared.
    BYTE *m_F_p_First(uint32_t number, int type, uint32_t total, uint32_t len)
    {
        // The braces clear every field that isn't set below; the receiving side takes a zero in
        // byte 8 for a first package.
        struct_PACKAGE_FIRST h{};
        std::memcpy(h.szStart, vs_szStartCode, 4);
        h.nNumber = number;
        h.nTotal = total;
        h.nFollows = s_F_n_FollowCount(total);
        h.nContent = BYTE(type);
        h.nLen = len;
        return m_F_p_Slot(&h, sizeof(h), len);
    }
    BYTE *m_F_p_Follow(uint32_t number, uint32_t seq, uint32_t off, uint32_t len)
    {
        struct_PACKAGE_FOLLOW h{};
        std::memcpy(h.szStart, vs_szStartCode, 4);
        h.nNumber = number;
        // Tells the receiving side that this package continues a message.
        h.nKind = 1;
        h.nSeq = seq;
        h.nOffset = off;
        h.nLen = len;
        return m_F_p_Slot(&h, sizeof(h), len);
    }
    // With nothing buffered this sends nothing and returns the result so far.
    bool m_F_b_Flush()
    {
        if (used && !ep.m_F_b_SendPackages(ep.vm_vSendBuf.data(), used))
            ok = false;
        used = 0;
        return ok;
    }

private:
    // Hands out the next free package of the buffer, sending the full buffer first. The pointer
    // returned must be filled before the next call, because that call may flush and reuse the
    // memory. Header and data together must not exceed one package, or the length to clear would
    // wrap around.
    BYTE *m_F_p_Slot(const void *head, size_t headLen, uint32_t len)
    {
        if (used + kPkg > ep.vm_vSendBuf.size())
            m_F_b_Flush();
        BYTE *p = ep.vm_vSendBuf.data() + used;
        used += kPkg;
        std::memcpy(p, head, headLen);
        std::memset(p + headLen + len, 0, kPkg - headLen - len);
        return p + headLen;
    }
};

// Sends one message as a first package and as many follow packages as its length needs. Null data
// count as length zero, which still yields a first package, so the peer gets an empty message
// rather than silence. The result is false if any batch failed.
bool CRPBProc::m_F_b_SplitDataToPackage(uint32_t vl_nNumber, int vl_nType, const BYTE *pl_pData, uint32_t vl_nLen)
{
    if (!pl_pData)
        vl_nLen = 0;
    // Held for the whole message: the buffer is shared, and a first package of another message in
    // between would make the receiver give up this one.
    std::lock_guard lk(vm_mxSend);
    stDef_Batch batch(*this);
    const uint32_t first = std::min<uint32_t>(vl_nLen, vs_nFirstData);
    if (first)
        std::memcpy(batch.m_F_p_First(vl_nNumber, vl_nType, vl_nLen, first), pl_pData, first);
    else
        batch.m_F_p_First(vl_nNumber, vl_nType, vl_nLen, 0);
    uint32_t seq = 0;
    // The offset is 64-bit because vl_nLen may lie close to 4 GB, where a 32-bit sum would wrap
    // and the loop would not end.
    for (uint64_t off = vs_nFirstData; off < vl_nLen; off += vs_nFollowData, ++seq)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(vs_nFollowData, vl_nLen - off));
        std::memcpy(batch.m_F_p_Follow(vl_nNumber, seq, uint32_t(off), n), pl_pData + off, n);
    }
    return batch.m_F_b_Flush();
}

// Sends a file as one message: name length, name, zero byte, content. A file that can't be opened
// is sent as the name alone, which the receiver reports as ended without opening a target. The
// content is read package by package and isn't held in memory.
void CRPBProc::m_S_SplitFileToPackage(uint32_t vl_nNumber, const char *pl_szPath, const char *pl_szName)
{
    // The name length travels in 16 bits, hence the cut at 65535.
    const QByteArray name = QByteArray(pl_szName ? pl_szName : "").left(0xFFFF);
    CFileRW file;
    uint64_t fileLen = 0;
    if (pl_szPath && *pl_szPath && file.m_F_n_Open(pl_szPath, CFileRW::emDef_Read))
        fileLen = file.m_F_n_GetLength();
    // The total is 32-bit: a file that does not fit is sent as the name alone.
    if (fileLen + uint64_t(name.size()) + 3 > 0xFFFFFFFFull)
    {
        file.m_S_Close();
        fileLen = 0;
    }
    // For a name of 5 characters the head is 2 + 5 + 1 = 8 bytes, the same sum the assembler uses
    // to find the content.
    std::string head;
    Put(head, uint16_t(name.size()));
    head.append(name.constData(), size_t(name.size()));
    head.push_back('\0');
    const uint32_t total = uint32_t(head.size() + fileLen);
    // Fills one package's data: the rest of the name part, then file bytes.
    auto fill = [&](BYTE *p, uint64_t off, uint32_t n) {
        // The offset only serves the name part; file bytes are read from the current file
        // position. The packages must therefore be filled in ascending order and without gaps.
        uint32_t done = 0;
        if (off < head.size())
        {
            done = uint32_t(std::min<uint64_t>(head.size() - off, n));
            std::memcpy(p, head.data() + off, done);
        }
        if (done < n)
        {
            const uint32_t got = file.m_F_b_IsOpen() ? file.m_F_n_Read(p + done, n - done) : 0;
            // A closed file reports a special value instead of a byte count; it is treated as
            // nothing read.
            const uint32_t ok = got == CFileRW::vs_nClosed32 ? 0 : got;
            // If the file got shorter since its length was taken, zeros fill the gap, so the
            // message still has the total its first package announced.
            if (done + ok < n)
                std::memset(p + done + ok, 0, n - done - ok);
        }
    };
    std::lock_guard lk(vm_mxSend);
    stDef_Batch batch(*this);
    const uint32_t first = std::min<uint32_t>(total, vs_nFirstData);
    fill(batch.m_F_p_First(vl_nNumber, emDef_File, total, first), 0, first);
    uint32_t seq = 0;
    for (uint64_t off = vs_nFirstData; off < total; off += vs_nFollowData, ++seq)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(vs_nFollowData, total - off));
        fill(batch.m_F_p_Follow(vl_nNumber, seq, uint32_t(off), n), off, n);
    }
    batch.m_F_b_Flush();
}

// A request of a single byte under message number 0; m_S_Command on the other side drops it
// without an answer.
void CRPBProc::m_S_SendEmptyData()
{
    const BYTE b = emDef_ReqKeepAlive;
    m_F_b_SplitDataToPackage(0, emDef_Request, &b, 1);
}

unsigned CRPBProc::m_S_SendThreadProc(void *pl_pObj)
{
    if (!pl_pObj)
        return 0;
    static_cast<CRPBProc *>(pl_pObj)->m_S_SendLoop();
    return 1;
}

// Each round does one thing: wait for a connection, greet a new one, send one queued entry, or
// send a keep-alive if idle. A request queued while there is no connection stays in the list until
// one is up.
void CRPBProc::m_S_SendLoop()
{
    uint64_t lastSend = Now();
    while (!vm_bStop && !vm_bStopOnDrop)
    {
        if (!m_F_b_Connected())
        {
            // The next connection has to start with a keep-alive again. The wake-up is for
            // producers in m_S_Queue, whose wait also ends when the connection is gone.
            vm_bNewConnection = true;
            vm_cvQueue.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (vm_bNewConnection)
        {
            // The keep-alive is the first package of every connection, queued requests wait.
            m_S_SetState(emDef_StateConnected);
            m_S_SendEmptyData();
            // Cleared after the keep-alive has been sent, as this releases the receive thread.
            // Clearing it earlier would let received data change the state before the greeting is
            // done.
            vm_bNewConnection = false;
            lastSend = Now();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        stDef_QueueEntry *e = nullptr;
        {
            std::unique_lock lk(vm_mxQueue);
            // The short wait has no condition: after 10 ms the loop looks again at the stop flags,
            // the connection and the keep-alive time.
            if (vm_lstSend.m_F_n_GetCount() == 0)
                vm_cvQueue.wait_for(lk, std::chrono::milliseconds(10));
            // Taken off the queue while it is sent, so a drop never frees it under us.
            e = static_cast<stDef_QueueEntry *>(vm_lstSend.m_F_p_RemoveHead());
            if (e)
                vm_nQueued -= e->nLen;
        }
        vm_cvQueue.notify_all();
        if (!e)
        {
            // Runs only when the queue is empty; under steady traffic the messages themselves keep
            // the connection alive.
            if (Now() - lastSend > uint64_t(vm_nKeepAliveMs))
            {
                m_S_SendEmptyData();
                lastSend = Now();
            }
            continue;
        }
        if (e->nType < 0 || e->nType > emDef_MaxContent)
        {
            CSFunc::s_S_Debug("ContentType(%d) err", e->nType);
            delete e;
            break;
        }
        // A file entry carries a request, not the content: the path begins at byte 6, and the name
        // follows its zero byte. With a path of 4 characters the name starts at 6 + 4 + 1 = 11. If
        // nothing follows the path, the name is empty.
        if (e->nType == emDef_File)
        {
            const BYTE *p = e->mem.m_F_p_GetMemPoint();
            const size_t n = size_t(e->nLen);
            if (n > sizeof(struct_REQUEST_FILE))
            {
                const QByteArray path = TextAt(p + 6, n - 6);
                const size_t nameAt = 6 + size_t(path.size()) + 1;
                const QByteArray name = nameAt < n ? TextAt(p + nameAt, n - nameAt) : QByteArray();
                m_S_SplitFileToPackage(vm_nMsgNumber, path.constData(), name.constData());
                // A nonzero byte 1 asks for the file to be deleted, which has to wait until the
                // split has read it.
                if (p[1] && !path.isEmpty())
                    ::unlink(path.constData());
            }
            delete e;
        }
        else if (m_F_b_SplitDataToPackage(vm_nMsgNumber, e->nType, e->mem.m_F_p_GetMemPoint(), uint32_t(e->nLen)))
        {
            m_S_Recycle(std::move(e->mem));
            delete e;
        }
        else
        {
            // A failed message returns to the head, so the order is kept and it is sent again from
            // its first package.
            std::lock_guard lk(vm_mxQueue);
            vm_nQueued += e->nLen;
            vm_lstSend.m_F_n_AddHead(e);
        }
        // Also counted after a failure: the repeat gets a new number, and leftover packages of the
        // first try don't match it.
        ++vm_nMsgNumber;
        lastSend = Now();
    }
}

// ---------------------------------------------------------------- receiving

const BYTE *CRPBProc::m_F_s_FindStartCode(const BYTE *pl_pBuf, int vl_nLen)
{
    // The result points behind the 4 bytes of the start code, not at them. A negative length
    // counts as empty.
    const long at = CRPBAssembler::s_F_n_FindStart(pl_pBuf, vl_nLen < 0 ? 0 : size_t(vl_nLen));
    return at < 0 ? nullptr : pl_pBuf + at + 4;
}

unsigned CRPBProc::m_S_ReceiveThreadProc(void *pl_pObj)
{
    if (!pl_pObj)
        return 0;
    static_cast<CRPBProc *>(pl_pObj)->m_S_ReceiveLoop();
    return 1;
}

// Reads whatever the socket offers and feeds it to the assembler, so all receiver callbacks, the
// sink and the serving object's commands run in this thread. A slow callback delays reading.
void CRPBProc::m_S_ReceiveLoop()
{
    // Room for 182 whole packages of 1440 bytes; a partial one at the end waits in the assembler's
    // window for the next read.
    std::vector<BYTE> buf(256 * 1024);
    uint64_t lastByte = Now();
    bool had = false;
    while (!vm_bStop && !vm_bStopOnDrop)
    {
        // "None" replaces only the state seen before the look at the connection: a
        // "connected" that the send thread set meanwhile for a new connection stays.
        const int seen = vm_nState.load();
        if (!m_F_b_Connected())
        {
            m_S_SetStateFrom(seen, emDef_StateNone);
            // Bytes of the old connection must not be joined with those of the next one.
            vm_asm.m_S_Abandon();
            vm_asm.m_S_DropPartial();
            had = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The send thread marks a new connection (state 1, keep-alive) before anything
        // received on it counts.
        if (vm_bNewConnection)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Starts the silence clock with the connection; the time spent without one doesn't count.
        if (!had)
        {
            had = true;
            lastByte = Now();
        }
        int rc = 0;
        ssize_t n = -1;
        int err = EAGAIN;
        {
            // Held while polled and read, so a close elsewhere waits for it (see CStdSocket).
            const CUse use(*this);
            const SOCKET s = use.m_F_n_Socket();
            // The socket may have been closed since the test at the top of the loop.
            if (s == INVALID_SOCKET)
                continue;
            pollfd p{int(s), POLLIN, 0};
            // The 100 ms limit bounds how long a close elsewhere has to wait, and how late a stop
            // is noticed on a quiet line.
            rc = poll(&p, 1, 100);
            if (rc > 0)
            {
                // Doesn't block even if the data poll announced are gone; that case ends as EAGAIN
                // and is no failure.
                n = recv(int(s), buf.data(), buf.size(), MSG_DONTWAIT);
                err = n < 0 ? errno : 0;
            }
        }
        if (n > 0)
        {
            lastByte = Now();
            m_S_SetState(emDef_StateReceiving);
            vm_asm.m_S_Feed(buf.data(), size_t(n));
            continue;
        }
        // Zero bytes after a successful poll mean that the peer has ended the connection.
        // Interrupted or empty reads are simply tried again.
        const bool failed = rc > 0 && (n == 0 || (err != EAGAIN && err != EWOULDBLOCK && err != EINTR));
        const bool silent = !failed && Now() - lastByte > uint64_t(vm_nReceiveTimeOutMs);
        if (!failed && !silent)
            continue;
        // The serving side can't connect again, so a closed or silent connection ends both loops
        // for good.
        if (vm_nKind == 2)
        {
            CSFunc::s_S_Debug("remote playback: connection %s", failed ? "closed" : "silent");
            m_S_CloseSocket(nullptr, 1);
            vm_bStop = true;
            vm_cvQueue.notify_all();
            break;
        }
        // Silence in the middle of a package makes its rest worthless, but the message built so
        // far stays and may go on.
        vm_asm.m_S_DropPartial();
        // Kind 0 keeps a quiet connection, but one the peer ended is closed (before the state
        // says so) so that the next request connects again.
        if (failed && vm_nConnectionKind == 0)
        {
            vm_asm.m_S_Abandon();
            m_S_CloseSocket(nullptr, 1);
        }
        m_S_Dropped(failed ? emDef_StateNone : emDef_StateTimedOut);
        if (vm_bStopOnDrop)
        {
            vm_asm.m_S_Abandon();
            break;
        }
        // Restarts the silence clock, otherwise each following round would report the time-out
        // anew.
        lastByte = Now();
    }
    m_S_SetState(emDef_StateNone);
}

// Every message moves vm_nLastTick, so the time-out in m_F_b_Wait runs from the last sign of life
// and not from the request.
void CRPBProc::m_S_OnMessage(int vl_nType, const BYTE *pl_pData, uint32_t vl_nLen)
{
    vm_nLastTick = Now();
    m_F_n_NewDataArrive(pl_pData, vl_nLen, vl_nType);
}

bool CRPBProc::m_F_b_FileOpen()
{
    // A server takes no files from its peer.
    if (vm_nKind != 0 || vm_sLocalPath.isEmpty())
        return false;
    // A copy, because a later request may change vm_sLocalPath while this file is still arriving;
    // m_S_FileClose must remove the file that was opened.
    vm_sRecvPath = vm_sLocalPath;
    return vm_fileRecv.m_F_n_Open(vm_sRecvPath, CFileRW::emDef_Create) != 0;
}

void CRPBProc::m_S_FileWrite(const BYTE *pl_pData, uint32_t vl_nLen)
{
    // Each piece of content restarts the waiting time, so a large file may take longer than the
    // time-out as long as it keeps coming.
    vm_nLastTick = Now();
    vm_fileRecv.m_S_Write(pl_pData, vl_nLen);
}

void CRPBProc::m_S_FileClose(bool vl_bComplete)
{
    vm_fileRecv.m_S_Close();
    if (!vl_bComplete)
        QFile::remove(vm_sRecvPath);
}

// Counts as an answer even when no content came, so a client waiting for a file that couldn't be
// sent is woken too.
void CRPBProc::m_S_FileDone()
{
    vm_nLastTick = Now();
    if (vm_nKind == 0)
        m_S_AnswerArrived();
}

// Sorts a message by type. The data belong to the assembler and are gone after the call, so the
// sink has to copy what it wants to keep.
int CRPBProc::m_F_n_NewDataArrive(const BYTE *pl_pData, uint32_t vl_nSize, int vl_nType)
{
    if (vl_nType == emDef_Request)
    {
        m_S_Command(pl_pData, vl_nSize);
        return 1;
    }
    // Answers only mean something to a client.
    if (vm_nKind != 0)
        return 1;
    // Maps three message types to the tracks 1, 2 and 3, and any other type to 0.
    auto track = [](int t, int a, int b, int c) { return t == a ? 1 : t == b ? 2 : t == c ? 3 : 0; };
    // GOPs don't count as answers and don't wake m_F_b_Wait. A message too short for its head
    // means there is no such GOP and sets the track's empty flag.
    if (int tr = track(vl_nType, emDef_GopV, emDef_GopA, emDef_GopT))
    {
        if (vl_nSize >= sizeof(struct_GOP_HEAD))
        {
            const auto h = Get<struct_GOP_HEAD>(pl_pData);
            // The size in the head is capped by the bytes that came, so the sink isn't told of
            // more than it can read.
            const uint32_t n = std::min<uint32_t>(uint32_t(h.nSize), vl_nSize - sizeof(h));
            // Only GOPs of the last GOP index table reach the owner.
            if (vm_pSink && h.nNumber < vm_nGopCount[tr - 1])
                vm_pSink(vm_pSinkCtx, pl_pData + sizeof(h), n, int(h.nNumber), tr);
        }
        else
            vm_bEmptyGop[tr - 1] = true;
        return 1;
    }
    const int idx = track(vl_nType, emDef_IdxV, emDef_IdxA, emDef_IdxT);
    const int prof = track(vl_nType, emDef_ProfileV, emDef_ProfileA, emDef_ProfileT);
    if (idx || prof)
    {
        // A table is handed on only when its count of entries fits its bytes (the refusal of
        // a too long range is a profile table counting 0xFFFFFFFF).
        static constexpr uint32_t kProfile[3] = {sizeof(struct_PROFILE_V), sizeof(struct_PROFILE_A), 33};
        const uint32_t entry = idx ? uint32_t(sizeof(struct_GOP_IDX)) : kProfile[prof - 1];
        const uint32_t count = vl_nSize >= 4 ? Get<uint32_t>(pl_pData) : 0;
        const bool refusal = prof && count == 0xFFFFFFFFu;
        // Computed in 64 bits, as a large count times the entry size would wrap in 32. For profile
        // track 3, a count of 3 needs 4 + 3 * 33 = 103 bytes.
        const bool fits = vl_nSize >= 4 && (refusal || 4 + uint64_t(count) * entry <= vl_nSize);
        // A table that doesn't fit sets the count to 0, and GOPs of this track are then ignored
        // until a valid index arrives.
        if (idx)
            vm_nGopCount[idx - 1] = fits ? count : 0;
        // In place of a GOP number the sink gets -2 for an index table and -1 for a profile table.
        if (fits && vm_pSink)
            vm_pSink(vm_pSinkCtx, pl_pData, vl_nSize, idx ? -2 : -1, idx ? idx : prof);
        // Also reached for a table that was refused, so the client isn't left waiting until the
        // time-out.
        m_S_AnswerArrived();
        return 1;
    }
    if (vl_nType == emDef_RecDates || vl_nType == emDef_RecPeriods || vl_nType == emDef_BackupDat ||
        vl_nType == emDef_BackupImg)
    {
        {
            std::lock_guard lk(vm_mxDirect);
            // Each answer replaces the one before; an empty one clears the buffer, so old data
            // can't pass for the new result.
            if (vl_nSize == 0)
                vm_memDirect.m_S_DelMem();
            else if (vm_memDirect.m_F_p_MemAlloc(vl_nSize))
                vm_memDirect.m_F_n_MemCopy(pl_pData, vl_nSize, 0);
        }
        // Counted after the data are stored, so a woken waiter finds them in place.
        m_S_AnswerArrived();
    }
    return 1;
}

void CRPBProc::m_S_Command(const BYTE *pl_pData, uint32_t vl_nSize)
{
    // Only a serving endpoint answers requests; a keep-alive needs no answer.
    if (!pl_pData || vl_nSize == 0 || vm_nKind != 2 || pl_pData[0] == emDef_ReqKeepAlive)
        return;
    // Handled here because it concerns this endpoint's own queue; the serving object isn't told.
    if (pl_pData[0] == emDef_ReqDropBuffer)
    {
        m_S_Drop_Out_Buffer();
        return;
    }
    if (vm_pServe)
        vm_pServe->m_S_Command(*this, pl_pData, vl_nSize);
}

// ---------------------------------------------------------------- client

bool CRPBProc::m_F_b_Login()
{
    const int fd = int(m_F_n_GetSocket());
    std::string head;
    // The first round offers Basic. If the server answers 401, the second builds a digest answer
    // from its challenge on the same connection. Status 101 means that the server has switched to
    // the package protocol.
    std::string auth = "Authorization: " + CHttpAuth::s_F_s_Basic(vm_sUser, vm_sPass) + "\r\n";
    CHttpAuth digest;
    for (int round = 0; round < 2; ++round)
    {
        if (!RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::s_F_s_Request(vm_sHost, auth), vm_nReceiveTimeOutMs) ||
            !RPBUpgrade::s_F_b_ReadHead(fd, head, vm_nReceiveTimeOutMs))
            return false;
        const int status = RPBUpgrade::s_F_n_Status(head);
        if (status == 101)
            return true;
        if (status != 401 || !digest.m_F_b_TakeChallenge(head))
            return false;
        auth = digest.m_F_s_Authorization(vm_sUser, vm_sPass, "GET", RPBUpgrade::vs_szPath);
        if (auth.empty())
            return false;
    }
    return false;
}

// Returns at once if connected, else connects and logs in within the caller's thread, which may
// block for the time-outs of both. vl_nWhich only appears in the debug text.
bool CRPBProc::m_F_b_ConnectIfNeeded(int vl_nWhich)
{
    if (m_F_b_Connected())
        return true;
    // After a drop that ended the threads a new connection would have nobody to serve it;
    // m_S_StartThreads clears the flag.
    if (vm_bStopOnDrop)
        return false;
    CSFunc::s_S_Debug("CStdSocket::m_F_n_ConnectTo %d", vl_nWhich);
    // Stays false during connect and login, and is set only once the server has accepted.
    vm_bReady = false;
    m_S_CloseSocket(nullptr, 1);
    if (!CStdSocket::m_F_n_ConnectTo(QString::fromStdString(vm_sHost), vm_nPort, vm_nConnectTimeOutMs, vm_nProtocol))
        return false;
    if (!m_F_b_Login())
    {
        CSFunc::s_S_Debug("remote playback: login refused by %s", vm_sHost.c_str());
        m_S_CloseSocket(nullptr, 1);
        return false;
    }
    // A reconnect the send thread did not see as a gap still starts with the keep-alive.
    vm_bNewConnection = true;
    vm_bReady = true;
    return true;
}

// The count changes under the lock the waiter holds while testing it, so an answer between its
// test and its sleep isn't missed.
void CRPBProc::m_S_AnswerArrived()
{
    {
        std::lock_guard lk(vm_mxAnswer);
        ++vm_nAnswerCount;
    }
    vm_cvAnswer.notify_all();
}

// To be called before the request is queued: the answer may arrive at once, and a later reset
// would wipe it out.
void CRPBProc::m_S_StartWait(bool vl_bResetCount)
{
    vm_nLastTick = Now();
    if (vl_bResetCount)
        vm_nAnswerCount = 0;
}

// Waits until an answer is counted, the caller's flag turns false, the connection drops or nothing
// has come for vl_nTimeOutMs. The count isn't used up, so a second call returns at once until a
// new request resets it. The pointer handed out leads into vm_memDirect and holds until the next
// direct answer replaces it.
bool CRPBProc::m_F_b_Wait(const BYTE **pl_ppData, uint32_t *pl_pSize, const std::atomic<bool> *pl_pKeep,
                          int vl_nTimeOutMs)
{
    if (!m_F_b_Connected())
        return false;
    {
        // An answer wakes the wait at once; the caller's flag, a drop and the time-out are
        // looked at every 10 ms.
        std::unique_lock lk(vm_mxAnswer);
        while (vm_nAnswerCount == 0 && (!pl_pKeep || pl_pKeep->load()) && !vm_bStopOnDrop &&
               Now() - vm_nLastTick.load() <= uint64_t(vl_nTimeOutMs))
        {
            if (!m_F_b_Connected())
                return false;
            vm_cvAnswer.wait_for(lk, std::chrono::milliseconds(10));
        }
    }
    if (vm_nAnswerCount == 0)
        return false;
    std::lock_guard lk(vm_mxDirect);
    if (pl_ppData)
        *pl_ppData = vm_memDirect.m_F_p_GetMemPoint();
    if (pl_pSize)
        *pl_pSize = uint32_t(vm_memDirect.m_F_n_GetMemSize());
    return true;
}

bool CRPBProc::m_F_b_GetDirectData(const BYTE **pl_ppData, uint32_t *pl_pSize, const std::atomic<bool> *pl_pKeepWaiting)
{
    return m_F_b_Wait(pl_ppData, pl_pSize, pl_pKeepWaiting, vm_nReceiveTimeOutMs);
}

// A negative time-out selects the endpoint's own receive time-out.
bool CRPBProc::m_F_b_GetDirectData(const BYTE **pl_ppData, uint32_t *pl_pSize, int vl_nTimeOutMs)
{
    return m_F_b_Wait(pl_ppData, pl_pSize, nullptr, vl_nTimeOutMs < 0 ? vm_nReceiveTimeOutMs : vl_nTimeOutMs);
}

// Appends code, channel, packed start and end time, the number of modes, the modes and two zero
// bytes. The mode string is read by position: "101" gives a count of 2 and the modes 0 and 2. It
// ends at its zero byte, its size or vs_nMaxQueryModes, whichever comes first.
void CRPBProc::m_S_QueryRequest(int vl_nCode, const st_PB_SearchInfo *pl_pQuery, std::string &vl_out) const
{
    vl_out.push_back(char(vl_nCode));
    Put(vl_out, uint16_t(pl_pQuery->nChannel));
    Put(vl_out, s_F_st_PackTime(pl_pQuery->nStartTime));
    Put(vl_out, s_F_st_PackTime(pl_pQuery->nEndTime));
    std::string modes;
    uint16_t n = 0;
    for (size_t m = 0; m < sizeof(pl_pQuery->szRecMode) && pl_pQuery->szRecMode[m] && n < vs_nMaxQueryModes; ++m)
        if (pl_pQuery->szRecMode[m] == '1')
        {
            Put(modes, uint16_t(m));
            ++n;
        }
    Put(vl_out, n);
    vl_out += modes;
    vl_out.append(2, '\0');
}

// The answer is a direct one, to be fetched with m_F_b_GetDirectData. If no connection can be
// made, nothing is queued and the wait isn't reset.
void CRPBProc::m_S_RequestRecDates(const SYSTEMTIME &vl_stFirst, const SYSTEMTIME &vl_stLast)
{
    if (!m_F_b_ConnectIfNeeded(2))
        return;
    struct_REQUEST_REC_DATES r{};
    r.nCode = emDef_ReqRecDates;
    r.nMark = 0xFFFF;
    r.nYear1 = vl_stFirst.wYear;
    r.nMonth1 = BYTE(vl_stFirst.wMonth);
    r.nDay1 = BYTE(vl_stFirst.wDay);
    r.nYear2 = vl_stLast.wYear;
    r.nMonth2 = BYTE(vl_stLast.wMonth);
    r.nDay2 = BYTE(vl_stLast.wDay);
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, &r, sizeof(r));
}

void CRPBProc::m_S_RequestRecPeriodsList(const st_PB_SearchInfo *pl_pQuery)
{
    if (!pl_pQuery || !m_F_b_ConnectIfNeeded(3))
        return;
    std::string r;
    m_S_QueryRequest(emDef_ReqRecPeriods, pl_pQuery, r);
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

// First and second index requests differ only in their code. The answer goes to the sink and sets
// the GOP count that later GOP messages are checked against.
void CRPBProc::m_S_RequestIndex(const st_PB_SearchInfo *pl_pQuery, bool vl_bSecond)
{
    if (!pl_pQuery || !m_F_b_ConnectIfNeeded(4))
        return;
    std::string r;
    m_S_QueryRequest(vl_bSecond ? emDef_ReqIndex2 : emDef_ReqIndex, pl_pQuery, r);
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

// Tracks are numbered from 1 to 3. A null list is accepted if the count is 0.
void CRPBProc::m_S_RequestGOP(int vl_nTrack, uint32_t vl_nCount, const uint32_t *pl_pGops)
{
    if (vl_nTrack < 1 || vl_nTrack > 3 || (vl_nCount && !pl_pGops) || !m_F_b_ConnectIfNeeded(6))
        return;
    static constexpr int kCode[3] = {emDef_ReqGopV, emDef_ReqGopA, emDef_ReqGopT};
    std::string r;
    r.push_back(char(kCode[vl_nTrack - 1]));
    Put(r, vl_nCount);
    r.append(reinterpret_cast<const char *>(pl_pGops), size_t(vl_nCount) * 4);
    r.append(4, '\0');
    vm_bEmptyGop[vl_nTrack - 1] = false;
    // Leaves the answer count alone, since GOPs reach the sink without being counted; only the
    // waiting time starts anew.
    m_S_StartWait(false);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

void CRPBProc::m_S_RequestBackupInfo(const QString &vl_sLocalPath, const st_PB_SearchInfo *pl_pQuery,
                                     const char *pl_szChannels)
{
    if (!pl_pQuery || !m_F_b_ConnectIfNeeded(9))
        return;
    // Both lists are collected first because their counts stand before them in the request. "0110"
    // gives the channels 1 and 2.
    std::string chans, modes;
    for (int c = 0; pl_szChannels && c < 64 && pl_szChannels[c]; ++c)
        if (pl_szChannels[c] == '1')
            Put(chans, uint16_t(c));
    for (int m = 0; m < 5 && pl_pQuery->szRecMode[m]; ++m)
        if (pl_pQuery->szRecMode[m] == '1')
            Put(modes, uint16_t(m));
    std::string r;
    r.push_back(char(emDef_ReqBackupInfo));
    Put(r, s_F_st_PackTime(pl_pQuery->nStartTime));
    Put(r, s_F_st_PackTime(pl_pQuery->nEndTime));
    // Each entry takes two bytes, so 4 bytes in the list mean 2 channels.
    Put(r, uint16_t(chans.size() / 2));
    Put(r, uint16_t(modes.size() / 2));
    r.append(2, '\0');
    r += chans;
    r += modes;
    r.append(2, '\0'); // empty name and one more zero
    // Set before queueing, since m_F_b_FileOpen reads it in the receive thread as soon as the
    // answer begins.
    vm_sLocalPath = vl_sLocalPath;
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

// Doesn't connect by itself: without a connection nothing is queued. The answer arrives as direct
// data.
void CRPBProc::m_S_RequestBackupDat(const char *pl_szPath, uint32_t vl_nFirst, uint32_t vl_nCount)
{
    if (!pl_szPath || !m_F_b_Connected())
        return;
    std::string r;
    r.push_back(char(emDef_ReqBackupDat));
    Put(r, vl_nFirst);
    Put(r, vl_nCount);
    r.append(pl_szPath);
    r.push_back('\0');
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

void CRPBProc::m_S_RequestBackupImg(const char *pl_szPath, const uint32_t *pl_pGops, uint32_t vl_nCount)
{
    if (!pl_szPath || !m_F_b_Connected() || (vl_nCount && !pl_pGops))
        return;
    // The count field has 16 bits; GOPs beyond 65535 are left out of the request.
    vl_nCount = std::min<uint32_t>(vl_nCount, 0xFFFF);
    std::string r;
    r.push_back(char(emDef_ReqBackupImg));
    r.push_back('\0');
    Put(r, uint16_t(vl_nCount));
    r.append(reinterpret_cast<const char *>(pl_pGops), size_t(vl_nCount) * 4);
    r.append(pl_szPath);
    r.push_back('\0');
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

// The answer is a file message written to vl_sLocalPath. With an empty local path no file is
// created, yet the end of the message still wakes the waiter.
void CRPBProc::m_S_RequestFile(const char *pl_szServerPath, const QString &vl_sLocalPath)
{
    if (!pl_szServerPath || !m_F_b_ConnectIfNeeded(10))
        return;
    const std::string path(pl_szServerPath);
    std::string r;
    r.push_back(char(emDef_ReqFile));
    r.push_back('\0');
    Put(r, uint16_t(std::min<size_t>(path.size(), 0xFFFF)));
    Put(r, uint16_t(0));
    r += path;
    r.append(2, '\0');
    vm_sLocalPath = vl_sLocalPath;
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

void CRPBProc::m_S_RequestPlayerExe(const char *pl_szFirst, const char *pl_szSecond)
{
    if (!m_F_b_ConnectIfNeeded(11))
        return;
    // Null texts become empty ones. The second text and its length come first in the request.
    const std::string a(pl_szFirst ? pl_szFirst : ""), b(pl_szSecond ? pl_szSecond : "");
    std::string r;
    r.push_back(char(emDef_ReqPlayerExe));
    Put(r, uint16_t(b.size()));
    Put(r, uint16_t(a.size()));
    r += b;
    r.push_back('\0');
    r += a;
    r.append(2, '\0');
    m_S_StartWait(true);
    m_S_Queue(emDef_Request, r.data(), r.size());
}

// Starts no wait, as the reply isn't counted as an answer. Six bytes go out, the code and five
// zeros.
void CRPBProc::m_S_RequestDropBuffer()
{
    if (!m_F_b_ConnectIfNeeded(13))
        return;
    const BYTE r[6] = {BYTE(emDef_ReqDropBuffer)};
    m_S_Queue(emDef_Request, r, sizeof(r));
}

// Clears first and confirms afterwards; the other way round the confirmation would be thrown away
// with the queue.
void CRPBProc::m_S_Drop_Out_Buffer()
{
    m_S_ClearQueue();
    m_S_ResponseDropBufferDone();
}

// Travels as a request with a code of its own; m_S_Command on a client returns without acting on
// it.
void CRPBProc::m_S_ResponseDropBufferDone()
{
    const BYTE r[6] = {BYTE(emDef_ReqDropDone)};
    m_S_Queue(emDef_Request, r, sizeof(r));
}
