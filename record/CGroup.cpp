/*
 * Cuts a GOP's bytes into frames and lets a caller step through them. m_S_SetGroup takes over or
 * copies the buffer, walks the frame headers, works out the start and end times and ends with
 * m_S_SetAryInfo, which makes the frames reachable by number. The stepping methods share one
 * cursor, vm_nCurPos, where -1 means before the first frame. Frame pointers lead into the group's
 * own buffer, so they hold only until it is refilled.
 */
#include "record/CGroup.h"

#include "record/stDef_RecordFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr uint64_t kFrameHeader = nsRecord::vs_nFrameHeaderSize;
    // A GOP's end time when the next GOP is further off than this after its last frame.
    constexpr int64_t kTailMs = 2000;
    // Frame times come from files: bounded so that adding the tail cannot overflow.
    constexpr uint64_t kMaxFrameTime = uint64_t(INT64_MAX - kTailMs);
}

CGroup::CGroup() = default;

CGroup::~CGroup()
{
    vm_aryPos.clear();
    vm_lstFrame.m_S_RemoveAll();
    vm_mem.m_S_DelMem();
}

uint64_t CGroup::s_F_n_FrameTime(const char *pl_pFrame)
{
    uint64_t t = 0;
    if (pl_pFrame)
        std::memcpy(&t, pl_pFrame + 8, sizeof(t));
    return t;
}

// The frame list is not touched here, so m_S_SetGroup must run before frames are read again.
char *CGroup::m_F_p_PrepareMemory(uint64_t vl_nSize)
{
    return reinterpret_cast<char *>(vm_mem.m_F_p_MemAlloc(vl_nSize));
}

void CGroup::m_S_SetGroup(char *pl_pData, int vl_nSize, uint32_t vl_nIndex, uint32_t vl_nCodec, int64_t vl_nNextTime,
                          bool vl_bLast, uint32_t vl_nParam1, uint32_t vl_nParam2, uint32_t vl_nParam3)
{
    vm_aryPos.clear();
    vm_lstFrame.m_S_RemoveAll();

    const bool bData = pl_pData && vl_nSize >= 1;
    if (bData)
    {
        const char *pOwn = vm_mem.m_F_p_GetStrCHAR();
        // Data read into the buffer from m_F_p_PrepareMemory is used in place; a different pointer
        // or size means a copy.
        const bool bOwn = pl_pData == pOwn && uint64_t(vl_nSize) == vm_mem.m_F_n_GetMemSize();
        if (!bOwn)
        {
            // The source may lie inside the current buffer: copy before letting it go.
            CMemManage mem(static_cast<uint64_t>(vl_nSize));
            if (mem.m_F_p_GetMemPoint())
                std::memcpy(mem.m_F_p_GetMemPoint(), pl_pData, static_cast<size_t>(vl_nSize));
            vm_mem = std::move(mem);
        }
    }
    else
        vm_mem.m_S_DelMem();

    vm_nIndex = vl_nIndex;
    vm_nCodec = vl_nCodec;
    vm_nParam1 = vl_nParam1;
    vm_nParam2 = vl_nParam2;
    vm_nParam3 = vl_nParam3;
    vm_bLast = vl_bLast;
    vm_nCurPos = -1;
    vm_nStartTime = vm_nEndTime = 0;
    // -1 stands for "no next GOP"; nothing lower means anything, and 1 is taken off below.
    vl_nNextTime = std::max<int64_t>(vl_nNextTime, -1);

    char *pBuf = vm_mem.m_F_p_GetStrCHAR();
    const uint64_t nSize = vm_mem.m_F_n_GetMemSize();
    if (pBuf)
    {
        bool bFirst = true;
        // Each step moves at least one frame header on, so the walk ends.
        for (uint64_t nOff = 0; nOff + kFrameHeader <= nSize;)
        {
            uint32_t nPayload;
            std::memcpy(&nPayload, pBuf + nOff, sizeof(nPayload));
            // Summed in 64 bits, so a huge payload length cannot wrap. With a 20-byte header and
            // 100 bytes of payload, the frame at 0 ends at 120, where the next begins.
            const uint64_t nEnd = nOff + kFrameHeader + nPayload;
            if (nEnd > nSize)
                break; // cut off at the end of the data
            const uint64_t t = std::min(s_F_n_FrameTime(pBuf + nOff), kMaxFrameTime);
            // A frame with time 0 is stepped over but not listed, which leaves 0 free to mean "no
            // frame" in the time getters.
            if (t != 0)
            {
                vm_lstFrame.m_F_n_AddTail(pBuf + nOff);
                if (bFirst)
                    vm_nStartTime = static_cast<int64_t>(t);
                bFirst = false;
                vm_nEndTime = static_cast<int64_t>(t);
            }
            nOff = nEnd;
        }
        vm_nEndTime += kTailMs;
        // With the last frame at 10000 the end is 12000; a next GOP at 10040 makes it 10039, one
        // at 15000 leaves it. For -1 the end becomes -2, which m_F_b_IsTimeInGroup reads as a huge
        // unsigned number, so the last GOP is open-ended.
        if (!(vl_nNextTime > vm_nEndTime))
            vm_nEndTime = vl_nNextTime - 1;
    }
    else
        vm_nEndTime = vl_nNextTime - 1;

    m_S_SetAryInfo();
}

