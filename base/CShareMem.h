#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// A named block of shared memory of this instance: POSIX shared memory named
// QxInstance::ShmName(name), mode 0600, mapped read-write.
//
// Lifetime: a named mapping disappears with its last user on Windows, while a POSIX
// object outlives a crashed program. So every opener holds a shared lock on
// "<runtime>/shm-<name>.lock" for as long as its mapping lives (an open-file-description
// lock, which the kernel drops when the process dies). A creator first asks for the
// exclusive lock without waiting: when it gets it, no live program holds the block, so
// any object left under that name is stale and is unlinked and re-created zero-filled;
// the creator then turns its exclusive lock into a shared one in one step, so other
// openers (who wait for the shared lock) only ever see a complete block. When the
// exclusive lock is refused, the block is in use and is opened as it stands. An opener
// that does not create treats a block nobody holds as missing (and removes it), so a
// left-over block is never read and never kept alive past its creator's restart.
//
// An existing block smaller than the size the caller names is refused (the caller's
// accesses would fault past its end). Copies share one mapping; it is released when
// the last copy closes or is destroyed.
class CShareMem
{
public:
    CShareMem();
    ~CShareMem();
    CShareMem(const CShareMem &) = default;
    CShareMem &operator=(const CShareMem &) = default;

    // 1 on success, 0 on failure (the object is then closed).
    int m_F_n_OpenShareMem(const QString &vl_sName, int vl_nSize, bool vl_bCreate);
    // 1 when an open block was closed, 0 when nothing was open. The recorded size stays.
    int m_S_CloseSM();
    int m_F_n_IsOpen() const;
    void m_S_ZeroMem();
    int m_F_n_GetMemSize() const { return vm_nSize; }
    QString m_F_s_GetShmName() const { return vm_sName; }

protected:
    void *m_F_p_View() const { return vm_pView; }

private:
    struct Mapping;
    std::shared_ptr<Mapping> vm_hMap; // lock descriptor and view; null when closed
    QString vm_sName;
    void *vm_pView = nullptr;
    int32_t vm_nSize = 0;
};
