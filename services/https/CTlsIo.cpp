/*
 * Drives TLS on non-blocking sockets: each operation is tried first, and if OpenSSL cannot go on,
 * poll waits for the direction it names, in short steps up to a deadline. Below OpenSSL sits a BIO
 * of our own that can hold finished records and send them together; s_S_Hold switches this and
 * s_F_n_Flush empties it. The held bytes belong to the BIO and are freed with the SSL object,
 * while the socket stays the caller's to close.
 */
#include "services/https/CTlsIo.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Never negative, since poll would take that as no limit, and capped to fit its int. Less than
    // one millisecond counts as 0, so as expired.
    int MsLeft(Clock::time_point end)
    {
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return d > 0 ? int(std::min<long long>(d, INT_MAX)) : 0;
    }

    // The state of our socket BIO: the socket and the records held for one send.
    struct BioOut
    {
        int fd = -1;
        bool hold = false;
        std::string held; // records not yet sent, from held[at] on
        size_t at = 0;
    };

    BioOut *OutOf(BIO *b) { return static_cast<BioOut *>(BIO_get_data(b)); }

    // Sends the held bytes: 1 all went, 0 the socket is full (the rest stays), -1 failed.
    int SendHeld(BioOut &o)
    {
        // The socket may take only a part: of 5000 held bytes it accepts 3000, at moves to 3000,
        // and the next round offers the other 2000.
        while (o.at < o.held.size())
        {
            const ssize_t n = send(o.fd, o.held.data() + o.at, o.held.size() - o.at, MSG_NOSIGNAL);
            if (n > 0)
            {
                o.at += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        // The room is kept for the next records.
        o.held.clear();
        o.at = 0;
        return 1;
    }

    // Writes use MSG_NOSIGNAL, so a peer that went away never ends the process with
    // SIGPIPE. While held, records are collected (up to CTlsIo::vs_nHoldMax) and leave in
    // one send at the flush; any write made while not held sends the held bytes first, so
    // the order on the wire stays.
    int BioWrite(BIO *b, const char *data, int len)
    {
        // OpenSSL reads these flags to tell a full socket from a failure, so one left from an
        // earlier call would mislead it.
        BIO_clear_retry_flags(b);
        BioOut &o = *OutOf(b);
        const size_t n = size_t(len);
        if (o.at < o.held.size())
        {
            // Only the unsent bytes count towards the bound, not those already sent from the
            // front.
            if (o.hold && o.held.size() - o.at + n <= CTlsIo::vs_nHoldMax)
            {
                o.held.append(data, n);
                // OpenSSL now regards the record as written although it is only in memory; a
                // socket error shows at a later write or flush.
                return len;
            }
            const int r = SendHeld(o);
            if (r <= 0)
            {
                // The new record has not been taken. The retry flag makes OpenSSL offer it again,
                // so it is neither lost nor sent twice.
                if (r == 0)
                    BIO_set_retry_write(b);
                return -1;
            }
        }
        // Nothing is held at this point. A record above the bound skips the buffer and goes
        // straight to the socket.
        if (o.hold && n <= CTlsIo::vs_nHoldMax)
        {
            if (o.held.capacity() < CTlsIo::vs_nHoldMax)
                o.held.reserve(CTlsIo::vs_nHoldMax);
            o.held.assign(data, n);
            o.at = 0;
            return len;
        }
        // May send less than n; the returned count lets OpenSSL come back with the rest.
        const ssize_t sent = send(o.fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            BIO_set_retry_write(b);
        return int(sent);
    }

    int BioRead(BIO *b, char *data, int len)
    {
        BIO_clear_retry_flags(b);
        // A result of 0 means the peer closed its side; it sets no retry flag, so it is not
        // mistaken for an empty socket.
        const ssize_t n = recv(OutOf(b)->fd, data, size_t(len), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            BIO_set_retry_read(b);
        return int(n);
    }

    long BioCtrl(BIO *b, int cmd, long num, void *ptr)
    {
        BioOut &o = *OutOf(b);
        switch (cmd)
        {
        case BIO_C_SET_FD:
            o.fd = *static_cast<int *>(ptr);
            BIO_set_init(b, 1);
            return 1;
        case BIO_C_GET_FD:
            if (ptr)
                *static_cast<int *>(ptr) = o.fd;
            return BIO_get_init(b) ? o.fd : -1;
        case BIO_CTRL_WPENDING:
            return long(o.held.size() - o.at);
        // OpenSSL flushes by itself during the handshake and goes on only after a positive result,
        // so this must return 1 even when nothing is held.
        case BIO_CTRL_FLUSH:
        {
            BIO_clear_retry_flags(b);
            const int r = SendHeld(o);
            if (r == 0)
                BIO_set_retry_write(b);
            return r > 0 ? 1 : 0;
        }
        default:
            (void)num;
            return 0;
        }
    }

    int BioCreate(BIO *b)
    {
        // An exception must not pass through OpenSSL's C code; returning 0 makes BIO_new fail
        // instead.
        BIO_set_data(b, new (std::nothrow) BioOut);
        return BIO_get_data(b) ? 1 : 0;
    }

    int BioDestroy(BIO *b)
    {
        // Frees the state and any bytes still held, but does not close the socket.
        delete OutOf(b);
        BIO_set_data(b, nullptr);
        BIO_set_init(b, 0);
        return 1;
    }

    int g_nBioType = 0;

    BIO_METHOD *Method()
    {
        // A static local is initialised once even if several threads arrive together. The method
        // table is kept for the life of the process.
        static BIO_METHOD *m = [] {
            g_nBioType = BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;
            BIO_METHOD *x = BIO_meth_new(g_nBioType, "qx socket");
            BIO_meth_set_write(x, BioWrite);
            BIO_meth_set_read(x, BioRead);
            BIO_meth_set_ctrl(x, BioCtrl);
            BIO_meth_set_create(x, BioCreate);
            BIO_meth_set_destroy(x, BioDestroy);
            return x;
        }();
        return m;
    }

    // Our BIO under a TLS object; null for another one.
    BioOut *OutOfSsl(SSL *ssl)
    {
        BIO *b = ssl ? SSL_get_wbio(ssl) : nullptr;
        // The type is compared before the cast, as the data pointer of a foreign BIO would not be
        // a BioOut.
        return b && g_nBioType && BIO_method_type(b) == g_nBioType ? OutOf(b) : nullptr;
    }

    // What the last TLS call waits for: POLLIN, POLLOUT, or 0 for a failure.
    short WantOf(SSL *ssl, int ret)
    {
        // Must directly follow the TLS call on the same thread. A read can wait for POLLOUT and a
        // write for POLLIN, so callers poll for this result and not for their own direction.
        switch (SSL_get_error(ssl, ret))
        {
        case SSL_ERROR_WANT_READ:
            return POLLIN;
        case SSL_ERROR_WANT_WRITE:
            return POLLOUT;
        default:
            // Entries left in the thread's error queue would make SSL_get_error misjudge a later
            // call, even on another connection.
            ERR_clear_error();
            return 0;
        }
    }
}

int CTlsIo::s_F_n_Wait(int vl_nSocket, short vl_nEvents, int vl_nMs)
{
    pollfd p{vl_nSocket, vl_nEvents, 0};
    const int r = poll(&p, 1, vl_nMs);
    // An interrupted wait looks like a timeout; the callers loop and check their own deadlines.
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    // A hang-up or error still lets the next TLS call see the end.
    return 1;
}

bool CTlsIo::s_F_b_Pause(int vl_nSocket, int vl_nMs)
{
    // The end is fixed once, so a wait interrupted by a signal resumes with the remaining time and
    // does not start over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nMs);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return true;
        // Only an end wakes it: bytes of a next request wait their turn.
        pollfd p{vl_nSocket, POLLRDHUP, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0)
            return false;
    }
}

SSL *CTlsIo::s_F_p_NewServer(SSL_CTX *pl_pCtx, int vl_nSocket)
{
    if (!pl_pCtx || vl_nSocket < 0)
        return nullptr;
    const int fl = fcntl(vl_nSocket, F_GETFL);
    if (fl < 0 || fcntl(vl_nSocket, F_SETFL, fl | O_NONBLOCK) != 0)
        return nullptr;
    SSL *ssl = SSL_new(pl_pCtx);
    BIO *bio = ssl ? BIO_new(Method()) : nullptr;
    if (!bio)
    {
        SSL_free(ssl);
        return nullptr;
    }
    int fd = vl_nSocket;
    BIO_ctrl(bio, BIO_C_SET_FD, 0, &fd);
    // Given the same BIO for both directions, OpenSSL takes over the single reference, so SSL_free
    // releases it once.
    SSL_set_bio(ssl, bio, bio);
    SSL_set_accept_state(ssl);
    return ssl;
}

bool CTlsIo::s_F_b_Accept(SSL *pl_pSsl, int vl_nSocket, int vl_nDeadlineMs, const std::atomic<bool> *pl_pStop)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(vl_nDeadlineMs);
    for (;;)
    {
        if (pl_pStop && pl_pStop->load())
            return false;
        const int r = SSL_accept(pl_pSsl);
        if (r == 1)
            return true;
        const short want = WantOf(pl_pSsl, r);
        const int left = MsLeft(end);
        if (!want || left <= 0)
            return false;
        // Steps of at most 200 ms let a stop request be noticed soon, even with a long deadline.
        if (s_F_n_Wait(vl_nSocket, want, std::min(left, 200)) < 0)
            return false;
    }
}

// Returns the bytes read, -1 when the wait ran out, or 0 for an end, a failure or a stop. A
// negative wait has no limit, and a wait of 0 makes one attempt.
int CTlsIo::s_F_n_Read(SSL *pl_pSsl, int vl_nSocket, void *pl_pBuf, int vl_nLen, int vl_nWaitMs,
                       const std::atomic<bool> *pl_pStop)
{
    if (!pl_pSsl || vl_nLen <= 0)
        return 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(vl_nWaitMs < 0 ? 0 : vl_nWaitMs);
    for (;;)
    {
        const int r = SSL_read(pl_pSsl, pl_pBuf, vl_nLen);
        if (r > 0)
            return r;
        const short want = WantOf(pl_pSsl, r);
        if (!want)
            return 0;
        // Checked after the read, so data that is already there is still delivered when a stop is
        // requested.
        if (pl_pStop && pl_pStop->load())
            return 0;
        int step = 200;
        if (vl_nWaitMs >= 0)
        {
            const int left = MsLeft(end);
            if (left <= 0)
                return -1;
            step = std::min(step, left);
        }
        if (s_F_n_Wait(vl_nSocket, want, step) < 0)
            return 0;
    }
}

// True means OpenSSL took all the bytes; while records are held, some may still wait for
// s_F_n_Flush.
bool CTlsIo::s_F_b_Write(SSL *pl_pSsl, int vl_nSocket, const void *pl_pData, size_t vl_nLen)
{
    if (!pl_pSsl || vl_nSocket < 0 || !pl_pData || vl_nLen == 0)
        return false;
    const char *p = static_cast<const char *>(pl_pData);
    Clock::time_point stall = Clock::now() + std::chrono::milliseconds(vs_nSendStallMs);
    while (vl_nLen > 0)
    {
        const int chunk = int(std::min<size_t>(vl_nLen, size_t(INT_MAX - 1)));
        const int r = SSL_write(pl_pSsl, p, chunk);
        if (r > 0)
        {
            p += r;
            vl_nLen -= size_t(r);
            // Progress renews the limit, so a slow peer may take long in total and only a
            // standstill of vs_nSendStallMs ends the write.
            stall = Clock::now() + std::chrono::milliseconds(vs_nSendStallMs);
            continue;
        }
        const short want = WantOf(pl_pSsl, r);
        const int left = MsLeft(stall);
        if (!want || left <= 0)
            return false;
        // The next round repeats SSL_write with the same pointer and length, as OpenSSL requires
        // after an unfinished write.
        if (s_F_n_Wait(vl_nSocket, want, std::min(left, 1000)) < 0)
            return false;
    }
    return true;
}

void CTlsIo::s_S_Hold(SSL *pl_pSsl, bool vl_bHold)
{
    // Switching the hold off sends nothing by itself; the held bytes leave with the next write or
    // flush.
    if (BioOut *o = OutOfSsl(pl_pSsl))
        o->hold = vl_bHold;
}

int CTlsIo::s_F_n_Flush(SSL *pl_pSsl)
{
    BioOut *o = OutOfSsl(pl_pSsl);
    // 1 when nothing is left, 0 when the socket is full and the rest stays held, -1 on failure. A
    // foreign BIO holds nothing and gives 1.
    return o ? SendHeld(*o) : 1;
}

size_t CTlsIo::s_F_n_Held(SSL *pl_pSsl)
{
    const BioOut *o = OutOfSsl(pl_pSsl);
    return o ? o->held.size() - o->at : 0;
}
