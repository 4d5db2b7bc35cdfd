#include "platform/QxShm.h"

#include "platform/QxInstance.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
    // Whole-file open-file-description lock; `wait` blocks until it is granted.
    // Changing the type of a lock already held is atomic.
    bool SetLock(int fd, short type, bool wait)
    {
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        for (;;)
        {
            if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
    }

    bool ValidName(const std::string &name)
    {
        return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    }

    // Opens the existing object; -1 with errno set when it is missing or unusable.
    int OpenExisting(const std::string &shm)
    {
        return shm_open(shm.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }

    // The object's size, or -1.
    off_t SizeOf(int fd)
    {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_size : off_t(-1);
    }

    // Creates a fresh object of `size` zero bytes; -1 when the name is taken or on failure.
    int CreateFresh(const std::string &shm, size_t size)
    {
        int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        if (ftruncate(fd, off_t(size)) != 0)
        {
            int e = errno;
            close(fd);
            shm_unlink(shm.c_str());
            errno = e;
            return -1;
        }
        return fd;
    }

    // The object's descriptor under the lock protocol, or -1; on success the lock
    // descriptor holds a shared lock.
    int OpenLocked(int lockFd, const std::string &shm, size_t size, bool create)
    {
        if (create && SetLock(lockFd, F_WRLCK, false))
        {
            // Nobody holds the block: whatever carries the name is left from an ended run.
            shm_unlink(shm.c_str());
            int fd = CreateFresh(shm, size);
            // Other openers wait for the shared lock, so they never see a half-made block.
            if (!SetLock(lockFd, F_RDLCK, false))
            {
                if (fd >= 0)
                    close(fd);
                return -1;
            }
            return fd;
        }
        if (!create && SetLock(lockFd, F_WRLCK, false))
        {
            // Nobody holds it: the block is gone, as it would be with its last user. Drop
            // any leftover so that the next creator starts from zero and nobody reads it.
            shm_unlink(shm.c_str());
            return -1;
        }
        if (!SetLock(lockFd, F_RDLCK, true))
            return -1;
        int fd = OpenExisting(shm);
        if (fd < 0 && errno == ENOENT && create)
        {
            // Held by openers that found no block; make it, or lose the race to another creator.
            fd = CreateFresh(shm, size);
            if (fd < 0 && errno == EEXIST)
                fd = OpenExisting(shm);
        }
        if (fd < 0)
            return -1;
        // A racing creator may not have sized its object yet; give it a moment.
        off_t have = SizeOf(fd);
        for (int i = 0; have == 0 && i < 200; ++i)
        {
            sched_yield();
            have = SizeOf(fd);
        }
        if (have < off_t(size))
        {
            close(fd);
            return -1;
        }
        return fd;
    }
}

namespace QxShm
{
    Mapping::~Mapping()
    {
        if (m_view)
            munmap(m_view, m_length);
        if (m_lockFd >= 0)
            close(m_lockFd); // drops the shared lock
    }

    std::unique_ptr<Mapping> Mapping::Open(const std::string &name, size_t size, bool create)
    {
        if (!ValidName(name) || size == 0)
            return nullptr;
        const std::string shm = QxInstance::ShmName(name);
        const std::string lockPath = QxInstance::RuntimePath("shm-" + name + ".lock");
        // Opening a block that is not there is common (callers probe every slot): answer it
        // without the lock protocol, which would only find nothing to open.
        struct stat st;
        if (!create && stat(("/dev/shm" + shm).c_str(), &st) != 0 && errno == ENOENT)
            return nullptr;

        std::unique_ptr<Mapping> map(new Mapping);
        map->m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (map->m_lockFd < 0)
            return nullptr;
        int fd = OpenLocked(map->m_lockFd, shm, size, create);
        if (fd < 0)
            return nullptr;
        void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd); // the mapping keeps the object
        if (view == MAP_FAILED)
            return nullptr;
        map->m_view = view;
        map->m_length = size;
        return map;
    }

    int RemoveUnused()
    {
        const std::string prefix = QxInstance::ShmPrefix();
        if (prefix.empty() || QxInstance::RuntimeDir().empty())
            return 0;
        DIR *d = opendir("/dev/shm");
        if (!d)
            return 0;
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d))
        {
            const std::string n = e->d_name;
            if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0)
                names.push_back(n.substr(prefix.size()));
        }
        closedir(d);
        int removed = 0;
        for (const std::string &name : names)
        {
            if (!ValidName(name))
                continue;
            const std::string lockPath = QxInstance::RuntimePath("shm-" + name + ".lock");
            const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lockFd < 0)
                continue;
            // The exclusive lock is granted only when no opener holds the block.
            // The lock file stays: an opener may hold it open already.
            if (SetLock(lockFd, F_WRLCK, false))
                removed += shm_unlink(QxInstance::ShmName(name).c_str()) == 0;
            close(lockFd);
        }
        return removed;
    }
}
