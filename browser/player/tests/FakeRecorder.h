#pragma once

// A scripted recorder front for the player's tests: answers GET requests on 127.0.0.1 by
// path prefix with fixed bodies and counts the requests of each path.

#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PlayerFakes
{
class FakeRecorder
{
public:
    // Path prefix (without the leading "/") to body.
    FakeRecorder(std::initializer_list<std::pair<const std::string, std::string>> vl_answers);
    ~FakeRecorder();
    FakeRecorder(const FakeRecorder &) = delete;
    FakeRecorder &operator=(const FakeRecorder &) = delete;

    int Port() const { return m_nPort; }
    int Count(const std::string &prefix);
    // Changes (or adds) the body of a prefix while it runs.
    void SetAnswer(const std::string &prefix, const std::string &body);
    // Every request so far: path and arrival (steady clock, ms).
    std::vector<std::pair<std::string, int64_t>> Log();

private:
    void Run();
    void Serve(int fd);

    std::map<std::string, std::string> m_answers;
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_th;
    std::mutex m_mx;
    std::vector<std::string> m_paths;
    std::vector<int64_t> m_times;
};
}
