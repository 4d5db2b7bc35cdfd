#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Programs of this instance, in place of CreateProcess, OpenProcess and TerminateProcess.
// A program is found by /proc/PID/exe (never by the shortened command name), and only
// among this user's processes that run from this instance's program folder and belong to
// this instance (QxInstance::IsOwnProcess): another instance started from the same folder
// is never seen, ended or followed.
namespace QxProcess
{
    // Splits a command line by the Windows rules: blanks separate, double quotes group,
    // backslashes are literal except before a quote (2n -> n, 2n+1 -> n and a quote),
    // and "" inside quotes is one quote.
    QStringList SplitCmdLine(const QString &cmdLine);

    // The executable's name on Linux: "C:\dir\Kiv_WatchDog.exe" -> "Kiv_WatchDog".
    QString ProgramName(const QString &exeName);

    // Starts `path` with `args` as argv[1..]. The child gets no descriptors above 2, its own
    // session, default signal handling and QX_SHOW_WINDOW=1 or 0 in its environment.
    // Waits up to waitMs (< 0: for ever) for it to end; one that outlives the wait is
    // reaped in the background. workDir (when not empty) is the child's working folder.
    // 0 when started, else the error number of the failed start.
    int Start(const QString &path, const QStringList &args, bool show, int waitMs, const QString &workDir = {});

    // Starts `path` to serve one connection: the connected socket `fd` is its descriptor
    // vs_nWorkerFd (named as argv[1]), standard input, output and error are /dev/null and it
    // inherits no other descriptor. It gets this process's environment and its own session.
    // 0 with its pid in *pid when started, else the error number (nothing was started).
    // The caller still holds its own copy of fd and reaps the child (ReapEnded).
    inline constexpr int vs_nWorkerFd = 3;
    int StartWithSocket(const std::string &path, int fd, int *pid);
    // Starts `path` as StartWithSocket does, before its connection exists: its descriptor
    // vs_nWorkerFd (argv[1]) is one end of a hand-off channel (a Unix seqpacket pair) whose
    // other end comes back in *channel (close-on-exec). HandOver then gives it its connection.
    // 0 when started, else the error number.
    int StartWaiting(const std::string &path, int *pid, int *channel);
    // Passes a copy of the connected socket fd over the channel; the caller keeps (and
    // closes) its own. False when the waiting program is gone.
    bool HandOver(int channel, int fd);
    // In the started program: when descriptor fd is a hand-off channel, waits for the
    // connection and puts it on fd in place of the channel. fd, or -1 when the channel ended
    // without a connection (the starter closed it: the program has nothing to serve).
    // Any other descriptor is returned as it is.
    int AwaitHandOver(int fd);
    // Takes a connection off a hand-off channel without waiting and leaves the channel as it
    // is: the connection's descriptor (close-on-exec), -1 when none is queued now, -2 when the
    // channel has ended.
    int TryTakeHandOver(int channel);
    // True when fd is such a channel.
    bool IsHandOverChannel(int fd);
    // True when the connection (or the channel's end) is already there to be taken.
    bool HandOverWaiting(int fd);
    // Collects, without waiting, those of `pids` that have ended; they leave the list.
    void ReapEnded(std::vector<int> &pids);
    // Children whose end the caller no longer waits for: reaped in the background.
    void ReapInBackground(const std::vector<int> &pids);

    // True for a live (not zombie) process of this user and this instance running
    // <program folder>/ProgramName(exeName); names compare without regard to case.
    bool IsProgram(int pid, const QString &exeName);
    // Every such process except exceptPid, in ascending order.
    std::vector<int> Find(const QString &exeName, int exceptPid);

    // SIGTERM and SIGKILL: 0 when sent, else the error number (ESRCH: already gone,
    // EINVAL: an id below 1, which would name a whole group).
    int Terminate(int pid);
    int Kill(int pid);
    // Waits up to ms until each process has ended (a zombie has); returns those still running.
    std::vector<int> WaitGone(std::vector<int> pids, int ms);

    // One process followed through a process descriptor: asking whether it still runs is a
    // single poll, where IsProgram reads /proc each time, and a reused pid cannot fool it.
    class Watch
    {
    public:
        Watch() = default;
        ~Watch() { Close(); }
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

        // Follows pid when it is a live process of the program (IsProgram); false otherwise.
        bool Open(int pid, const QString &exeName);
        void Close();
        bool IsOpen() const { return m_fd >= 0; }
        int Pid() const { return m_pid; }
        // False once the process has ended (a zombie has), and when nothing is followed.
        bool Running() const;

    private:
        int m_fd = -1;
        int m_pid = 0;
    };
}
