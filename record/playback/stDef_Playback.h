#pragma once

#include "record/stDef_RecordFile.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

// Where a playback reader stands in the recordings of one track.
struct stDef_ReadPos
{
    uint64_t nGopTm = 0;    // time of the current GOP or frame; 0 when nothing is found
    uint32_t nNextOff = 0;  // next frame in the .img
    uint32_t nGopEnd = 0;   // end of the current GOP; 0 when the .dat does not give it
    QString sImgPath;
    uint32_t nImgSize = 0;  // readable length of the .img
    int nGop = -1;          // .dat entry of the current GOP; -1 when none
    uint64_t nFirstTm = 0;  // first and last frame time of the current record
    uint64_t nLastTm = 0;

    void m_S_Reset() { *this = stDef_ReadPos(); }
};

// One frame of a playback queue. A filler has no data and stands for a time without picture.
struct stDef_FrameNode
{
    uint32_t nParam[3] = {}; // header words 70, 72, 74: width/bit rate, height/rate, depth/channels
    uint32_t nCodec = 0;     // FOURCC as stored
    BYTE byHead[nsRecord::vs_nFrameHeaderSize] = {};
    int nGop = -1;
    std::vector<BYTE> data;

    uint32_t m_F_n_Size() const { return uint32_t(data.size()); }
    uint64_t m_F_n_Time() const
    {
        uint64_t t;
        std::memcpy(&t, byHead + 8, 8);
        return t;
    }
    bool m_F_b_IsKey() const { return (byHead[16] & nsRecord::vs_nKeyFrameFlag) != 0; }
    WORD m_F_n_Extra() const
    {
        WORD w;
        std::memcpy(&w, byHead + 18, 2);
        return w;
    }
    bool m_F_b_IsFiller() const { return data.empty(); }

    static stDef_FrameNode *s_F_p_Filler(uint64_t vl_nTm)
    {
        auto *p = new stDef_FrameNode;
        std::memcpy(p->byHead + 8, &vl_nTm, 8);
        return p;
    }
};

// FOURCC of four characters as they lie in the header.
constexpr uint32_t QX_FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
