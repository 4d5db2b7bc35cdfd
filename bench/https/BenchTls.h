#pragma once

// One TLS client connection of the HTTPS benchmarks: loopback, no Nagle, a receive time-out,
// and a buffer of the bytes read but not yet taken.

#include "bench/BenchProc.h"

#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchTls
{
    // A self-signed certificate and key for 127.0.0.1 made by openssl req; false (with a
    // line on stderr) when it fails.
    inline bool MakeCertificate(const std::string &crt, const std::string &key, const char *bench)
    {
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" + key +
                                "' -out '" + crt + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return true;
        std::fprintf(stderr, "%s: openssl req failed\n", bench);
        return false;
    }

    struct Conn
    {
        int fd = -1;
        SSL *ssl = nullptr;
        std::string buf;
        Conn() = default;
        Conn(const Conn &) = delete;
        Conn &operator=(const Conn &) = delete;
        ~Conn()
        {
            if (ssl)
                SSL_free(ssl);
            if (fd >= 0)
                close(fd);
        }
        // Connected and the handshake made; a read waiting longer than timeoutSec fails.
        bool Open(SSL_CTX *ctx, int port, int timeoutSec = 20)
        {
            fd = BenchProc::Connect(port);
            if (fd < 0)
                return false;
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (timeoutSec > 0)
            {
                timeval tv{timeoutSec, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            }
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            return SSL_connect(ssl) == 1;
        }
        bool Send(const std::string &s) { return SSL_write(ssl, s.data(), int(s.size())) == int(s.size()); }
        // More bytes into the buffer; false when the connection ended or timed out.
        bool More()
        {
            char b[1 << 16];
            const int n = SSL_read(ssl, b, sizeof b);
            if (n <= 0)
                return false;
            buf.append(b, size_t(n));
            return true;
        }
        // The answer head, taken from the buffer; empty when none came.
        std::string Head()
        {
            size_t e;
            while ((e = buf.find("\r\n\r\n")) == std::string::npos)
                if (!More())
                    return {};
            std::string h = buf.substr(0, e + 4);
            buf.erase(0, e + 4);
            return h;
        }
    };
}
