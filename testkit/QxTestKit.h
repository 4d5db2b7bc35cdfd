#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// Test support shared by every test program.
namespace QxTest
{
    // A child entry point, run when the test binary is started as
    // "<binary> --qx-child <name> [args...]". Its result is the exit code.
    using ChildFn = std::function<int(const std::vector<std::string> &args)>;
    bool RegisterChild(const std::string &name, ChildFn fn);

    // Starts this test binary as a child running the named entry point; returns its pid.
    // The child inherits the environment (so it sees the same test instance).
    pid_t SpawnChild(const std::string &name, const std::vector<std::string> &args = {});
    // Starts a program with args as argv[1..] and this process's environment with the
    // "NAME=value" entries of env put over it; returns its pid (-1 when it did not start).
    pid_t SpawnProgram(const std::string &path, const std::vector<std::string> &args,
                       const std::vector<std::string> &env = {});
    // Waits for a child; returns its exit code, 128+signal when killed, -1 on time-out
    // (the child is then killed).
    int WaitChild(pid_t pid, int timeoutMs = 30000);
    // Waits for a child to end by itself: as WaitChild, but on time-out (*timedOut set) the
    // child keeps running.
    int WaitExit(pid_t pid, int timeoutMs, bool *timedOut = nullptr);
    // Polls a condition every few milliseconds until it holds (true) or the time is up.
    bool Await(const std::function<bool()> &cond, int timeoutMs);

    // A fresh instance in a temporary folder: sets QX_RUNTIME_DIR, QX_APPDATA and
    // QX_SHM_PREFIX for this process (children inherit them) and removes it all on exit,
    // restoring the variables as they were. With apply false the variables of this process
    // stay as they are: a second instance beside it, reached through Env().
    class TempInstance
    {
    public:
        explicit TempInstance(bool apply = true);
        ~TempInstance();
        TempInstance(const TempInstance &) = delete;
        TempInstance &operator=(const TempInstance &) = delete;
        const std::string &Root() const { return m_root; }
        std::string Path(const std::string &rel) const { return m_root + "/" + rel; }
        // The instance's variables as "NAME=value", for a child's environment.
        std::vector<std::string> Env() const;

    private:
        std::string m_root;
        std::string m_prefix;
        bool m_applied = false;
        std::vector<std::pair<bool, std::string>> m_saved; // the variables as they were before
    };

    // A temporary folder removed with its contents on destruction.
    // The recycle floor for a test instance that records into dir: where dir's disk has no
    // room above the production floor (a small tmpfs /tmp), the instance's programs get a floor
    // made for tests (QX_TEST_KEEP_FLOOR_MB, while this lives) and the instance records with
    // KeepSpace 0. NoRoom() says even that does not fit.
    class RecordFloor
    {
    public:
        explicit RecordFloor(const std::string &dir);
        ~RecordFloor();
        RecordFloor(const RecordFloor &) = delete;
        RecordFloor &operator=(const RecordFloor &) = delete;
        bool NoRoom() const { return m_noRoom; }
        uint64_t FreeMB() const { return m_freeMB; }
        // " KeepSpace=\"0\"" for the System element of system.xml under the test floor, else "".
        std::string KeepSpaceAttr() const { return m_set ? " KeepSpace=\"0\"" : ""; }

        static constexpr uint64_t kFloorMB = 20480;
        static constexpr uint64_t kTestFloorMB = 64;
        static constexpr uint64_t kRoomMB = 256;

    private:
        uint64_t m_freeMB = 0;
        bool m_set = false;
        bool m_noRoom = false;
    };

    class TempDir
    {
    public:
        TempDir();
        ~TempDir();
        TempDir(const TempDir &) = delete;
        TempDir &operator=(const TempDir &) = delete;
        const std::string &Path() const { return m_path; }
        std::string Path(const std::string &rel) const { return m_path + "/" + rel; }

    private:
        std::string m_path;
    };

    // A pipe between a test and the children it spawns, so each side can await the other
    // instead of sleeping. Both ends are close-on-exec until handed out: the *FdArg calls give
    // an end's number for a child's command line and let the child inherit that end only.
    class Pipe
    {
    public:
        Pipe();
        ~Pipe();
        Pipe(const Pipe &) = delete;
        Pipe &operator=(const Pipe &) = delete;

        int ReadFd() const { return m_fd[0]; }
        int WriteFd() const { return m_fd[1]; }
        std::string ReadFdArg() const;
        std::string WriteFdArg() const;
        // Drops this process's write end, so Wait sees a child that ended without writing.
        void CloseWrite();

