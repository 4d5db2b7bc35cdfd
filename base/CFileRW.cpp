/*
 * Wraps a POSIX file descriptor for raw reads, writes and seeks, with locking between writers.
 * Both m_F_n_Open overloads turn the path into bytes for m_F_n_OpenBytes, which opens, checks,
 * locks and perhaps truncates before it stores the descriptor. The other operations test that
 * descriptor first and note system failures in vm_nError, which stays set through later successful
 * calls, so one check after a series of writes is enough.
 */
#include "base/CFileRW.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CFileRW::CFileRW(const char *pl_szPath, int vl_nType, bool vl_bShareAll)
{
    if (pl_szPath && *pl_szPath)
        m_F_n_Open(pl_szPath, vl_nType, vl_bShareAll);
}

CFileRW::~CFileRW()
{
    m_S_Close();
}

int CFileRW::m_F_n_Open(const QString &vl_strPath, int vl_nType, bool vl_bShareAll)
{
    return m_F_n_OpenBytes(QFile::encodeName(vl_strPath), vl_nType, vl_bShareAll);
}

int CFileRW::m_F_n_Open(const char *pl_szPath, int vl_nType, bool vl_bShareAll)
{
    return m_F_n_OpenBytes(QByteArray(pl_szPath ? pl_szPath : ""), vl_nType, vl_bShareAll);
}

int CFileRW::m_F_n_OpenBytes(const QByteArray &vl_path, int vl_nType, bool vl_bShareAll)
{
    m_S_Close();
    if (vl_nType < emDef_Read || vl_nType > emDef_OpenOrCreate)
        vl_nType = emDef_Read;
    // m_S_Write and m_S_Flush rely on this flag to do nothing on a read-only file.
    vm_bWritable = vl_nType != emDef_Read;
    vm_nError = 0;
    if (vl_path.isEmpty())
    {
        vm_nError = ENOENT;
        return 0;
    }

    int nFlags = O_CLOEXEC | (vm_bWritable ? O_RDWR : O_RDONLY);
    if (vl_nType == emDef_Create || vl_nType == emDef_OpenOrCreate)
        nFlags |= O_CREAT;
    int fd;
    do
        fd = ::open(vl_path.constData(), nFlags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        // errno is copied at once, because a later call, such as the close in the branches below,
        // may overwrite it.
        vm_nError = errno;
        return 0;
    }

    // A folder opens on Linux but is no file to read or write.
    struct stat st;
    int nStat = ::fstat(fd, &st);
    if (nStat != 0 || S_ISDIR(st.st_mode))
    {
        vm_nError = nStat != 0 ? errno : EISDIR;
        ::close(fd);
        return 0;
    }

    if (vm_bWritable)
    {
        // A flock belongs to the open file, not the process, so two objects in one program also
        // exclude each other. LOCK_NB makes a held lock fail at once, and the refusal ends up in
        // vm_nError.
        int nLock;
        do
            nLock = ::flock(fd, (vl_bShareAll ? LOCK_SH : LOCK_EX) | LOCK_NB);
        while (nLock != 0 && errno == EINTR);
        // Truncate only once the lock is ours, so a refused opener leaves the file alone.
        // An empty file is not truncated: ext4 flushes a truncated file on close.
        if (nLock != 0 || (vl_nType == emDef_Create && st.st_size > 0 && ::ftruncate(fd, 0) != 0))
        {
            vm_nError = errno;
            ::close(fd);
            return 0;
        }
    }

    // The object counts as open only from here, so the earlier exits leave it closed with just the
    // error set.
    vm_hFile = fd;
    // The absolute form stays correct if the working folder changes later.
    vm_strPath = QFileInfo(QFile::decodeName(vl_path)).absoluteFilePath();
    return 1;
}

// Closing the descriptor also gives up its lock. vm_nError is kept, so a write error can still be
// read afterwards.
void CFileRW::m_S_Close()
{
    if (vm_hFile >= 0)
    {
        ::close(vm_hFile);
        vm_hFile = -1;
    }
    vm_strPath.clear();
}

