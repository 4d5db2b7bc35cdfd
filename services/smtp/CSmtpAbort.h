#pragma once

#include <atomic>
#include <mutex>
#include <vector>

// Ends a send in progress from another thread: the flag is set and the send's connections
// are shut down, which wakes a wait for a slow server at once. The sender attaches every
// socket it opens and detaches it before closing it.
class CSmtpAbort
{
public:
    void m_S_Abort();
    bool m_F_b_IsAborted() const { return vm_bAborted.load(); }

    // false once aborted: the socket is then not to be used.
    bool m_F_b_Attach(int vl_fd);
    void m_S_Detach(int vl_fd);

private:
    std::atomic<bool> vm_bAborted{false};
    std::mutex vm_mtx; // no socket is closed while the abort shuts it down
    std::vector<int> vm_lstFd;
};
