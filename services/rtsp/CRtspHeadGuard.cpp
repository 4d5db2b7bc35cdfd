/*
 * Watches what clients send on marked RTSP sockets and ends a connection whose request head grows
 * too large or takes too long. Marking a socket attaches a spec to it and, once per process,
 * replaces GIO's method that hands out a TCP connection's input stream, so a marked connection is
 * read through a wrapper. The wrapper passes the bytes on unchanged and feeds them to a CTracker,
 * a state machine over heads, bodies and interleaved data. Tunnel halves differ: a POST half is
 * base64-decoded for the tracker, while a GET half only has to be joined in time by a POST with
 * the same cookie. Mark a socket before its input stream is first asked for.
 */
#include "services/rtsp/CRtspHeadGuard.h"

#include <gio/gio.h>

#include "base/CSFunc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <map>
#include <mutex>

namespace
{
    // The largest body a client message may announce; more is refused as an oversized head.
    constexpr uint64_t kMaxBody = 1 << 20;
    // The spec hangs on the socket under this key; the wrapper stream hangs on the connection
    // under the next one.
    constexpr const char *kSpecKey = "qx-rtsp-head-guard";
    constexpr const char *kStreamKey = "qx-rtsp-guarded-input";

    // What a marked socket's connection is tracked by.
    struct stDef_Spec
    {
        std::string sHead;
        CRtspHeadGuard::emDef_Mode eMode;
        std::shared_ptr<CRtspHeadGuard::stDef_Pairing> pPairing;
    };

    // Steady clock, so a change of the system time neither cuts off a client nor extends its time.
    int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Tests only the tail, after each CR or LF. Bare "\n\n" and "\r\r" end a head too, and the
    // usual "\r\n\r\n" is caught by its last three characters.
    bool HeadEnds(const std::string &h)
    {
        const size_t n = h.size();
        if (n >= 2 && ((h[n - 2] == '\n' && h[n - 1] == '\n') || (h[n - 2] == '\r' && h[n - 1] == '\r')))
            return true;
        return n >= 3 && h.compare(n - 3, 3, "\n\r\n") == 0;
    }
}

namespace CRtspHeadGuard
{
    struct stDef_Pairing
    {
        // Atomic because the POST side sets it under the map's lock while the GET half's tracker
        // reads it without that lock.
        std::atomic<bool> bPaired{false};
    };

    namespace
    {
        std::mutex g_mtxPairing;
        // Weak, so an entry does not keep the pairing of a closed GET connection alive.
        std::map<std::string, std::weak_ptr<stDef_Pairing>> g_mapPairing; // by tunnel cookie
        constexpr size_t kMaxPairings = 4096;

        // The request line's mode: a tunnel half is an HTTP request.
        emDef_Mode ModeOf(const std::string &head)
        {
            // "GET /stream/1 HTTP/1.0" is a GET half, whereas "OPTIONS * RTSP/1.0" is direct. An
            // HTTP request with a method other than POST counts as a GET half.
            const std::string line = head.substr(0, head.find_first_of("\r\n"));
            if (line.find(" HTTP/1.") == std::string::npos)
                return emVal_Direct;
            return line.rfind("POST ", 0) == 0 ? emVal_TunnelPost : emVal_TunnelGet;
        }
    }

    // Searches a lower-case copy but cuts from the original, whose offsets are the same, so the
    // cookie keeps its case. The newline in the search text ties the name to the start of a line.
    std::string s_F_s_Cookie(const std::string &vl_sHead)
    {
        std::string lower(vl_sHead);
        for (char &c : lower)
            c = char(std::tolower((unsigned char)c));
        static const std::string kName = "\nx-sessioncookie:";
        const size_t at = lower.find(kName);
        if (at == std::string::npos)
            return {};
        size_t from = at + kName.size();
        while (from < vl_sHead.size() && (vl_sHead[from] == ' ' || vl_sHead[from] == '\t'))
            ++from;
        size_t end = vl_sHead.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = vl_sHead.size();
        // Trailing blanks go too, so that both halves yield the same map key.
        while (end > from && (vl_sHead[end - 1] == ' ' || vl_sHead[end - 1] == '\t'))
            --end;
        return vl_sHead.substr(from, end - from);
    }