// Call this right after the failed system call, while errno still belongs to it. EIO stands in for
// a zero errno, since 0 means no error.
void CFileRW::m_S_Fail()
{
    vm_nError = errno ? errno : EIO;
}

void CFileRW::m_S_Write(const void *pl_pData, uint32_t vl_nLen)
{
    // These cases return without recording an error, so m_F_n_GetError does not reveal a write to
    // a closed or read-only file.
    if (vm_hFile < 0 || !vm_bWritable || vl_nLen == 0)
        return;
    if (!pl_pData)
    {
        vm_nError = EFAULT;
        return;
    }
    const char *p = static_cast<const char *>(pl_pData);
    size_t nLeft = vl_nLen;
    // One write call may take only part of the data, so the loop advances by what was accepted. On
    // failure the part already written stays in the file.
    while (nLeft > 0)
    {
        ssize_t n = ::write(vm_hFile, p, nLeft);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_S_Fail();
            return;
        }
        if (n == 0)
        {
            // No progress and no errno: treated as a full disk, as retrying could loop forever.
            vm_nError = ENOSPC;
            return;
        }
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
}

uint32_t CFileRW::m_F_n_Read(void *pl_pBuf, uint32_t vl_nLen)
{
    if (vm_hFile < 0)
        return vs_nClosed32;
    if (vl_nLen == 0)
        return 0;
    if (!pl_pBuf)
    {
        vm_nError = EFAULT;
        return 0;
    }
    // Like the Windows read: fill the request unless the end of the file comes first.
    char *p = static_cast<char *>(pl_pBuf);
    uint32_t nDone = 0;
    while (nDone < vl_nLen)
    {
        ssize_t n = ::read(vm_hFile, p + nDone, vl_nLen - nDone);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            m_S_Fail();
            // The bytes read before the failure are still reported, so a short count can mean an
            // error as well as the end of the file; m_F_n_GetError tells them apart.
            return nDone;
        }
        if (n == 0)
            break;
        nDone += static_cast<uint32_t>(n);
    }
    return nDone;
}

uint64_t CFileRW::m_F_n_Seek(int64_t vl_nOffset, int vl_nOrigin)
{
    if (vm_hFile < 0)
        return vs_nClosed32;
    int nWhence;
    switch (vl_nOrigin)
    {
    case 0: nWhence = SEEK_SET; break;
    case 1: nWhence = SEEK_CUR; break;
    case 2: nWhence = SEEK_END; break;
    default:
        vm_nError = EINVAL;
        // An unknown origin leaves the position where it was.
        return vs_nClosed32;
    }
    off_t n = ::lseek(vm_hFile, static_cast<off_t>(vl_nOffset), nWhence);
    if (n < 0)
    {
        m_S_Fail();
        return vs_nClosed32;
    }
    return static_cast<uint64_t>(n);
}

uint64_t CFileRW::m_F_n_SeekToBegin()
{
    return m_F_n_Seek(0, 0);
}

uint64_t CFileRW::m_F_n_SeekToEnd()
{
    return m_F_n_Seek(0, 2);
}

uint64_t CFileRW::m_F_n_GetCurPos()
{
    // Moving by 0 from the current position only reports it.
    return m_F_n_Seek(0, 1);
}

uint64_t CFileRW::m_F_n_GetLength()
{
    if (vm_hFile < 0)
        return 0;
    struct stat st;
    if (::fstat(vm_hFile, &st) != 0)
    {
        m_S_Fail();
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

void CFileRW::m_S_Flush()
{
    if (vm_hFile < 0 || !vm_bWritable)
        return;
    // EINVAL means that this kind of file cannot be synchronised, which is not counted as a
    // failure.
    if (::fdatasync(vm_hFile) != 0 && errno != EINVAL)
        m_S_Fail();
}
