#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP server for the tests: each connection's request head goes to the handler,
// whose bytes are sent back before the connection is closed.
class StubHttpServer
{
public:
    using Handler = std::function<std::string(const std::string &request)>;

    explicit StubHttpServer(Handler handler);
    ~StubHttpServer();
    StubHttpServer(const StubHttpServer &) = delete;
    StubHttpServer &operator=(const StubHttpServer &) = delete;

    int Port() const { return m_port; }
    std::vector<std::string> Requests();
    // Requests whose first line contains the text.
    size_t Count(const std::string &text);
    void SetHandler(Handler handler);

    static std::string Ok(const std::string &body);

private:
    void Run();

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mx;
    Handler m_handler;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
