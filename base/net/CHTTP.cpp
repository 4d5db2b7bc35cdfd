/*
 * Runs HTTP GET and POST exchanges with Basic authentication over plain sockets, each on a fresh
 * connection that is closed at its end. DoGet serves both the one-shot call and the worker thread,
 * while DoPost serves the plain and the split POST. The object's settings, socket, answer buffer
 * and callback sit in a shared state; a worker holds its own reference, so the state outlives the
 * object if the thread is slow to end. Set the host through m_S_Init before starting the worker,
 * and read the answer buffer after the running state has returned to 0. The QxHttp helpers at the
 * top report socket errors through an error argument instead of errno.
 */
#include "base/net/CHTTP.h"

#include "base/net/CHTTPState.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

// ---- small socket helpers shared with the stream readers ----

int QxHttp::WaitReady(SOCKET s, bool write, int ms)
{
    // pollfd holds an int, so a larger socket value is refused before it could be cut down to some
    // other descriptor.
    if (s == INVALID_SOCKET || s > SOCKET(INT32_MAX))
        return -1;
    pollfd p{int(s), short(write ? POLLOUT : POLLIN), 0};
    int rc;
    // A signal restarts the wait with the full time. A negative time counts as 0, since poll would
    // take it as waiting without end.
    do
        rc = poll(&p, 1, ms < 0 ? 0 : ms);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 || (p.revents & POLLNVAL))
        return -1;
    // An error or hang-up also counts as ready; the send or receive that follows then reports what
    // happened.
    return rc > 0 ? 1 : 0;
}

long QxHttp::Send(SOCKET s, const char *p, size_t n, int *err)
{
    // MSG_NOSIGNAL turns a broken connection into an EPIPE result instead of a SIGPIPE signal that
    // could end the process.
    const ssize_t r = send(int(s), p, n, MSG_NOSIGNAL);
    *err = r < 0 ? errno : 0;
    return long(r);
}

long QxHttp::Recv(SOCKET s, char *p, size_t n, int *err)
{
    ssize_t r;
    do
        r = recv(int(s), p, n, 0);
    while (r < 0 && errno == EINTR);
    *err = r < 0 ? errno : 0;
    // 0 means that the peer closed the connection, with the error left at 0; negative means
    // failure.
    return long(r);
}

