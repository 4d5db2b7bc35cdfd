#pragma once

#include "global/shm/CShmField.h"
#include "global/shm/RecordFrameHeader.h"
#include "platform/WinTypes.h"

#include <cstddef>

// Layouts of the encoded-frame rings. One writer (the stream's RTSP client) and any
// number of readers share them without a lock; multi-byte fields are CShmField so each
// access is one load or store (acquire/release) of the field's width.

inline constexpr int QX_ENC_MAX_FRAME_ONE_GOP = 320;
// nSeq of a GOP record: generation above this bit, changes within the generation below.
inline constexpr int QX_ENC_GOP_GEN_SHIFT = 11;

#pragma pack(push, 1)
// Head of "New_QX_Video_Encoder_%03d%03d%01d".
struct stDef_EncVideoInfo
{
    char szSprop[256];                    // "sprop-parameter-sets" of the SDP, terminated
    CShmField<uint64_t> nProfileLevelId;  // "profile-level-id" of the SDP
    CShmField<uint64_t> nNewestTm;        // newest frame time; 0 while empty
    CShmField<int32_t> nCurGop;           // newest GOP, -1 when none
    CShmField<int32_t> nOldGop;           // oldest GOP
    char16_t szCodec[8];                  // "H264", "H265", "JPEG", "MP4V-ES"
    CShmField<int32_t> nStatus;           // 2 streaming, 5 stopped (RTSP client)
    CShmField<int32_t> nWidth;
    CShmField<int32_t> nHeight;
    // Kept by the writer, measured over the times of the frames it stored.
    CShmField<int32_t> nFrameRate;        // frames a second
    CShmField<int32_t> nBitRate;          // kbit/s
    BYTE byReserved[4];
    CShmField<int32_t> nBitRateMinute;    // kbit/s over the last minute
};

// One GOP record. The rings put these at 324 + 2904 x g, so the 64-bit time at 16 is only
// 4-byte aligned in memory and cannot be one atomic access. It is kept as two 32-bit
// halves guarded by nSeq, a change counter in the layout's reserved word: the writer makes
// it odd before it changes the record and even afterwards; a reader takes a snapshot and
// keeps it only when the counter was even and unchanged around it (seqlock). The bits
// above QX_ENC_GOP_GEN_SHIFT count the GOP's generations: the writer raises them when it
// clears the GOP for reuse, and only then does it overwrite published frames.
//
// Reader contract: a frame is handed on only after its bytes were copied out of the ring
// and the GOP's generation was found unchanged after the copy (m_F_n_ReadFrameNext,
// m_F_n_ReadPeriodFrame). Otherwise the frame is reported lost, never handed on, and the
// reader resumes at the next key frame. A pointer into the ring (m_F_n_GetFrameNext) is
// only good for as long as m_F_b_FrameIntact holds after the caller's own copy.
struct stDef_EncGopInfo
{
    CShmField<int32_t> nFrameCount;
    CShmField<int32_t> nUsed;             // bytes used in the GOP's data area
    CShmField<int32_t> nKeyIdx;           // key frame's index, -1 while it has none
    CShmField<uint32_t> nSeq;             // change counter (see above); kept when cleared
    CShmField<uint32_t> nTmLow;           // time of the GOP's last frame, ms (low half)
    CShmField<uint32_t> nTmHigh;          // (high half)
    CShmField<int32_t> nOffset[QX_ENC_MAX_FRAME_ONE_GOP]; // frame header offsets in the data area
    BYTE byType[QX_ENC_MAX_FRAME_ONE_GOP];                // low byte of the writer's frame type
    CShmField<int32_t> nValue[QX_ENC_MAX_FRAME_ONE_GOP];  // per-frame value of the writer
};

// Head of "New_QX_Audio_Encoder_%03d%03d%01d".
struct stDef_EncAudioInfo
{
    CShmField<int32_t> nLast;             // slot written last, -1 when empty
    CShmField<int32_t> nReadable;         // slot written before it: readers stop here
    char szCodec[16];                     // "G726-32", "PCMU", "L16" ...
    CShmField<int32_t> nStatus;           // 2 streaming (RTSP client)
    BYTE byReserved[4];
    CShmField<uint64_t> nNewestTm;        // 0 while empty
    CShmField<uint64_t> nSlotTm[10];
    CShmField<uint64_t> nSlotUsed[10];    // frame size + 20
};
#pragma pack(pop)

static_assert(sizeof(stDef_EncVideoInfo) == 324);
static_assert(offsetof(stDef_EncVideoInfo, nProfileLevelId) == 256);
static_assert(offsetof(stDef_EncVideoInfo, nNewestTm) == 264);
static_assert(offsetof(stDef_EncVideoInfo, nCurGop) == 272);
static_assert(offsetof(stDef_EncVideoInfo, nOldGop) == 276);
static_assert(offsetof(stDef_EncVideoInfo, szCodec) == 280);
static_assert(offsetof(stDef_EncVideoInfo, nStatus) == 296);
static_assert(offsetof(stDef_EncVideoInfo, nWidth) == 300);
static_assert(offsetof(stDef_EncVideoInfo, nHeight) == 304);
static_assert(offsetof(stDef_EncVideoInfo, nFrameRate) == 308);
static_assert(offsetof(stDef_EncVideoInfo, nBitRate) == 312);
static_assert(offsetof(stDef_EncVideoInfo, nBitRateMinute) == 320);

static_assert(sizeof(stDef_EncGopInfo) == 2904);
static_assert(offsetof(stDef_EncGopInfo, nUsed) == 4);
static_assert(offsetof(stDef_EncGopInfo, nKeyIdx) == 8);
static_assert(offsetof(stDef_EncGopInfo, nSeq) == 12);
static_assert(offsetof(stDef_EncGopInfo, nTmLow) == 16);
static_assert(offsetof(stDef_EncGopInfo, nTmHigh) == 20);
static_assert(offsetof(stDef_EncGopInfo, nOffset) == 24);
static_assert(offsetof(stDef_EncGopInfo, byType) == 1304);
static_assert(offsetof(stDef_EncGopInfo, nValue) == 1624);

static_assert(sizeof(stDef_EncAudioInfo) == 200);
static_assert(offsetof(stDef_EncAudioInfo, nReadable) == 4);
static_assert(offsetof(stDef_EncAudioInfo, szCodec) == 8);
static_assert(offsetof(stDef_EncAudioInfo, nStatus) == 24);
static_assert(offsetof(stDef_EncAudioInfo, nNewestTm) == 32);
static_assert(offsetof(stDef_EncAudioInfo, nSlotTm) == 40);
static_assert(offsetof(stDef_EncAudioInfo, nSlotUsed) == 120);
