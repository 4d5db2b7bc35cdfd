#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Named shared memory of this instance, in place of Windows named file mappings: POSIX
// shared memory named QxInstance::ShmName(name), mode 0600, mapped read-write.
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
// An existing block smaller than the size the caller names is refused (accesses past its
// end would fault).
namespace QxShm
{
    class Mapping
    {
    public:
        // Null when the name is empty or holds "/" or a NUL, the size is 0, the block is
        // missing (and create is false) or too small, or the runtime folder is unusable.
        static std::unique_ptr<Mapping> Open(const std::string &name, size_t size, bool create);
        ~Mapping();
        Mapping(const Mapping &) = delete;
        Mapping &operator=(const Mapping &) = delete;

        void *View() const { return m_view; }
        size_t Size() const { return m_length; }

    private:
        Mapping() = default;
        int m_lockFd = -1; // holds the shared lock while the mapping lives
        void *m_view = nullptr;
        size_t m_length = 0;
    };

    // Removes every block of this instance that no live program holds (a clean stop of
    // the whole instance leaves none held); a block still held stays. The count removed.
    int RemoveUnused();
}
