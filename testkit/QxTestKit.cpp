/*
 * Starts child processes, waits for them, and gives tests the throwaway folders, pipes, ports and
 * settings they share with those children. A test usually makes an instance first, because it
 * changes this process's environment and a child started later is given that environment. Children
 * are then spawned, signal readiness through a pipe or a listening port, and are reaped by the
 * wait functions. The environment is process-wide state, so the objects that change it undo that
 * when destroyed and must be nested. Failures mostly come back as -1, false or an empty string.
 */
#include "testkit/QxTestKit.h"
#include "testkit/QxTiedSpawn.h"

#include "platform/QxInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <random>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

extern char **environ;

namespace QxTest
{
    std::map<std::string, ChildFn> &Children()
    {
        // A static inside the function is built on first use. Registrations run from static
        // initialisers of other source files, whose order is not fixed, so a plain global map
        // might not exist yet.
        static std::map<std::string, ChildFn> map;
        return map;
    }

    bool RegisterChild(const std::string &name, ChildFn fn)
    {
        // Registering a name again replaces the earlier function. The constant true gives QX_CHILD
        // a value to initialise its static bool with, which is what makes the call run before
        // main.
        Children()[name] = std::move(fn);
        return true;
    }

    std::string SelfExe()
    {
        char buf[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // failed read gives an empty path.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }

    std::string ShellOutput(const std::string &cmd)
    {
        std::string out;
        FILE *f = popen(cmd.c_str(), "r");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        // Reads until end of file, which comes when the command's output is closed. Only standard
        // output is captured, and the command's exit status is dropped, so a failing command looks
        // like one with little or no output.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
        return out;
    }

    std::string BesideTest(const std::string &name)
    {
        return std::filesystem::path(SelfExe()).parent_path().string() + "/" + name;
    }

    std::string UseProgramsFrom(const std::string &dir, const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
        {
            // copy_file without options refuses a target that already exists, so a name also comes
            // back when dir already holds that file. An early return leaves the copies made so far
            // in dir and the environment unchanged.
            std::error_code ec;
            if (!std::filesystem::copy_file(BesideTest(name), dir + "/" + name, ec))
                return name;
        }
        setenv("QX_PROGRAM_DIR", dir.c_str(), 1);
        QxInstance::Reset();
        return {};
    }

    pid_t SpawnChild(const std::string &name, const std::vector<std::string> &args)
    {
        const std::string exe = SelfExe();
        // The child's argv becomes the binary, the --qx-child switch, the entry point's name and
        // then args.
        std::vector<std::string> all{exe, "--qx-child", name};
        all.insert(all.end(), args.begin(), args.end());
        TiedIo io;
        io.closeOthers = false; // the child gets the descriptors handed out by Pipe
        return SpawnTied(exe, all, EnvironmentWith({}), io);
    }

    pid_t SpawnProgram(const std::string &path, const std::vector<std::string> &args, const std::vector<std::string> &env)
    {
        // argv[0] is the path itself, so args start at argv[1].
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        TiedIo io;
        io.closeOthers = false;
        return SpawnTied(path, all, EnvironmentWith(env), io);
    }

    int WaitExit(pid_t pid, int timeoutMs, bool *timedOut)
    {
        if (timedOut)
            *timedOut = false;
        // waitpid with 0 or -1 would reap any child.
        if (pid <= 0)
            return -1;
        // Folds a wait status into one number: a child that exits with 3 gives 3, one killed by
        // SIGKILL (9) gives 128 + 9 = 137.
        auto status = [](int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1; };
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // A pidfd becomes readable when the child ends, so nothing has to poll on a timer.
        int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        // Each round asks waitpid before it looks at the clock, so a child that has already ended
        // is reaped and reported even with a time-out of 0.
        int result = -1;
        for (;;)
        {
            int st = 0;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == pid || r < 0)
            {
                // A waitpid error, such as a pid that is no child of this process, gives -1 with
                // *timedOut still false. That flag is what tells an error from a time-out.
                result = r == pid ? status(st) : -1;
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
            {
                if (timedOut)
                    *timedOut = true;
                break;
            }
            if (pidfd >= 0)
            {
                // The result of poll is ignored because the next round asks waitpid anyway. One
                // wait lasts at most a second: with 30000 ms left it polls for 1000, with 200 left
                // for 200. Without a pidfd the loop falls back to short sleeps.
                pollfd p{pidfd, POLLIN, 0};
                poll(&p, 1, int(std::min<long long>(left, 1000)));
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (pidfd >= 0)
            close(pidfd);
        return result;
    }

    int WaitChild(pid_t pid, int timeoutMs)
    {
        // kill with 0 or -1 would reach every child or every process of the user.
        if (pid <= 0)
            return -1;
        // The separate flag is needed because -1 is also the result of a failed wait, and only a
        // child that is still running may be killed.
        bool timedOut = false;
        const int r = WaitExit(pid, timeoutMs, &timedOut);
        if (!timedOut)
            return r;
        kill(pid, SIGKILL);
        int st = 0;
        // The blocking wait reaps the killed child so that no zombie stays behind; it is repeated
        // when a signal interrupts it. The result is -1 even if the child ended by itself just
        // before the kill.
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
        {
        }
        return -1;
    }

    static std::string MakeTemp(const char *tag)
    {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
        // mkdtemp writes the chosen letters over the XXXXXX in place, so it needs a writable
        // buffer with a terminating zero. It also creates the folder, open to its owner only.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            return {};
        return std::string(buf.data());
    }

    RecordFloor::RecordFloor(const std::string &dir)
    {
        // When the disk cannot be queried, FreeMB stays 0 while NoRoom stays false, and no test
        // floor is set.
        struct statvfs st;
        if (statvfs(dir.c_str(), &st) != 0)
            return;
        // Blocks open to ordinary users times the block size, shifted from bytes to MiB: 262144
        // blocks of 4096 bytes give 1024.
        m_freeMB = (uint64_t(st.f_bavail) * st.f_frsize) >> 20;
        if (m_freeMB > kFloorMB + kRoomMB)
            return;
        // The limits are 20480 + 256 = 20736 and 64 + 256 = 320. With 30000 MB free nothing
        // changes, with 5000 the test floor is set, and with 300 there is no room at all. Exactly
        // 320 still counts as no room.
        if (m_freeMB <= kTestFloorMB + kRoomMB)
        {
            m_noRoom = true;
            return;
        }
        setenv("QX_TEST_KEEP_FLOOR_MB", std::to_string(kTestFloorMB).c_str(), 1);
        m_set = true;
    }

    RecordFloor::~RecordFloor()
    {
        // Only an object that set the variable removes it. It must outlive the start of the
        // programs that are to see the test floor.
        if (m_set)
            unsetenv("QX_TEST_KEEP_FLOOR_MB");
    }

    TempDir::TempDir() : m_path(MakeTemp("qxtest")) {}

    TempDir::~TempDir()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor. The path
        // is empty when the folder could not be made.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }

    namespace
    {
        // The order matters: m_saved is filled in this order and read back by the same index.
        const char *const kInstanceVars[] = {"QX_RUNTIME_DIR", "QX_APPDATA", "QX_SHM_PREFIX"};
    }

    TempInstance::TempInstance(bool apply) : m_root(MakeTemp("qxinst")), m_applied(apply)
    {
        // An outer instance (or the caller's own settings) comes back when this one ends.
        for (const char *var : kInstanceVars)
        {
            const char *v = std::getenv(var);
            // The flag tells an unset variable from one set to an empty string, so that each can
            // be put back as it was.
            m_saved.emplace_back(v != nullptr, v ? v : "");
        }
        if (m_root.empty())
        {
            // Returns before any variable is changed, and the destructor stops at once on an empty
            // root, so nothing has to be restored.
            ADD_FAILURE() << "no temporary folder for a test instance";
            return;
        }
        std::string run = m_root + "/run";
        std::string app = m_root + "/appdata";
        QxInstance::MakeDirs(run, 0700);
        QxInstance::MakeDirs(app, 0700);
        // Process id and random folder suffix make the prefix unique: process 4242 with a root
        // ending in qxinst-aB3dE9 gets qxt4242_aB3dE9_. The last dash is the one before the
        // suffix, as mkdtemp uses only letters and digits.
        m_prefix = "qxt" + std::to_string(getpid()) + "_" + m_root.substr(m_root.rfind('-') + 1) + "_";
        if (!apply)
            return;
        setenv("QX_RUNTIME_DIR", run.c_str(), 1);
        setenv("QX_APPDATA", app.c_str(), 1);
        setenv("QX_SHM_PREFIX", m_prefix.c_str(), 1);
        QxInstance::Reset();
    }

    TempInstance::~TempInstance()
    {
        if (m_root.empty())
            return;
        // Remove any shared-memory object this instance left behind.
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator("/dev/shm", ec))
        {
            std::string n = e.path().filename().string();
            // rfind with position 0 can match only at the start of the name, so this is a prefix
            // test and objects of other instances stay.
            if (n.rfind(m_prefix, 0) == 0)
                std::filesystem::remove(e.path(), ec);
        }
        std::filesystem::remove_all(m_root, ec);
        if (!m_applied)
            return;
        // Puts back what the constructor saw, so nested instances must end in the reverse order of
        // their creation; otherwise the variables would point to a folder already removed.
        for (size_t i = 0; i < m_saved.size(); ++i)
        {
            if (m_saved[i].first)
                setenv(kInstanceVars[i], m_saved[i].second.c_str(), 1);
            else
                unsetenv(kInstanceVars[i]);
        }
        QxInstance::Reset();
    }

    std::vector<std::string> TempInstance::Env() const
    {
        return {"QX_RUNTIME_DIR=" + m_root + "/run", "QX_APPDATA=" + m_root + "/appdata", "QX_SHM_PREFIX=" + m_prefix};
    }

    Pipe::Pipe() { EXPECT_EQ(pipe2(m_fd, O_CLOEXEC), 0); }

    Pipe::~Pipe()
    {
        for (int f : m_fd)
            if (f >= 0)
                close(f);
    }

    static std::string Inheritable(int fd)
    {
        // Clears close-on-exec, the one descriptor flag there is. Nothing sets it again, so
        // children started later inherit this end too while it is open here.
        if (fd >= 0)
            fcntl(fd, F_SETFD, 0);
        return std::to_string(fd);
    }

    std::string Pipe::ReadFdArg() const { return Inheritable(m_fd[0]); }
    std::string Pipe::WriteFdArg() const { return Inheritable(m_fd[1]); }

    void Pipe::CloseWrite()
    {
        // A reader sees end of file only once every copy of the write end is closed, this
        // process's included. Call it after the spawn, as WriteFdArg would give "-1" afterwards.
        // The -1 also keeps the destructor from closing the number twice.
        if (m_fd[1] >= 0)
            close(m_fd[1]);
        m_fd[1] = -1;
    }

    char Pipe::Read() const { return ReadByte(m_fd[0]); }
    bool Pipe::Write(char c) const { return SendByte(m_fd[1], c); }

    bool Pipe::Wait(int timeoutMs) const
    {
        pollfd p{m_fd[0], POLLIN, 0};
        char c;
        // poll also reports 1 when the writers have hung up; read then returns 0 bytes and the
        // result is false. A byte written before the hang-up is still delivered.
        return poll(&p, 1, timeoutMs) == 1 && read(m_fd[0], &c, 1) == 1;
    }

    void Pipe::Signal(const std::string &fdArg)
    {
        int fd = std::stoi(fdArg);
        // The value of the byte carries no meaning, since Wait only checks that one came. Closing
        // afterwards lets the other side see end of file once no other writer is left.
        SendByte(fd, '1');
        close(fd);
    }

    bool SendByte(int fd, char c) { return write(fd, &c, 1) == 1; }

    char ReadByte(int fd)
    {
        char c = 0;
        // A zero byte that was really sent cannot be told from end of file or an error, so senders
        // should use another value.
        return read(fd, &c, 1) == 1 ? c : 0;
    }

    namespace
    {
        // True when nothing holds the TCP port on any address (a service of the suite binds
        // every address, so a port held on one of them would refuse it).
        bool TcpPortFree(int port)
        {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(uint16_t(port));
            // The bind is only a probe: closing the socket releases the port again, so the answer
            // holds for that moment only.
            const bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            close(fd);
            return free;
        }

        // The kernel's range for the local ports of outgoing connections.
        std::pair<int, int> EphemeralRange()
        {
            int low = 32768, high = 60999;
            if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "re"))
            {
                // A partial match may already have changed low, so both values are set back to the
                // defaults.
                if (fscanf(f, "%d %d", &low, &high) != 2)
                    low = 32768, high = 60999;
                fclose(f);
            }
            return {low, high};
        }
    }

    int FreeTcpPort()
    {
        // A port of the kernel's own choice lies in the range of outgoing connections, which
        // the many connections of tests running side by side may take before the service that
        // was given it binds it. Ports below that range are chosen at random instead, and one
        // process never hands out one port twice.
        static std::mutex mtx;
        static std::set<int> given;
        // The process id is mixed into the seed so that test processes running side by side draw
        // different ports.
        static std::mt19937 rng(std::random_device{}() ^ uint32_t(getpid()));
        std::lock_guard<std::mutex> lock(mtx);
        const int low = EphemeralRange().first;
        // With a kernel range starting at 32768 the choice is 10000 to 32767. A start of 11000 or
        // lower leaves too little room, so to becomes 0 and the random search is skipped.
        const int from = 10000, to = low > from + 1000 ? low - 1 : 0;
        if (to > 0)
        {
            std::uniform_int_distribution<int> pick(from, to);
            // The number of tries is bounded, so a crowded range ends in the kernel's choice below
            // instead of an endless loop.
            for (int i = 0; i < 500; ++i)
            {
                const int port = pick(rng);
                if (!given.count(port) && TcpPortFree(port))
                {
                    given.insert(port);
                    return port;
                }
            }
        }
        // No room below the range: the kernel's choice.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose at bind; getsockname then reads back which one it took.
        a.sin_port = 0;
        int port = -1;
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(fd);
        return port;
    }

    int ListenLoopback(int *port, int backlog)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port is left at zero by the initialiser, so bind picks a free one. Once listen
        // succeeds, clients can connect and wait in the queue before the test calls accept.
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        {
            close(fd);
            return -1;
        }
        if (port)
            *port = ntohs(a.sin_port);
        return fd;
    }

