#include "base/CShareMem.h"

#include "platform/QxInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

    bool ValidName(const QString &name)
    {
        return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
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
}

struct CShareMem::Mapping
{
    int lockFd = -1;
    void *view = nullptr;
    size_t length = 0;

    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (view)
            munmap(view, length);
        if (lockFd >= 0)
            close(lockFd); // drops the shared lock
    }
};

CShareMem::CShareMem() = default;

CShareMem::~CShareMem() = default;

int CShareMem::m_F_n_OpenShareMem(const QString &vl_sName, int vl_nSize, bool vl_bCreate)
{
    m_S_CloseSM();
    if (!ValidName(vl_sName) || vl_nSize <= 0)
        return 0;

    const std::string base = vl_sName.toStdString();
    const std::string shm = QxInstance::ShmName(base);
    const std::string lockPath = QxInstance::RuntimePath("shm-" + base + ".lock");
    const size_t size = size_t(vl_nSize);

    auto map = std::make_shared<Mapping>();
    map->lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (map->lockFd < 0)
        return 0;

    int fd = -1;
    if (vl_bCreate && SetLock(map->lockFd, F_WRLCK, false))
    {
        // Nobody holds the block: whatever carries the name is left from an ended run.
        shm_unlink(shm.c_str());
        fd = CreateFresh(shm, size);
        // Other openers wait for the shared lock, so they never see a half-made block.
        if (!SetLock(map->lockFd, F_RDLCK, false))
        {
            if (fd >= 0)
                close(fd);
            return 0;
        }
        if (fd < 0)
            return 0;
    }
    else
    {
        if (!vl_bCreate && SetLock(map->lockFd, F_WRLCK, false))
        {
            // Nobody holds it: the block is gone, as it would be with its last user. Drop
            // any leftover so that the next creator starts from zero and nobody reads it.
            shm_unlink(shm.c_str());
            return 0;
        }
        if (!SetLock(map->lockFd, F_RDLCK, true))
            return 0;
        fd = OpenExisting(shm);
        if (fd < 0 && errno == ENOENT && vl_bCreate)
        {
            // Held by openers that found no block; make it, or lose the race to another creator.
            fd = CreateFresh(shm, size);
            if (fd < 0 && errno == EEXIST)
                fd = OpenExisting(shm);
        }
        if (fd < 0)
            return 0;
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
            return 0;
        }
    }

    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd); // the mapping keeps the object
    if (view == MAP_FAILED)
        return 0;
    map->view = view;
    map->length = size;

    vm_hMap = std::move(map);
    vm_pView = view;
    vm_sName = vl_sName;
    vm_nSize = vl_nSize;
    return 1;
}

int CShareMem::m_S_CloseSM()
{
    if (!vm_hMap || !vm_pView)
        return 0;
    vm_hMap.reset();
    vm_pView = nullptr;
    vm_sName.clear();
    return 1;
}

int CShareMem::m_F_n_IsOpen() const
{
    return (vm_hMap && vm_pView) ? 1 : 0;
}

void CShareMem::m_S_ZeroMem()
{
    if (m_F_n_IsOpen())
        std::memset(vm_pView, 0, size_t(vm_nSize));
}
