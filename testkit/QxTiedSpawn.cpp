#include "testkit/QxTiedSpawn.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace QxTest
{
    namespace
    {
        // The thread every tied child is forked from; it is never ended, so a child's death
        // signal fires only when the whole process goes.
        class Forker
        {
        public:
            static Forker &Get()
            {
                static Forker *forker = new Forker; // never destroyed: the thread must outlive every caller
                return *forker;
            }

            pid_t Run(const std::function<pid_t()> &job)
            {
                std::unique_lock lock(m_callers); // one job at a time
                std::unique_lock l(m_m);
                m_job = &job;
                m_done = false;
                m_cv.notify_all();
                m_cv.wait(l, [&] { return m_done; });
                m_job = nullptr;
                return m_result;
            }

        private:
            Forker()
            {
                std::thread([this] {
                    // Signals meant for the test are not taken here.
                    sigset_t all;
                    sigfillset(&all);
                    pthread_sigmask(SIG_BLOCK, &all, nullptr);
                    for (;;)
                    {
                        std::unique_lock l(m_m);
                        m_cv.wait(l, [&] { return m_job && !m_done; });
                        m_result = (*m_job)();
                        m_done = true;
                        m_cv.notify_all();
                    }
                }).detach();
            }

            std::mutex m_callers, m_m;
            std::condition_variable m_cv;
            const std::function<pid_t()> *m_job = nullptr;
            bool m_done = false;
            pid_t m_result = -1;
        };

        // The process groups of the tied children: each child leads its own group, which its
        // own children join, so a crash of the test can take them all. Read in a signal
        // handler, hence a fixed table of atomics.
        constexpr int kMaxGroups = 4096;
        std::atomic<pid_t> g_groups[kMaxGroups];
        std::atomic<int> g_groupCount{0};
        struct sigaction g_old[NSIG];
        constexpr int kEndSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
                                       SIGTERM, SIGINT, SIGHUP, SIGQUIT};

        void OnEnd(int sig)
        {
            const int n = std::min(g_groupCount.load(), kMaxGroups);
            for (int i = 0; i < n; ++i)
                if (const pid_t g = g_groups[i].load(); g > 0)
                    ::kill(-g, SIGKILL);
            // Then as before: the earlier handler, or the default end.
            ::sigaction(sig, &g_old[sig], nullptr);
            ::raise(sig);
        }

        void Track(pid_t group)
        {
            static std::once_flag once;
            std::call_once(once, [] {
                for (int sig : kEndSignals)
                {
                    struct sigaction sa = {};
                    sa.sa_handler = OnEnd;
                    sa.sa_flags = SA_RESETHAND;
                    sigemptyset(&sa.sa_mask);
                    ::sigaction(sig, &sa, &g_old[sig]);
                    // An ignored signal stays ignored.
                    if (g_old[sig].sa_handler == SIG_IGN)
                        ::sigaction(sig, &g_old[sig], nullptr);
                }
            });
            const int i = g_groupCount.fetch_add(1);
            if (i < kMaxGroups)
                g_groups[i].store(group);
            else
                g_groupCount.store(kMaxGroups);
        }

        // The program's path: as given with a '/', else the first executable on PATH.
        std::string Resolve(const std::string &program)
        {
            if (program.find('/') != std::string::npos)
                return program;
            const char *path = std::getenv("PATH");
            std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
            for (size_t start = 0; start <= dirs.size();)
            {
                size_t end = dirs.find(':', start);
                if (end == std::string::npos)
                    end = dirs.size();
                const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
                const std::string full = dir + "/" + program;
                if (::access(full.c_str(), X_OK) == 0)
                    return full;
                start = end + 1;
            }
            return {};
        }

        [[noreturn]] void ChildFails(int errFd, int err)
        {
            while (::write(errFd, &err, sizeof err) < 0 && errno == EINTR)
            {
            }
            _exit(127);
        }
    }

    std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes)
    {
        std::vector<std::string> env;
        for (char **e = environ; e && *e; ++e)
            env.emplace_back(*e);
        for (const std::string &c : changes)
        {
            const std::string name = c.substr(0, c.find('='));
            std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
            if (c.find('=') != std::string::npos)
                env.push_back(c);
        }
        return env;
    }

    pid_t SpawnTied(const std::string &program, const std::vector<std::string> &argv,
                    const std::vector<std::string> &envp, const TiedIo &io, int *error)
    {
        auto fail = [&](int e) {
            if (error)
                *error = e;
            return pid_t(-1);
        };
        const std::string path = Resolve(program);
        if (path.empty())
            return fail(ENOENT);
        std::vector<int> keep = io.keepFds;
        for (int fd : keep)
            if (fd <= 2 || ::fcntl(fd, F_GETFD) < 0)
                return fail(EBADF);
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            return fail(errno);
        keep.push_back(errPipe[1]); // open until exec, which closes it
        std::sort(keep.begin(), keep.end());

        // Everything the child touches is made here: between fork and exec it may not allocate.
        std::vector<std::string> args = argv, env = envp;
        std::vector<char *> argp, envpp;
        for (std::string &a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string &v : env)
            envpp.push_back(v.data());
        envpp.push_back(nullptr);
        const char *errFile = io.stderrFile.empty() ? nullptr : io.stderrFile.c_str();
        const int outFd = io.stdoutFd;
        const int errW = errPipe[1];
        const bool closeOthers = io.closeOthers;
        const bool newSession = io.newSession;

        int forkErr = 0;
        const std::function<pid_t()> job = [&]() -> pid_t {
            const pid_t parent = ::getpid();
            const pid_t pid = ::fork();
            if (pid < 0)
                forkErr = errno; // errno is the forking thread's own
            if (pid > 0 && !newSession)
                ::setpgid(pid, pid); // as the child does, whichever runs first
            if (pid != 0)
                return pid;
            // The child: async-signal-safe calls only.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
                _exit(127); // the test is already gone
            // A session leader leads its process group too, under the same number.
            if (newSession)
                ::setsid();
            else
                ::setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s)
                ::sigaction(s, &dfl, nullptr);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (outFd >= 0 && ::dup2(outFd, 1) < 0)
                ChildFails(errW, errno);
            if (errFile)
            {
                const int fd = ::open(errFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd < 0 || ::dup2(fd, 2) < 0)
                    ChildFails(errW, errno);
            }
            // Close all but 0, 1, 2 and the kept ones; the kept lose close-on-exec.
            unsigned int from = 3;
            for (int fd : keep)
            {
                if (closeOthers && unsigned(fd) > from)
                    ::syscall(SYS_close_range, from, unsigned(fd) - 1, 0);
                from = unsigned(fd) + 1;
                if (fd != errW)
                    ::fcntl(fd, F_SETFD, 0);
            }
            if (closeOthers)
                ::syscall(SYS_close_range, from, ~0U, 0);
            ::execve(path.c_str(), argp.data(), envpp.data());
            ChildFails(errW, errno);
        };
        const pid_t pid = Forker::Get().Run(job);
        ::close(errPipe[1]);
        if (pid < 0)
        {
            ::close(errPipe[0]);
            return fail(forkErr ? forkErr : EAGAIN);
        }
        int childErr = 0;
        ssize_t got;
        while ((got = ::read(errPipe[0], &childErr, sizeof childErr)) < 0 && errno == EINTR)
        {
        }
        ::close(errPipe[0]);
        if (got == ssize_t(sizeof childErr))
        {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            {
            }
            return fail(childErr);
        }
        Track(pid);
        return pid;
    }
}
