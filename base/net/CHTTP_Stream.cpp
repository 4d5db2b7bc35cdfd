// Endless answers (multipart parts, text lines) and kept uploads (audio, POST threads).
#include "base/net/CHTTP.h"

#include "base/net/CHTTPState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

using namespace QxHttp;

namespace
{
// This size limits both the GET request and the bytes waiting for a part. Two boundary matches
// must lie inside it together, so a longer part never completes.
constexpr size_t kPartBuffer = 1024;

// The login fields hold at most 31 characters each; joined by a colon that is 63 bytes, or 84
// Base64 characters, well inside 256.
struct Credential
{
    char text[256] = {};
};

// The text is rebuilt from the state whenever it is needed, so the next connection uses the login
// that is set at that moment.
Credential MakeCredential(const CHTTP::stDef_State &st)
{
    Credential c;
    CHTTP::Base64Encode(st.szUser, st.szPass, c.text);
    return c;
}

// One read of whatever is waiting, into the part buffer after the fill.
// Returns false when the peer closed or the connection failed.
bool ReadMore(CHTTP::stDef_State &st, int t, int64_t *lastData = nullptr)
{
    const SOCKET s = st.Socket();
    const int w = WaitR(s, t);
    if (w < 0)
        return false;
    // A time-out also returns true, with the fill unchanged. Callers must notice it by comparing
    // the fill or by keeping their own idle clock.
    if (w == 0)
        return true;
    char *buf = reinterpret_cast<char *>(st.mem.m_F_p_GetMemPoint());
    int err = 0;
    // Drains the socket until it would block, which needs a non-blocking socket. Bytes taken
    // before a close stay counted in the fill even though the result is then false.
    for (;;)
    {
        // A full buffer must return before the read: a zero-length read gives 0, which would look
        // like a closed peer.
        const size_t room = kPartBuffer - size_t(st.nFill);
        if (room == 0)
            return true;
        const long n = Recv(s, buf + st.nFill, room, &err);
        if (n > 0)
        {
            st.nFill += int(n);
            if (lastData)
                *lastData = NowMs();
            continue;
        }
        // Zero means the peer closed, so it gives false. Having nothing more to read for now is
        // the normal way out and gives true.
        return n < 0 && WouldBlock(err);
    }
}

// Sends until a call takes nothing more: 0 once all is out, else the failed call's result
// with err set.
long SendUntilDone(SOCKET s, const char *p, size_t len, int *err)
{
    // Once all bytes are out, the loop makes one more call with length 0, and the 0 it returns is
    // the success result.
    size_t done = 0;
    for (;;)
    {
        const long r = Send(s, p + done, len - done, err);
        if (r <= 0)
            return r;
        done += size_t(r);
    }
}

// Sends a whole text after a readiness wait; stops quietly on a stall or an error.
void SendText(SOCKET s, const char *p, size_t len, int t)
{
    // No result is reported. The caller finds out from the missing answer when it reads.
    if (WaitW(s, t) <= 0)
        return;
    size_t done = 0;
    int err = 0;
    while (done < len)
    {
        const long n = Send(s, p + done, len - done, &err);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && WouldBlock(err))
        {
            if (WaitW(s, t) <= 0)
                return;
        }
        else
            return;
    }
}

using Packet = std::shared_ptr<const std::vector<char>>;

// The packet is copied as a shared pointer and stays queued, so it remains alive while being sent
// even if a stop clears the queue meanwhile.
Packet FrontPacket(CHTTP::stDef_State &st)
{
    std::lock_guard lk(st.mxQueue);
    return st.queue.empty() ? nullptr : st.queue.front();
}

// Comparing the pointer matters because the queue may have been cleared and refilled during the
// send; a newer packet at the front must not be removed for an older one.
void DropPacket(CHTTP::stDef_State &st, const Packet &p)
{
    std::lock_guard lk(st.mxQueue);
    if (!st.queue.empty() && st.queue.front() == p)
        st.queue.pop_front();
}

// Waits in 2 ms steps for a queued packet; null when the run flag went down.
Packet NextPacket(CHTTP::stDef_State &st)
{
    // The flag is tested before each look at the queue, so packets still waiting when a stop comes
    // are not handed out.
    while (st.bPostRun)
    {
        if (Packet p = FrontPacket(st))
            return p;
        SleepMs(2);
    }
    return nullptr;
}

