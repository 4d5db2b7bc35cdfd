#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace QxTest
{
    // How a tied program's descriptors are set up.
    struct TiedIo
    {
        int stdoutFd = -1;          // becomes its standard output when set
        std::string stderrFile;     // its standard error appended here (created 0600) when set
        std::vector<int> keepFds;   // inherited under their own numbers (all above 2)
        bool closeOthers = true;    // false: every descriptor without close-on-exec is inherited too
        bool newSession = false;    // true: it leads a session of its own (as a terminal's shell),
                                    // whose process group is tied as any other
    };

    // Starts a program tied to this test process: it gets SIGKILL when the test process ends,
    // however it ends (a crash, an abort, a kill), so nothing a test started outlives it and
    // holds the test runner's output. Every starter of the kit goes through here. The child is
    // forked by one thread that lives as long as the process (the death signal follows the
    // forking thread), and it inherits no descriptor but 0, 1, 2 and io.keepFds (unless
    // io.closeOthers is false), with default
    // signal handling and an empty signal mask. It leads a process group of its own, which
    // its own children join: when the test ends by a signal (a crash, abort, SIGTERM, SIGINT)
    // the groups are killed before the signal takes its course, so the programs' children
    // go too. A program without '/' is looked up on PATH.
    // Returns its pid, or -1 with *error set (an errno value) when it could not be started.
    pid_t SpawnTied(const std::string &program, const std::vector<std::string> &argv,
                    const std::vector<std::string> &envp, const TiedIo &io = {}, int *error = nullptr);

    // This process's environment with changes applied: "NAME=value" sets, "NAME" removes.
    std::vector<std::string> EnvironmentWith(const std::vector<std::string> &changes);
}