    // Always returns a pairing. One that is not entered in the map, for lack of a cookie or of
    // room, can never be marked as paired, so its GET half runs into the time limit.
    std::shared_ptr<stDef_Pairing> s_F_p_AwaitPost(const std::string &vl_sGetHead)
    {
        auto pairing = std::make_shared<stDef_Pairing>();
        const std::string cookie = s_F_s_Cookie(vl_sGetHead);
        if (cookie.empty())
            return pairing;
        std::lock_guard<std::mutex> lock(g_mtxPairing);
        // Entries of closed connections are swept out only when the map is full, which keeps the
        // usual call cheap.
        if (g_mapPairing.size() >= kMaxPairings)
            std::erase_if(g_mapPairing, [](const auto &e) { return e.second.expired(); });
        // A cookie that comes again takes over the entry, so the POST will pair with the newest
        // GET.
        if (g_mapPairing.size() < kMaxPairings)
            g_mapPairing[cookie] = pairing;
        return pairing;
    }

    void s_S_PostCame(const std::string &vl_sPostHead)
    {
        const std::string cookie = s_F_s_Cookie(vl_sPostHead);
        std::lock_guard<std::mutex> lock(g_mtxPairing);
        auto it = g_mapPairing.find(cookie);
        // Also the way out for a POST without a cookie, since an empty key is never stored.
        if (it == g_mapPairing.end())
            return;
        // Null when the GET half is already gone; the entry is removed either way, so it serves
        // one POST.
        if (auto p = it->second.lock())
            p->bPaired.store(true);
        g_mapPairing.erase(it);
    }

    // For a direct connection. The given head counts as already read, so the first byte fed must
    // be the one after it: with "Content-Length: 20" the first 20 bytes are skipped as body.
    CTracker::CTracker(const std::string &vl_sFirstHead, size_t vl_nMaxHead, int vl_nHeadMs)
        : vm_nMaxHead(vl_nMaxHead), vm_nHeadMs(vl_nHeadMs)
    {
        vm_nSkip = s_F_n_ContentLength(vl_sFirstHead);
        // Too large a body is noted here, and the first feed then reports it.
        vm_bRefused = vm_nSkip > kMaxBody;
        vm_eState = vm_nSkip ? emVal_Skip : emVal_Start;
    }

    // For the tunnel halves. The time passed in starts the GET half's wait for its POST.
    CTracker::CTracker(emDef_Mode vl_eMode, std::shared_ptr<stDef_Pairing> vl_pPairing, int64_t vl_nNowMs,
                       size_t vl_nMaxHead, int vl_nHeadMs)
        : vm_nMaxHead(vl_nMaxHead), vm_nHeadMs(vl_nHeadMs), vm_eMode(vl_eMode), vm_pPairing(std::move(vl_pPairing)),
          vm_nMadeAt(vl_nNowMs)
    {
    }

    // Takes the value of the first line named content-length that has a colon; 0 without one or
    // without digits.
    uint64_t CTracker::s_F_n_ContentLength(const std::string &vl_sHead)
    {
        std::string lower(vl_sHead);
        for (char &c : lower)
            c = char(std::tolower((unsigned char)c));
        static const std::string kName = "content-length";
        for (size_t at = lower.find(kName); at != std::string::npos; at = lower.find(kName, at + 1))
        {
            // Only a match at the start of a line counts, which passes over names such as
            // "x-content-length".
            if (at != 0 && lower[at - 1] != '\n' && lower[at - 1] != '\r')
                continue;
            size_t p = at + kName.size();
            while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t'))
                ++p;
            if (p >= lower.size() || lower[p] != ':')
                continue;
            ++p;
            while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t'))
                ++p;
            uint64_t n = 0;
            bool any = false;
            // Capped at 2^40 in each step: the next n * 10 + 9 still fits 64 bits, and the capped
            // value remains far above kMaxBody, so a huge number cannot wrap to a small one.
            for (; p < lower.size() && std::isdigit((unsigned char)lower[p]); ++p, any = true)
                n = std::min<uint64_t>(n * 10 + uint64_t(lower[p] - '0'), uint64_t(1) << 40);
            return any ? n : 0;
        }
        return 0;
    }

