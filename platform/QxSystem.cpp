#include "platform/QxSystem.h"

#include "platform/QxInstance.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace QxSys
{
    uint64_t GetTickCount64()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    }

    uint32_t GetTickCount() { return uint32_t(GetTickCount64()); }

    namespace
    {
        // The name becomes one file name: a slash must not lead out of the runtime folder.
        std::string LockFileName(const std::string &name)
        {
            std::string file = name;
            for (char &c : file)
                if (c == '/' || c == '\0')
                    c = '_';
            return file + ".lock";
        }
    }

    NamedMutex::NamedMutex(const std::string &name) : m_path(QxInstance::RuntimePath(LockFileName(name))) {}

    NamedMutex::~NamedMutex() { Unlock(); }

    bool NamedMutex::TryLock()
    {
        if (m_fd >= 0)
            return true;
        int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        int r;
        do
            r = flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0)
        {
            close(fd);
            return false;
        }
        m_fd = fd;
        return true;
    }

    // The lock file stays: removing it would let a second process lock a fresh file
    // while a third still waits on the old one.
    void NamedMutex::Unlock()
    {
        if (m_fd < 0)
            return;
        close(m_fd);
        m_fd = -1;
    }
}
