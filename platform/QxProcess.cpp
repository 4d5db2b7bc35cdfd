/*
 * Starts programs, finds and signals running ones, and passes connected sockets to workers started
 * ahead of need. Start leaves a child that is still running to a background Reaper, while
 * StartWithSocket gives its pid to the caller, who can collect it through ReapEnded or
 * ReapInBackground. For a waiting worker, StartWaiting makes a channel, HandOver sends a
 * descriptor down it, and AwaitHandOver or TryTakeHandOver receives it at the other end. Find and
 * Watch recognise a program by its /proc entry. The reaper's list is the state shared between
 * threads and has its own lock.
 */
#include "platform/QxProcess.h"

#include "platform/QxInstance.h"
#include "platform/QxPath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
    std::string ReadLink(const std::string &path)
    {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return {};
        std::string s(buf, size_t(n));
        // Linux adds this to the exe link once the program file has been removed or replaced, as
        // an update does. Without the cut, a process still running from the old file would not
        // match its name.
        static const std::string deleted = " (deleted)";
        if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
            s.resize(s.size() - deleted.size());
        return s;
    }

    bool IsProgramProcess(pid_t pid, const QString &base)
    {
        const std::string proc = "/proc/" + std::to_string(pid);
        struct stat st;
        // The owner of the /proc entry is the process's user, so other users' processes drop out
        // before their links are read.
        if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid())
            return false;
        std::string exe = ReadLink(proc + "/exe");
        size_t slash = exe.rfind('/');
        if (slash == std::string::npos)
            return false;
        // The whole folder must be equal, so a program of the same name in a subfolder does not
        // count.
        if (exe.substr(0, slash) != QxInstance::ProgramDir())
            return false;
        if (QString::fromStdString(exe.substr(slash + 1)).compare(base, Qt::CaseInsensitive) != 0)
            return false;
        // Two instances may run from one program folder: only ours count.
        return QxInstance::IsOwnProcess(int(pid));
    }

    bool ProcessGone(pid_t pid)
    {
        if (pid <= 0)
            return true;
        // Only ESRCH proves that the pid is free; EPERM would mean that a process exists but may
        // not be signalled.
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f)
            return true;
        // The state stands right after the short command name, near the start of the line, so the
        // beginning of the file is enough.
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char *p = strrchr(buf, ')');
        // A zombie counts as gone: it runs no more code, even if its parent has not collected it.
        return p && p[1] == ' ' && (p[2] == 'Z' || p[2] == 'X');
    }

    // Children that outlive the caller's wait are collected here so they leave no zombies.
    // The worker sleeps on the children's process descriptors (one wake descriptor for new
    // children); without pidfd it looks every 100 ms.
    struct Reaper
    {
        // Guards pids and running. The descriptor list in Run belongs to the worker alone and
        // needs no lock.
        std::mutex lock;
        std::vector<pid_t> pids;
        bool running = false;
        // Non-blocking because Run reads it after each poll, also when a child and not Add woke
        // it.
        int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

        void Add(pid_t pid)
        {
            std::lock_guard<std::mutex> g(lock);
            pids.push_back(pid);
            if (wakeFd >= 0)
            {
                // The count stays in the descriptor until it is read, so a wake sent before the
                // worker reaches poll is not lost.
                const uint64_t one = 1;
                (void)!write(wakeFd, &one, sizeof one);
            }
            // Run clears this flag under the same lock in which it finds the list empty, so a new
            // pid is either seen by the present worker or starts another one.
            if (running)
                return;
            running = true;
            std::thread([this] { Run(); }).detach();
        }

        void Run()
        {
            std::vector<std::pair<pid_t, int>> fds; // child, its pidfd (-1 when none)
            for (;;)
            {
                bool polled = false;
                if (wakeFd >= 0)
                {
                    // The wake descriptor comes first, followed by those children that have a
                    // descriptor.
                    std::vector<struct pollfd> p{{wakeFd, POLLIN, 0}};
                    bool all = true;
                    for (const auto &[pid, fd] : fds)
                    {
                        if (fd < 0)
                            all = false;
                        else
                            p.push_back({fd, POLLIN, 0});
                    }
                    // With a descriptor for every child the worker sleeps until something happens.
                    // One child without a descriptor is enough to bring back the 100 ms look.
                    polled = poll(p.data(), p.size(), all ? -1 : 100) >= 0;
                    // Reading sets the counter back to zero; otherwise each later poll would
                    // return at once and the loop would spin.
                    uint64_t v;
                    (void)!read(wakeFd, &v, sizeof v);
                }
                // Paces the loop when poll was not possible or failed.
                if (!polled)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::lock_guard<std::mutex> g(lock);
                // Waits for the listed pids only, never for any child, so exit states that other
                // code waits for are left alone. ECHILD means that the child was collected
                // elsewhere, and it is dropped as well.
                pids.erase(std::remove_if(pids.begin(), pids.end(),
                                          [](pid_t p) {
                                              int status;
                                              pid_t r = waitpid(p, &status, WNOHANG);
                                              return r == p || (r < 0 && errno == ECHILD);
                                          }),
                           pids.end());
                // Keep one descriptor per child still waited for.
                std::vector<std::pair<pid_t, int>> next;
                for (pid_t p : pids)
                {
                    auto it = std::find_if(fds.begin(), fds.end(), [p](const auto &e) { return e.first == p; });
                    if (it != fds.end())
                    {
                        next.push_back(*it);
                        // The descriptor now belongs to next; -1 keeps the closing loop below from
                        // closing it.
                        it->second = -1;
                    }
                    else
                        next.push_back({p, int(syscall(SYS_pidfd_open, p, 0))});
                }
                // What is left here belongs to children just collected.
                for (const auto &e : fds)
                    if (e.second >= 0)
                        close(e.second);
                fds.swap(next);
                // With no pids left, next was empty too, so the worker ends without holding a
                // child's descriptor. The lock is still held, which keeps Add from slipping in
                // between.
                if (pids.empty())
                {
                    running = false;
                    return;
                }
            }
        }
    };

    Reaper &TheReaper()
    {
        static Reaper *r = new Reaper; // never destroyed: its thread may outlive static destruction
        return *r;
    }

    // Waits up to ms (< 0: for ever) for a child to end; true when it was reaped.
    bool WaitChildEnd(pid_t pid, int ms)
    {
        int status = 0;
        // A negative time blocks in waitpid itself and needs no descriptor.
        if (ms < 0)
            return waitpid(pid, &status, 0) == pid;
        int pfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pfd >= 0)
        {
            struct pollfd p = {pfd, POLLIN, 0};
            int r;
            do
                r = poll(&p, 1, ms);
            while (r < 0 && errno == EINTR);
            close(pfd);
            // The result of poll is not needed: this call tells whether the child has ended and
            // collects it in the same step.
            return waitpid(pid, &status, WNOHANG) == pid;
        }
        // Without a process descriptor the child is looked at every 5 ms. With ms at 0 there is
        // one look and no sleep.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Never 0 or a negative id: those would signal a whole process group or every process.
    int SendSignal(int pid, int sig)
    {
        if (pid <= 0)
            return EINVAL;
        // The result is 0 or the errno value itself, such as ESRCH for a pid that no longer
        // exists.
        return kill(pid_t(pid), sig) == 0 ? 0 : errno;
    }
}