    // Changes nothing, so it can be asked at any time. Once paired, a GET half has no time limit.
    CTracker::emDef_Result CTracker::m_F_e_Check(int64_t vl_nNowMs) const
    {
        if (vm_eMode == emVal_TunnelGet)
            return (!vm_pPairing || !vm_pPairing->bPaired.load()) && vl_nNowMs - vm_nMadeAt > vm_nHeadMs ? emVal_TooSlow
                                                                                                      : emVal_Ok;
        // Only an unfinished head is timed, from its first byte, so bytes trickling in do not
        // extend the limit. Silence between messages and slow bodies are allowed.
        return vm_eState == emVal_Head && vl_nNowMs - vm_nHeadSince > vm_nHeadMs ? emVal_TooSlow : emVal_Ok;
    }

    CTracker::emDef_Result CTracker::m_F_e_Feed(const char *pl_pData, size_t vl_nLen, int64_t vl_nNowMs)
    {
        if (vm_bRefused)
            return emVal_TooLarge;
        if (vm_eMode == emVal_TunnelGet)
            return m_F_e_Check(vl_nNowMs); // the server reads nothing more of a GET half
        if (vm_eMode == emVal_TunnelPost)
        {
            // Decoded in pieces, with the server's own decoder state.
            char out[4096 / 4 * 3 + 4];
            // Pieces of 4096 characters decode to about 3072 bytes, which fit the 3076 of the
            // buffer. The state members carry an incomplete group of four over to the next piece
            // or the next call.
            for (size_t at = 0; at < vl_nLen;)
            {
                const size_t take = std::min<size_t>(vl_nLen - at, 4096);
                const gsize n = g_base64_decode_step(pl_pData + at, take, reinterpret_cast<guchar *>(out), &vm_nB64State,
                                                     &vm_nB64Save);
                at += take;
                const emDef_Result r = m_F_e_FeedRtsp(out, size_t(n), vl_nNowMs);
                if (r != emVal_Ok)
                    return r;
            }
            return m_F_e_Check(vl_nNowMs);
        }
        return m_F_e_FeedRtsp(pl_pData, vl_nLen, vl_nNowMs);
    }

