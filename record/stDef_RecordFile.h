#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

// On-disk records of the recordings: little-endian, packed, times in u64 ms since
// 1970-01-01 UTC. Every reader treats these as untrusted bytes.
namespace nsRecord
{
#pragma pack(push, 1)

    // Head of an image file (".img").
    struct stDef_FileHeader
    {
        char szDevName[66];    // UTF-8, NUL-terminated
        BYTE nChannel;         // device index, low byte
        BYTE nRecMode;         // record mode when the file was opened (0..4)
        WORD nReserved;        // 0
        WORD nWidthOrBitRate;  // video width; audio bit rate (low 16 bits)
        WORD nHeightOrRate;    // video height; audio sample rate
        WORD nDepthOrChannels; // video 24; audio channel count
        char szCodec[4];       // four characters, no terminator
        uint64_t nFirstTime;   // first key frame
        uint64_t nLastTime;    // last frame
    };
    static_assert(sizeof(stDef_FileHeader) == 96);
    static_assert(offsetof(stDef_FileHeader, nChannel) == 66);
    static_assert(offsetof(stDef_FileHeader, nRecMode) == 67);
    static_assert(offsetof(stDef_FileHeader, nReserved) == 68);
    static_assert(offsetof(stDef_FileHeader, nWidthOrBitRate) == 70);
    static_assert(offsetof(stDef_FileHeader, nHeightOrRate) == 72);
    static_assert(offsetof(stDef_FileHeader, nDepthOrChannels) == 74);
    static_assert(offsetof(stDef_FileHeader, szCodec) == 76);
    static_assert(offsetof(stDef_FileHeader, nFirstTime) == 80);
    static_assert(offsetof(stDef_FileHeader, nLastTime) == 88);

    // Version mark of version-1 files: kind "RecordDat", "RecordImg" or "FolderIdx".
    struct stDef_FileInfo
    {
        int16_t nVersion;
        char szKind[10]; // NUL-terminated
        char szMark[2];  // "#$"
        uint16_t nChecksum; // sum of bytes 0..13 as signed bytes, mod 65536
    };
    static_assert(sizeof(stDef_FileInfo) == 16);
    static_assert(offsetof(stDef_FileInfo, szKind) == 2);
    static_assert(offsetof(stDef_FileInfo, szMark) == 12);
    static_assert(offsetof(stDef_FileInfo, nChecksum) == 14);

    // GOP index entry, version 0 (live recordings).
    struct stDef_GopEntry_V0
    {
        uint32_t nOffset; // image-file offset of the key frame
        uint64_t nTime;
    };
    static_assert(sizeof(stDef_GopEntry_V0) == 12);
    static_assert(offsetof(stDef_GopEntry_V0, nTime) == 4);

    // GOP index entry, version 1 (backup copies), after a "RecordDat" block.
    struct stDef_GopEntry_V1
    {
        uint64_t nTime;
        uint32_t nOffset; // 0 while not copied
        uint32_t nSize;   // 0 while the source GOP was incomplete
    };
    static_assert(sizeof(stDef_GopEntry_V1) == 16);
    static_assert(offsetof(stDef_GopEntry_V1, nOffset) == 8);
    static_assert(offsetof(stDef_GopEntry_V1, nSize) == 12);

    // One record of a channel index file. Video records are the whole 373 bytes; audio
    // records are the first 307, with the audio tail at 303.
    struct stDef_ProfileData
    {
        uint64_t nFirstTime;
        uint64_t nLastTime;
        char szCodec[4];
        uint32_t nSize;       // complete length of the image file
        BYTE nRecMode;
        int64_t nDepth;       // header word 74 widened (video 24; audio 0)
        BYTE bReserved[10];
        char szName[260];     // bare name in the file; full UTF-8 path in query results
        union
        {
            struct
            {
                char szDevName[66];
                WORD nWidth;
                WORD nHeight;
            } v;
            struct
            {
                BYTE nChannels;
                BYTE nBitsPerSample;
                WORD nSampleRate;
            } a;
        };
    };
    static_assert(sizeof(stDef_ProfileData) == 373);
    static_assert(offsetof(stDef_ProfileData, nLastTime) == 8);
    static_assert(offsetof(stDef_ProfileData, szCodec) == 16);
    static_assert(offsetof(stDef_ProfileData, nSize) == 20);
    static_assert(offsetof(stDef_ProfileData, nRecMode) == 24);
    static_assert(offsetof(stDef_ProfileData, nDepth) == 25);
    static_assert(offsetof(stDef_ProfileData, bReserved) == 33);
    static_assert(offsetof(stDef_ProfileData, szName) == 43);
    static_assert(offsetof(stDef_ProfileData, v.szDevName) == 303);
    static_assert(offsetof(stDef_ProfileData, v.nWidth) == 369);
    static_assert(offsetof(stDef_ProfileData, v.nHeight) == 371);
    static_assert(offsetof(stDef_ProfileData, a.nChannels) == 303);
    static_assert(offsetof(stDef_ProfileData, a.nBitsPerSample) == 304);
    static_assert(offsetof(stDef_ProfileData, a.nSampleRate) == 305);

#pragma pack(pop)

    inline constexpr uint32_t vs_nProfileSize_V = 373;
    inline constexpr uint32_t vs_nProfileSize_A = 307;
    inline constexpr uint32_t vs_nFrameHeaderSize = 20;
    inline constexpr BYTE vs_nKeyFrameFlag = 0x80;
    inline constexpr int vs_nRecModeCount = 5;

    inline constexpr const char *vs_szKindDat = "RecordDat";
    inline constexpr const char *vs_szKindImg = "RecordImg";
    inline constexpr const char *vs_szKindFolderIdx = "FolderIdx";
}
