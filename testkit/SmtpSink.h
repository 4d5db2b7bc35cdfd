/*
 * Runs a python SMTP server as a child process and lets a test see what arrived there. A test can
 * first build a Pki in an existing folder and hand its Cert() and Key() paths to Sink among the
 * options. Child and test meet in the spool folder: Sink reads events.jsonl afresh on each query,
 * and AwaitMails polls it until enough mails are listed. ParseMail turns one stored message into
 * JSON through a second script.
 */
#pragma once

// The loopback SMTP sink (tools/smtpsink) run by a test, the test PKI for its TLS modes,
// and python3's reading of what it received.
#include "testkit/OutsideProgram.h"
#include "testkit/QxTestKit.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace SmtpTest
{
    inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
    inline std::string BinDir() { return QxTest::BesideTest("."); }

    using QxTest::ReadFile;

    inline void WriteFile(const std::string &path, const std::string &bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A CA and a server certificate for 127.0.0.1 signed by it; a second CA that signed nothing.
    struct Pki
    {
        explicit Pki(const std::string &dir) : dir(dir + "/")
        {
            const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
            // Each step runs only if the one before succeeded, so ok means that the whole chain
            // went through. The host names come in through san.ext because the request carries
            // none.
            const std::string cmd =
                "cd '" + this->dir + "' && "
                "openssl req -x509" + ec + "-keyout ca.key -out ca.crt -days 2 -subj /CN=SinkCA && "
                "openssl req" + ec + "-keyout srv.key -out srv.csr -subj /CN=127.0.0.1 && "
                "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
                "openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out srv.crt -days 2 "
                "-extfile san.ext && "
                "openssl req -x509" + ec + "-keyout other.key -out other.crt -days 2 -subj /CN=OtherCA";
            ok = QxTest::Shell("(" + cmd + ") >/dev/null 2>&1") == 0;
        }
        std::string dir;
        bool ok = false;
        std::string Ca() const { return dir + "ca.crt"; }
        // Trusting this one instead of Ca() makes the check of Cert() fail.
        std::string OtherCa() const { return dir + "other.crt"; }
        std::string Cert() const { return dir + "srv.crt"; }
        std::string Key() const { return dir + "srv.key"; }
    };

    class Sink
    {
    public:
        // Options as smtpsink.py takes them ("--starttls", cert, key, "--auth", "u:p" ...).
        Sink(const std::string &spool, const std::vector<std::string> &opts) : m_spool(spool)
        {
            std::vector<std::string> args{"-u", BinDir() + "/smtpsink.py", spool};
            args.insert(args.end(), opts.begin(), opts.end());
            QxTest::OutsideProgram::Options opt;
            opt.awaitReady = true;
            opt.readyTimeoutMs = 20000;
            // A negative result becomes 0, so a port of 0 means that the sink did not start.
            m_port = std::max(m_prog.Start(Python(), args, opt), 0);
        }
        int Port() const { return m_port; }
        const std::string &Failure() const { return m_prog.Failure(); }

        // Every event line so far, as JSON objects.
        std::vector<QJsonObject> Events() const
        {
            std::vector<QJsonObject> out;
            std::istringstream in(ReadFile(m_spool + "/events.jsonl"));
            std::string line;
            // A line that is not complete JSON yet becomes an empty object; it has no "ev", so the
            // search by kind passes over it.
            while (std::getline(in, line))
                out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
            return out;
        }
        std::vector<QJsonObject> Events(const QString &kind) const
        {
            std::vector<QJsonObject> out;
            for (const QJsonObject &e : Events())
                if (e.value("ev").toString() == kind)
                    out.push_back(e);
            return out;
        }
        // Waits for the n-th accepted mail.
        bool AwaitMails(size_t n, int timeoutMs = 15000) const
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // The count covers the whole event file, not just this call: after AwaitMails(1), the
            // next mail is awaited with 2.
            while (Events("mail").size() < n)
            {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        }

    private:
        std::string m_spool;
        QxTest::OutsideProgram m_prog;
        int m_port = 0;
    };

    // python3's email package on a received message (see tools/smtpsink/mailjson.py).
    inline QJsonObject ParseMail(const std::string &emlPath)
    {
        const std::string out = emlPath + ".json";
        // The shell empties the output file before the script runs, so a script that fails without
        // output gives an empty object, not an earlier result.
        QxTest::Shell(Python() + " '" + BinDir() + "/mailjson.py' '" + emlPath + "' > '" + out + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(out))).object();
    }

    // Deterministic binary content of n bytes.
    inline std::string Bytes(size_t n, unsigned seed)
    {
        std::string s(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < n; ++i)
        {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat quickly. Seed
            // 0 starts at x = 1, steps to 1015568748 and gives 60 as its first byte.
            s[i] = char(x >> 24);
        }
        return s;
    }
}