    // Walks the bytes through the states. One call may hold several messages, and a message may be
    // spread over many calls, so all progress lives in the members.
    CTracker::emDef_Result CTracker::m_F_e_FeedRtsp(const char *pl_pData, size_t vl_nLen, int64_t vl_nNowMs)
    {
        if (vm_bRefused)
            return emVal_TooLarge;
        size_t i = 0;
        while (i < vl_nLen)
        {
            switch (vm_eState)
            {
            case emVal_Skip:
            {
                // May end in mid-body: with 100 bytes to skip and 30 at hand, 70 are left for the
                // next call.
                const size_t take = size_t(std::min<uint64_t>(vm_nSkip, vl_nLen - i));
                vm_nSkip -= take;
                i += take;
                if (vm_nSkip == 0)
                    vm_eState = emVal_Start;
                break;
            }
            case emVal_Start:
            {
                const char c = pl_pData[i];
                vm_sHead.clear();
                // A dollar sign opens an interleaved data frame, whose content is skipped by its
                // length and not read as a head.
                if (c == '$')
                {
                    vm_eState = emVal_DataHead;
                    ++i;
                }
                else if (c == '\r' || c == '\n')
                    ++i; // blank lines between messages
                else
                {
                    // The byte is not consumed here; the head state takes it on the next turn, so
                    // it counts toward the size.
                    vm_eState = emVal_Head;
                    vm_nHeadSince = vl_nNowMs;
                }
                break;
            }
            case emVal_DataHead:
                vm_sHead += pl_pData[i++];
                if (vm_sHead.size() == 3)
                {
                    // Byte 0 is the channel, bytes 1 and 2 the length with the high byte first:
                    // 0x05 0xDC means 1500 bytes to skip.
                    vm_nSkip = (uint64_t((unsigned char)vm_sHead[1]) << 8) | (unsigned char)vm_sHead[2];
                    vm_eState = vm_nSkip ? emVal_Skip : emVal_Start;
                }
                break;
            case emVal_Head:
            {
                const char c = pl_pData[i++];
                vm_sHead += c;
                // Tested before the end of the head, so a head of exactly vm_nMaxHead bytes passes
                // and one more byte refuses it.
                if (vm_sHead.size() > vm_nMaxHead)
                {
                    vm_bRefused = true;
                    return emVal_TooLarge;
                }
                if ((c == '\n' || c == '\r') && HeadEnds(vm_sHead))
                {
                    vm_nSkip = s_F_n_ContentLength(vm_sHead);
                    if (vm_nSkip > kMaxBody)
                    {
                        // Stays set, so later feeds are refused without reading on.
                        vm_bRefused = true;
                        return emVal_TooLarge;
                    }
                    vm_eState = vm_nSkip ? emVal_Skip : emVal_Start;
                    vm_sHead.clear();
                }
                break;
            }
            }
        }
        // The data may have left a head unfinished, so its age is tested once more.
        return m_F_e_Check(vl_nNowMs);
    }
}

// The input stream of a guarded connection: the socket's own stream read through a tracker.
// A refused head ends the stream with an error, which ends the client connection; a tick
// child of its source lets a head that stopped arriving be noticed.
extern "C"
{
    // GObject allocates this zeroed and runs no C++ constructors, hence the plain pointers. The
    // stream holds a reference to pInner and pSocket and owns pTracker; Finalize gives up all
    // three.
    typedef struct
    {
        GInputStream parent;
        GInputStream *pInner;
        GSocket *pSocket;
        CRtspHeadGuard::CTracker *pTracker;
        gboolean bFailed;
    } QxGuardedInput;

    typedef struct
    {
        GInputStreamClass parent_class;
    } QxGuardedInputClass;
}

// Declared ahead because the type macro refers to it.
static void qx_guarded_input_pollable_init(GPollableInputStreamInterface *iface);
G_DEFINE_TYPE_WITH_CODE(QxGuardedInput, qx_guarded_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, qx_guarded_input_pollable_init))

namespace
{
    QxGuardedInput *Guarded(gpointer p) { return reinterpret_cast<QxGuardedInput *>(p); }