namespace QxProcess
{
    QStringList SplitCmdLine(const QString &cmdLine)
    {
        QStringList out;
        const QString &s = cmdLine;
        qsizetype i = 0, n = s.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
        for (;;)
        {
            while (i < n && blank(s[i]))
                ++i;
            if (i >= n)
                return out;
            QString arg;
            bool inQuote = false;
            // A blank ends the argument only outside quotes, so "a b"c is the single argument a
            // bc.
            while (i < n && (inQuote || !blank(s[i])))
            {
                // Backslashes are counted first because their meaning depends on what follows.
                // Before a quote each pair gives one backslash, and an odd one left over makes the
                // quote literal: three and a quote give one backslash and a quote character.
                qsizetype slashes = 0;
                while (i < n && s[i] == QLatin1Char('\\'))
                {
                    ++slashes;
                    ++i;
                }
                if (i < n && s[i] == QLatin1Char('"'))
                {
                    arg += QString(slashes / 2, QLatin1Char('\\'));
                    if (slashes % 2)
                        arg += QLatin1Char('"');
                    else if (inQuote && i + 1 < n && s[i + 1] == QLatin1Char('"'))
                    {
                        arg += QLatin1Char('"'); // "" inside quotes is a quote
                        ++i;
                    }
                    else
                        inQuote = !inQuote;
                    ++i;
                }
                else
                {
                    // Backslashes not followed by a quote stay as they are, so C:\dir\x comes
                    // through unchanged.
                    arg += QString(slashes, QLatin1Char('\\'));
                    // Tested again because the run of backslashes may have ended at a blank or at
                    // the end of the text.
                    if (i < n && (inQuote || !blank(s[i])))
                        arg += s[i++];
                }
            }
            // Added even when empty, so a pair of quotes standing alone gives an empty argument.
            out << arg;
        }
    }