// The count is in host byte order as m_F_b_AddPostPacket wrote it; the payload starts at offset 4.
// That method allocates at least 4 bytes, so this read stays in range even for an empty packet.
uint32_t PacketSize(const Packet &p)
{
    uint32_t n;
    memcpy(&n, p->data(), 4);
    return n;
}
}

// Returns the text from one boundary match up to the next and keeps the connection for the
// following call. Results: the bytes copied, 0 for unusable arguments or no known boundary, -1
// when the stream ended or went idle, -2 when connecting failed, -3 or -4 for a bad status, -5
// when something does not fit or the head names no boundary.
long CHTTP::m_F_n_MultiPartStreamGet(const char *pl_szPath, char *pl_buf, int vl_nSize, int vl_nTimeOutMs)
{
    stDef_State &st = *vm_p;
    if (!pl_szPath || !*pl_szPath || !st.szHost[0] || !pl_buf || vl_nSize <= 0)
        return 0;
    if (strcmp(pl_szPath, st.szPath) != 0)
    {
        const size_t len = strlen(pl_szPath);
        if (len >= sizeof(st.szPath))
            return -5;
        // The open connection still streams the old path. Closing it makes the block below connect
        // again and send a request for the new one.
        st.CloseSocket();
        memcpy(st.szPath, pl_szPath, len + 1);
    }
    const int t = vl_nTimeOutMs;
    st.nTimeOut = t;

    if (!st.HasSocket())
    {
        const Credential cred = MakeCredential(st);
        const SOCKET s = m_F_n_SocketConnect(st.szHost, st.nPort, t, 0);
        if (s == INVALID_SOCKET)
            return -2;
        // The socket must be stored before the first read, because ReadMore takes it from the
        // state.
        st.SetSocket(s);
        if (!st.mem.m_F_p_MemAlloc(kPartBuffer))
        {
            st.CloseSocket();
            return -5;
        }
        st.mem.m_S_ZeroMem();
        const std::vector<char> req = GetRequest(st.szPath, st.szHost, cred.text, kPartBuffer);
        if (req.empty())
        {
            st.CloseSocket();
            return -5;
        }
        SendText(s, req.data(), req.size(), t);

        // Bytes left from an earlier connection must not be parsed as the start of this answer.
        st.nFill = 0;
        // The result is ignored on purpose: a peer may answer and close at once, and what did
        // arrive is still judged below.
        ReadMore(st, t);
        const char *buf = reinterpret_cast<const char *>(st.mem.m_F_p_GetMemPoint());
        // The head may come in pieces: judge the status once it is whole (or no more comes).
        while (!Find(buf, size_t(st.nFill), "\r\n\r\n") && size_t(st.nFill) < kPartBuffer)
        {
            const int before = st.nFill;
            // ReadMore reports a time-out as true, so an unchanged fill is the only sign that no
            // more is coming; without this test the loop would go on for as long as the peer stays
            // silent.
            if (!ReadMore(st, t) || st.nFill == before)
                break;
        }
        // Without a finished first line the status counts as 0, which becomes -3. A line cut after
        // "HTTP/1.1 40" is therefore never taken for a code.
        const int status = Find(buf, size_t(st.nFill), "\r\n") ? StatusCode(buf, size_t(st.nFill)) : 0;
        if (status != 200)
        {
            st.CloseSocket();
            return StatusFailure(status);
        }
        const char *end = Find(buf, size_t(st.nFill), "\r\n\r\n");
        // The search ends with the head, so body text that happens to contain "boundary=" cannot
        // supply the pattern.
        const char *b = end ? Find(buf, size_t(end + 4 - buf), "boundary=") : nullptr;
        if (!b)
        {
            st.CloseSocket();
            return -5;
        }
        b += 9;
        // This search cannot miss, because the range includes the line break that ends the head.
        // For "boundary=abc\r\n" the length is 3 + 2 = 5, so the pattern is "abc\r\n" and matches
        // only where the line ends right after the boundary.
        const char *cr = static_cast<const char *>(memchr(b, '\r', size_t(end + 4 - b)));
        const size_t plen = size_t(cr + 2 - b);
        st.boundary.reset(new char[plen]);
        memcpy(st.boundary.get(), b, plen);
        st.nBoundaryLen = plen;
    }
    // The audio upload uses the same socket field, so a socket can be open here without a boundary
    // having been read.
    if (!st.boundary || !st.nBoundaryLen)
        return 0;

    char *buf = reinterpret_cast<char *>(st.mem.m_F_p_GetMemPoint());
    const char *pat = st.boundary.get();
    const size_t plen = st.nBoundaryLen;
    int64_t start = NowMs();
    // The limit covers three time-outs without new bytes: with 30000 ms it is 90000 ms. The 64-bit
    // product cannot overflow.
    const int64_t limit = 3 * int64_t(t);
    const char *first = nullptr;
    const char *second = nullptr;
    for (;;)
    {
        const int64_t idle = NowMs() - start;
        if (idle <= limit)
        {
            // The first match is kept across passes. That is valid because the buffer only grows
            // at its end inside this loop and is not moved.
            if (!first)
                first = Find(buf, size_t(st.nFill), pat, plen);
            if (first)
            {
                // Starting behind the first match keeps the search from finding that same match
                // again.
                const char *from = first + plen;
                second = Find(from, size_t(buf + st.nFill - from), pat, plen);
                if (second)
                    break;
            }
            // With a limit of 90000 and 200 ms already idle, the sleep is 89801 ms, so the next
            // pass is past the limit and takes the failure path.
            if (size_t(st.nFill) >= kPartBuffer)
            {
                // A part that cannot fit never completes: wait out the idle limit without spinning.
                SleepMs(int(std::max<int64_t>(1, limit - idle + 1)));
                continue;
            }
            // New bytes move the start time forward, so a slow but living stream does not run into
            // the limit.
            if (ReadMore(st, t, &start))
                continue;
        }
        // Nothing usable for three time-outs, or the camera closed the stream: a failure, not
        // a part (the caller's buffer is left as it was).
        st.CloseSocket();
        CSFunc::s_S_Debug("超過時間沒收到資料:%s", st.szHost);
        return -1;
    }

    const size_t partLen = size_t(second - first);
    if (partLen > st.mem.m_F_n_GetMemSize())
    {
        st.CloseSocket();
        return -5;
    }
    memset(pl_buf, 0, size_t(vl_nSize));
    // A longer part is cut to the caller's buffer and the result is the cut length. A part that
    // fills the buffer exactly has no zero byte after it.
    const size_t copy = std::min(partLen, size_t(vl_nSize));
    memcpy(pl_buf, first, copy);
    // The second boundary moves to the front and becomes the first match of the next call. With a
    // fill of 900 and matches at 100 and 600, 500 bytes are the part, 600 are dropped and 300
    // remain.
    const size_t drop = size_t(second - buf);
    const size_t rest = size_t(st.nFill) - drop;
    // Source and target can overlap, so memcpy would not do here.
    memmove(buf, second, rest);
    memset(buf + rest, 0, kPartBuffer - rest);
    st.nFill = int(rest);
    return long(copy);
}

