// The raw-socket HTTP client's readers of a server's answer: the one-shot GET, the
// multipart reader and the line reader, each fed the input by a loopback peer.

#include "base/CMemManage.h"
#include "base/net/CHTTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    // Answers every connection with the current input, then a FIN, and waits for the
    // client to close its end.
    class Peer
    {
    public:
        // Binds with port 0, so the kernel picks a free one and getsockname reports it. The port
        // is stored before the thread starts. The detached thread keeps using this object, so a
        // Peer must never be destroyed.
        Peer()
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t l = sizeof a;
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
                ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l) != 0)
                std::abort();
            m_port = ntohs(a.sin_port);
            std::thread([this] { Serve(); }).detach();
        }
        int Port() const { return m_port; }
        void SetAnswer(std::string s)
        {
            std::lock_guard lk(m_mx);
            m_answer = std::move(s);
        }

    private:
        void Serve()
        {
            for (;;)
            {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                std::string answer;
                {
                    // Copied under the lock and sent without it, so a slow client does not hold up
                    // SetAnswer.
                    std::lock_guard lk(m_mx);
                    answer = m_answer;
                }
                size_t done = 0;
                while (done < answer.size())
                {
                    // send may take only a part: if 4096 of 10000 bytes go, the next call starts
                    // at offset 4096. MSG_NOSIGNAL turns a connection closed by the client into an
                    // error instead of a SIGPIPE that would end the process.
                    const ssize_t n = ::send(c, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    done += size_t(n);
                }
                ::shutdown(c, SHUT_WR);
                char buf[4096];
                // Reads off the request until the client closes, fails or stays silent for 5
                // seconds. Closing with unread bytes would make TCP send a reset, which can cost
                // the client the end of the answer.
                for (;;)
                {
                    pollfd p{c, POLLIN, 0};
                    if (::poll(&p, 1, 5000) <= 0 || ::recv(c, buf, sizeof buf, 0) <= 0)
                        break;
                }
                ::close(c);
            }
        }

        int m_fd = -1;
        int m_port = 0;
        std::mutex m_mx;
        std::string m_answer;
    };

    Peer &ThePeer()
    {
        static Peer *p = new Peer; // serves until the process ends
        return *p;
    }
}

// Runs the three readers one after another against the same answer. Each block has its own CHTTP
// object, so no object state passes from one reader to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    Peer &peer = ThePeer();
    peer.SetAnswer(std::string(reinterpret_cast<const char *>(data), size));
    constexpr int kWait = 100;

    {
        CHTTP http;
        CMemManage out;
        const long n = http.m_F_n_HTTPGetDataDirect("127.0.0.1", "user", "pass", peer.Port(), "a.jpg", &out, kWait);
        // The sign is tested first, since a negative n cast to uint64_t would look like a huge
        // size.
        if (n > 0 && uint64_t(n) > out.m_F_n_GetMemSize())
            std::abort();
    }
    {
        CHTTP http;
        http.m_S_Init("127.0.0.1", "user", "pass", peer.Port());
        char buf[1024];
        // Eight reads at most, so an answer with many parts cannot stretch the run. A result of
        // 1024 fills the buffer and passes; 1025 aborts.
        for (int i = 0; i < 8; ++i)
        {
            const long n = http.m_F_n_MultiPartStreamGet("event.cgi", buf, sizeof buf, kWait);
            if (n > long(sizeof buf))
                std::abort();
            if (n <= 1)
                break;
        }
        http.m_S_Release();
    }
    {
        CHTTP http;
        http.m_S_Init("127.0.0.1", "user", "pass", peer.Port());
        char buf[512];
        for (int i = 0; i < 8; ++i)
        {
            const long n = http.m_F_n_ContiniousStreamRead("lines.cgi", buf, sizeof buf, kWait, 0);
            if (n < 0)
                break;
            // Stricter than the multipart check, as room for a terminator is required: 511 passes,
            // 512 aborts. The last byte must be zero even after a short or empty line, and buf is
            // not cleared here, so the reader has to set it.
            if (n >= long(sizeof buf) || buf[sizeof buf - 1] != 0)
                std::abort();
        }
        http.m_S_Release();
    }
    return 0;
}