    QString ProgramName(const QString &exeName)
    {
        // Folder and suffix are both optional: C:\Suite\App.EXE and App each give App.
        QString n = QxPath::Norm(exeName);
        int slash = int(n.lastIndexOf(QLatin1Char('/')));
        if (slash >= 0)
            n = n.mid(slash + 1);
        if (n.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            n.chop(4);
        return n;
    }

    int Start(const QString &path, const QStringList &args, bool show, int waitMs, const QString &workDir)
    {
        // argv points into these buffers, so the list must be complete before pointers are taken
        // and must live until the spawn is done.
        std::vector<QByteArray> store;
        store.push_back(QxPath::Local(path));
        for (const QString &a : args)
            store.push_back(a.toUtf8());
        std::vector<char *> argv;
        for (auto &a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        // An inherited value is left out, since with two entries of one name the child could find
        // the old one.
        for (char **e = environ; e && *e; ++e)
            if (strncmp(*e, "QX_SHOW_WINDOW=", 15) != 0)
                envStore.emplace_back(*e);
        envStore.emplace_back(show ? "QX_SHOW_WINDOW=1" : "QX_SHOW_WINDOW=0");
        std::vector<char *> envp;
        for (auto &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child keeps only descriptors 0 to 2, whatever this process has open.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        const QByteArray dir = workDir.isEmpty() ? QByteArray() : QxPath::Local(workDir);
        // Carried out in the child before the program is loaded, so a relative program path counts
        // from workDir.
        if (!dir.isEmpty())
            posix_spawn_file_actions_addchdir_np(&fa, dir.constData());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Blocked and ignored signals survive exec. The child therefore starts with nothing
        // blocked and with default handling of the five signals below, whatever this process has
        // set.
        sigset_t none, def;
        sigemptyset(&none);
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        sigaddset(&def, SIGCHLD);
        sigaddset(&def, SIGTERM);
        sigaddset(&def, SIGINT);
        sigaddset(&def, SIGHUP);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &def);
        // The mask and the defaults take effect only through their flags. The new session detaches
        // the child from this process's terminal, so Ctrl+C there does not reach it.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

        pid_t pid = -1;
        // The error number is the return value; errno is not used.
        int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            return rc;
        // A waitMs of 0 only looks once, and a negative one waits for the child's end. The child's
        // exit status is not passed on: 0 means that it was started.
        if (!WaitChildEnd(pid, waitMs))
            TheReaper().Add(pid);
        return 0;
    }

    int StartWithSocket(const std::string &path, int fd, int *pid)
    {
        if (fd < 0 || path.empty() || !pid)
            return EINVAL;
        std::string arg0 = path;
        // The worker learns the number of its socket from its only argument.
        std::string arg1 = std::to_string(vs_nWorkerFd);
        char *argv[] = {arg0.data(), arg1.data(), nullptr};

        // dup2 onto its own number would keep the close-on-exec flag: pass a copy instead.
        int copy = -1;
        if (fd == vs_nWorkerFd)
        {
            // The copy is given a number above the target, so the dup2 in the child is a real one
            // and clears the close-on-exec flag.
            copy = fcntl(fd, F_DUPFD_CLOEXEC, vs_nWorkerFd + 1);
            if (copy < 0)
                return errno;
        }
        const int from = copy >= 0 ? copy : fd;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The socket first: it may sit on 0..2.
        int rc = posix_spawn_file_actions_adddup2(&fa, from, vs_nWorkerFd);
        // Opening these replaces whatever the child had on 0 to 2, which is why the socket has
        // been moved away before, and why vs_nWorkerFd has to lie above 2.
        for (int std = 0; rc == 0 && std < 3; ++std)
            rc = posix_spawn_file_actions_addopen(&fa, std, "/dev/null", std == 0 ? O_RDONLY : O_WRONLY, 0);
        // Last, because it also closes the number the socket came from if that lies above the
        // target.
        if (rc == 0)
            rc = posix_spawn_file_actions_addclosefrom_np(&fa, vs_nWorkerFd + 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, def;
        sigemptyset(&none);
        sigemptyset(&def);
        for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP})
            sigaddset(&def, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        pid_t child = -1;
        if (rc == 0)
            rc = posix_spawn(&child, path.c_str(), &fa, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        // Only the copy is closed here; fd stays with the caller, on success and on failure.
        if (copy >= 0)
            close(copy);
        if (rc != 0)
            return rc;
        *pid = int(child);
        return 0;
    }

    int StartWaiting(const std::string &path, int *pid, int *channel)
    {
        if (!pid || !channel)
            return EINVAL;
        int pair[2];
        // Close-on-exec keeps both ends out of other children. A stray copy of our end would stop
        // the worker from noticing that this process has closed the channel.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return errno;
        const int rc = StartWithSocket(path, pair[1], pid);
        // The worker has its own copy by now. Keeping this one open would hide the worker's end
        // from the other side of the channel.
        close(pair[1]);
        if (rc != 0)
        {
            close(pair[0]);
            return rc;
        }
        *channel = pair[0];
        return 0;
    }

    bool HandOver(int channel, int fd)
    {
        // The descriptor travels with one byte of data, so that the receiver can tell a message
        // from the 0 it gets for a closed channel.
        char one = 1;
        iovec iov{&one, 1};
        alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ctl;
        msg.msg_controllen = sizeof ctl;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        // The length counts the header and one int without the padding that CMSG_SPACE includes.
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof(int));
        ssize_t n;
        // A worker that has gone gives an error instead of SIGPIPE, and a full queue fails at once
        // instead of blocking the caller.
        do
            n = sendmsg(channel, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        // True means queued, not yet taken. The sender's own fd stays open and is still the
        // caller's to close.
        return n == 1;
    }

    bool HandOverWaiting(int fd)
    {
        // A closed channel also counts as waiting; TryTakeHandOver then answers -2.
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    bool IsHandOverChannel(int fd)
    {
        // Both type and domain are asked, because a network connection passed directly must not be
        // taken for a channel.
        int type = 0, domain = 0;
        socklen_t len = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET)
            return false;
        len = sizeof domain;
        return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX;
    }

    namespace
    {
        // One message of a hand-off channel: its first descriptor (more are not ours to keep),
        // -1 when it held none. *pl_nGot: recvmsg's result.
        int ReceiveHandOver(int channel, int flags, ssize_t *pl_nGot)
        {
            char one = 0;
            iovec iov{&one, 1};
            alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = ctl;
            msg.msg_controllen = sizeof ctl;
            ssize_t n;
            // Received descriptors are close-on-exec from the start, so a child spawned by another
            // thread at this moment does not inherit them.
            do
                n = recvmsg(channel, &msg, flags | MSG_CMSG_CLOEXEC);
            while (n < 0 && errno == EINTR);
            *pl_nGot = n;
            int got = -1;
            for (cmsghdr *c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int)))
                {
                    // Padding can leave room for a second descriptor: with a 16-byte header, a
                    // length of 24 gives (24 - 16) / 4 = 2.
                    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                    for (size_t i = 0; i < count; ++i)
                    {
                        int d;
                        memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof d);
                        if (got < 0)
                            got = d;
                        else
                            close(d);
                    }
                }
            return got;
        }
    }

