#pragma once

#include <cstdint>
#include <string>

// Tick counts and named mutexes.
namespace QxSys
{
    // Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits as the Windows tick count is.
    uint32_t GetTickCount();
    uint64_t GetTickCount64();

    // A named mutex of the instance: an flock on "<runtime>/<name>.lock". The lock dies
    // with its process. TryLock fails when another process (or object) holds it.
    class NamedMutex
    {
    public:
        explicit NamedMutex(const std::string &name);
        ~NamedMutex();
        NamedMutex(const NamedMutex &) = delete;
        NamedMutex &operator=(const NamedMutex &) = delete;
        bool TryLock();
        void Unlock();
        bool IsHeld() const { return m_fd >= 0; }

    private:
        std::string m_path;
        int m_fd = -1;
    };
}
