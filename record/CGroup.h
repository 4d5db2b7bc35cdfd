#pragma once

#include "base/CMemManage.h"
#include "base/CPtrListCS.h"

#include <cstdint>
#include <vector>

// One GOP in memory: owns its bytes, lists its frames (pointers to each 20-byte frame
// header with the payload behind it) and steps through them by position and time.
// Belongs to one caller; no lock.
class CGroup
{
public:
    CGroup();
    ~CGroup();
    CGroup(const CGroup &) = delete;
    CGroup &operator=(const CGroup &) = delete;

    // Fills the group. vl_nNextTime is the next GOP's time (-1 for the last GOP); it bounds
    // the group's end time.
    void m_S_SetGroup(char *pl_pData, int vl_nSize, uint32_t vl_nIndex, uint32_t vl_nCodec, int64_t vl_nNextTime,
                      bool vl_bLast, uint32_t vl_nParam1, uint32_t vl_nParam2, uint32_t vl_nParam3);
    // The group's own buffer of that size, for reading a GOP into before m_S_SetGroup.
    char *m_F_p_PrepareMemory(uint64_t vl_nSize);
    void m_S_SetAryInfo();

    char *m_F_p_GetFrameByPos(int vl_nPos) const;
    char *m_F_p_GetFirstFrame();
    char *m_F_p_GetLastFrame();
    char *m_F_p_GetCurFrame() const;
    char *m_F_p_GetNextFrame();
    uint64_t m_F_n_GetNextFrameTm() const;
    char *m_F_p_GetPreFrame();
    uint64_t m_F_n_GetPreFrameTm() const;
    bool m_F_b_IsTimeInGroup(uint64_t vl_nTime) const;

    int m_F_n_GetCurPos() const { return vm_nCurPos; }
    uint32_t m_F_n_GetIndex() const { return vm_nIndex; }
    int64_t m_F_n_GetStartTime() const { return vm_nStartTime; }
    int64_t m_F_n_GetEndTime() const { return vm_nEndTime; }
    int m_F_n_GetFrameCount() const { return static_cast<int>(vm_aryPos.size()); }
    uint32_t m_F_n_GetCodec() const { return vm_nCodec; }
    uint32_t m_F_n_GetParem1() const { return vm_nParam1; }
    uint32_t m_F_n_GetParem2() const { return vm_nParam2; }
    uint32_t m_F_n_GetParem3() const { return vm_nParam3; }
    bool m_F_b_IsEndIdx() const { return vm_bLast; }

    // Time field of a frame header (bytes 8..15).
    static uint64_t s_F_n_FrameTime(const char *pl_pFrame);

private:
    // Where m_F_p_GetPreFrame would move; -2 for nowhere.
    int m_F_n_PrePos() const;

    CMemManage vm_mem;
    int64_t vm_nStartTime = 0;
    int64_t vm_nEndTime = 0;
    CPtrListCS vm_lstFrame;
    uint32_t vm_nIndex = 0;
    uint32_t vm_nCodec = 0;
    uint32_t vm_nParam1 = 0, vm_nParam2 = 0, vm_nParam3 = 0;
    bool vm_bLast = false;
    int vm_nCurPos = -1;
    std::vector<POSITION> vm_aryPos;
};
