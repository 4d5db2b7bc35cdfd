#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The stop flag of the backup workers and the timed waits that pace their threads. Every
// thread waits on one condition variable with its own deadline, so a stop wakes all of
// them at once. The flag itself is a plain 32-bit value that downloads watch (1 aborts).
class CBackupSignal
{
public:
    CBackupSignal() = default;
    CBackupSignal(const CBackupSignal &) = delete;
    CBackupSignal &operator=(const CBackupSignal &) = delete;

    void m_S_Stop();
    void m_S_Clear();
    bool m_F_b_Stopped() const { return std::atomic_ref<int>(const_cast<int &>(vm_nStop)).load() == 1; }
    // The flag as downloads take it (they read it through an atomic view).
    int &m_F_r_Flag() { return vm_nStop; }

    // Sleeps vl_nMs, or less when stopped; true when the time passed without a stop.
    bool m_F_b_Wait(int64_t vl_nMs);

private:
    std::mutex vm_cs;
    std::condition_variable vm_cv;
    int vm_nStop = 1;
};
