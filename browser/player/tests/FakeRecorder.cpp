/*
 * Serves scripted HTTP answers from one background thread: the constructor opens the socket and
 * starts Run, which accepts connections one at a time and hands each to Serve. Serve logs the path
 * and arrival time, then answers from the prefix map. Tests read the log and change answers from
 * their own thread, so once the server runs, the map and both log vectors are touched only under
 * m_mx.
 */
#include "browser/player/tests/FakeRecorder.h"

#include "record/rpb/RPBUpgrade.h"
#include "testkit/QxTestKit.h"

#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PlayerFakes
{
FakeRecorder::FakeRecorder(std::initializer_list<std::pair<const std::string, std::string>> vl_answers)
    : m_answers(vl_answers)
{
    m_fd = QxTest::ListenLoopback(&m_nPort);
    m_th = std::thread([this] { Run(); });
}

FakeRecorder::~FakeRecorder()
{
    // Run looks at the flag at least every 50 ms while idle. The join comes before the close, so
    // the thread cannot poll a descriptor that is already closed.
    m_bStop = true;
    if (m_th.joinable())
        m_th.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

int FakeRecorder::Count(const std::string &prefix)
{
    std::lock_guard lk(m_mx);
    int n = 0;
    for (const auto &p : m_paths)
        n += p.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

void FakeRecorder::SetAnswer(const std::string &prefix, const std::string &body)
{
    std::lock_guard lk(m_mx);
    m_answers[prefix] = body;
}

std::vector<std::pair<std::string, int64_t>> FakeRecorder::Log()
{
    std::lock_guard lk(m_mx);
    std::vector<std::pair<std::string, int64_t>> v;
    for (size_t i = 0; i < m_paths.size(); ++i)
        v.emplace_back(m_paths[i], m_times[i]);
    return v;
}

void FakeRecorder::Run()
{
    while (!m_bStop)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
            Serve(c);
    }
}

void FakeRecorder::Serve(int fd)
{
    std::string head;
    if (RPBUpgrade::s_F_b_ReadHead(fd, head, 5000))
    {
        // For "GET /a/b HTTP/1.1" a is 3 and b is 8, so the path is the 3 characters from 5, a/b.
        // A head without both marks is logged as an empty path.
        const size_t a = head.find(" /"), b = head.find(' ', a + 1);
        const std::string path = a == std::string::npos || b == std::string::npos ? std::string() : head.substr(a + 2, b - a - 2);
        std::string body;
        bool found = false;
        {
            std::lock_guard lk(m_mx);
            m_paths.push_back(path);
            m_times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
            // The map is walked in key order and the first match wins, so a short prefix hides a
            // longer one that starts with it.
            for (const auto &[prefix, answer] : m_answers)
                if (path.rfind(prefix, 0) == 0)
                {
                    body = answer;
                    found = true;
                    break;
                }
        }
        const std::string status = found ? "200 OK" : "404 Not Found";
        RPBUpgrade::s_F_b_WriteAll(fd,
                                   "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                                   5000);
    }
    ::close(fd);
}
}
