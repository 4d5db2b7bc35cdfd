#pragma once

// The simulated Tarnvik camera (tools/simtarnvik) as a child process of a test: its fixture
// written at run time, its request log read back entry by entry.

#include "testkit/SimOrbx.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace SimTarnvik
{
    inline std::string Program()
    {
        return std::filesystem::path(QxTest::SelfExe()).parent_path().string() + "/simtarnvik.py";
    }

    inline bool Available()
    {
        return access(Program().c_str(), R_OK) == 0 && QxTest::HaveProgram("python3");
    }

    // One logged camera request.
    struct Request
    {
        std::string path;
        std::string body;
        std::string auth;
        std::string type;
    };

    class Camera
    {
    public:
        bool Start(const std::string &fixture, const std::vector<std::string> &more = {})
        {
            {
                std::ofstream f(m_dir.Path("fixture.txt"), std::ios::binary);
                f << fixture;
            }
            std::vector<std::string> args{"-u", "-S", Program(), "--config", m_dir.Path("fixture.txt"),
                                          "--user", "admin", "--pass", "secret"};
            args.insert(args.end(), more.begin(), more.end());
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.readyTimeoutMs = 60000;
            m_port = m_prog.Start("python3", args, opt);
            return m_port > 0;
        }
        int Port() const { return m_port; }
        bool SetFixture(const std::string &fixture) { return Post("/_sim/config", fixture); }
        bool SetSearch(const std::string &mode) { return Post("/_sim/search", mode); }
        bool ClearLog() { return Post("/_sim/clearlog", ""); }
        int UdpPort() const { return std::atoi(SimOrbx::Exchange(m_port, "GET", "/_sim/udpport").c_str()); }

        // Requests that passed authentication, in order.
        std::vector<Request> Log(bool vl_bAll = false) const
        {
            std::vector<Request> out;
            const QByteArray text = QByteArray::fromStdString(SimOrbx::Exchange(m_port, "GET", "/_sim/log"));
            for (const QByteArray &line : text.split('\n'))
            {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.isEmpty())
                    continue;
                Request r{o["path"].toString().toStdString(), o["body"].toString().toStdString(),
                          o["auth"].toString().toStdString(), o["type"].toString().toStdString()};
                if (vl_bAll || r.auth == "digest")
                    out.push_back(r);
            }
            return out;
        }

    private:
        bool Post(const std::string &path, const std::string &body)
        {
            int status = 0;
            SimOrbx::Exchange(m_port, "POST", path, body, &status);
            return status == 200;
        }

        QxTest::TempDir m_dir;
        QxTest::OutsideProgram m_prog;
        int m_port = 0;
    };
}
