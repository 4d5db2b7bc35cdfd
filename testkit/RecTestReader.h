#pragma once

// Every video frame the record library's readers give for a channel and a time range of
// some record paths, GOP by GOP: the tests' way of reading recordings back.

#include "record/CPrepareData.h"
#include "record/CReadData.h"
#include "global/shm/RecordFrameHeader.h"
#include "record/stDef_RecordFile.h"

#include <QStringList>

#include <cstring>
#include <memory>
#include <vector>

struct RecTestFrame
{
    uint64_t nTm = 0;
    std::vector<BYTE> data;
};

inline std::vector<RecTestFrame> RecTestReadVideo(const QStringList &paths, uint32_t ch, uint64_t from, uint64_t to)
{
    CPrepareData::stDef_Init q{};
    q.nStartTime = from;
    q.nEndTime = to;
    std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
    q.nChannel = ch;
    q.pRecordPath = &paths;
    CPrepareData_V prep;
    prep.m_F_n_Init(q);
    CReadData rd;
    rd.m_S_SetIndextable(prep.m_F_p_GetIndexTable());
    std::vector<RecTestFrame> out;
    for (uint32_t g = 0; g < prep.m_F_p_GetIndexTable()->nCount; ++g)
    {
        std::unique_ptr<CGroup> grp(rd.m_F_p_GetGroup(prep.m_F_p_GetProfileData(g), g));
        for (int i = 0; grp && i < grp->m_F_n_GetFrameCount(); ++i)
        {
            const char *f = grp->m_F_p_GetFrameByPos(i);
            nsRecord::stDef_FrameHeader h;
            std::memcpy(&h, f, sizeof h);
            out.push_back({h.nTm, std::vector<BYTE>(f + nsRecord::vs_nFrameHeaderSize,
                                                    f + nsRecord::vs_nFrameHeaderSize + h.nSize)});
        }
    }
    return out;
}