void CGroup::m_S_SetAryInfo()
{
    vm_aryPos.clear();
    const int64_t nCount = vm_lstFrame.m_F_n_GetCount();
    if (nCount <= 0)
        return;
    vm_aryPos.reserve(static_cast<size_t>(nCount));
    POSITION pos = vm_lstFrame.m_F_n_GetHeadPosition();
    while (pos)
    {
        // Stored before m_F_p_GetNext, which moves pos on.
        vm_aryPos.push_back(pos);
        vm_lstFrame.m_F_p_GetNext(pos);
    }
}

char *CGroup::m_F_p_GetFrameByPos(int vl_nPos) const
{
    if (vl_nPos < 0 || vl_nPos >= m_F_n_GetFrameCount())
        return nullptr;
    return static_cast<char *>(const_cast<CPtrListCS &>(vm_lstFrame).m_F_p_GetAt(vm_aryPos[size_t(vl_nPos)]));
}

char *CGroup::m_F_p_GetFirstFrame()
{
    vm_nCurPos = 0;
    return m_F_p_GetFrameByPos(vm_nCurPos);
}

char *CGroup::m_F_p_GetLastFrame()
{
    vm_nCurPos = m_F_n_GetFrameCount() - 1;
    return m_F_p_GetFrameByPos(vm_nCurPos);
}

char *CGroup::m_F_p_GetCurFrame() const
{
    return m_F_p_GetFrameByPos(vm_nCurPos);
}

char *CGroup::m_F_p_GetNextFrame()
{
    // On the last frame the cursor stays where it is and null is returned.
    if (vm_nCurPos < -1 || vm_nCurPos >= m_F_n_GetFrameCount() - 1)
        return nullptr;
    return m_F_p_GetFrameByPos(++vm_nCurPos);
}

uint64_t CGroup::m_F_n_GetNextFrameTm() const
{
    if (vm_nCurPos < -1 || vm_nCurPos >= m_F_n_GetFrameCount() - 1)
        return 0;
    return s_F_n_FrameTime(m_F_p_GetFrameByPos(vm_nCurPos + 1));
}

int CGroup::m_F_n_PrePos() const
{
    const int nCount = m_F_n_GetFrameCount();
    // With 3 frames, -1 wraps to 2, 2 goes to 1, and 0 has nowhere to go. An empty group at -1
    // yields -1, for which m_F_p_GetFrameByPos gives null.
    if (vm_nCurPos < -1 || vm_nCurPos == 0 || vm_nCurPos >= nCount)
        return -2;
    return vm_nCurPos == -1 ? nCount - 1 : vm_nCurPos - 1;
}

char *CGroup::m_F_p_GetPreFrame()
{
    const int nPos = m_F_n_PrePos();
    if (nPos == -2)
        return nullptr;
    vm_nCurPos = nPos;
    return m_F_p_GetFrameByPos(vm_nCurPos);
}

uint64_t CGroup::m_F_n_GetPreFrameTm() const
{
    const int nPos = m_F_n_PrePos();
    return nPos == -2 ? 0 : s_F_n_FrameTime(m_F_p_GetFrameByPos(nPos));
}

bool CGroup::m_F_b_IsTimeInGroup(uint64_t vl_nTime) const
{
    // Both ends belong to the group.
    return static_cast<uint64_t>(vm_nStartTime) <= vl_nTime && vl_nTime <= static_cast<uint64_t>(vm_nEndTime);
}
