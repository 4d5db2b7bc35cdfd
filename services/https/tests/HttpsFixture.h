#pragma once

// A temporary instance with the HTTPS service's program folder (certificate, pages), its
// system document and the running program; and a TLS client that controls how its bytes
// leave (one byte per record, a body after a pause).

#include "global/crypto/CWinAES_QX.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"
#include "services/https/tests/TlsConn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace HttpsTest
{
    namespace fs = std::filesystem;

    struct User
    {
        std::string uid, pwd, privilege;
        int disabled = 0;
        std::string preview = {};
    };

    // A user whose character 12 (the web right) is as given.
    inline std::string Privilege(char web) { return std::string(12, '1') + web + "1"; }

    inline std::string SystemXml(const std::vector<User> &users, const std::string &extra = "")
    {
        std::ostringstream x;
        x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>";
        if (extra.find("<ServerSetup") == std::string::npos)
            x << "<ServerSetup HttpsPort=\"0\"/>";
        x << extra << "<User>";
        for (size_t i = 0; i < users.size(); ++i)
        {
            char name[32];
            std::snprintf(name, sizeof name, "User%03zu", i);
            x << "<" << name << " UID=\"" << users[i].uid << "\" PWD=\""
              << CWinAES_QX::s_F_sz_Encrypt(QString::fromStdString(users[i].pwd)).toStdString() << "\" Privilege=\""
              << users[i].privilege << "\" DisableUser=\"" << users[i].disabled << "\" Preview=\"" << users[i].preview
              << "\"/>";
        }
        x << "</User></root>";
        return x.str();
    }

    using QxTest::ReadFile;

    // The server set-up with the ONVIF proxy's port and camera 0 at 127.0.0.1 on the
    // camera's HTTP port (user "cam", password "campw").
    inline std::string CameraSetup(int proxyPort, int cameraPort)
    {
        const std::string pw = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("campw")).toStdString();
        return "<ServerSetup HttpsPort=\"0\" OnvifPort=\"" + std::to_string(proxyPort) +
               "\"/><Device><D000 IP=\"127.0.0.1\" HttpPort=\"" + std::to_string(cameraPort) +
               "\" UID=\"cam\" PWD=\"" + pw + "\"/></Device>";
    }

    // The instance, its system block and program folder, and the program.
    class Service
    {
    public:
        Service()
        {
            QxInstance::Reset();
            m_sys.m_F_n_Init(true);
            fs::create_directories(QxInstance::ConfigDir());
            fs::create_directories(Html());
        }
        ~Service()
        {
            m_prog.Stop(5000);
            QxInstance::Reset();
        }

        std::string Prog() const { return m_inst.Path("prog"); }
        std::string Html() const { return m_inst.Path("prog/html"); }
        std::string Path(const std::string &rel) const { return m_inst.Path(rel); }
        stDef_SystemInfo *System() const { return m_sys.m_F_p_GetData(); }
        stDef_HeartBeat &Beat() const { return System()->hb[QX_AP_HTTPS]; }
        QxTest::OutsideProgram &Program() { return m_prog; }

        // A self-signed certificate and key made by openssl req, in the old place "html/",
        // from which the service moves them out at start.
        bool MakeCertificate()
        {
            return QxTest::Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
                                 Html() + "/server.key' -out '" + Html() + "/server.crt' >/dev/null 2>&1") == 0;
        }
        void WriteSystem(const std::string &xml) { std::ofstream(QxInstance::ConfigDir() + "/system.xml") << xml; }
        void WritePage(const std::string &name, const std::string &text)
        {
            fs::create_directories(fs::path(Html() + "/" + name).parent_path());
            std::ofstream(Html() + "/" + name, std::ios::binary) << text;
        }

        // Starts the program; its port once it listens, 0 when it runs without a listener
        // (after waitListenMs), -1 when it did not start.
        int Start(int waitListenMs = 20000)
        {
            const size_t from = fs::exists(Errors()) ? fs::file_size(Errors()) : 0;
            QxTest::OutsideProgram::Options opt;
            opt.env = {"QX_DEBUG=1", "QX_PROGRAM_DIR=" + Prog()};
            opt.stderrFile = Errors();
            if (m_prog.Start(QxTest::BesideTest("Kiv_HTTPSService"), {}, opt) < 0)
                return -1;
            int port = 0;
            QxTest::Await(
                [&] {
                    const std::string log = ReadFile(Errors()).substr(from);
                    const size_t at = log.find("listening on port ");
                    if (at != std::string::npos)
                        port = std::atoi(log.c_str() + at + 18);
                    return port > 0 || !m_prog.Running();
                },
                waitListenMs);
            return port;
        }
        std::string Errors() const { return m_inst.Path("service.err"); }

    private:
        QxTest::TempInstance m_inst;
        CShmSystem m_sys;
        QxTest::OutsideProgram m_prog;
    };

    // One TLS connection to 127.0.0.1 with a blocking socket and a receive time-out.
    class Client : public TlsConn
    {
    public:
        // Every byte in a TLS record of its own.
        bool SendByteRecords(const std::string &bytes)
        {
            const int one = 1;
            setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (char c : bytes)
                if (SSL_write(m_ssl, &c, 1) != 1)
                    return false;
            return true;
        }
        // One answer: the head and as many body bytes as its Content-Length says; empty
        // when the connection ended or timed out first.
        std::string Answer()
        {
            for (;;)
            {
                const size_t e = m_buf.find("\r\n\r\n");
                if (e != std::string::npos)
                {
                    size_t len = 0;
                    const size_t cl = m_buf.find("Content-Length: ");
                    if (cl != std::string::npos && cl < e)
                        len = std::strtoul(m_buf.c_str() + cl + 16, nullptr, 10);
                    if (m_buf.size() >= e + 4 + len)
                    {
                        std::string a = m_buf.substr(0, e + 4 + len);
                        m_buf.erase(0, e + 4 + len);
                        return a;
                    }
                }
                if (!More())
                    return std::string();
            }
        }
        // True when the server ends the connection within the time (no further bytes).
        bool Closed(int timeoutMs)
        {
            SetTimeout(timeoutMs);
            char b[256];
            const int n = SSL_read(m_ssl, b, sizeof b);
            if (n > 0)
                return false;
            const int err = SSL_get_error(m_ssl, n);
            ERR_clear_error();
            return err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL;
        }
    };

    // A loopback listener that keeps every byte of every connection it accepts.
    class Sink
    {
    public:
        Sink()
        {
            m_fd = QxTest::ListenLoopback(&m_port);
            m_th = std::thread([this] { Run(); });
        }
        ~Sink()
        {
            m_stop = true;
            shutdown(m_fd, SHUT_RDWR);
            m_th.join();
            close(m_fd);
        }
        int Port() const { return m_port; }
        std::string Bytes()
        {
            std::lock_guard<std::mutex> l(m_mtx);
            return m_bytes;
        }
        int Connections() const { return m_conns.load(); }

    private:
        void Run()
        {
            while (!m_stop)
            {
                const int c = accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                ++m_conns;
                timeval tv{0, 200000};
                setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char b[4096];
                for (;;)
                {
                    const ssize_t n = recv(c, b, sizeof b, 0);
                    if (n > 0)
                    {
                        std::lock_guard<std::mutex> l(m_mtx);
                        m_bytes.append(b, size_t(n));
                    }
                    else if (n == 0 || m_stop || (errno != EAGAIN && errno != EWOULDBLOCK))
                        break;
                }
                close(c);
            }
        }

        int m_fd = -1, m_port = 0;
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_conns{0};
        std::thread m_th;
        std::mutex m_mtx;
        std::string m_bytes;
    };

    // A login request with a JSON body.
    inline std::string LoginRequest(const std::string &body, const char *version = "HTTP/1.1")
    {
        return std::string("POST /cgi-bin/data.cgi?type=access ") + version +
               "\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    inline std::string LoginBody(const std::string &uid, const std::string &pwd)
    {
        return "{\"uid\":\"" + uid + "\",\"pwd\":\"" + pwd + "\"}";
    }
    // The session_id of an answer's Set-Cookie; empty when none.
    inline std::string Token(const std::string &answer)
    {
        const size_t at = answer.find("Set-Cookie: session_id=");
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + 23, end = answer.find(';', from);
        return answer.substr(from, end - from);
    }
}
