#pragma once

// A TLS WebSocket client for the stream tests: the upgrade request, frames built by hand
// (masked or not, any length form) and frames read back.

#include "services/https/tests/TlsConn.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace WsTest
{
    struct Frame
    {
        int opcode = -1;
        bool fin = false;
        std::string payload;
    };

    // A client frame: final, the opcode, masked with a fixed key unless unmasked.
    inline std::string MakeFrame(int opcode, const std::string &payload, bool masked = true, bool fin = true)
    {
        std::string f;
        f += char((fin ? 0x80 : 0) | (opcode & 0x0F));
        const uint64_t n = payload.size();
        const char m = masked ? char(0x80) : 0;
        if (n <= 125)
            f += char(m | char(n));
        else if (n <= 0xFFFF)
        {
            f += char(m | 126);
            f += char(n >> 8);
            f += char(n & 0xFF);
        }
        else
        {
            f += char(m | 127);
            for (int i = 7; i >= 0; --i)
                f += char((n >> (8 * i)) & 0xFF);
        }
        const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
        if (masked)
            f.append(reinterpret_cast<const char *>(key), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            f += masked ? char(payload[i] ^ char(key[i & 3])) : payload[i];
        return f;
    }

    // A frame head announcing a 64-bit length (no payload follows).
    inline std::string Head64(int opcode, uint64_t n)
    {
        std::string f;
        f += char(0x80 | opcode);
        f += char(0x80 | 127);
        for (int i = 7; i >= 0; --i)
            f += char((n >> (8 * i)) & 0xFF);
        f += std::string("\x01\x02\x03\x04", 4);
        return f;
    }

    class Client : public HttpsTest::TlsConn
    {
    public:
        // The upgrade request for the path with extra header lines; the answer head (empty
        // when none came).
        std::string Upgrade(const std::string &path, const std::string &extra = {},
                            const std::string &key = "dGhlIHNhbXBsZSBub25jZQ==")
        {
            std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
            if (!key.empty())
                req += "Sec-WebSocket-Key: " + key + "\r\n";
            req += extra + "\r\n";
            if (!Send(req))
                return {};
            return ReadHead();
        }
        // The next answer head; empty when none came.
        std::string ReadHead()
        {
            for (;;)
            {
                const size_t e = m_buf.find("\r\n\r\n");
                if (e != std::string::npos)
                {
                    std::string head = m_buf.substr(0, e + 4);
                    m_buf.erase(0, e + 4);
                    return head;
                }
                if (!More())
                    return {};
            }
        }
        bool SendFrame(int opcode, const std::string &payload, bool masked = true)
        {
            return Send(MakeFrame(opcode, payload, masked));
        }
        // The next frame of the server; nullopt when the connection ended or timed out.
        std::optional<Frame> Read()
        {
            for (;;)
            {
                if (m_buf.size() >= 2)
                {
                    const auto *b = reinterpret_cast<const unsigned char *>(m_buf.data());
                    Frame f;
                    f.fin = (b[0] & 0x80) != 0;
                    f.opcode = b[0] & 0x0F;
                    uint64_t n = b[1] & 0x7F;
                    size_t h = 2;
                    if (n == 126 && m_buf.size() >= 4)
                    {
                        n = (uint64_t(b[2]) << 8) | b[3];
                        h = 4;
                    }
                    else if (n == 127 && m_buf.size() >= 10)
                    {
                        n = 0;
                        for (int i = 0; i < 8; ++i)
                            n = (n << 8) | b[2 + i];
                        h = 10;
                    }
                    else if (n >= 126)
                        h = 0;
                    if (h)
                        m_lastHead = h;
                    if (h && m_buf.size() >= h + n)
                    {
                        f.payload = m_buf.substr(h, size_t(n));
                        m_buf.erase(0, h + size_t(n));
                        return f;
                    }
                }
                if (!More())
                    return std::nullopt;
            }
        }
        // The next frame that is not of the opcode to skip.
        std::optional<Frame> ReadSkipping(int skipOpcode)
        {
            for (;;)
            {
                auto f = Read();
                if (!f || f->opcode != skipOpcode)
                    return f;
            }
        }
        // Head length of the last frame read.
        size_t LastHead() const { return m_lastHead; }
        // True when the server ends the connection within the time, frames before the end
        // being read and dropped; the close frames seen are counted.
        bool Ends(int timeoutMs, int *closes = nullptr)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (std::chrono::steady_clock::now() < end)
            {
                SetTimeout(200);
                auto f = Read();
                if (f)
                {
                    if (f->opcode == 8 && closes)
                        ++*closes;
                    continue;
                }
                if (m_ended)
                    return true;
            }
            return false;
        }
        // Raw bytes still to come (for a request answered over plain HTTP).
        std::string Rest(int timeoutMs)
        {
            SetTimeout(timeoutMs);
            while (More())
            {
            }
            std::string r = std::move(m_buf);
            m_buf.clear();
            return r;
        }

    private:
        size_t m_lastHead = 0;
    };
}
