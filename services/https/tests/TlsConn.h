#pragma once

// One TLS connection of the HTTPS tests to 127.0.0.1: a blocking socket with a receive
// time-out, whole sends, and a buffer of the bytes read but not yet taken.

#include "testkit/QxTestKit.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace HttpsTest
{
    class TlsConn
    {
    public:
        TlsConn()
        {
            // A server that closes first must not end the test with SIGPIPE.
            signal(SIGPIPE, SIG_IGN);
            m_ctx = SSL_CTX_new(TLS_client_method());
        }
        ~TlsConn()
        {
            Close();
            SSL_CTX_free(m_ctx);
        }
        TlsConn(const TlsConn &) = delete;
        TlsConn &operator=(const TlsConn &) = delete;

        // From the local address vl_szFrom (a 127.x.y.z) when given.
        bool Connect(int port, int timeoutMs = 5000, const char *vl_szFrom = nullptr)
        {
            m_fd = vl_szFrom ? TcpFrom(port, vl_szFrom) : Tcp(port);
            if (m_fd < 0)
                return false;
            const int one = 1;
            setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            SetTimeout(timeoutMs);
            m_ssl = SSL_new(m_ctx);
            SSL_set_fd(m_ssl, m_fd);
            return SSL_connect(m_ssl) == 1;
        }
        // A plain TCP connection to the port; -1 on failure.
        static int Tcp(int port) { return QxTest::ConnectLoopback(port); }
        // A plain TCP connection to 127.0.0.1 from a local address; -1 on failure.
        static int TcpFrom(int port, const char *vl_szFrom)
        {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{}, to{};
            local.sin_family = to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || inet_pton(AF_INET, vl_szFrom, &local.sin_addr) != 1 ||
                bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
                connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            {
                if (fd >= 0)
                    close(fd);
                return -1;
            }
            return fd;
        }
        void SetTimeout(int ms)
        {
            timeval tv{ms / 1000, (ms % 1000) * 1000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        bool Send(const std::string &bytes)
        {
            size_t at = 0;
            while (at < bytes.size())
            {
                const int n = SSL_write(m_ssl, bytes.data() + at, int(std::min<size_t>(bytes.size() - at, 1 << 20)));
                if (n <= 0)
                {
                    ERR_clear_error();
                    return false;
                }
                at += size_t(n);
            }
            return true;
        }
        // True once the server ended the connection (not a time-out).
        bool Ended() const { return m_ended; }
        void Close()
        {
            if (m_ssl)
                SSL_free(m_ssl);
            m_ssl = nullptr;
            if (m_fd >= 0)
                close(m_fd);
            m_fd = -1;
            m_buf.clear();
        }
        int Fd() const { return m_fd; }

    protected:
        // More bytes into the buffer; false when the connection ended or timed out.
        bool More()
        {
            char b[65536];
            const int n = SSL_read(m_ssl, b, sizeof b);
            if (n <= 0)
            {
                const int err = SSL_get_error(m_ssl, n);
                ERR_clear_error();
                const bool timedOut = err == SSL_ERROR_WANT_READ ||
                                      (err == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
                if (!timedOut)
                    m_ended = true;
                return false;
            }
            m_buf.append(b, size_t(n));
            return true;
        }

        SSL_CTX *m_ctx = nullptr;
        SSL *m_ssl = nullptr;
        int m_fd = -1;
        std::string m_buf;
        bool m_ended = false;
    };
}