    int TryTakeHandOver(int channel)
    {
        ssize_t n = 0;
        const int got = ReceiveHandOver(channel, MSG_DONTWAIT, &n);
        // The result -1 means that the channel is still good and can be asked again, while -2
        // means that it has ended or failed.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
        // A message without a descriptor gives -1 as well, the same as nothing waiting.
        return n == 0 ? -2 : got;
    }

    int AwaitHandOver(int fd)
    {
        // Any other socket is already the connection, so a worker can call this whichever way it
        // was started.
        if (!IsHandOverChannel(fd))
            return fd;
        ssize_t n = 0;
        // Without flags this blocks until a message comes or the other end is closed.
        const int got = ReceiveHandOver(fd, 0, &n);
        if (got < 0)
        {
            close(fd);
            return -1;
        }
        // dup2 closes the channel and leaves the connection inheritable, as a started one is.
        const int rc = dup2(got, fd);
        // The connection now sits on fd, the number the worker was told, and this second
        // descriptor is no longer needed.
        close(got);
        return rc == fd ? fd : -1;
    }

    void ReapEnded(std::vector<int> &pids)
    {
        // Collected children leave the list, as do those collected elsewhere (ECHILD). Pids still
        // in it have not been reaped here and can be asked about again.
        pids.erase(std::remove_if(pids.begin(), pids.end(),
                                  [](int p) {
                                      int status = 0;
                                      const pid_t r = waitpid(pid_t(p), &status, WNOHANG);
                                      return r == pid_t(p) || (r < 0 && errno == ECHILD);
                                  }),
                   pids.end());
    }

