#pragma once

// The simulated ORBX camera (tools/simorbx) as a child process of a test, and its control
// paths.

#include "testkit/OutsideProgram.h"
#include "testkit/QxHttpExchange.h"
#include "testkit/QxTestKit.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SimOrbx
{
    inline std::string Program()
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/simorbx.py";
    }

    inline bool Available()
    {
        return access(Program().c_str(), R_OK) == 0 && QxTest::HaveProgram("python3");
    }

    // One plain HTTP/1.0 exchange with 127.0.0.1:port; the body of the answer, or "" on failure.
    inline std::string Exchange(int port, const std::string &method, const std::string &path,
                                const std::string &body = std::string(), int *status = nullptr)
    {
        return QxTest::HttpExchange(port, method, path, body, status);
    }

    // The camera, stopped when this ends.
    class Camera
    {
    public:
        // Starts it with the key=value fixture; false when it did not come up.
        bool Start(const std::string &fixture, const std::string &user = "admin", const std::string &pass = "secret",
                   const std::vector<std::string> &more = {})
        {
            {
                std::ofstream f(m_dir.Path("config.txt"), std::ios::binary);
                f << fixture;
            }
            // -S: the standard library is all it needs, and it starts faster on a busy machine.
            std::vector<std::string> args{"-u", "-S", Program(), "--config", m_dir.Path("config.txt"), "--user", user,
                                          "--pass", pass, "--udp-port", "0"};
            args.insert(args.end(), more.begin(), more.end());
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.readyTimeoutMs = 120000;
            m_port = m_prog.Start("python3", args, opt);
            return m_port > 0;
        }
        void Stop() { m_prog.Stop(0); }
        int Port() const { return m_port; }

        // Replaces the state, or the whole list answer (raw bytes; empty: the state again).
        bool SetConfig(const std::string &fixture) { return Post("/_sim/config", fixture); }
        bool SetRawAnswer(const std::string &bytes) { return Post("/_sim/raw", bytes); }
        bool SetEvent(const std::string &text) { return Post("/_sim/event", text); }
        bool SetEventMode(const std::string &mode) { return Post("/_sim/eventmode", mode); }
        bool SetDelay(int ms) { return Post("/_sim/delay", std::to_string(ms)); }
        std::string Config() const { return Exchange(m_port, "GET", "/_sim/config"); }
        std::string Log() const { return Exchange(m_port, "GET", "/_sim/log"); }
        // Audio bytes of all uploads joined, and one "path type=... bytes=N" line per upload.
        std::string Audio() const { return Exchange(m_port, "GET", "/_sim/audio"); }
        std::string AudioLog() const { return Exchange(m_port, "GET", "/_sim/audiolog"); }

    private:
        bool Post(const std::string &path, const std::string &body)
        {
            int status = 0;
            Exchange(m_port, "POST", path, body, &status);
            return status == 200;
        }

        QxTest::TempDir m_dir;
        QxTest::OutsideProgram m_prog;
        int m_port = 0;
    };
}
