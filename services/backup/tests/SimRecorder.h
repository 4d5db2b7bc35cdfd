/*
 * Runs the simulated recorder script under python3 and steers it over HTTP. Start launches it and
 * learns its port; the Set methods then post to its "/_sim/" paths to make it fail in chosen ways,
 * and Log reads back its log. They need a successful Start, since the port is 0 before it.
 */
#pragma once

// The simulated recorder (tools/simrecorder) as a child process of a test, and its control
// paths.

#include "testkit/OutsideProgram.h"
#include "testkit/QxHttpExchange.h"
#include "testkit/QxTestKit.h"

#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SimRecorder
{
    // Looked for beside the test's own executable, so it does not depend on the working directory.
    inline std::string Program()
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/simrecorder.py";
    }

    // Read access is enough because python3 is given the script as an argument.
    inline bool Available() { return access(Program().c_str(), R_OK) == 0 && QxTest::HaveProgram("python3"); }

    // One plain HTTP/1.0 exchange with 127.0.0.1:port; the body of the answer.
    inline std::string Exchange(int port, const std::string &method, const std::string &path,
                                const std::string &body = std::string())
    {
        return QxTest::HttpExchange(port, method, path, body);
    }

    // A recorder serving the files of Folder() ("<CamId>/<YYYYMMDD>/<file>"), stopped when
    // this ends.
    class Recorder
    {
    public:
        // The default credentials are the ones test_BackupService.cpp writes into its recorder
        // settings; change them together.
        bool Start(int statusMs = 200, const std::string &user = "admin", const std::string &pass = "secret")
        {
            std::filesystem::create_directories(Folder());
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.readyTimeoutMs = 30000;
            // With awaitReady set, the result is used as the port, and anything not above 0 counts
            // as a failed start. Python's -u turns off output buffering and -S skips the site
            // module.
            m_port = m_prog.Start("python3",
                                  {"-u", "-S", Program(), "--folder", Folder(), "--work", m_dir.Path("work"), "--user",
                                   user, "--pass", pass, "--status-ms", std::to_string(statusMs)},
                                  opt);
            return m_port > 0;
        }
        int Port() const { return m_port; }
        std::string Folder() const { return m_dir.Path("files"); }

        bool SetDiskError(bool on) { return Post("/_sim/diskerror", on ? "1" : "0"); }
        bool SetSilent(bool on) { return Post("/_sim/silent", on ? "1" : "0"); }
        bool SetDrop(int n) { return Post("/_sim/drop", std::to_string(n)); }
        bool SetList(const std::string &xml) { return Post("/_sim/list", xml); }
        std::string Log() const { return Exchange(m_port, "GET", "/_sim/log"); }

    private:
        bool Post(const std::string &path, const std::string &body)
        {
            // Only a body of exactly "OK" counts, so an error text or an empty answer makes the
            // setter return false.
            return Exchange(m_port, "POST", path, body) == "OK";
        }

        // Declared before m_prog and so destroyed after it: the program ends before its folder
        // goes.
        QxTest::TempDir m_dir;
        QxTest::OutsideProgram m_prog;
        int m_port = 0;
    };
}