// Hands out whole text lines and carries an unfinished last line over to the next call. Returns
// the bytes received in this call when a line is complete, 0 when there is none yet or the line is
// quiet, and -1 after a failure.
long CHTTP::m_F_n_ContiniousStreamRead(const char *pl_szPath, char *pl_buf, long vl_nSize, int vl_nTimeOutMs,
                                       int vl_nIdleSec)
{
    stDef_State &st = *vm_p;
    // Each failure, even a bad argument, closes the line socket and forgets the carried text, so
    // the next valid call connects and sends its request afresh.
    auto fail = [&st] {
        st.nLastDataTime = 0;
        st.nFill = 0;
        st.lineSocket.m_S_CloseSocket(nullptr, 1);
        return -1L;
    };
    if (!pl_szPath || !*pl_szPath || !st.szHost[0] || !pl_buf || vl_nSize <= 0)
        return fail();
    memset(pl_buf, 0, size_t(vl_nSize));
    // One byte stays zero behind the text, which strrchr and strlen below depend on.
    const long capacity = vl_nSize - 1;

    if (!st.lineSocket.m_F_b_CheckSocketValid())
    {
        if (!st.lineSocket.m_F_n_ConnectTo(QString::fromLocal8Bit(st.szHost), st.nPort, vl_nTimeOutMs, 6))
            return fail();
        const Credential cred = MakeCredential(st);
        const uint64_t carry = std::max<uint64_t>(uint64_t(vl_nSize), vs_nMinBuffSize) - 1;
        if (!st.mem.m_F_p_MemAlloc(carry))
            return fail();
        st.mem.m_S_ZeroMem();
        const std::vector<char> req = GetRequest(pl_szPath, st.szHost, cred.text, SIZE_MAX);
        long sent = 0;
        while (sent < long(req.size()))
        {
            const long n = st.lineSocket.m_F_n_SendSocket(req.data() + sent, long(req.size()) - sent, vl_nTimeOutMs);
            if (n < 0)
                return fail();
            sent += n;
        }
        // The idle time is counted from the request, so a server that never answers is given up as
        // well.
        st.nLastDataTime = NowSec();
        st.nFill = 0;
    }
    else
    {
        // The line socket outlives m_S_Release, which frees the carry-over buffer, and a
        // caller may change its buffer size: size the carry-over for this call, keeping its text.
        const uint64_t need = std::max<uint64_t>(uint64_t(vl_nSize), vs_nMinBuffSize) - 1;
        if (st.mem.m_F_n_GetMemSize() != need)
        {
            const char *old = reinterpret_cast<const char *>(st.mem.m_F_p_GetMemPoint());
            // Keeps no more than the old buffer held and the new one can take; a freed buffer
            // gives 0.
            const size_t keep = old ? size_t(std::min<uint64_t>(uint64_t(std::max(st.nFill, 0)),
                                                                std::min<uint64_t>(st.mem.m_F_n_GetMemSize(), need)))
                                    : 0;
            // The text is copied out first because the allocation may replace the memory it lies
            // in.
            const std::vector<char> kept(old, old + keep);
            if (!st.mem.m_F_p_MemAlloc(need))
                return fail();
            st.mem.m_S_ZeroMem();
            if (keep)
                memcpy(st.mem.m_F_p_GetMemPoint(), kept.data(), keep);
            st.nFill = int(keep);
        }
    }

    char *carry = reinterpret_cast<char *>(st.mem.m_F_p_GetMemPoint());
    const long carrySize = long(st.mem.m_F_n_GetMemSize());
    const long fill = std::min<long>(st.nFill, capacity);
    // The carried piece goes in front of the new bytes so that a line split between two reads is
    // joined again.
    memcpy(pl_buf, carry, size_t(fill));
    const long d = st.lineSocket.m_F_n_ReceviceSocket(pl_buf + fill, capacity - fill, vl_nTimeOutMs, false);
    if (d > 0)
    {
        st.nLastDataTime = NowSec();
        // Everything up to the last line break is complete. With "ab" carried and "c\r\ndef"
        // received, the caller gets "abc\r\n", "def" is carried, and the result is 6, the received
        // count and not the text length.
        char *cr = strrchr(pl_buf, '\r');
        if (cr && cr[1] == '\n')
        {
            const size_t restLen = strlen(cr + 2);
            memset(carry, 0, size_t(carrySize));
            memcpy(carry, cr + 2, restLen);
            st.nFill = int(restLen);
            cr[2] = 0;
            return d;
        }
        // Without a line break the whole text goes back to the carry-over and the caller sees an
        // empty string.
        st.nFill = int(std::min<long>(fill + d, capacity));
        memcpy(carry, pl_buf, size_t(st.nFill));
        pl_buf[0] = 0;
        return 0;
    }
    if (d == -5 || d == -3)
    {
        const int64_t quiet = NowSec() - st.nLastDataTime;
        // With an idle limit of 30, 25 seconds since the last data return 0 and 31 fail. The
        // absolute value also covers a clock that was set back.
        if (std::llabs(quiet) <= vl_nIdleSec)
            return 0;
    }
    return fail();
}

