/*
 * Lists a send's open sockets under one mutex, so that another thread can shut them all down at
 * once.
 */
#include "services/smtp/CSmtpAbort.h"

#include <algorithm>

#include <sys/socket.h>

void CSmtpAbort::m_S_Abort()
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    vm_bAborted = true;
    for (int fd : vm_lstFd)
        shutdown(fd, SHUT_RDWR);
}

bool CSmtpAbort::m_F_b_Attach(int vl_fd)
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    // Tested under the lock: a socket is either listed before the abort walks the list, or
    // refused.
    if (vm_bAborted.load())
        return false;
    vm_lstFd.push_back(vl_fd);
    return true;
}

void CSmtpAbort::m_S_Detach(int vl_fd)
{
    std::lock_guard<std::mutex> lock(vm_mtx);
    vm_lstFd.erase(std::remove(vm_lstFd.begin(), vm_lstFd.end(), vl_fd), vm_lstFd.end());
}
