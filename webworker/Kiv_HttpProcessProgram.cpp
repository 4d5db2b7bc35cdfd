// The HTTP worker: serves the one connection named by its argument and ends.
#include "base/CSFunc.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"
#include "platform/QxLibrary.h"
#include "platform/QxProcess.h"
#include "services/rtsp/CHttpFrontDoor.h"
#include "webworker/CHttpWorker.h"

#include <openssl/crypto.h>

#include <clocale>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <paths.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The set-up channel's library (camera drivers, joystick) is loaded only when a
    // connection asks for the channel: most connections never do.
    void RunWebSetup(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead)
    {
        void *lib = QxLibrary::Open("qx_websetup", reinterpret_cast<const void *>(&CHttpRequest::s_F_s_ErrorBody));
        const auto run = reinterpret_cast<CHttpWorker::pfnDef_WebSocket>(QxLibrary::Symbol(lib, "QxWebSetup_Run"));
        if (!run)
        {
            CSFunc::s_S_Debug("WebSocket set-up library cannot be loaded");
            return;
        }
        run(pl_pEnv, pl_pSocket, vl_stHead);
    }

    // A forked process does not inherit its parent's mappings of the program's and the
    // libraries' file pages: each page it touches faults anew. The pool keeps, in memory that
    // all its processes share, which of those pages served connections touched; a process maps
    // them while it waits, so that its answer does not wait for the faults.
    class CHotPages
    {
    public:
        // In the pool, before it forks: the file mappings loaded by then.
        void m_S_Setup()
        {
            FILE *maps = fopen("/proc/self/maps", "re");
            if (!maps)
                return;
            char line[512];
            size_t pages = 0;
            while (fgets(line, sizeof line, maps))
            {
                unsigned long from = 0, to = 0;
                char perms[5] = {};
                int path = 0;
                if (sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &path) < 3 || perms[0] != 'r' ||
                    perms[1] == 'w' || line[path] != '/' || to <= from)
                    continue;
                m_vecRanges.push_back({from, to, pages});
                pages += (to - from) / m_nPage;
            }
            fclose(maps);
            void *bits = mmap(nullptr, sizeof(unsigned) + pages / 8 + 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            if (bits == MAP_FAILED)
            {
                m_vecRanges.clear();
                return;
            }
            m_pServed = static_cast<unsigned *>(bits);
            m_pBits = static_cast<unsigned char *>(bits) + sizeof(unsigned);
        }

        // In a waiting process: maps the pages that served connections touched. A fault maps
        // the cached pages around it too (64 KB), so one read is enough for each such block.
        void m_S_Map() const
        {
            for (const stDef_Range &r : m_vecRanges)
            {
                const size_t count = (r.nTo - r.nFrom) / m_nPage;
                unsigned long block = ~0ul;
                for (size_t i = 0; i < count; ++i)
                {
                    const unsigned long at = r.nFrom + i * m_nPage;
                    if (at / vs_nFaultAround == block || !Hot(r.nFirst + i))
                        continue;
                    block = at / vs_nFaultAround;
                    (void)*reinterpret_cast<volatile const char *>(at);
                }
            }
        }

        // In a process that served its connection: notes the pages it has mapped.
        void m_S_Note() const
        {
            // The set settles after a few connections: later ones look now and then.
            if (!m_pBits)
                return;
            const unsigned served = __atomic_fetch_add(m_pServed, 1u, __ATOMIC_RELAXED);
            if (served >= vs_nLearn && served % vs_nLearnEvery != 0)
                return;
            const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            std::vector<uint64_t> entries;
            for (const stDef_Range &r : m_vecRanges)
            {
                const size_t count = (r.nTo - r.nFrom) / m_nPage;
                entries.resize(count);
                const off_t at = off_t(r.nFrom / m_nPage * sizeof(uint64_t));
                if (pread(fd, entries.data(), count * sizeof(uint64_t), at) != ssize_t(count * sizeof(uint64_t)))
                    continue;
                for (size_t i = 0; i < count; ++i)
                    if ((entries[i] >> 63) & 1)
                    {
                        const size_t n = r.nFirst + i;
                        if (!Hot(n))
                            __atomic_fetch_or(&m_pBits[n / 8], static_cast<unsigned char>(1u << (n % 8)),
                                              __ATOMIC_RELAXED);
                    }
            }
            close(fd);
        }

    private:
        struct stDef_Range
        {
            unsigned long nFrom, nTo;
            size_t nFirst; // index of the range's first page in the bit set
        };
        bool Hot(size_t n) const { return (__atomic_load_n(&m_pBits[n / 8], __ATOMIC_RELAXED) >> (n % 8)) & 1; }

        std::vector<stDef_Range> m_vecRanges;
        static constexpr unsigned long vs_nFaultAround = 65536;
        static constexpr unsigned vs_nLearn = 32, vs_nLearnEvery = 64;
        unsigned char *m_pBits = nullptr;
        unsigned *m_pServed = nullptr;
        const unsigned long m_nPage = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    };
    CHotPages vg_objHotPages;

    // Every command checks credentials, which decrypts the stored passwords: load and set up
    // OpenSSL (which the libraries otherwise load on first use) while waiting. It reads only
    // the system's OpenSSL configuration, nothing of the recorder's.
    void PrepareOpenSsl()
    {
        void *lib = QxLibrary::OpenSystem("libcrypto.so.3");
        using pfnDef_Init = int (*)(uint64_t, const void *);
        const auto init = reinterpret_cast<pfnDef_Init>(QxLibrary::Symbol(lib, "OPENSSL_init_crypto"));
        if (!init || init(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) != 1)
            return;
        // The first use of an algorithm sets up its provider; the stored passwords' cipher and
        // the key's digest are found here once, and kept by OpenSSL for the request.
        using pfnDef_Fetch = void *(*)(void *, const char *, const char *);
        using pfnDef_Free = void (*)(void *);
        const auto fetchCipher = reinterpret_cast<pfnDef_Fetch>(QxLibrary::Symbol(lib, "EVP_CIPHER_fetch"));
        const auto freeCipher = reinterpret_cast<pfnDef_Free>(QxLibrary::Symbol(lib, "EVP_CIPHER_free"));
        const auto fetchDigest = reinterpret_cast<pfnDef_Fetch>(QxLibrary::Symbol(lib, "EVP_MD_fetch"));
        const auto freeDigest = reinterpret_cast<pfnDef_Free>(QxLibrary::Symbol(lib, "EVP_MD_free"));
        if (fetchCipher && freeCipher)
            freeCipher(fetchCipher(nullptr, "AES-256-CFB8", nullptr));
        if (fetchDigest && freeDigest)
            freeDigest(fetchDigest(nullptr, "SHA1", nullptr));
    }
    // What a waiting process read of the settings, to tell whether they changed since.
    struct stDef_FileStamp
    {
        bool bRead = false;
        struct stat st{};
    };
    stDef_FileStamp vg_stSystemXml;

    bool Stamp(const std::string &path, struct stat &st) { return stat(path.c_str(), &st) == 0; }

    bool SameFile(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    std::string SystemXmlPath() { return QxInstance::ConfigDir() + "/system.xml"; }

    // Debug rows go to the system log. Where nothing listens there, they are not tried for
    // each row; where a log listens, it is connected once, before the connection comes.
    void PrepareLog()
    {
        const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, _PATH_LOG, sizeof addr.sun_path - 1);
        const bool listens = s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (s >= 0)
            close(s);
        if (listens)
            openlog(nullptr, LOG_NDELAY, LOG_USER);
        else
            setlogmask(setlogmask(0) & ~LOG_MASK(LOG_DEBUG));
    }

    // In each process of the pool, before it waits: what the environment reads of the machine
    // (time zone, host name) is read as a started worker reads it, not when the pool started.
    void PrepareToServe()
    {
        CAppEnv::vs_objEnv.~CEnvObj();
        new (&CAppEnv::vs_objEnv) CEnvObj();
        tzset();
        PrepareLog();
    }

    // While the pool is quiet: the settings are read ahead (again for the connection only when
    // the file changed) and the pages that served connections touched are mapped.
    void ReadAhead()
    {
        struct stat before{}, after{};
        const std::string path = SystemXmlPath();
        vg_stSystemXml.bRead = Stamp(path, before) && CAppEnv::vs_objEnv.m_F_p_GetSystemXML() &&
                               Stamp(path, after) && SameFile(before, after);
        vg_stSystemXml.st = after;
        vg_objHotPages.m_S_Map();
    }

    // With the connection taken: settings read ahead that changed since are read afresh.
    void KeepSettingsIfSame()
    {
        struct stat now{};
        if (!vg_stSystemXml.bRead || (Stamp(SystemXmlPath(), now) && SameFile(now, vg_stSystemXml.st)))
            return;
        CAppEnv::vs_objEnv.~CEnvObj();
        new (&CAppEnv::vs_objEnv) CEnvObj();
    }

    // Serves the front door's connections as a pool: each connection is taken by a process
    // forked from this one, which has its libraries loaded and set up, so that no connection
    // waits for a program's start. Some processes always wait for a connection; more while
    // many are served. Returns the taken connection's descriptor (moved to vl_nFd) in the
    // process that serves it, and -1 in the pool when the door has closed the channel.
    class CForkPool
    {
    public:
        using Clock = std::chrono::steady_clock;
        static constexpr int vs_nRetireMs = 1000;

        // pl_fnPrepare runs in each forked process before it waits, and pl_fnIdle when it
        // starts to wait with the pool quiet and no connection waiting. *pl_bForked tells whether the
        // connection was taken by a forked process.
        int Run(int vl_nFd, void (*pl_fnPrepare)(), void (*pl_fnIdle)(), bool *pl_bForked)
        {
            *pl_bForked = false;
            m_fnPrepare = pl_fnPrepare;
            m_fnIdle = pl_fnIdle;
            m_nFd = vl_nFd;
            m_nChan = fcntl(vl_nFd, F_DUPFD_CLOEXEC, 10);
            close(vl_nFd);
            if (m_nChan < 0 || !Pipe(m_arrTaken) || !Pipe(m_arrRetire))
                return -1;
            sigset_t chld;
            sigemptyset(&chld);
            sigaddset(&chld, SIGCHLD);
            sigprocmask(SIG_BLOCK, &chld, &m_stMask);
            m_nSig = High(signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK));
            if (m_nSig < 0)
                return -1;
            const char pool = 'P';
            if (send(m_nChan, &pool, 1, MSG_NOSIGNAL) != 1)
            {
                // The door handed a connection over before it heard of the pool, and let the
                // channel go: that connection is served here, as by a started worker.
                sigprocmask(SIG_SETMASK, &m_stMask, nullptr);
                const int got = QxProcess::TryTakeHandOver(m_nChan);
                close(m_nChan);
                return got < 0 ? -1 : Place(got, vl_nFd);
            }
            const size_t base = size_t(CHttpFrontDoor::vs_nReadyWorkers), most = size_t(CHttpFrontDoor::vs_nPoolMax);
            bool ending = false;
            std::optional<Clock::time_point> idleSince;
            for (;;)
            {
                // As many wait as are served (at least the usual few), so that a client that
                // comes back finds one waiting.
                const size_t want = std::min(most, std::max(base, m_setServing.size()));
                while (m_setWaiting.size() < want)
                {
                    const pid_t pid = fork();
                    if (pid == 0)
                    {
                        *pl_bForked = true;
                        return Wait();
                    }
                    if (pid < 0)
                        break;
                    m_setWaiting.insert(pid);
                }
                // Back to the usual few once nothing has been served for a while.
                const bool surplus = m_setServing.empty() && m_setWaiting.size() > base + m_nRetiring;
                if (!surplus)
                    idleSince.reset();
                else if (!idleSince)
                    idleSince = Clock::now();
                else if (Clock::now() - *idleSince >= std::chrono::milliseconds(vs_nRetireMs))
                {
                    const size_t n = m_setWaiting.size() - base - m_nRetiring;
                    const std::string bytes(n, 'r');
                    if (write(m_arrRetire[1], bytes.data(), n) == ssize_t(n))
                        m_nRetiring += n;
                    idleSince.reset();
                }
                // A fork that failed is tried again after a while. Once the door has closed
                // the channel, the connections still queued in it are served before the end.
                pollfd p[3] = {{ending ? -1 : m_nChan, 0, 0}, {m_arrTaken[0], POLLIN, 0}, {m_nSig, POLLIN, 0}};
                const int wait = ending ? 10 : m_setWaiting.size() < want ? 1000 : idleSince ? vs_nRetireMs : -1;
                if (poll(p, 3, wait) < 0 && errno != EINTR)
                    return -1;
                if (ending || (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
                {
                    ending = true;
                    int queued = 0;
                    if (ioctl(m_nChan, FIONREAD, &queued) != 0 || queued <= 0)
                        return -1;
                }
                Note();
            }
        }

    private:
        // The pool's own descriptors stay clear of the one its processes are named with.
        static int High(int fd)
        {
            if (fd < 0 || fd >= 10)
                return fd;
            const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
            close(fd);
            return high;
        }
        // Puts the taken connection on descriptor fd, inheritable as a started worker's is. It
        // may have come in on fd itself, when fd was free: it is then only made inheritable.
        static int Place(int got, int fd)
        {
            if (got == fd)
                return fcntl(fd, F_SETFD, 0) == 0 ? fd : -1;
            const int rc = dup2(got, fd);
            close(got);
            return rc == fd ? fd : -1;
        }
        static bool Pipe(int (&fds)[2])
        {
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
                return false;
            fds[0] = High(fds[0]);
            fds[1] = High(fds[1]);
            return fds[0] >= 0 && fds[1] >= 0;
        }

        // What the waiting processes said (pid: took a connection, -pid: left), and which ended.
        void Note()
        {
            int said[64];
            ssize_t n;
            while ((n = read(m_arrTaken[0], said, sizeof said)) > 0)
                for (ssize_t i = 0; i < n / ssize_t(sizeof(int)); ++i)
                {
                    const int pid = said[i] < 0 ? -said[i] : said[i];
                    if (!m_setWaiting.erase(pid))
                        continue;
                    if (said[i] > 0)
                        m_setServing.insert(pid);
                    else if (m_nRetiring > 0)
                        --m_nRetiring;
                }
            signalfd_siginfo info;
            while (read(m_nSig, &info, sizeof info) > 0)
            {
            }
            int status = 0;
            pid_t pid;
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
            {
                m_setWaiting.erase(pid);
                m_setServing.erase(pid);
            }
        }

        // In a forked process: waits for a connection, or for the pool to let it go.
        int Wait()
        {
            close(m_nSig);
            close(m_arrTaken[0]);
            close(m_arrRetire[1]);
            sigprocmask(SIG_SETMASK, &m_stMask, nullptr);
            // Waiting as a started worker waits: the channel is its descriptor.
            dup2(m_nChan, m_nFd);
            if (m_fnPrepare)
                m_fnPrepare();
            const int ep = epoll_create1(EPOLL_CLOEXEC);
            // One process is woken per connection; every one when the pool ends.
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLEXCLUSIVE;
            epoll_ctl(ep, EPOLL_CTL_ADD, m_nChan, &ev);
            ev.events = EPOLLIN;
            epoll_ctl(ep, EPOLL_CTL_ADD, m_arrRetire[0], &ev);
            int got = -2;
            int said = 0;
            // Quiet: fewer were being served than usually wait, when this process was forked.
            epoll_event none[2];
            if (m_fnIdle && m_setServing.size() < size_t(CHttpFrontDoor::vs_nReadyWorkers) &&
                epoll_wait(ep, none, 2, 0) == 0)
                m_fnIdle();
            for (;;)
            {
                epoll_event evs[2];
                if (epoll_wait(ep, evs, 2, -1) < 0 && errno != EINTR)
                    break;
                got = QxProcess::TryTakeHandOver(m_nChan);
                if (got >= 0)
                {
                    said = getpid();
                    break;
                }
                if (got == -2)
                    break;
                char b;
                const ssize_t r = read(m_arrRetire[0], &b, 1);
                if (r == 1)
                {
                    said = -getpid();
                    break;
                }
                if (r == 0)
                    break;
            }
            if (said && write(m_arrTaken[1], &said, sizeof said) != ssize_t(sizeof said))
                said = 0;
            close(ep);
            close(m_arrRetire[0]);
            close(m_arrTaken[1]);
            close(m_nChan);
            if (got < 0)
            {
                close(m_nFd);
                return -1;
            }
            // The connection in the descriptor the worker was named with, as it is handed over.
            return Place(got, m_nFd);
        }

        int m_nFd = -1, m_nChan = -1, m_nSig = -1;
        int m_arrTaken[2] = {-1, -1}, m_arrRetire[2] = {-1, -1};
        sigset_t m_stMask{};
        std::set<int> m_setWaiting, m_setServing;
        size_t m_nRetiring = 0;
        void (*m_fnPrepare)() = nullptr;
        void (*m_fnIdle)() = nullptr;
    };
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "C.UTF-8");
    long long fd = -1;
    if (argc == 2)
    {
        char *end = nullptr;
        const long long v = strtoll(argv[1], &end, 10);
        if (end && *end == 0 && end != argv[1] && v >= 0 && v <= 0x7fffffff)
            fd = v;
    }
    bool forked = false;
    // Started ahead by the front door: the connection comes over the channel named here.
    if (fd >= 0 && QxProcess::IsHandOverChannel(int(fd)))
    {
        // Set up once, before the pool forks the processes that serve.
        PrepareOpenSsl();
        vg_objHotPages.m_S_Setup();
        CForkPool pool;
        // What the environment reads of the machine (time zone, host name) is read by each
        // process as it starts waiting, as a started worker reads it, not when the pool started.
        if (pool.Run(int(fd), &PrepareToServe, &ReadAhead, &forked) < 0)
            return 0;
        if (forked)
            KeepSettingsIfSame();
    }
    CHttpWorker::s_S_SetWebSocketHandler(&RunWebSetup);
    {
        CHttpWorker worker(&CAppEnv::vs_objEnv, fd);
        worker.m_S_Run();
    }
    // A process of the pool leaves the pool's state (the libraries' set-up, freed at exit)
    // as it found it: it ends at once.
    if (forked)
    {
        vg_objHotPages.m_S_Note();
        fflush(nullptr);
        _exit(0);
    }
    return 0;
}
