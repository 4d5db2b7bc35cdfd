/*
 * Changes the stop flag under the mutex the waiters hold, so a stop cannot fall between a waiter's
 * check and its sleep and go unnoticed.
 */
#include "services/backup/CBackupSignal.h"

void CBackupSignal::m_S_Stop()
{
    {
        std::lock_guard lock(vm_cs);
        std::atomic_ref<int>(vm_nStop).store(1);
    }
    vm_cv.notify_all();
}

void CBackupSignal::m_S_Clear()
{
    std::lock_guard lock(vm_cs);
    std::atomic_ref<int>(vm_nStop).store(0);
}

bool CBackupSignal::m_F_b_Wait(int64_t vl_nMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nMs > 0 ? vl_nMs : 0);
    std::unique_lock lock(vm_cs);
    return !vm_cv.wait_until(lock, deadline, [this] { return m_F_b_Stopped(); });
}
