/*
 * Maps part of a file into memory and hands out the address of the requested byte. Both
 * m_F_p_OpenMap overloads first drop the current mapping, then get a descriptor, from a path or
 * from an open CFileRW, and pass it to m_F_p_MapFd, which checks the range and does the mapping.
 * The members are set only on success, so after a failed open the object is closed.
 */
#include "base/CFileMap.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Shared by all objects and filled by the first constructor, so it is nonzero before m_F_p_MapFd
// divides by it.
uint32_t CFileMap::vs_nPageSize = 0;

// Owns one mmap region. It cannot be copied, since a second destructor would unmap the same range
// again; CFileMap copies share it through the shared_ptr.
struct CFileMap::Mapping
{
    void *view = nullptr;
    size_t length = 0;

    Mapping(void *v, size_t n) : view(v), length(n) {}
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping() { munmap(view, length); }
};

namespace
{
    // Writes `count` zero bytes in 4096-byte blocks; false on a short write.
    bool WriteZeros(int fd, uint64_t count)
    {
        static const char zeros[4096] = {};
        while (count > 0)
        {
            size_t n = count < sizeof zeros ? size_t(count) : sizeof zeros;
            ssize_t w = write(fd, zeros, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            // After a partial write the loop goes on with the rest; 5000 bytes take at least two
            // writes, 4096 and 904.
            count -= uint64_t(w);
        }
        return true;
    }
}

CFileMap::CFileMap()
{
    if (vs_nPageSize == 0)
        vs_nPageSize = uint32_t(sysconf(_SC_PAGESIZE));
}

CFileMap::~CFileMap() = default;

// Gives up only this object's share. While a copy still holds the mapping, addresses into it stay
// valid.
void CFileMap::m_S_CloseMap()
{
    vm_hMap.reset();
    vm_pView = nullptr;
    vm_nViewLen = 0;
    vm_nLead = 0;
}

uint8_t *CFileMap::m_F_p_MapFd(int vl_fd, int vl_nSize, bool vl_bWritable, int vl_nOffset)
{
    struct stat st;
    if (vl_fd < 0 || vl_nSize < 0 || fstat(vl_fd, &st) != 0)
        return nullptr;

    // The offset is read as unsigned, so a negative int stands for a position from 2 GB up to 4
    // GB.
    const uint64_t offset = uint32_t(vl_nOffset);
    const uint64_t fileLen = uint64_t(st.st_size);
    const uint32_t lead = uint32_t(offset % vs_nPageSize);
    // A size of 0 maps the rest of the file, as an unbounded view would.
    uint64_t size = vl_nSize > 0 ? uint64_t(vl_nSize) : (fileLen > offset ? fileLen - offset : 0);
    // The view length is kept in 32 bits, so size and lead together must fit there.
    if (size == 0 || offset + size > fileLen || size + lead > UINT32_MAX)
        return nullptr;

    // mmap accepts only offsets that are multiples of the page size. With 4096-byte pages, offset
    // 5000 and size 100, lead is 904, the view starts at 4096 and is 1004 bytes long.
    const size_t length = size_t(size + lead);
    const int prot = vl_bWritable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void *view = mmap(nullptr, length, prot, MAP_SHARED, vl_fd, off_t(offset - lead));
    if (view == MAP_FAILED)
    {
        CSFunc::s_S_Debug("GetLastError=%d", errno);
        return nullptr;
    }
    vm_hMap = std::make_shared<Mapping>(view, length);
    vm_pView = static_cast<uint8_t *>(view);
    vm_nViewLen = uint32_t(length);
    vm_nLead = lead;
    return vm_pView + lead;
}

uint8_t *CFileMap::m_F_p_OpenMap(CFileRW &vl_file, int vl_nSize, bool vl_bWritable, int vl_nOffset)
{
    m_S_CloseMap();
    if (!vl_file.m_F_b_IsOpen())
        return nullptr;
    return m_F_p_MapFd(vl_file.m_F_h_GetFileHandle(), vl_nSize, vl_bWritable, vl_nOffset);
}

uint8_t *CFileMap::m_F_p_OpenMap(const QString &vl_sPath, int vl_nSize, bool vl_bCreate, int vl_nOffset)
{
    m_S_CloseMap();
    const QByteArray path = vl_sPath.toUtf8();
    if (path.isEmpty())
        return nullptr;

    struct stat st;
    int fd = -1;
    if (stat(path.constData(), &st) != 0)
    {
        // Only a path that does not exist leads to creation; another stat failure, such as a
        // denied folder, returns null.
        if (!vl_bCreate || errno != ENOENT)
            return nullptr;
        fd = open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return nullptr;
        // The file must reach the end of the requested stretch, or m_F_p_MapFd would refuse it:
        // size 100 at offset 5000 needs 5100 bytes.
        const uint64_t fill = uint64_t(vl_nSize > 0 ? vl_nSize : 0) + uint32_t(vl_nOffset);
        if (!WriteZeros(fd, fill))
        {
            close(fd);
            return nullptr;
        }
    }
    else
    {
        // Asking to create an existing file means the caller wants to write into it.
        fd = open(path.constData(), (vl_bCreate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (vl_nSize <= 0)
            vl_nSize = int(uint32_t(st.st_size));
    }

    uint8_t *p = m_F_p_MapFd(fd, vl_nSize, vl_bCreate, vl_nOffset);
    close(fd); // the mapping keeps the file
    return p;
}