    // Logs and answers only the first time; later calls just set the error again. The error must
    // still be unset on entry, which holds because callers come here before a read or after one
    // that succeeded.
    gssize Refuse(QxGuardedInput *self, CRtspHeadGuard::CTracker::emDef_Result why, GError **error)
    {
        if (!self->bFailed)
        {
            self->bFailed = TRUE;
            gchar *peer = nullptr;
            // Without a remote address the peer stays null and is logged as "?".
            if (GSocketAddress *a = g_socket_get_remote_address(self->pSocket, nullptr))
            {
                peer = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(a)));
                g_object_unref(a);
            }
            if (why == CRtspHeadGuard::CTracker::emVal_TooLarge)
            {
                CSFunc::s_S_Debug("RtspService: request head from %s over %d bytes; connection closed",
                                  peer ? peer : "?", int(CRtspHeadGuard::vs_nMaxHead));
                static const char kAnswer[] = "RTSP/1.0 400 Bad Request\r\nConnection: close\r\n\r\n";
                // Sent without blocking and with the result ignored, so a client that does not
                // read cannot hold up the thread.
                g_socket_send_with_blocking(self->pSocket, kAnswer, sizeof kAnswer - 1, FALSE, nullptr, nullptr);
            }
            else
                CSFunc::s_S_Debug("RtspService: no complete request from %s in %d s; connection closed",
                                  peer ? peer : "?", CRtspHeadGuard::vs_nHeadMs / 1000);
            g_free(peer);
        }
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "request head refused");
        return -1;
    }

    // The bytes a read gave, through the tracker.
    gssize Track(QxGuardedInput *self, const void *buffer, gssize n, int64_t now, GError **error)
    {
        // End of stream (0) and errors (-1, such as "would block") pass through unchanged.
        if (n <= 0)
            return n;
        const auto r = self->pTracker->m_F_e_Feed(static_cast<const char *>(buffer), size_t(n), now);
        return r == CRtspHeadGuard::CTracker::emVal_Ok ? n : Refuse(self, r, error);
    }

    gssize ReadBlocking(GInputStream *stream, void *buffer, gsize count, GCancellable *cancellable, GError **error)
    {
        QxGuardedInput *self = Guarded(stream);
        const int64_t now = NowMs();
        // A failed stream may have been too large rather than too slow, but the reason given here
        // is used only on the first refusal.
        if (self->bFailed || self->pTracker->m_F_e_Check(now) != CRtspHeadGuard::CTracker::emVal_Ok)
            return Refuse(self, CRtspHeadGuard::CTracker::emVal_TooSlow, error);
        const gssize n = g_input_stream_read(self->pInner, buffer, count, cancellable, error);
        // The time is taken anew because the blocking read may have waited long.
        return Track(self, buffer, n, NowMs(), error);
    }

    gboolean CloseInner(GInputStream *stream, GCancellable *cancellable, GError **error)
    {
        return g_input_stream_close(Guarded(stream)->pInner, cancellable, error);
    }

    gboolean CanPoll(GPollableInputStream *) { return TRUE; }

    gboolean IsReadable(GPollableInputStream *stream)
    {
        QxGuardedInput *self = Guarded(stream);
        // A refused or overdue stream counts as readable, so that the caller reads and receives
        // the error instead of waiting on.
        return self->bFailed || self->pTracker->m_F_e_Check(NowMs()) != CRtspHeadGuard::CTracker::emVal_Ok ||
               g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(self->pInner));
    }

    GSource *CreateSource(GPollableInputStream *stream, GCancellable *cancellable)
    {
        QxGuardedInput *self = Guarded(stream);
        GSource *inner = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(self->pInner), cancellable);
        GSource *src = g_pollable_source_new_full(stream, inner, cancellable);
        g_source_unref(inner);
        // The tick fires the parent source every second even without data. The read that follows
        // then runs the time check, so an overdue head is noticed about a second late at most.
        GSource *tick = g_timeout_source_new(1000);
        g_source_set_dummy_callback(tick);
        g_source_add_child_source(src, tick);
        // The parent source holds its own references to its children, so the local ones are
        // dropped.
        g_source_unref(tick);
        return src;
    }

    gssize ReadNonblocking(GPollableInputStream *stream, void *buffer, gsize count, GError **error)
    {
        QxGuardedInput *self = Guarded(stream);
        const int64_t now = NowMs();
        if (self->bFailed || self->pTracker->m_F_e_Check(now) != CRtspHeadGuard::CTracker::emVal_Ok)
            return Refuse(self, CRtspHeadGuard::CTracker::emVal_TooSlow, error);
        const gssize n =
            g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->pInner), buffer, count, nullptr, error);
        return Track(self, buffer, n, now, error);
    }

    void Finalize(GObject *object)
    {
        QxGuardedInput *self = Guarded(object);
        g_clear_object(&self->pInner);
        g_clear_object(&self->pSocket);
        delete self->pTracker;
        self->pTracker = nullptr;
        // Chained up last, when the members of this type are already released.
        G_OBJECT_CLASS(qx_guarded_input_parent_class)->finalize(object);
    }

    // The method that InputOf replaced; it is stored before InputOf is installed, which calls it
    // for each connection.
    GInputStream *(*g_fnPlainInput)(GIOStream *) = nullptr;

    // The input stream of a TCP connection: the guarded one for a socket marked by s_S_Guard.
    GInputStream *InputOf(GIOStream *io)
    {
        GInputStream *plain = g_fnPlainInput(io);
        GSocket *sock = g_socket_connection_get_socket(G_SOCKET_CONNECTION(io));
        auto *first = sock ? static_cast<const stDef_Spec *>(g_object_get_data(G_OBJECT(sock), kSpecKey)) : nullptr;
        if (!first || !plain)
            return plain;
        // The tracker's progress lives in the stream, so each call for one connection must return
        // the same object.
        if (auto *made = static_cast<GInputStream *>(g_object_get_data(G_OBJECT(io), kStreamKey)))
            return made;
        QxGuardedInput *self = Guarded(g_object_new(qx_guarded_input_get_type(), nullptr));
        self->pInner = G_INPUT_STREAM(g_object_ref(plain));
        self->pSocket = G_SOCKET(g_object_ref(sock));
        self->pTracker = first->eMode == CRtspHeadGuard::emVal_Direct
                             ? new CRtspHeadGuard::CTracker(first->sHead)
                             : new CRtspHeadGuard::CTracker(first->eMode, first->pPairing, NowMs());
        // The connection owns the wrapper, and callers get a borrowed pointer as with the plain
        // stream. The wrapper refers to the inner stream and the socket but not back to the
        // connection, so no reference cycle arises.
        g_object_set_data_full(G_OBJECT(io), kStreamKey, self, g_object_unref);
        return G_INPUT_STREAM(self);
    }
}

