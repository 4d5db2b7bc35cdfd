#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class CFileRW;

// Maps a stretch of an ordinary file into memory. The view starts at a page boundary at
// or below the requested offset; the returned address is the byte at the offset.
// A stretch that reaches past the end of the file is refused (touching it would fault).
// Copies share one mapping; it is released when the last copy closes or is destroyed.
class CFileMap
{
public:
    CFileMap();
    ~CFileMap();
    CFileMap(const CFileMap &) = default;
    CFileMap &operator=(const CFileMap &) = default;

    // Maps the file at a path. A missing file is made (size + offset zero bytes) only when
    // vl_bCreate is set; vl_bCreate also asks for a writable mapping. A size of 0 or less
    // takes the file's length. Returns the address of the byte at vl_nOffset, or null.
    uint8_t *m_F_p_OpenMap(const QString &vl_sPath, int vl_nSize, bool vl_bCreate, int vl_nOffset);
    // Maps the file that an open CFileRW holds; the file object stays open and owned by the caller.
    uint8_t *m_F_p_OpenMap(CFileRW &vl_file, int vl_nSize, bool vl_bWritable, int vl_nOffset);
    void m_S_CloseMap();

    uint8_t *m_F_p_GetBuffer() const { return vm_pView ? vm_pView + vm_nLead : nullptr; }
    bool m_F_b_IsOpen() const { return vm_pView != nullptr; }
    uint32_t m_F_n_GetSize() const { return vm_nViewLen; }

private:
    uint8_t *m_F_p_MapFd(int vl_fd, int vl_nSize, bool vl_bWritable, int vl_nOffset);

    struct Mapping;
    std::shared_ptr<Mapping> vm_hMap;
    uint8_t *vm_pView = nullptr; // at a page boundary
    uint32_t vm_nViewLen = 0;    // size + lead
    uint32_t vm_nLead = 0;       // offset modulo the page size

    static uint32_t vs_nPageSize;
};