// Sends one block over a kept connection; the head goes out only when that connection is opened.
// Returns 0 once the block is out, but also when the socket does not become writable in time;
// otherwise -1.
long CHTTP::m_F_n_HTTPPostAudioData(const char *pl_szHead, const char *pl_data, int vl_nLen, int vl_nTimeOutMs)
{
    if (!pl_szHead || !pl_data || vl_nLen <= 0)
        return -1;
    stDef_State &st = *vm_p;
    const Credential cred = MakeCredential(st);
    const int t = vl_nTimeOutMs;
    int err = 0;
    if (!st.HasSocket())
    {
        SleepMs(100);
        const SOCKET s = m_F_n_SocketConnect(st.szHost, st.nPort, st.nTimeOut, 6);
        if (s == INVALID_SOCKET)
            return -1;
        st.SetSocket(s);
        char buf[1000] = {};
        // The credential line and the closing blank line are appended directly, so the caller's
        // head must end with a line break and must not contain the blank line itself.
        const int n = snprintf(buf, sizeof(buf), "%sAuthorization: Basic %s\r\n\r\n", pl_szHead, cred.text);
        if (n < 0 || size_t(n) >= sizeof(buf))
        {
            st.CloseSocket();
            return -1;
        }
        if (WaitW(s, t) > 0 && SendUntilDone(s, buf, size_t(n), &err) < 0)
        {
            SleepMs(5);
            st.CloseSocket();
            return -1;
        }
        SleepMs(1);
    }

    const SOCKET s = st.Socket();
    const int w = WaitW(s, t);
    if (w <= 0)
        return w;
    if (SendUntilDone(s, pl_data, size_t(vl_nLen), &err) == 0)
        return 0;
    // A full send buffer leaves the connection open. Other errors close it, which makes the next
    // call connect and send the head again.
    if (WouldBlock(err))
        return -1;
    SleepMs(5);
    st.CloseSocket();
    return -1;
}

