#include "platform/QxMessage.h"

#include "platform/QxMsgRegistry.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace QxMsg
{
    namespace
    {
        // One request: a header packet (carrying the first part of the data), then as many
        // data-only packets as the rest needs. SOCK_SEQPACKET keeps packet borders, so a
        // reader never sees half a packet, and a packet must stay well below the socket buffer.
        constexpr uint32_t kRequestMagic = 0x314D5851; // "QXM1"
        constexpr uint32_t kReplyMagic = 0x31525851;   // "QXR1"
        constexpr uint32_t kKindPost = 1;
        constexpr uint32_t kKindSend = 2;
        constexpr size_t kChunk = 60 * 1024;
        constexpr uint64_t kMaxData = 64ull << 20;
        // A post only waits for room in a full receive queue, never for the handler.
        constexpr int kPostWaitMs = 1000;
        constexpr int kBacklog = 128;
        constexpr size_t kMaxCachedConnections = 32;
        // Out of descriptors: pause accepting this long instead of spinning on the listener.
        constexpr int kAcceptRetryMs = 100;
        // Messages waiting in an event loop's queue: beyond these the endpoint stops reading,
        // its sockets fill and senders wait or fail as for a full socket.
        constexpr int kMaxQueued = 10000;
        constexpr int64_t kMaxQueuedBytes = 256ll << 20;
        constexpr int kQueueFullPollMs = 5;

        struct RequestHeader
        {
            uint32_t magic;
            uint32_t kind;
            uint64_t seq;
            uint32_t msg;
            uint32_t reserved;
            uint64_t wParam;
            int64_t lParam;
            uint64_t dwData;
            uint64_t size;
        };
        static_assert(sizeof(RequestHeader) == 56);

        struct Reply
        {
            uint32_t magic;
            uint32_t handled; // 0: the endpoint went away before its handler ran
            uint64_t seq;
            int64_t result;
        };
        static_assert(sizeof(Reply) == 24);

        using Clock = std::chrono::steady_clock;

        int RemainingMs(Clock::time_point deadline)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            return left <= 0 ? 0 : int(std::min<long long>(left, INT32_MAX));
        }

        bool FillAddress(const std::string &path, sockaddr_un &addr)
        {
            std::memset(&addr, 0, sizeof addr);
            addr.sun_family = AF_UNIX;
            if (path.empty() || path.size() >= sizeof addr.sun_path)
                return false;
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            return true;
        }

        bool PeerIsOwnUser(int fd)
        {
            ucred cred{};
            socklen_t len = sizeof cred;
            return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
        }

        // Waits for fd to become ready for `events` until the deadline; false on time-out or error.
        bool WaitFd(int fd, short events, Clock::time_point deadline)
        {
            for (;;)
            {
                pollfd p{fd, events, 0};
                int r = poll(&p, 1, RemainingMs(deadline));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    return false;
                if (p.revents & events)
                    return true;
                return false; // hang-up or error without the wanted event
            }
        }

        // ---- sender side ------------------------------------------------------------------

        // Bytes a connection has sent that its receiver has not read yet.
        int Unread(int fd)
        {
            int n = 0;
            return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
        }

        // Each thread keeps its own connection per endpoint: what one thread posts arrives in
        // the order it was posted, and no lock is needed. A connection given up while it still
        // holds requests (a time-out) is only closed once the receiver has read them all: a
        // new connection before that could be read ahead of it.
        struct ConnectionCache
        {
            std::unordered_map<std::string, int> fds;
            std::unordered_map<std::string, int> retired;
            ~ConnectionCache()
            {
                for (auto &entry : fds)
                    close(entry.second);
                for (auto &entry : retired)
                    close(entry.second);
            }
            void Drop(const std::string &path)
            {
                auto it = fds.find(path);
                if (it == fds.end())
                    return;
                const int fd = it->second;
                fds.erase(it);
                shutdown(fd, SHUT_WR); // the receiver drops a request cut short
                if (Unread(fd) == 0)
                    close(fd);
                else
                    retired[path] = fd;
            }
            // Waits until the receiver has read what a given-up connection held; false when
            // the deadline comes first (a new connection would then break the order).
            bool Drained(const std::string &path, Clock::time_point deadline)
            {
                auto it = retired.find(path);
                if (it == retired.end())
                    return true;
                const int fd = it->second;
                for (;;)
                {
                    pollfd p{fd, POLLIN, 0};
                    poll(&p, 1, 0);
                    // Read all, or the receiver is gone (its queue went with it).
                    if (Unread(fd) == 0 || (p.revents & (POLLHUP | POLLERR)))
                        break;
                    if (RemainingMs(deadline) == 0)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                close(fd);
                retired.erase(it);
                return true;
            }
            // Connections whose endpoint has gone are closed before the cache grows further.
            void Prune()
            {
                if (fds.size() < kMaxCachedConnections)
                    return;
                for (auto it = fds.begin(); it != fds.end();)
                {
                    pollfd p{it->second, POLLIN, 0};
                    if (poll(&p, 1, 0) != 0)
                    {
                        close(it->second);
                        it = fds.erase(it);
                    }
                    else
                        ++it;
                }
            }
        };
        thread_local ConnectionCache t_cache;
        thread_local uint64_t t_seq = 0;

        int Connect(const std::string &path, Clock::time_point deadline)
        {
            sockaddr_un addr;
            if (!FillAddress(path, addr))
                return -1;
            int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            // A full backlog makes connect wait; the send time-out bounds that wait.
            int ms = std::max(1, RemainingMs(deadline));
            timeval tv{ms / 1000, (ms % 1000) * 1000};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            int r;
            do
                r = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            while (r != 0 && errno == EINTR);
            if (r != 0 || !PeerIsOwnUser(fd))
            {
                close(fd);
                return -1;
            }
            return fd;
        }

        enum class SendResult
        {
            Ok,
            Broken,  // the connection is dead (receiver closed or ended)
            TimedOut // no room before the deadline
        };

        SendResult SendPacket(int fd, const iovec *iov, int iovcnt, Clock::time_point deadline)
        {
            msghdr mh{};
            mh.msg_iov = const_cast<iovec *>(iov);
            mh.msg_iovlen = size_t(iovcnt);
            for (;;)
            {
                ssize_t n = sendmsg(fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n >= 0)
                    return SendResult::Ok;
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return SendResult::Broken;
                if (!WaitFd(fd, POLLOUT, deadline))
                {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 0);
                    return (p.revents & (POLLHUP | POLLERR)) ? SendResult::Broken : SendResult::TimedOut;
                }
            }
        }

        SendResult SendRequest(int fd, const RequestHeader &hdr, const char *data, Clock::time_point deadline,
                               bool &partial)
        {
            size_t first = size_t(std::min<uint64_t>(hdr.size, kChunk));
            iovec iov[2] = {{const_cast<RequestHeader *>(&hdr), sizeof hdr}, {const_cast<char *>(data), first}};
            SendResult r = SendPacket(fd, iov, first ? 2 : 1, deadline);
            partial = r == SendResult::Ok;
            for (size_t off = first; r == SendResult::Ok && off < hdr.size; off += kChunk)
            {
                iovec part{const_cast<char *>(data + off), size_t(std::min<uint64_t>(hdr.size - off, kChunk))};
                r = SendPacket(fd, &part, 1, deadline);
            }
            return r;
        }

        bool ReceiveReply(int fd, uint64_t seq, Clock::time_point deadline, LRESULT &result)
        {
            for (;;)
            {
                if (!WaitFd(fd, POLLIN, deadline))
                    return false;
                Reply rep{};
                ssize_t n = recv(fd, &rep, sizeof rep, MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (n != ssize_t(sizeof rep) || rep.magic != kReplyMagic)
                    return false;
                if (rep.seq != seq)
                    continue; // cannot happen on a connection used by one thread; skip it all the same
                result = rep.result;
                return rep.handled != 0;
            }
        }

        // Delivers one request over this thread's connection to the endpoint.
        bool Transmit(HWND to, RequestHeader hdr, const char *data, int timeoutMs, LRESULT *result)
        {
            if (to == 0 || hdr.size > kMaxData)
                return false;
            std::string path = QxMsgRegistry::SocketPath(to);
            if (path.empty())
                return false;
            const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
            hdr.magic = kRequestMagic;
            hdr.seq = ++t_seq;
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                bool fresh = false;
                auto it = t_cache.fds.find(path);
                int fd;
                if (it != t_cache.fds.end())
                    fd = it->second;
                else
                {
                    if (!t_cache.Drained(path, deadline))
                        return false;
                    t_cache.Prune();
                    fd = Connect(path, deadline);
                    if (fd < 0)
                        return false;
                    t_cache.fds.emplace(path, fd);
                    fresh = true;
                }
                bool partial = false;
                SendResult sr = SendRequest(fd, hdr, data, deadline, partial);
                // Nothing of the request went out: the connection stays usable and in order.
                if (sr == SendResult::TimedOut && !partial)
                    return false;
                if (sr != SendResult::Ok)
                {
                    t_cache.Drop(path);
                    // A kept connection may have been closed since its last use: try once anew.
                    if (sr == SendResult::Broken && !fresh)
                        continue;
                    return false;
                }
                if (!result)
                    return true;
                if (!ReceiveReply(fd, hdr.seq, deadline, *result))
                {
                    // A late reply must never be taken for the next request's.
                    t_cache.Drop(path);
                    *result = 0;
                    return false;
                }
                return true;
            }
            return false;
        }

        // ---- receiver side ----------------------------------------------------------------

        struct Connection
        {
            explicit Connection(int f) : fd(f) {}
            ~Connection() { close(fd); }
            Connection(const Connection &) = delete;
            Connection &operator=(const Connection &) = delete;

            int fd;
            bool inMessage = false;
            RequestHeader hdr{};
            QByteArray data;
            uint64_t got = 0;
        };

        void SendReply(Connection &c, uint64_t seq, bool handled, LRESULT result)
        {
            Reply rep{kReplyMagic, handled ? 1u : 0u, seq, result};
            // The sender waits with an empty queue, so there is room; a gone sender is no error.
            send(c.fd, &rep, sizeof rep, MSG_DONTWAIT | MSG_NOSIGNAL);
        }

        // Answers a send exactly once: with the handler's result, or "not handled" when the
        // queued call is dropped (its context object died) without running.
        struct PendingReply
        {
            PendingReply(std::shared_ptr<Connection> c, uint64_t s) : conn(std::move(c)), seq(s) {}
            ~PendingReply()
            {
                if (!done)
                    SendReply(*conn, seq, false, 0);
            }
            void Answer(bool handled, LRESULT result)
            {
                done = true;
                SendReply(*conn, seq, handled, result);
            }
            std::shared_ptr<Connection> conn;
            uint64_t seq;
            bool done = false;
        };

        // Messages of an endpoint waiting in its event loop's queue.
        struct QueueCount
        {
            std::atomic<int> n{0};
            std::atomic<int64_t> bytes{0};
        };

        // Counts one message as queued until it has run or was dropped with its context.
        struct QueuedToken
        {
            QueuedToken(std::shared_ptr<QueueCount> q, int64_t b) : queue(std::move(q)), bytes(b)
            {
                ++queue->n;
                queue->bytes += bytes;
            }
            ~QueuedToken()
            {
                --queue->n;
                queue->bytes -= bytes;
            }
            QueuedToken(const QueuedToken &) = delete;
            QueuedToken &operator=(const QueuedToken &) = delete;
            std::shared_ptr<QueueCount> queue;
            int64_t bytes;
        };

        struct Core : std::enable_shared_from_this<Core>
        {
            ~Core()
            {
                if (listenFd >= 0)
                    close(listenFd);
                if (wakeFd >= 0)
                    close(wakeFd);
            }

            // Runs the handler on the calling thread; false when the endpoint is closed.
            bool Invoke(const Message &m, LRESULT &result)
            {
                std::shared_ptr<Handler> h;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    h = handler;
                }
                if (!h || !*h)
                    return false;
                try
                {
                    result = (*h)(m);
                    return true;
                }
                catch (...)
                {
                    qWarning("QxMsg: the handler of endpoint 0x%llx threw", static_cast<unsigned long long>(handle));
                    result = 0;
                    return true;
                }
            }

            // Whether a send from the calling thread must run the handler at once: the thread
            // that would run it is the one now waiting for the result.
            bool RunsOnCallingThread() const
            {
                if (hasContext)
                {
                    std::lock_guard<std::mutex> lock(ctxMu);
                    return context && context->thread() == QThread::currentThread();
                }
                return receiveThread.load() == std::this_thread::get_id();
            }

            void Dispatch(const std::shared_ptr<Connection> &conn, Message &&m, bool wantReply, uint64_t seq);
            bool Accept(std::vector<std::shared_ptr<Connection>> &conns);
            bool ReadPackets(const std::shared_ptr<Connection> &conn);
            void Run();

            HWND handle = 0;
            QString name;
            std::string socketPath;
            bool hasContext = false;
            // Cleared under ctxMu when the context object dies (on its own thread), so a
            // message is never queued to an object that is being destroyed.
            mutable std::mutex ctxMu;
            QObject *context = nullptr;
            std::mutex mu;
            std::shared_ptr<Handler> handler;
            int listenFd = -1;
            int wakeFd = -1;
            std::atomic<bool> stop{false};
            std::atomic<std::thread::id> receiveThread{};
            std::shared_ptr<QueueCount> queue = std::make_shared<QueueCount>();

            bool QueueFull() const { return queue->n.load() >= kMaxQueued || queue->bytes.load() >= kMaxQueuedBytes; }
        };

        // Endpoints of this process by socket path, for the direct call on the owner's thread.
        std::mutex g_localLock;
        std::unordered_map<std::string, std::weak_ptr<Core>> g_local;

        std::shared_ptr<Core> LocalCore(const std::string &path)
        {
            std::lock_guard<std::mutex> lock(g_localLock);
            auto it = g_local.find(path);
            return it == g_local.end() ? nullptr : it->second.lock();
        }

        uint64_t NowNs()
        {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
        }

        void Core::Dispatch(const std::shared_ptr<Connection> &conn, Message &&m, bool wantReply, uint64_t seq)
        {
            if (!hasContext)
            {
                LRESULT result = 0;
                bool handled = Invoke(m, result);
                if (wantReply)
                    SendReply(*conn, seq, handled, result);
                return;
            }
            std::shared_ptr<PendingReply> reply = wantReply ? std::make_shared<PendingReply>(conn, seq) : nullptr;
            std::lock_guard<std::mutex> lock(ctxMu);
            if (!context)
                return; // the reply (if any) answers "not handled" as it goes
            std::weak_ptr<Core> self = weak_from_this();
            auto token = std::make_shared<QueuedToken>(queue, int64_t(m.data.size()));
            // Events still queued when the context dies are dropped with it; the reply then answers.
            QMetaObject::invokeMethod(
                context,
                [self, msg = std::move(m), reply, token]() {
                    std::shared_ptr<Core> core = self.lock();
                    LRESULT result = 0;
                    bool handled = core && core->Invoke(msg, result);
                    if (reply)
                        reply->Answer(handled, result);
                },
                Qt::QueuedConnection);
        }

        // False when the process is out of descriptors: the pending connection stays queued
        // and the listening socket stays readable, so it must not be polled at once again.
        bool Core::Accept(std::vector<std::shared_ptr<Connection>> &conns)
        {
            for (;;)
            {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
                }
                if (!PeerIsOwnUser(fd))
                {
                    qWarning("QxMsg: endpoint 0x%llx refused a connection of another user",
                             static_cast<unsigned long long>(handle));
                    close(fd);
                    continue;
                }
                conns.push_back(std::make_shared<Connection>(fd));
            }
        }

        // Reads what is queued on one connection; false when the connection is to be dropped
        // (closed by the sender, or it sent something that is not a request).
        bool Core::ReadPackets(const std::shared_ptr<Connection> &conn)
        {
            Connection &c = *conn;
            static thread_local std::vector<char> buf(sizeof(RequestHeader) + kChunk);
            // A bounded number per round keeps one busy sender from starving the others.
            for (int round = 0; round < 64; ++round)
            {
                iovec iov{buf.data(), buf.size()};
                msghdr mh{};
                mh.msg_iov = &iov;
                mh.msg_iovlen = 1;
                ssize_t n = recvmsg(c.fd, &mh, MSG_DONTWAIT);
                if (n < 0)
                    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
                if (n == 0)
                    return false;
                if (mh.msg_flags & MSG_TRUNC)
                    return false;
                const char *p = buf.data();
                size_t len = size_t(n);
                if (!c.inMessage)
                {
                    if (len < sizeof(RequestHeader))
                        return false;
                    std::memcpy(&c.hdr, p, sizeof c.hdr);
                    if (c.hdr.magic != kRequestMagic || (c.hdr.kind != kKindPost && c.hdr.kind != kKindSend) ||
                        c.hdr.size > kMaxData)
                        return false;
                    p += sizeof(RequestHeader);
                    len -= sizeof(RequestHeader);
                    c.inMessage = true;
                    c.got = 0;
                    c.data = QByteArray(qsizetype(c.hdr.size), Qt::Uninitialized);
                }
                if (len > c.hdr.size - c.got)
                    return false;
                if (len)
                    std::memcpy(c.data.data() + c.got, p, len);
                c.got += len;
                if (c.got < c.hdr.size)
                    continue;

                Message m;
                m.msg = c.hdr.msg;
                m.wParam = c.hdr.wParam;
                m.lParam = c.hdr.lParam;
                m.dwData = c.hdr.dwData;
                m.data = std::move(c.data);
                c.data = QByteArray();
                c.inMessage = false;
                Dispatch(conn, std::move(m), c.hdr.kind == kKindSend, c.hdr.seq);
            }
            return true;
        }

        void Core::Run()
        {
            receiveThread = std::this_thread::get_id();
            std::vector<std::shared_ptr<Connection>> conns;
            std::vector<pollfd> fds;
            bool acceptPaused = false;
            while (!stop.load())
            {
                // The event loop is behind: leave the requests in the sockets for now.
                const bool full = QueueFull();
                fds.clear();
                fds.push_back({wakeFd, POLLIN, 0});
                fds.push_back({listenFd, short(acceptPaused ? 0 : POLLIN), 0});
                if (!full)
                    for (auto &c : conns)
                        fds.push_back({c->fd, POLLIN, 0});
                int r = poll(fds.data(), fds.size(), full ? kQueueFullPollMs : acceptPaused ? kAcceptRetryMs : -1);
                acceptPaused = false;
                if (r < 0)
                {
                    if (errno == EINTR)
                        continue;
                    qWarning("QxMsg: endpoint 0x%llx stops receiving: %s", static_cast<unsigned long long>(handle),
                             strerror(errno));
                    break;
                }
                if (fds[0].revents || stop.load())
                    break;
                // Connections first: the list grows in Accept.
                std::vector<std::shared_ptr<Connection>> keep;
                keep.reserve(conns.size());
                for (size_t i = 0; !full && i < conns.size(); ++i)
                {
                    short ev = fds[i + 2].revents;
                    bool alive = true;
                    if (ev & POLLIN)
                        alive = ReadPackets(conns[i]);
                    else if (ev & (POLLHUP | POLLERR | POLLNVAL))
                        alive = false;
                    if (alive)
                        keep.push_back(std::move(conns[i]));
                }
                if (!full)
                    conns.swap(keep);
                if (fds[1].revents & POLLIN)
                    acceptPaused = !Accept(conns);
            }
            receiveThread = std::thread::id();
        }
    }

    struct Endpoint::Impl
    {
        std::shared_ptr<Core> core;
        std::thread thread;
        QMetaObject::Connection contextGone;
        bool valid = false;
    };

    Endpoint::Endpoint(const QString &windowName, Handler handler, QObject *context) : m(std::make_unique<Impl>())
    {
        auto core = std::make_shared<Core>();
        core->name = windowName;
        core->hasContext = context != nullptr;
        core->context = context;
        core->handler = std::make_shared<Handler>(std::move(handler));
        m->core = core;
        if (context)
        {
            std::weak_ptr<Core> weak = core;
            m->contextGone = QObject::connect(context, &QObject::destroyed, [weak] {
                if (std::shared_ptr<Core> c = weak.lock())
                {
                    std::lock_guard<std::mutex> lock(c->ctxMu);
                    c->context = nullptr;
                }
            });
        }

        HWND h = QxMsgRegistry::NewHandle();
        std::string path = QxMsgRegistry::SocketPath(h);
        sockaddr_un addr;
        if (h == 0 || !FillAddress(path, addr))
        {
            qWarning("QxMsg: no endpoint for \"%s\": the runtime folder is not usable", qUtf8Printable(windowName));
            return;
        }
        core->handle = h;
        core->socketPath = path;
        core->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        core->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (core->listenFd < 0 || core->wakeFd < 0 ||
            bind(core->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        {
            qWarning("QxMsg: no endpoint for \"%s\": %s", qUtf8Printable(windowName), strerror(errno));
            core->handle = 0;
            return;
        }
        chmod(path.c_str(), 0600);
        if (listen(core->listenFd, kBacklog) != 0)
        {
            qWarning("QxMsg: no endpoint for \"%s\": %s", qUtf8Printable(windowName), strerror(errno));
            unlink(path.c_str());
            core->handle = 0;
            return;
        }

        {
            std::lock_guard<std::mutex> lock(g_localLock);
            g_local[path] = core;
        }
        m->thread = std::thread([core] { core->Run(); });

        QxMsgRegistry::Record rec;
        rec.handle = h;
        rec.pid = uint32_t(getpid());
        QxMsgRegistry::ProcessStartTime(rec.pid, rec.startTime);
        rec.regTime = NowNs();
        rec.name = windowName.toStdString();
        if (!QxMsgRegistry::Write(rec))
        {
            qWarning("QxMsg: endpoint \"%s\" could not be registered", qUtf8Printable(windowName));
            return; // the destructor cleans up; IsValid stays false
        }
        m->valid = true;
    }

    Endpoint::~Endpoint()
    {
        std::shared_ptr<Core> core = m->core;
        QObject::disconnect(m->contextGone);
        if (core->handle != 0)
            QxMsgRegistry::Remove(core->handle); // unreachable from now on
        {
            std::lock_guard<std::mutex> lock(core->mu);
            core->handler.reset();
        }
        {
            std::lock_guard<std::mutex> lock(g_localLock);
            g_local.erase(core->socketPath);
        }
        core->stop = true;
        if (m->thread.joinable())
        {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t w = write(core->wakeFd, &one, sizeof one);
            // A handler that destroys its own endpoint runs on the receive thread.
            if (m->thread.get_id() == std::this_thread::get_id())
                m->thread.detach();
            else
                m->thread.join();
        }
    }

    bool Endpoint::IsValid() const { return m->valid; }

    HWND Endpoint::Handle() const { return m->valid ? m->core->handle : 0; }

    QString Endpoint::WindowName() const { return m->core->name; }

    namespace
    {
        LRESULT Deliver(HWND to, RequestHeader hdr, const char *data, int timeoutMs, bool *ok)
        {
            if (ok)
                *ok = false;
            if (to == 0)
                return 0;
            std::shared_ptr<Core> local = LocalCore(QxMsgRegistry::SocketPath(to));
            if (local && local->RunsOnCallingThread())
            {
                Message m;
                m.msg = hdr.msg;
                m.wParam = hdr.wParam;
                m.lParam = hdr.lParam;
                m.dwData = hdr.dwData;
                if (hdr.size)
                    m.data = QByteArray(data, qsizetype(hdr.size));
                LRESULT result = 0;
                bool handled = local->Invoke(m, result);
                if (ok)
                    *ok = handled;
                return handled ? result : 0;
            }
            LRESULT result = 0;
            bool done = Transmit(to, hdr, data, timeoutMs, &result);
            if (ok)
                *ok = done;
            return done ? result : 0;
        }
    }

    bool PostMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // As on Windows, a block of copied data is only ever sent, never posted.
        if (msg == WM_COPYDATA)
            return false;
        RequestHeader hdr{};
        hdr.kind = kKindPost;
        hdr.msg = msg;
        hdr.wParam = wParam;
        hdr.lParam = lParam;
        return Transmit(to, hdr, nullptr, kPostWaitMs, nullptr);
    }

    LRESULT SendMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, bool *ok)
    {
        RequestHeader hdr{};
        hdr.kind = kKindSend;
        hdr.msg = msg;
        hdr.wParam = wParam;
        hdr.lParam = lParam;
        return Deliver(to, hdr, nullptr, timeoutMs, ok);
    }

    LRESULT SendCopyData(HWND to, HWND from, uint64_t dwData, const void *data, uint32_t size, int timeoutMs,
                         bool *ok)
    {
        if (size > 0 && data == nullptr)
        {
            if (ok)
                *ok = false;
            return 0;
        }
        RequestHeader hdr{};
        hdr.kind = kKindSend;
        hdr.msg = WM_COPYDATA;
        hdr.wParam = from;
        hdr.dwData = dwData;
        hdr.size = size;
        return Deliver(to, hdr, static_cast<const char *>(data), timeoutMs, ok);
    }

    HWND FindWindow(const QString &windowName)
    {
        const std::string name = windowName.toStdString();
        for (const auto &r : QxMsgRegistry::List())
            if (r.name == name)
                return r.handle;
        return 0;
    }

    std::vector<HWND> EnumWindows()
    {
        std::vector<HWND> out;
        for (const auto &r : QxMsgRegistry::List())
            out.push_back(r.handle);
        return out;
    }

    std::vector<WindowText> EnumWindowTexts()
    {
        std::vector<WindowText> out;
        for (const auto &r : QxMsgRegistry::List())
            out.push_back({r.handle, QString::fromStdString(r.name)});
        return out;
    }

    bool IsWindow(HWND h)
    {
        QxMsgRegistry::Record r;
        return QxMsgRegistry::Lookup(h, r);
    }

    uint32_t GetWindowThreadProcessId(HWND h)
    {
        QxMsgRegistry::Record r;
        return QxMsgRegistry::Lookup(h, r) ? r.pid : 0;
    }

    QString GetWindowText(HWND h)
    {
        QxMsgRegistry::Record r;
        return QxMsgRegistry::Lookup(h, r) ? QString::fromStdString(r.name) : QString();
    }
}
