/*
 * Gives a test its media and its camera: Clips encodes short files with ffmpeg into a temporary
 * directory, and Process launches the simcam program and holds it until it is killed. Available
 * tells beforehand whether both programs are there. Start returns after the child's first line of
 * output, so a test that gets true can connect without waiting further.
 */
#pragma once

// The simulated camera (tools/simcam) as a child process of a test, and clips for it.

#include "testkit/QxTestKit.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the test's environment on to the child.
extern char **environ;

namespace SimCam
{
    // The camera program is expected in the directory of the test's own executable.
    inline std::string Program()
    {
        std::string self = QxTest::SelfExe();
        return self.substr(0, self.rfind('/')) + "/simcam";
    }

    inline bool Available()
    {
        return access(Program().c_str(), X_OK) == 0 && QxTest::HaveProgram("ffmpeg");
    }

    inline bool Ffmpeg(const std::string &args)
    {
        // -nostdin keeps ffmpeg off the test's input, and -y overwrites an existing file without
        // asking.
        return QxTest::Shell("ffmpeg -nostdin -y -loglevel error " + args) == 0;
    }

    // Clips of 320x240 at 25 pictures a second, a key frame every 10 pictures. JPEG over
    // RTP carries only the standard Huffman tables, hence "-huffman default".
    struct Clips
    {
        // Declared before the paths because members are built in order and the paths are made from
        // dir.
        QxTest::TempDir dir;
        std::string h264 = dir.Path("a.h264"), h265 = dir.Path("a.h265"), mjpeg = dir.Path("a.mjpg"),
                    mulaw = dir.Path("a.ul");
        bool ok = false;
        Clips()
        {
            const std::string src = "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 ";
            // The chain stops at the first clip that fails, so ok means that all four exist. Two
            // seconds at 25 pictures give 50 pictures per video clip, without B-frames in H.264
            // and H.265; the tone is 16000 bytes, one per sample.
            ok = Ffmpeg(src + "-c:v libx264 -bf 0 -g 10 -pix_fmt yuv420p -f h264 " + h264) &&
                 Ffmpeg(src + "-c:v libx265 -x265-params bframes=0:keyint=10:min-keyint=10:log-level=none -f hevc " + h265) &&
                 Ffmpeg(src + "-c:v mjpeg -huffman default -pix_fmt yuvj420p -q:v 5 -f mjpeg " + mjpeg) &&
                 Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 1 -f mulaw " + mulaw);
        }
    };

    // Owns at most one child, with m_pid -1 for none. Copying is barred because two owners would
    // kill and reap the same process.
    class Process
    {
    public:
        Process() = default;
        ~Process() { Kill(); }
        Process(const Process &) = delete;
        Process &operator=(const Process &) = delete;

        // Starts the camera and waits until it listens; false when it did not come up.
        bool Start(const std::vector<std::string> &args)
        {
            // Ends an earlier child first, so that its pid is not overwritten and left unreaped.
            Kill();
            m_args = args;
            int fds[2];
            // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on
            // descriptor 1 does not carry that flag and stays open as its output.
            if (pipe2(fds, O_CLOEXEC) != 0)
                return false;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
            std::vector<std::string> all = {Program()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            // These pointers lead into the strings of all, which must stay unchanged until
            // posix_spawn returns.
            for (auto &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&fa);
            // With the parent's writing end closed, a child that dies early shows up as end of
            // file instead of a ten-second wait.
            close(fds[1]);
            if (rc != 0)
            {
                m_pid = -1;
                close(fds[0]);
                return false;
            }
            std::string out;
            char buf[128];
            pollfd p{fds[0], POLLIN, 0};
            // The ten seconds apply to each wait for output, not to the whole start.
            while (out.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0)
            {
                ssize_t n = read(fds[0], buf, sizeof(buf));
                if (n <= 0)
                    break;
                out.append(buf, size_t(n));
            }
            close(fds[0]);
            // Tests for a prefix. After false the child may still be running; the next Kill ends
            // it.
            return out.rfind("READY", 0) == 0;
        }
        bool Restart() { return Start(m_args); }
        void Kill()
        {
            if (m_pid > 0)
            {
                // SIGKILL cannot be caught, and waitpid then reaps the child, so the process is
                // gone when Kill returns.
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
            }
        }

    private:
        pid_t m_pid = -1;
        std::vector<std::string> m_args;
    };
}