bool CHTTP::m_F_b_AddPostPacket(const void *pl_data, uint32_t vl_nLen)
{
    if (!pl_data && vl_nLen)
        return false;
    try
    {
        // The length is widened before 4 is added, so the sum does not wrap in 32 bits. A failed
        // allocation ends in the catch and returns false.
        auto p = std::make_shared<std::vector<char>>(size_t(vl_nLen) + 4);
        memcpy(p->data(), &vl_nLen, 4);
        if (vl_nLen)
            memcpy(p->data() + 4, pl_data, vl_nLen);
        // The lock is taken after the copy is finished, so a large packet does not hold up the
        // worker.
        std::lock_guard lk(vm_p->mxQueue);
        vm_p->queue.push_back(std::move(p));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

int CHTTP::m_F_n_GetPacketCount() const
{
    std::lock_guard lk(vm_p->mxQueue);
    return int(vm_p->queue.size());
}

unsigned long CHTTP::m_F_n_StartPostThread(const char *pl_szHead, int vl_nMode, bool vl_bReconnect)
{
    if (vm_p->nRunning != 0)
        return 0;
    // A head that does not fit its field is refused rather than cut.
    if (!pl_szHead || strlen(pl_szHead) >= sizeof(vm_p->szPostHead))
        return 0;
    // This also clears the queue, so packets must be added after the start, not before it.
    m_F_n_StopPostThread();
    // The reference is taken only now because the stop may have put another state in place of the
    // old one.
    stDef_State &st = *vm_p;
    strcpy(st.szPostHead, pl_szHead);
    // These fields must be set before the thread exists; a worker that found the run flag down
    // would end at once.
    st.bPostRun = true;
    st.bReconnect = vl_bReconnect;
    st.nRunning = vl_nMode == 1 ? 3 : 2;
    // The worker gets its own shared pointer on the heap and frees it through TakeStart. It keeps
    // the state alive for as long as the worker runs.
    auto *start = new std::shared_ptr<stDef_State>(vm_p);
    st.hPostThread = CSFunc::s_F_p_BeginThread(vl_nMode == 1 ? m_F_n_GroupPostThreadProc : m_F_n_PostThreadProc, start);
    if (!st.hPostThread)
    {
        // No worker took the block over, so it is freed here.
        delete start;
        st.bPostRun = false;
        st.nRunning = 0;
        return 0;
    }
    return 1;
}

unsigned long CHTTP::m_F_n_StopPostThread()
{
    // The flag goes down before the wake-up, so a worker that wakes from a socket wait finds it
    // and leaves its loops.
    vm_p->bPostRun = false;
    if (vm_p->hPostThread)
    {
        vm_p->WakeSocket();
        CSFunc::s_S_ForceCloseThread(vm_p->hPostThread, 1002, nullptr);
        m_S_AbandonState();
    }
    stDef_State &st = *vm_p;
    st.nRunning = 0;
    {
        std::lock_guard lk(st.mxQueue);
        st.queue.clear();
    }
    memset(st.szPostHead, 0, sizeof(st.szPostHead));
    return 1;
}

// Sends the head once per connection and then streams the packets behind it without any framing. A
// reset starts the outer loop again with a new connection and a new head.
unsigned long CHTTP::m_F_n_PostThreadProc(void *pl_start)
{
    const std::shared_ptr<stDef_State> start = TakeStart(pl_start);
    if (!start)
        return 0;
    stDef_State &st = *start;
    int err = 0;
    while (st.bPostRun)
    {
        const Credential cred = MakeCredential(st);
        st.CloseSocket();
        const SOCKET s = m_F_n_SocketConnect(st.szHost, st.nPort, st.nTimeOut, 6);
        if (s == INVALID_SOCKET)
        {
            SleepMs(100);
            continue;
        }
        st.SetSocket(s);
        const int t = st.nTimeOut;

        bool restart = false;
        {
            std::vector<char> buf(1000, 0);
            const int n = snprintf(buf.data(), buf.size(), "%sAuthorization: Basic %s\r\n\r\n", st.szPostHead, cred.text);
            // snprintf returns the length it wanted, or a negative value on error; the limits keep
            // the send inside the buffer.
            const size_t len = std::min<size_t>(size_t(std::max(n, 0)), buf.size() - 1);
            if (WaitW(s, t) > 0)
            {
                size_t done = 0;
                while (st.bPostRun)
                {
                    const long r = Send(s, buf.data() + done, len - done, &err);
                    if (r > 0)
                        done += size_t(r);
                    else if (r < 0 && WouldBlock(err))
                        SleepMs(5);
                    else if (r < 0 && IsReset(err))
                    {
                        SleepMs(5);
                        restart = true;
                        break;
                    }
                    else
                        break;
                }
            }
        }
        if (restart)
            continue;

        while (st.bPostRun)
        {
            const Packet p = NextPacket(st);
            if (!p)
                break;
            // The packet is given up when the socket stays unwritable for the whole time-out, but
            // the connection is kept for the next one.
            if (WaitW(s, t) <= 0)
            {
                DropPacket(st, p);
                continue;
            }
            const char *data = p->data() + 4;
            const size_t len = PacketSize(p);
            size_t done = 0;
            while (st.bPostRun)
            {
                const long r = Send(s, data + done, len - done, &err);
                CSFunc::s_S_Debug("%d,%d", int(r), r < 0 ? err : 0);
                if (r > 0)
                {
                    done += size_t(r);
                    continue;
                }
                if (r < 0 && WouldBlock(err))
                {
                    SleepMs(5);
                    continue;
                }
                if (r < 0 && IsReset(err))
                {
                    SleepMs(100);
                    if (st.bReconnect)
                        restart = true; // the packet stays queued and goes out whole again
                    else
                        DropPacket(st, p);
                    break;
                }
                // A finished packet also arrives here: with no bytes left, Send returns 0. Errors
                // other than would-block and reset end the same way, so the packet is removed in
                // both cases.
                DropPacket(st, p);
                break;
            }
            if (restart)
                break;
            SleepMs(2);
        }
        if (restart)
            continue;
    }
    st.CloseSocket();
    // Cleared last, since a new start is refused while this is not 0.
    st.nRunning = 0;
    return 1;
}

// Opens a connection of its own for each packet and sends it as a complete request with a length.
unsigned long CHTTP::m_F_n_GroupPostThreadProc(void *pl_start)
{
    const std::shared_ptr<stDef_State> start = TakeStart(pl_start);
    if (!start)
        return 0;
    stDef_State &st = *start;
    int err = 0;
    // The outcome is not reported, so the packet below counts as handled whether or not all of it
    // went out.
    auto sendAll = [&](SOCKET s, const char *p, size_t len, int t) {
        if (WaitW(s, t) <= 0)
            return;
        size_t done = 0;
        while (st.bPostRun)
        {
            const long r = Send(s, p + done, len - done, &err);
            if (r > 0)
                done += size_t(r);
            else if (r < 0 && WouldBlock(err))
                SleepMs(5);
            else
                return;
        }
    };
    while (st.bPostRun)
    {
        // Waiting comes before connecting, so no connection is held open while the queue is empty.
        const Packet p = NextPacket(st);
        if (!p)
            break;
        const Credential cred = MakeCredential(st);
        st.CloseSocket();
        const SOCKET s = m_F_n_SocketConnect(st.szHost, st.nPort, st.nTimeOut, 6);
        if (s == INVALID_SOCKET)
        {
            SleepMs(100);
            // The packet was only looked at, not removed, so the next pass tries the same one
            // again.
            continue;
        }
        st.SetSocket(s);
        const int t = st.nTimeOut;
        std::vector<char> buf(1000, 0);
        const int n = snprintf(buf.data(), buf.size(), "%sContent-Length: %d\r\nAuthorization: Basic %s\r\n\r\n",
                               st.szPostHead, int(PacketSize(p)), cred.text);
        sendAll(s, buf.data(), std::min<size_t>(size_t(std::max(n, 0)), buf.size() - 1), t);
        sendAll(s, p->data() + 4, PacketSize(p), t);
        DropPacket(st, p);
        SleepMs(5);
    }
    st.CloseSocket();
    st.nRunning = 0;
    return 1;
}
