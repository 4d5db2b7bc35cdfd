#pragma once

// One plain HTTP/1.0 exchange with a test server on 127.0.0.1 (simulated cameras and
// recorders): the request with a Content-Length, then everything until the server closes.

#include "testkit/QxTestKit.h"

#include <string>

#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QxTest
{
    // One plain HTTP/1.0 exchange with 127.0.0.1:port; the body of the answer, or "" on failure.
    inline std::string HttpExchange(int port, const std::string &method, const std::string &path,
                                 const std::string &body = std::string(), int *status = nullptr)
    {
        const int s = ConnectLoopback(port);
        std::string out;
        if (s >= 0)
        {
            std::string req = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
            for (size_t sent = 0; sent < req.size();)
            {
                const ssize_t n = send(s, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            char buf[65536];
            for (;;)
            {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 10000) <= 0)
                    break;
                const ssize_t n = recv(s, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                out.append(buf, size_t(n));
            }
        }
        if (s >= 0)
            close(s);
        if (status)
            *status = out.size() > 12 ? std::atoi(out.c_str() + 9) : 0;
        const size_t head = out.find("\r\n\r\n");
        return head == std::string::npos ? std::string() : out.substr(head + 4);
    }
}