bool QxHttp::WouldBlock(int err)
{
    // An interrupted call counts too, because Send does not repeat it and relies on its caller to
    // try again.
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

bool QxHttp::IsReset(int err)
{
    return err == ECONNRESET || err == EPIPE;
}

void QxHttp::SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t QxHttp::NowMs()
{
    // The steady clock does not jump when the system time is set, which measuring elapsed time
    // needs.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t QxHttp::NowSec()
{
    // Wall-clock time, unlike NowMs, so the two must not be mixed in one calculation.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char *QxHttp::Find(const char *hay, size_t n, const char *needle, size_t m)
{
    if (!hay || !needle || m == 0 || n < m)
        return nullptr;
    return static_cast<const char *>(memmem(hay, n, needle, m));
}

int QxHttp::StatusCode(const char *text, size_t n)
{
    // 12 is the length of the shortest usual status text, "HTTP/1.1 200".
    if (!text || n < 12 || memcmp(text, "HTTP/", 5) != 0)
        return 0;
    // In "HTTP/1.1 200 OK" the first loop stops at the space at offset 8, the second at the digit
    // at 9, and the three digits there give 200.
    size_t i = 5;
    while (i < n && text[i] != ' ' && text[i] != '\r' && text[i] != '\n')
        ++i;
    while (i < n && text[i] == ' ')
        ++i;
    if (i + 3 > n)
        return 0;
    int code = 0;
    for (size_t k = i; k < i + 3; ++k)
    {
        if (text[k] < '0' || text[k] > '9')
            return 0;
        code = code * 10 + (text[k] - '0');
    }
    // The code ends at a space or the end of the line.
    if (i + 3 < n && text[i + 3] != ' ' && text[i + 3] != '\r' && text[i + 3] != '\n')
        return 0;
    return code;
}

std::vector<char> QxHttp::GetRequest(const char *path, const char *host, const char *cred, size_t limit)
{
    const char *fmt = "GET /%s HTTP/1.1\r\nAccept: image/jpeg,*/*\r\nConnection: Keep-Alive\r\nHost:%s\r\n"
                      "Authorization: Basic %s\r\n\r\n";
    // The first pass only measures. One byte is added for the terminator, and a request that does
    // not fit the limit comes back empty.
    const int n = snprintf(nullptr, 0, fmt, path, host, cred);
    if (n < 0 || size_t(n) + 1 > limit)
        return {};
    std::vector<char> out(size_t(n) + 1);
    snprintf(out.data(), out.size(), fmt, path, host, cred);
    // The terminator was needed by snprintf but must not be sent.
    out.pop_back();
    return out;
}

void CHTTP::stDef_State::WakeSocket()
{
    // Shutting down instead of closing makes a waiting worker return at once, while the descriptor
    // stays taken and its number cannot go to another socket under the worker.
    std::lock_guard lk(mxSocket);
    const SOCKET s = socket.load();
    if (s != INVALID_SOCKET && s <= SOCKET(INT32_MAX))
        shutdown(int(s), SHUT_RDWR);
}

using namespace QxHttp;

namespace
{
// Body size when the answer names none.
constexpr long kDefaultLength = 0x400000;

struct Credential
{
    char text[256] = {};
    bool ok = false;
};

Credential MakeCredential(const char *user, const char *pass)
{
    Credential c;
    // Even an empty user and password give a text, as the colon alone is encoded; an empty result
    // therefore means the pair was too long.
    CHTTP::Base64Encode(user, pass, c.text);
    c.ok = c.text[0] != 0;
    return c;
}

// Content-Length of a head: kDefaultLength when absent, -1 when not a usable size.
long ParseContentLength(const char *head, size_t n)
{
    const char *p = Find(head, n, "Content-Length: ");
    if (!p)
        p = Find(head, n, "Content-length: ");
    if (!p)
        return kDefaultLength;
    // 16 is the length of either spelling, with its colon and space.
    p += 16;
    const char *end = head + n;
    while (p < end && *p == ' ')
        ++p;
    long v = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9')
    {
        v = v * 10 + (*p - '0');
        // Checking after each digit stops a long number well before it could overflow; 67108864
        // still passes and 67108865 does not.
        if (v > CHTTP::vs_nMaxContentLength)
            return -1;
        ++p;
        ++digits;
    }
    // A header without digits is malformed, which differs from a missing header and its default.
    return digits ? v : -1;
}

// Offset just after the end of the head within the first n bytes; 0 when there is none.
// Reads into p until cap bytes, a close or a failure, or until ten one-second waits find
// nothing; retries counts those waits and carries over between calls.
size_t RecvBurst(SOCKET s, char *p, size_t cap, int &retries, int *err)
{
    size_t got = 0;
    bool readable = true;
    while (readable && got < cap && retries < 10)
    {
        const long n = Recv(s, p + got, cap - got, err);
        if (n < 0 && WouldBlock(*err))
        {
            // A second without data clears the flag and ends this call, and the bytes read so far
            // are returned.
            readable = WaitR(s, 1000) > 0;
            ++retries;
            continue;
        }
        // Reached on data, on a close and on a real error, so only waits in a row add up.
        retries = 0;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

size_t HeadEnd(const char *text, size_t n)
{
    // For "HTTP/1.1 200 OK" followed by the blank line, the match is at 15 and the body starts at
    // 19. A found head never gives 0, so 0 is free to mean none.
    if (const char *p = Find(text, n, "\r\n\r\n"))
        return size_t(p - text) + 4;
    if (const char *p = Find(text, n, "\n\n"))
        return size_t(p - text) + 2;
    return 0;
}

// The GET exchange shared by the one-shot call and the worker.
long DoGet(CHTTP::stDef_State *st, const char *host, const char *user, const char *pass, int port, const char *path,
           CMemManage *out, int t, long *contentLength)
{
    // A state is passed only by the worker; it decides who closes the socket, how large the buffer
    // is and how a missing head is reported.
    const bool worker = st != nullptr;
    if (!host || !*host || !path || !*path || port < 0 || !out)
        return -1;
    const Credential cred = MakeCredential(user, pass);
    if (!cred.ok)
        return -1;
    SOCKET s = CHTTP::m_F_n_SocketConnect(host, port, t, 0);
    if (s == INVALID_SOCKET)
        return -2;
    // Once registered, the socket can be shut down by m_S_Release from another thread.
    if (worker)
        st->SetSocket(s);
    // Every exit after the connect goes through here, so the socket is closed exactly where it is
    // registered: in the state or directly.
    auto finish = [&](long r) {
        if (worker)
            st->CloseSocket();
        else
            CSFunc::s_S_ForceCloseSocket(s);
        return r;
    };

    // The buffer size is also the limit for the request, so long names and paths enlarge it; the
    // 256 covers the fixed text.
    const size_t bufSize = std::max<size_t>(worker ? 1000 : 5000, strlen(cred.text) + strlen(host) + strlen(path) + 256);
    std::vector<char> buf(bufSize, 0);
    const std::vector<char> req = GetRequest(path, host, cred.text, bufSize);
    if (req.empty())
        return finish(-1);

    int err = 0;
    size_t sent = 0;
    if (WaitW(s, t) > 0)
    {
        for (;;)
        {
            // Once all is sent the remaining length is 0, send returns 0, and the loop ends
            // through the break at the bottom.
            const long n = Send(s, req.data() + sent, req.size() - sent, &err);
            if (n > 0)
            {
                sent += size_t(n);
                continue;
            }
            if (n < 0 && WouldBlock(err))
            {
                if (worker)
                {
                    if (WaitW(s, t) <= 0)
                        break;
                }
                else
                    SleepMs(5);
                continue;
            }
            break;
        }
    }

    // First read: ends after a second without data, a full buffer (kept terminated) or a close.
    int retries = 0;
    // This burst must bring the whole head, because later reads go straight into the output. It
    // may also bring the first body bytes.
    const size_t got = WaitR(s, t) > 0 ? RecvBurst(s, buf.data(), bufSize - 1, retries, &err) : 0;

    const char *text = buf.data();
    if (!Find(text, got, "\r\n"))
        return finish(-3);
    const int status = StatusCode(text, got);
    // Any status but 200 ends the exchange before the caller's output is touched.
    if (status != 200)
        return finish(StatusFailure(status));
    const size_t head = HeadEnd(text, got);
    const long length = ParseContentLength(text, head ? head : got);
    if (length < 0)
        return finish(-3);
    if (contentLength)
        *contentLength = length;

    // A buffer that already has the right size is used again. The 5 spare bytes, zeroed below,
    // keep a text body terminated: 1000 bytes of body take a buffer of 1005.
    if (out->m_F_n_GetMemSize() != uint64_t(length) + 5)
    {
        out->m_S_DelMem();
        if (!out->m_F_p_MemAlloc(uint64_t(length) + 5))
            return finish(-3);
    }
    out->m_S_ZeroMem();
    // Without a blank line nobody can tell where the body starts; the one-shot call then reports 0
    // bytes with a zeroed buffer.
    if (!head)
        return finish(worker ? -3 : 0);

    char *dst = reinterpret_cast<char *>(out->m_F_p_GetMemPoint());
    // Bytes beyond the announced length are dropped, so the copy stays inside the buffer.
    size_t copied = std::min(got - head, size_t(length));
    memcpy(dst, text + head, copied);

    retries = 0;
    while (copied < size_t(length) && retries < 10)
    {
        if (WaitR(s, t) <= 0)
            break;
        // For a body of 2500 bytes with 700 already copied and a buffer size of 1000, the passes
        // ask for 1000 and then 800.
        const size_t want = std::min(size_t(length) - copied, bufSize);
        const size_t pass = RecvBurst(s, dst + copied, want, retries, &err);
        if (pass == 0)
            break;
        copied += pass;
    }
    // A close or a time-out ends the body early, so the result can be below the announced length.
    return finish(long(copied));
}

// The POST exchange; split mode sends the body in pieces within an overall time.
long DoPost(const char *host, const char *user, const char *pass, int port, const char *path, const char *body,
            int bodyLen, char *answer, int answerSize, int t, bool split, int *sentCount, unsigned long totalMs,
            unsigned long piece)
{
    if (!host || !*host || !path || !*path || !body || bodyLen <= 0 || port < 0)
        return -1;
    if (split && sentCount)
        *sentCount = 0;
    const Credential cred = MakeCredential(user, pass);
    if (!cred.ok)
        return -1;
    const int64_t began = NowMs();
    // Split mode caps each single wait at 10 seconds, so that the overall limit is looked at again
    // in between.
    const int wait = split ? int(std::min<int64_t>(t, 10000)) : t;
    // The clock started before the connect, so connecting uses up part of the total. Plain mode
    // never expires here.
    auto expired = [&] { return split && NowMs() - began >= int64_t(totalMs); };

    SOCKET s = CHTTP::m_F_n_SocketConnect(host, port, t, 0);
    if (s == INVALID_SOCKET)
        return -2;
    std::vector<char> buf(5000, 0);
    const int n = snprintf(buf.data(), buf.size(),
                           "POST /%s HTTP/1.0\r\nContent-Length: %d\r\nConnection: Keep-Alive\r\nHost:%s\r\n"
                           "Authorization: Basic %s\r\n\r\n",
                           path, bodyLen, host, cred.text);
    // snprintf returns the full length it needed, so a value of the buffer size or more means the
    // head was cut.
    if (n < 0 || size_t(n) >= buf.size())
    {
        CSFunc::s_S_ForceCloseSocket(s);
        return -1;
    }

    int err = 0;
    // Sends until nothing is left, a wait fails or the time is up. The finished case ends through
    // a zero-length send, whose result of 0 leaves the loop.
    auto sendAll = [&](const char *p, size_t len, size_t maxPiece, bool count) {
        size_t done = 0;
        if (WaitW(s, wait) <= 0)
            return;
        while (!expired())
        {
            // With a piece size of 1000, a body of 2500 bytes is offered as 1000, 1000 and 500; a
            // piece size of 0 would offer nothing.
            const size_t offer = std::min(len - done, maxPiece);
            const long r = Send(s, p + done, offer, &err);
            if (r < 0 && WouldBlock(err))
            {
                if (WaitW(s, wait) <= 0)
                    return;
                continue;
            }
            if (r > 0)
                done += size_t(r);
            if (count && sentCount)
                *sentCount = int(done);
            if (r <= 0)
                return;
        }
    };
    sendAll(buf.data(), size_t(n), SIZE_MAX, false);
    if (!split)
        SleepMs(5);
    // Only the body is counted, so the reported number leaves out the head.
    sendAll(body, size_t(bodyLen), split ? size_t(piece) : SIZE_MAX, split);

    std::fill(buf.begin(), buf.end(), 0);
    size_t got = 0;
    bool readable = WaitR(s, wait) > 0;
    // One byte is held back so that the zero-filled buffer stays terminated.
    while (readable && got < buf.size() - 1 && !expired())
    {
        const long r = Recv(s, buf.data() + got, buf.size() - 1 - got, &err);
        if (r < 0 && WouldBlock(err))
        {
            readable = WaitR(s, wait) > 0;
            continue;
        }
        if (r <= 0)
            break;
        got += size_t(r);
    }
    CSFunc::s_S_ForceCloseSocket(s);
    // The text ends at the first zero byte, so a binary answer is cut there. It still holds status
    // line and head; s_F_s_GetHTTPData finds the body.
    const long textLen = long(strnlen(buf.data(), got));
    if (!answer)
        return textLen;
    // A negative size copies nothing. No terminator is written, so the returned length marks the
    // end of the answer.
    const long copy = std::min<long>(std::max(answerSize, 0), textLen);
    memcpy(answer, buf.data(), size_t(copy));
    return copy;
}

bool FitsField(const char *p)
{
    // 31 characters and the terminator fill a field; the strcpy calls in m_S_Init depend on this
    // check.
    return p && strlen(p) < 32;
}
}

// ---- CHTTP ----

CHTTP::CHTTP() : vm_p(std::make_shared<stDef_State>())
{
}

CHTTP::~CHTTP()
{
    m_S_Release();
}

bool CHTTP::m_S_Init(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort)
{
    if (!FitsField(pl_szHost) || !FitsField(pl_szUser) || !FitsField(pl_szPass))
        return false;
    stDef_State &st = *vm_p;
    // Unchanged settings leave a running worker and its answer alone.
    if (!strcmp(st.szHost, pl_szHost) && !strcmp(st.szUser, pl_szUser) && !strcmp(st.szPass, pl_szPass) &&
        st.nPort == vl_nPort)
        return true;
    m_S_Release();
    // The state is fetched again because m_S_Release may have put a new one in place of the one
    // compared above.
    stDef_State &cur = *vm_p;
    strcpy(cur.szHost, pl_szHost);
    strcpy(cur.szUser, pl_szUser);
    strcpy(cur.szPass, pl_szPass);
    cur.nPort = vl_nPort;
    return true;
}

void CHTTP::m_S_AbandonState()
{
    // A worker still holds the old state: leave it to that worker and carry on with a copy.
    if (vm_p.use_count() <= 1)
        return;
    // Settings and the thread number move to the copy, while the socket and the answer buffer stay
    // behind with the worker that may still use them.
    auto fresh = std::make_shared<stDef_State>();
    const stDef_State &old = *vm_p;
    memcpy(fresh->szHost, old.szHost, sizeof(old.szHost));
    memcpy(fresh->szUser, old.szUser, sizeof(old.szUser));
    memcpy(fresh->szPass, old.szPass, sizeof(old.szPass));
    fresh->nPort = old.nPort;
    fresh->nTimeOut = old.nTimeOut;
    fresh->nCbValue1 = old.nCbValue1;
    fresh->nCbValue2 = old.nCbValue2;
    fresh->nThreadId = old.nThreadId;
    fresh->bReconnect = old.bReconnect.load();
    vm_p = std::move(fresh);
}

bool CHTTP::m_S_Release()
{
    {
        // Clearing the pointer first means that a worker which has not yet fetched it will finish
        // without calling back.
        std::lock_guard lk(vm_p->mxCallback);
        vm_p->pfnFinished = nullptr;
    }
    const int running = vm_p->nRunning;
    // A handle can remain after a worker has finished and set the state to 0, so it is checked as
    // well.
    if (running == 1 || vm_p->hThread)
    {
        // Waking comes before closing the thread, so a worker waiting on its socket can end by
        // itself.
        if (running == 1)
            vm_p->WakeSocket();
        CSFunc::s_S_ForceCloseThread(vm_p->hThread, 10000, nullptr);
        m_S_AbandonState();
    }
    if (running == 2 || running == 3)
        m_F_n_StopPostThread();
    // Taken only now, since the steps above may have replaced the state; the clean-up must not
    // touch one that a worker still holds.
    stDef_State &st = *vm_p;
    st.CloseSocket();
    st.nRunning = 0;
    st.mem.m_S_DelMem();
    st.boundary.reset();
    st.nBoundaryLen = 0;
    st.nFill = 0;
    return true;
}

void CHTTP::Base64Encode(const char *pl_szUser, const char *pl_szPass, char *pl_szOut)
{
    if (!pl_szOut)
        return;
    // The output is empty from the start, so the early return below leaves a valid empty text.
    pl_szOut[0] = 0;
    QByteArray plain(pl_szUser ? pl_szUser : "");
    plain += ':';
    plain += pl_szPass ? pl_szPass : "";
    const QByteArray enc = plain.toBase64();
    // Base64 makes 4 characters of every 3 bytes begun: 189 plain bytes give 252 and fit, 190 give
    // 256 and do not.
    if (enc.size() > 255)
        return;
    memcpy(pl_szOut, enc.constData(), size_t(enc.size()));
    pl_szOut[enc.size()] = 0;
}

uint32_t CHTTP::GetIPAddress(const char *pl_szHost)
{
    if (!pl_szHost)
        return 0xFFFFFFFFu;
    // An empty name stands for this machine.
    if (!*pl_szHost)
        return CStdSocket::GetIPAddress(CSFunc::s_F_s_GetHostName());
    return CStdSocket::GetIPAddress(QString::fromLocal8Bit(pl_szHost));
}

SOCKET CHTTP::m_F_n_SocketConnect(const char *pl_szHost, int vl_nPort, int vl_nTimeOutMs, int vl_nProtocol)
{
    if (!pl_szHost || !*pl_szHost || vl_nPort < 0 || vl_nPort > 65535)
        return INVALID_SOCKET;
    sockaddr_storage addr{};
    socklen_t len;
    int fd;
    // A colon marks an IPv6 address, which must be numeric, such as "::1"; names are looked up for
    // IPv4 only.
    if (strchr(pl_szHost, ':'))
    {
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(uint16_t(vl_nPort));
        // Parsed before the socket is made, so a bad address leaves nothing to close.
        if (inet_pton(AF_INET6, pl_szHost, &a6->sin6_addr) != 1)
            return INVALID_SOCKET;
        len = sizeof(sockaddr_in6);
        fd = socket(AF_INET6, SOCK_STREAM, vl_nProtocol);
    }
    else
    {
        auto *a4 = reinterpret_cast<sockaddr_in *>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(uint16_t(vl_nPort));
        a4->sin_addr.s_addr = htonl(GetIPAddress(pl_szHost));
        len = sizeof(sockaddr_in);
        fd = socket(AF_INET, SOCK_STREAM, 0);
    }
    if (fd < 0)
        return INVALID_SOCKET;
    SOCKET s = SOCKET(fd);
    if (!CSFunc::s_F_n_ConnectTimeOut(s, reinterpret_cast<sockaddr *>(&addr), int(len), vl_nTimeOutMs))
    {
        CSFunc::s_S_ForceCloseSocket(s);
        return INVALID_SOCKET;
    }
    // The caller owns the socket from here and has to close it.
    return s;
}

char *CHTTP::s_F_s_GetHTTPData(char *pl_szText)
{
    if (!pl_szText)
        return nullptr;
    // The result points into the given text, not to a copy, and lives only as long as that text.
    if (char *p = strstr(pl_szText, "\r\n\r\n"))
        return p + 4;
    if (char *p = strstr(pl_szText, "\n\n"))
        return p + 2;
    return nullptr;
}

long CHTTP::m_F_n_HTTPGetDataDirect(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort,
                                    const char *pl_szPath, CMemManage *pl_objOut, int vl_nTimeOutMs)
{
    return DoGet(nullptr, pl_szHost, pl_szUser, pl_szPass, vl_nPort, pl_szPath, pl_objOut, vl_nTimeOutMs, nullptr);
}

unsigned long CHTTP::m_F_n_HTTPGetData(const char *pl_szPath, int vl_nTimeOutMs)
{
    // One activity at a time: a call during a run starts nothing and gives the number of the
    // current thread, if there is one.
    if (vm_p->nRunning != 0)
        return vm_p->hThread ? vm_p->nThreadId : 0;
    if (vm_p->hThread)
    {
        CSFunc::s_S_ForceCloseThread(vm_p->hThread, 1001, nullptr);
        m_S_AbandonState();
    }
    stDef_State &st = *vm_p;
    if (!pl_szPath || !*pl_szPath || !st.szHost[0])
        return 0;
    const size_t len = strlen(pl_szPath);
    // The path and its terminator have to fit. The result is -5 as an unsigned 32-bit value, so
    // callers must tell it from a thread number.
    if (len >= sizeof(st.szPath))
        return 0xFFFFFFFBu;
    memcpy(st.szPath, pl_szPath, len + 1);
    st.nTimeOut = vl_nTimeOutMs;
    st.CloseSocket();
    // Set before the thread starts, because a quick worker sets it back to 0; setting it
    // afterwards would leave the object busy for good.
    st.nRunning = 1;
    // The worker gets its own reference in a heap block that it takes over; only when no thread
    // starts is the block deleted here.
    auto *start = new std::shared_ptr<stDef_State>(vm_p);
    st.hThread = CSFunc::s_F_p_BeginThread(m_F_n_HTTP_Thread, start);
    if (!st.hThread)
    {
        delete start;
        st.nRunning = 0;
        return 0;
    }
    // 0 means that nothing was started, so the count skips it when it wraps.
    if (++st.nThreadId == 0)
        st.nThreadId = 1;
    return st.nThreadId;
}

unsigned long CHTTP::m_F_n_HTTP_Thread(void *pl_start)
{
    // This reference keeps the state alive to the end of the thread, even if the object is
    // destroyed or moves on to a copy.
    const std::shared_ptr<stDef_State> start = TakeStart(pl_start);
    if (!start)
        return 0;
    stDef_State &st = *start;
    long length = 0;
    const long r = DoGet(&st, st.szHost, st.szUser, st.szPass, st.nPort, st.szPath, &st.mem, st.nTimeOut, &length);
    // A failed connect (-2) ends without a callback; other failures are passed on.
    if (r != -2)
    {
        PFN_FINISHED fn;
        uint64_t v1, v2;
        {
            // Pointer and values are copied together under the lock and used after it is released,
            // so the callback itself may set a new callback.
            std::lock_guard lk(st.mxCallback);
            fn = st.pfnFinished;
            v1 = st.nCbValue1;
            v2 = st.nCbValue2;
        }
        if (fn)
            fn(r < 0 ? int(r) : int(length), v1, v2);
    }
    // Comes after the callback, so a GET requested inside the callback finds the object busy and
    // starts no worker.
    st.nRunning = 0;
    return static_cast<unsigned long>(r);
}

void CHTTP::OnFinished(int vl_nResult)
{
    PFN_FINISHED fn;
    uint64_t v1, v2;
    {
        // Copied under the lock as in the worker; the callback runs on the thread that calls this
        // method.
        std::lock_guard lk(vm_p->mxCallback);
        fn = vm_p->pfnFinished;
        v1 = vm_p->nCbValue1;
        v2 = vm_p->nCbValue2;
    }
    if (fn)
        fn(vl_nResult, v1, v2);
}

long CHTTP::m_F_n_HTTPPostDataDirect(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort,
                                     const char *pl_szPath, const char *pl_body, int vl_nBodyLen, char *pl_szAnswer,
                                     int vl_nAnswerSize, int vl_nTimeOutMs)
{
    // Without split mode there is no overall limit and no count; the time-out applies to the
    // connect and to each wait.
    return DoPost(pl_szHost, pl_szUser, pl_szPass, vl_nPort, pl_szPath, pl_body, vl_nBodyLen, pl_szAnswer,
                  vl_nAnswerSize, vl_nTimeOutMs, false, nullptr, 0, 0);
}

long CHTTP::m_F_n_HTTPPostDataDirectSplit(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass,
                                          int vl_nPort, const char *pl_szPath, const char *pl_body, int vl_nBodyLen,
                                          char *pl_szAnswer, int vl_nAnswerSize, int vl_nTimeOutMs, int &vl_nSent,
                                          unsigned long vl_nTimeOut, unsigned long vl_nPieceSize)
{
    // vl_nTimeOutMs limits the single steps and vl_nTimeOut the whole exchange, both in
    // milliseconds. vl_nSent is set to 0 once the arguments pass their check.
    return DoPost(pl_szHost, pl_szUser, pl_szPass, vl_nPort, pl_szPath, pl_body, vl_nBodyLen, pl_szAnswer,
                  vl_nAnswerSize, vl_nTimeOutMs, true, &vl_nSent, vl_nTimeOut, vl_nPieceSize);
}

void CHTTP::m_S_SetFinishedCallback(PFN_FINISHED pl_fn, uint64_t vl_nValue1, uint64_t vl_nValue2)
{
    // One lock for all three, so a finishing worker cannot pair the new function with old values.
    std::lock_guard lk(vm_p->mxCallback);
    vm_p->pfnFinished = pl_fn;
    vm_p->nCbValue1 = vl_nValue1;
    vm_p->nCbValue2 = vl_nValue2;
}

int CHTTP::m_F_n_GetRunningState() const
{
    return vm_p->nRunning;
}

CMemManage &CHTTP::m_F_r_GetAnswerBuffer()
{
    // The reference belongs to the current state; fetch it again after m_S_Init or m_S_Release,
    // which may replace that state.
    return vm_p->mem;
}

SOCKET CHTTP::m_F_n_GetSocket() const
{
    return vm_p->Socket();
}

void CHTTP::m_S_SetTimeOut(int vl_nTimeOutMs)
{
    // m_F_n_HTTPGetData overwrites this with its own argument, so a value set here does not affect
    // a GET.
    vm_p->nTimeOut = vl_nTimeOutMs;
}
