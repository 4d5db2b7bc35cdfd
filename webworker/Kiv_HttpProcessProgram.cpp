// The HTTP worker: serves the one connection named by its argument and ends.
#include "base/CSFunc.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "platform/QxLibrary.h"
#include "platform/QxProcess.h"
#include "services/rtsp/CHttpFrontDoor.h"
#include "webworker/CHttpWorker.h"

#include <openssl/crypto.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <new>
#include <optional>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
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

    // While a worker waits for its connection: map the pages of the program's and the
    // libraries' code now, so that the answer does not wait for page faults.
    void TouchLibraryPages()
    {
        FILE *maps = fopen("/proc/self/maps", "re");
        if (!maps)
            return;
        char line[512];
        const long page = sysconf(_SC_PAGESIZE);
        while (fgets(line, sizeof line, maps))
        {
            unsigned long from = 0, to = 0;
            char perms[5] = {};
            int path = 0;
            if (sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &path) < 3 || perms[2] != 'x' ||
                line[path] != '/')
                continue;
            void *at = reinterpret_cast<void *>(from);
            if (madvise(at, to - from, MADV_POPULATE_READ) == 0)
                continue;
            for (unsigned long a = from; a < to; a += static_cast<unsigned long>(page))
                (void)*reinterpret_cast<volatile const char *>(a);
        }
        fclose(maps);
    }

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

        // pl_fnPrepare runs in each forked process before it waits. *pl_bForked tells whether
        // the connection was taken by a forked process.
        int Run(int vl_nFd, void (*pl_fnPrepare)(), bool *pl_bForked)
        {
            *pl_bForked = false;
            m_fnPrepare = pl_fnPrepare;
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
                if (got < 0)
                    return -1;
                const int rc = dup2(got, vl_nFd);
                close(got);
                return rc == vl_nFd ? vl_nFd : -1;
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
            const int rc = dup2(got, m_nFd);
            close(got);
            return rc == m_nFd ? m_nFd : -1;
        }

        int m_nFd = -1, m_nChan = -1, m_nSig = -1;
        int m_arrTaken[2] = {-1, -1}, m_arrRetire[2] = {-1, -1};
        sigset_t m_stMask{};
        std::set<int> m_setWaiting, m_setServing;
        size_t m_nRetiring = 0;
        void (*m_fnPrepare)() = nullptr;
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
        TouchLibraryPages();
        CForkPool pool;
        // What the environment reads of the machine (time zone, host name) is read by each
        // process as it starts waiting, as a started worker reads it, not when the pool started.
        if (pool.Run(int(fd), [] {
                CAppEnv::vs_objEnv.~CEnvObj();
                new (&CAppEnv::vs_objEnv) CEnvObj();
            }, &forked) < 0)
            return 0;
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
        fflush(nullptr);
        _exit(0);
    }
    return 0;
}