    std::string ReadFile(const std::string &path)
    {
        // Plain reads: a file that fails part way (the /proc entry of a process that just
        // ended) gives what was read, where a stream would throw.
        std::string out;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return out;
        char buf[65536];
        for (;;)
        {
            const ssize_t n = read(fd, buf, sizeof buf);
            // An interrupted read is tried again; end of file and any other error both end the
            // loop and keep what has arrived.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        close(fd);
        return out;
    }

    int ConnectLoopback(int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        {
            close(fd);
            return -1;
        }
        return fd;
    }

    bool ListeningOn(int port, pid_t pid)
    {
        std::ifstream in("/proc/net/tcp");
        std::string line;
        std::vector<std::string> sockets; // "socket:[inode]" of the listeners on the port
        // Drops the line of column titles.
        std::getline(in, line);
        while (std::getline(in, line))
        {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, tmo, node;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> tmo >> node;
            // The local address is hex, as in 0100007F:1F90, where 1F90 is port 8080. State 0A
            // means listening, and the tenth field is the socket's inode, which links the line to
            // a process.
            const size_t colon = local.find(':');
            if (colon != std::string::npos && state == "0A" &&
                std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
                sockets.push_back("socket:[" + node + "]");
        }
        // Without a pid any listener on the port is enough; with one, the search goes on only if
        // there is a listener to look for.
        if (sockets.empty() || pid <= 0)
            return !sockets.empty();
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        {
            std::error_code ec2;
            // A descriptor closed in the meantime gives an empty target, which matches no entry.
            const std::string target = std::filesystem::read_symlink(e.path(), ec2).string();
            if (std::find(sockets.begin(), sockets.end(), target) != sockets.end())
                return true;
        }
        return false;
    }

    bool AwaitPort(int port, int timeoutMs, pid_t pid)
    {
        return Await([&] { return ListeningOn(port, pid); }, timeoutMs);
    }

    int Shell(const std::string &cmd)
    {
        int r = std::system(cmd.c_str());
        if (r == -1)
            return -1;
        // A shell ended by a signal gives -1 as well. A command the shell cannot find gives the
        // shell's own status 127.
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    }

    bool Ffmpeg(const std::string &args) { return Shell("ffmpeg -nostdin -y -loglevel error " + args) == 0; }

    bool HaveProgram(const std::string &name)
    {
        // command -v is built into the shell and also finds builtins. The name stands in single
        // quotes, so it must not contain one.
        return Shell("command -v '" + name + "' >/dev/null 2>&1") == 0;
    }

    bool InCI()
    {
        const char *ci = std::getenv("CI");
        // Other values, such as "yes", do not count as CI.
        return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
    }

    std::string MissingPrograms(const std::vector<std::string> &names)
    {
        std::string missing;
        for (const std::string &n : names)
            if (!HaveProgram(n))
                missing += (missing.empty() ? "" : ", ") + n;
        return missing;
    }

    bool Await(const std::function<bool()> &cond, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested at least once, even with a time-out of 0, and once more after
        // the last sleep. It is not interrupted, so a slow condition can make the call last longer
        // than timeoutMs.
        while (!cond())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
}