    void ReapInBackground(const std::vector<int> &pids)
    {
        // Pids of 0 or below are left out because waitpid would take them for a group or for any
        // child. The caller should no longer wait for the others itself.
        for (int p : pids)
            if (p > 0)
                TheReaper().Add(pid_t(p));
    }

    bool IsProgram(int pid, const QString &exeName) { return IsProgramProcess(pid_t(pid), ProgramName(exeName)); }

    bool Watch::Open(int pid, const QString &exeName)
    {
        // A former watch ends first, so a failed Open leaves nothing being watched.
        Close();
        if (pid <= 0)
            return false;
        const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (fd < 0)
            return false;
        // Checked with the descriptor held: the pid cannot be handed on in between.
        if (!IsProgram(pid, exeName))
        {
            close(fd);
            return false;
        }
        m_fd = fd;
        m_pid = pid;
        return true;
    }

    void Watch::Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        // Set back so that a second Close does nothing and Running gives false.
        m_fd = -1;
        m_pid = 0;
    }

    bool Watch::Running() const
    {
        if (m_fd < 0)
            return false;
        struct pollfd p = {m_fd, POLLIN, 0};
        int r;
        do
            r = poll(&p, 1, 0);
        while (r < 0 && errno == EINTR);
        // The descriptor becomes readable when the process ends, so only a poll with nothing to
        // report means that it is running. The answer cannot be about a later process with the
        // same pid.
        return r == 0;
    }

    std::vector<int> Find(const QString &exeName, int exceptPid)
    {
        std::vector<int> ids;
        const QString base = ProgramName(exeName);
        if (base.isEmpty())
            return ids;
        DIR *d = opendir("/proc");
        if (!d)
            return ids;
        while (struct dirent *e = readdir(d))
        {
            char *end = nullptr;
            unsigned long pid = strtoul(e->d_name, &end, 10);
            // Only names that are numbers throughout are processes; the upper limit keeps the
            // value within an int.
            if (!end || *end || pid == 0 || pid > 0x7fffffffUL || int(pid) == exceptPid)
                continue;
            if (IsProgramProcess(pid_t(pid), base))
                ids.push_back(int(pid));
        }
        closedir(d);
        // readdir promises no order, so the pids are sorted for a steady result.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    int Terminate(int pid) { return SendSignal(pid, SIGTERM); }

    int Kill(int pid) { return SendSignal(pid, SIGKILL); }

    // Returns the pids that are still there when the time is up, so an empty list means all have
    // gone. The list is checked before the clock, so even ms 0 gets one full look. Children that
    // have ended are not collected here.
    std::vector<int> WaitGone(std::vector<int> pids, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            pids.erase(std::remove_if(pids.begin(), pids.end(), [](int p) { return ProcessGone(pid_t(p)); }), pids.end());
            if (pids.empty() || std::chrono::steady_clock::now() >= end)
                return pids;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}
