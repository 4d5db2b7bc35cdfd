#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// Frame rate and bit rates of a video stream, measured over the times of the frames a ring's
// writer stores (never the writer's clock, so a burst of late frames does not count as a
// faster stream). The current figures cover the last whole GOPs that span at least a
// second; the last-minute bit rate covers the whole GOPs of the last 60 s of frame time.
// Where the frames hold no two key frames far enough apart, the plain frame span is used.
class CEncRateMeter
{
public:
    struct stDef_Figures
    {
        int32_t nFrameRate = 0; // frames a second
        int32_t nKbps = 0;      // kbit/s
        int32_t nKbpsMinute = 0;
    };

    void m_S_Reset();
    // Counts one frame of vl_nBytes encoded bytes. Once per second of frame time it works
    // the figures out again: true then, with pl_stOut filled.
    bool m_F_b_Add(uint64_t vl_nTm, uint32_t vl_nBytes, bool vl_bKey, stDef_Figures &pl_stOut);

    // Frames further apart than this (either way) start the measurement again.
    static constexpr uint64_t vs_nGapMs = 5000;
    static constexpr uint64_t vs_nCurrentMs = 1000;
    static constexpr uint64_t vs_nMinuteMs = 60000;

private:
    struct Sample
    {
        uint64_t nTm;
        uint64_t nBytesBefore;  // bytes of the frames before this one
        uint64_t nFramesBefore;
        bool bKey;
    };
    struct Span
    {
        uint64_t nFrames = 0;
        uint64_t nBytes = 0;
        uint64_t nMs = 0;
    };
    // The frames from the sample at vl_nFrom up to, not including, the one at vl_nTo.
    Span m_F_st_Between(size_t vl_nFrom, size_t vl_nTo) const;
    // Whole GOPs ending at the newest key frame and reaching back at least vl_nMinMs (as
    // far back as the kept frames go when vl_bLongest); without two such key frames, the
    // frames from at least vl_nMinMs back (all kept frames when vl_bLongest).
    Span m_F_st_Window(uint64_t vl_nMinMs, bool vl_bLongest) const;

    std::deque<Sample> vm_dqSample;
    uint64_t vm_nBytes = 0;
    uint64_t vm_nFrames = 0;
    uint64_t vm_nLastTm = 0;
    uint64_t vm_nShownSecond = 0;
};
