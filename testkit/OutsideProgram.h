#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace QxTest
{
    // An outside program run by a test: a simulated device, a python server, ffmpeg.
    // A server tells that it listens by printing "READY <port>" as a line on its standard
    // output; Start waits for that line by polling the pipe, never by sleeping. The program
    // is stopped and reaped when this object ends. It inherits no descriptor but 0, 1, 2
    // and those named in Options::keepFds.
    class OutsideProgram
    {
    public:
        struct Options
        {
            // Over this process's environment: "NAME=value" sets a variable, "NAME" removes it.
            std::vector<std::string> env;
            // Descriptors the program inherits under their own numbers.
            std::vector<int> keepFds;
            // Read standard output for the READY line; otherwise the program shares ours.
            // The pipe is closed after that line, so later output meets a closed pipe.
            bool awaitReady = false;
            int readyTimeoutMs = 60000; // generous: a loaded machine starts an interpreter slowly
            // Standard error appended to this file (created 0600) instead of ours.
            std::string stderrFile;
        };

        // Failures of Start; Failure() says more.
        static constexpr int kNoStart = -1;  // the program could not be started
        static constexpr int kTimedOut = -2; // no READY line in time
        static constexpr int kEnded = -3;    // it ended (or closed its output) before READY
        static constexpr int kBadReady = -4; // a READY line without a valid port

        OutsideProgram() = default;
        ~OutsideProgram();
        OutsideProgram(const OutsideProgram &) = delete;
        OutsideProgram &operator=(const OutsideProgram &) = delete;

        // Starts the program (a path, or a name looked up on PATH) with its arguments after
        // stopping any earlier one. Returns the port of the READY line with awaitReady, else 0;
        // a negative k* value on failure, when nothing of the program is left running.
        int Start(const std::string &program, const std::vector<std::string> &args, const Options &opt);
        int Start(const std::string &program, const std::vector<std::string> &args);
        // Starts the program again with the arguments and options of the last Start.
        int Restart();

        // True while the program runs; reaps it once it has ended.
        bool Running();
        // Waits for the program to end by itself; its exit code as Stop gives it. On time-out
        // it is stopped as by Stop(0) and -1 is returned.
        int Wait(int timeoutMs);
        // SIGTERM, then SIGKILL after graceMs (0: at once); the program is reaped either way.
        // Returns its exit code, 128+signal when a signal ended it; 0 with nothing running.
        int Stop(int graceMs = 3000);

        pid_t Pid() const { return m_pid; }
        int Port() const { return m_port; }
        // Why the last Start failed, with what the program printed before.
        const std::string &Failure() const { return m_failure; }

    private:
        int AwaitReady(int fd, int timeoutMs);
        int Fail(int code, const std::string &why);
        void Reaped(int status);

        std::string m_program;
        std::vector<std::string> m_args;
        Options m_opt;
        pid_t m_pid = -1;
        int m_port = 0;
        std::string m_failure;
    };

    // Programs of the suite started by one test, each from beside the test binary with
    // QX_DEBUG=1 and its standard error appended to one file; what still runs is killed
    // when the set ends.
    class ProgramSet
    {
    public:
        explicit ProgramSet(std::string stderrFile) : m_stderrFile(std::move(stderrFile)) {}
        ~ProgramSet();
        ProgramSet(const ProgramSet &) = delete;
        ProgramSet &operator=(const ProgramSet &) = delete;

        // Starts the named program; its pid, -1 when it could not be started.
        pid_t Start(const std::string &name, const std::vector<std::string> &args = {});
        // Waits for a program of the set to end by itself: its exit code, -1 on time-out
        // (it is then stopped) or for a pid not in the set.
        int Wait(pid_t pid, int timeoutMs);
        // Kills what still runs of the set.
        void StopAll();
        const std::string &Errors() const { return m_stderrFile; }

    private:
        std::string m_stderrFile;
        std::vector<std::unique_ptr<OutsideProgram>> m_programs;
    };
}
