#pragma once

// Test side of the simulated Modbus module: starts tools/simmodbus (built beside the test
// programs) with a control socket in a temporary folder and sends it line commands.

#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace QxTest
{
    class SimModbus
    {
    public:
        // extra: "--rtu <device>" and the like. The Modbus TCP port, or a negative
        // OutsideProgram failure.
        int Start(const std::vector<std::string> &extra = {}, int port = 0)
        {
            m_extra = extra;
            m_control = m_dir.Path("control.sock");
            std::vector<std::string> args = {"--control", m_control};
            if (port > 0)
                args.insert(args.end(), {"--port", std::to_string(port)});
            args.insert(args.end(), extra.begin(), extra.end());
            OutsideProgram::Options opt;
            opt.awaitReady = true;
            m_port = m_prog.Start(BesideTest("simmodbus"), args, opt);
            return m_port;
        }
        // Starts again on the same port (and serial device).
        int Restart() { return Start(m_extra, m_port); }
        void Stop() { m_prog.Stop(1000); }
        int Port() const { return m_port; }
        OutsideProgram &Program() { return m_prog; }
        std::string Failure() const { return m_prog.Failure(); }

        // One command line; its answer line ("" when the simulator does not answer).
        std::string Cmd(const std::string &line)
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return std::string();
            sockaddr_un un{};
            un.sun_family = AF_UNIX;
            std::strncpy(un.sun_path, m_control.c_str(), sizeof un.sun_path - 1);
            std::string answer;
            timeval tv{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const std::string out = line + "\n";
            if (::connect(fd, reinterpret_cast<sockaddr *>(&un), sizeof un) == 0 &&
                ::write(fd, out.data(), out.size()) == ssize_t(out.size()))
            {
                char c;
                while (::read(fd, &c, 1) == 1 && c != '\n')
                    answer += c;
            }
            ::close(fd);
            return answer;
        }
        std::string Coils() { return Cmd("coils"); }
        bool SetInput(int n, int v) { return Cmd("di " + std::to_string(n) + " " + std::to_string(v)) == "OK"; }

    private:
        TempDir m_dir;
        OutsideProgram m_prog;
        std::string m_control;
        std::vector<std::string> m_extra;
        int m_port = 0;
    };

    // A connected pair of pseudo-terminals made by socat: a serial line for RTU tests.
    class PtyPair
    {
    public:
        bool Start()
        {
            a = m_dir.Path("ttyA");
            b = m_dir.Path("ttyB");
            OutsideProgram::Options opt;
            if (m_prog.Start("socat", {"-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b}, opt) != 0)
                return false;
            return Await([&] { return ::access(a.c_str(), F_OK) == 0 && ::access(b.c_str(), F_OK) == 0; }, 5000);
        }
        std::string a, b;

    private:
        TempDir m_dir;
        OutsideProgram m_prog;
    };
}