        char Read() const; // one byte; 0 when the writers are gone
        bool Write(char c) const;
        // One byte within the time; false on time-out or when the writers are gone.
        bool Wait(int timeoutMs) const;

        // Child side: one byte through the inherited write end named on the command line,
        // which is closed afterwards.
        static void Signal(const std::string &fdArg);

    private:
        int m_fd[2] = {-1, -1};
    };

    // One byte over a descriptor: true when written / the byte, 0 when none came.
    bool SendByte(int fd, char c);
    char ReadByte(int fd);

    // A TCP port that was free on every address a moment ago, below the kernel's range for
    // outgoing connections, never the same twice in one process.
    int FreeTcpPort();
    // A listening TCP socket on 127.0.0.1 at a free port (close-on-exec); its port in
    // *port. -1 when it cannot be made.
    int ListenLoopback(int *port, int backlog = 16);
    // A connected TCP socket to 127.0.0.1:port (close-on-exec); -1 when nothing accepts there.
    int ConnectLoopback(int port);
    // True when a socket listens on the IPv4 TCP port, with pid one of that process's own:
    // seen in /proc/net/tcp without connecting (no connection of the server's is used up, and
    // another program on the port is not taken for it).
    bool ListeningOn(int port, pid_t pid = 0);
    // Waits until ListeningOn holds; false after timeoutMs.
    bool AwaitPort(int port, int timeoutMs, pid_t pid = 0);
    // The whole file as bytes; what could be read when reading fails part way (a /proc
    // entry of a process that ended), empty when it cannot be opened.
    std::string ReadFile(const std::string &path);
    // Runs a shell command; returns its exit status (-1 when it could not run).
    int Shell(const std::string &cmd);
    // Runs a shell command; returns what it wrote to its standard output.
    std::string ShellOutput(const std::string &cmd);
    // Runs ffmpeg quietly with the given arguments (shell words), overwriting its outputs;
    // true when it succeeded.
    bool Ffmpeg(const std::string &args);
    // True when a program is on PATH.
    bool HaveProgram(const std::string &name);
    // True under CI (CI=true): every tool and package scripts/install-deps.sh installs, and
    // every simulator the build makes, must be there, so their absence fails a test.
    bool InCI();
    // The programs of the list that are not on PATH, as "a, b"; empty when all are there.
    std::string MissingPrograms(const std::vector<std::string> &names);
    // Path of the running test binary.
    std::string SelfExe();
    // Path of a program built beside the test binary (the suite's programs, stubs).
    std::string BesideTest(const std::string &name);
    // Copies the named programs from beside the test binary into dir and makes dir the
    // instance's program folder (QX_PROGRAM_DIR); the first program that is not there, empty
    // when all were copied.
    std::string UseProgramsFrom(const std::string &dir, const std::vector<std::string> &names);
}

// For a test that needs a tool or package the install script provides, or a simulator of the
// build: skips the test with the reason streamed after it, and fails it under CI=true, where
// a skip would hide a missing install step:
//     if (!QxTest::HaveProgram("ffmpeg"))
//         QX_SKIP_MISSING() << "ffmpeg missing";
// Conditions a machine may honestly lack (network namespaces, immutable files) use GTEST_SKIP
// with their reason.
#define QX_SKIP_MISSING()                                                                                     \
    return ::testing::internal::AssertHelper(::QxTest::InCI() ? ::testing::TestPartResult::kFatalFailure      \
                                                              : ::testing::TestPartResult::kSkip,             \
                                             __FILE__, __LINE__,                                              \
                                             ::QxTest::InCI() ? "Missing under CI=true (scripts/install-deps.sh " \
                                                                "or the build provides it)"                   \
                                                              : "") = ::testing::Message()

// The same for a list of programs on PATH, naming those that are missing:
//     QX_REQUIRE_TOOLS("ffmpeg", "ffprobe");
#define QX_REQUIRE_TOOLS(...)                                                                                 \
    if (const std::string qx_missing_ = ::QxTest::MissingPrograms({__VA_ARGS__}); qx_missing_.empty())         \
        ;                                                                                                     \
    else                                                                                                      \
        QX_SKIP_MISSING() << "missing: " << qx_missing_

// Defines a child entry point: QX_CHILD(name) { ... return 0; }  (args in `args`).
#define QX_CHILD(name)                                                                   \
    static int qx_child_##name(const std::vector<std::string> &args);                    \
    static const bool qx_child_reg_##name = ::QxTest::RegisterChild(#name, qx_child_##name); \
    static int qx_child_##name([[maybe_unused]] const std::vector<std::string> &args)