static void qx_guarded_input_init(QxGuardedInput *) {}

static void qx_guarded_input_class_init(QxGuardedInputClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = ReadBlocking;
    G_INPUT_STREAM_CLASS(klass)->close_fn = CloseInner;
}

static void qx_guarded_input_pollable_init(GPollableInputStreamInterface *iface)
{
    iface->can_poll = CanPoll;
    iface->is_readable = IsReadable;
    iface->create_source = CreateSource;
    iface->read_nonblocking = ReadNonblocking;
}

void CRtspHeadGuard::s_S_Guard(GSocket *pl_pSocket, const std::string &vl_sFirstHead)
{
    if (!pl_pSocket)
        return;
    // The RTSP server makes a TCP connection object of the socket and reads its input
    // stream; for a marked socket that stream is the guarded one. Unmarked sockets keep
    // the plain stream.
    static std::once_flag once;
    std::call_once(once, [] {
        // The class reference is kept on purpose: it holds the class, and with it the replaced
        // method, in place for the life of the process.
        auto *k = G_IO_STREAM_CLASS(g_type_class_ref(G_TYPE_TCP_CONNECTION));
        g_fnPlainInput = k->get_input_stream;
        k->get_input_stream = InputOf;
    });
    auto *spec = new stDef_Spec{vl_sFirstHead, ModeOf(vl_sFirstHead), nullptr};
    // A GET half enters its cookie here, so it has to be marked before its POST half for the two
    // to pair.
    if (spec->eMode == emVal_TunnelGet)
        spec->pPairing = s_F_p_AwaitPost(vl_sFirstHead);
    else if (spec->eMode == emVal_TunnelPost)
        s_S_PostCame(vl_sFirstHead);
    // The socket owns the spec and deletes it when it is finalized or marked again. The tracker
    // keeps its own share of the pairing.
    g_object_set_data_full(G_OBJECT(pl_pSocket), kSpecKey, spec, [](gpointer p) { delete static_cast<stDef_Spec *>(p); });
}
