#pragma once

#include <cstddef>
#include <cstdint>

namespace nsRecord
{
#pragma pack(push, 1)
    // Header in front of every encoded frame, in the shared rings and, unchanged, in the
    // record image files. Frames are packed back to back, so a header may lie at any byte
    // offset: copy fields out rather than taking their address.
    struct stDef_FrameHeader
    {
        uint32_t nSize;       // payload bytes that follow the header
        uint32_t nGopFilePos; // 0 in a ring; the file offset of the frame's GOP in a record file
        uint64_t nTm;         // frame time, ms since 1970
        uint8_t byFlag;       // 0x80 key frame; low bits: record mode in a record file
        uint8_t byHasExtra;   // 1 when the key frame's extra value is not 0
        uint16_t wExtra;      // low 16 bits of the key frame's extra value
    };
#pragma pack(pop)

    inline constexpr uint8_t QX_FRAME_KEY = 0x80;

    static_assert(sizeof(stDef_FrameHeader) == 20);
    static_assert(offsetof(stDef_FrameHeader, nGopFilePos) == 4);
    static_assert(offsetof(stDef_FrameHeader, nTm) == 8);
    static_assert(offsetof(stDef_FrameHeader, byFlag) == 16);
    static_assert(offsetof(stDef_FrameHeader, byHasExtra) == 17);
    static_assert(offsetof(stDef_FrameHeader, wExtra) == 18);
}
