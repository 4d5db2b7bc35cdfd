#pragma once

#include "global/shm/CShmField.h"
#include "platform/WinTypes.h"
#include "base/media/stDef_FishEye.h"

#include <cstddef>

// Decoded-picture buffers and the console's local audio ring.

// Picture area of stream 1; the decoder scales a larger picture down into it (its shape kept).
inline constexpr int QX_DEC_PIC_SUB = 2457600;
inline constexpr int QX_DEC_PIC_MAIN = 19567968;    // picture area of every other stream
inline constexpr DWORD QX_FOURCC_YV12 = DWORD('Y') | (DWORD('V') << 8) | (DWORD('1') << 16) | (DWORD('2') << 24);

// The picture record of a cleared buffer: YV12 of no size yet; other fields are left as they are.
inline void QX_SetYV12Header(BITMAPINFOHEADER &b)
{
    b.biSize = sizeof(BITMAPINFOHEADER);
    b.biPlanes = 1;
    b.biBitCount = 12;
    b.biCompression = QX_FOURCC_YV12;
}

#pragma pack(push, 1)
// Head of "New_QX_Video_Decoder_%03d%03d%01d"; the picture starts at byte 672 and the
// mapping is 680 bytes larger than its picture area. The decoder writes the picture, then
// the time (release); a viewer that sees a new time (acquire) sees that picture.
// There is one picture buffer, so the decoder also keeps nSeq (the layout's reserved word)
// odd while it changes the picture and even otherwise; a viewer keeps a copy only when the
// counter was even and unchanged around it (CShmDecVideo::m_F_n_ReadPicture).
struct stDef_VideoDecInfo
{
    stDef_FishEye stFishEye;      // the channel's fisheye view record
    CShmField<uint32_t> nSeq;     // picture change counter (see above)
    CShmField<uint64_t> nTm;      // picture time, ms: changes with every new picture
    BITMAPINFOHEADER bmih;        // YV12 picture record, updated by the codec
    BYTE byPicHead[8];            // first bytes of the picture; the rest follows the block head

    BYTE *m_F_p_Picture() { return reinterpret_cast<BYTE *>(this) + offsetof(stDef_VideoDecInfo, byPicHead); }
    const BYTE *m_F_p_Picture() const { return reinterpret_cast<const BYTE *>(this) + offsetof(stDef_VideoDecInfo, byPicHead); }
};

// Heap picture buffer of one playback window.
struct stDef_PlaybackDecInfo
{
    BYTE byReserved;
    BYTE byNotCurrent;            // the picture shown is not the one for the play time
    BYTE byReserved2[630];
    CShmField<uint64_t> nTm;      // picture time, ms
    BITMAPINFOHEADER bmih;
    BYTE byPicture[QX_DEC_PIC_MAIN];
    BYTE byTail[8];
};

// "New_Aduio_Data": the console's ring of twelve audio packets.
struct stDef_LocalAudio
{
    CShmField<uint64_t> nTm[12];  // strictly increasing in writing order
    CShmField<int32_t> nLen[12];
    CShmField<int32_t> nLast;     // slot written last
    BYTE byData[12][1600];
    BYTE byReserved[4];
};
#pragma pack(pop)

static_assert(sizeof(stDef_VideoDecInfo) == 680);
static_assert(offsetof(stDef_VideoDecInfo, nSeq) == 620);
static_assert(offsetof(stDef_VideoDecInfo, nTm) == 624);
static_assert(offsetof(stDef_VideoDecInfo, bmih) == 632);
static_assert(offsetof(stDef_VideoDecInfo, byPicHead) == 672);

static_assert(sizeof(stDef_PlaybackDecInfo) == 19568656);
static_assert(offsetof(stDef_PlaybackDecInfo, byNotCurrent) == 1);
static_assert(offsetof(stDef_PlaybackDecInfo, nTm) == 632);
static_assert(offsetof(stDef_PlaybackDecInfo, bmih) == 640);
static_assert(offsetof(stDef_PlaybackDecInfo, byPicture) == 680);

static_assert(sizeof(stDef_LocalAudio) == 19352);
static_assert(offsetof(stDef_LocalAudio, nLen) == 96);
static_assert(offsetof(stDef_LocalAudio, nLast) == 144);
static_assert(offsetof(stDef_LocalAudio, byData) == 148);
static_assert(offsetof(stDef_LocalAudio, byReserved) == 19348);
