#pragma once

#include "record/stDef_RecordFile.h"

#include "base/CFileRW.h"

#include <QString>

#include <cstdint>
#include <vector>

// The record file format: folder and file names, the image-file header, frames, the GOP
// index file in both versions and the file-info block. Writers fill and append through
// these helpers; readers take nothing from a file on trust: every offset, size and count
// is checked against the file's length before it is used. No state.
class CRecordFile
{
public:
    // Results of the readers.
    enum
    {
        emDef_Err_Open = -1,    // the file could not be opened
        emDef_Err_Short = -2,   // shorter than its fixed part
        emDef_Err_Version = -3, // a valid block of another version
        emDef_Err_Damaged = -4, // a field points outside the file
    };

    // One readable GOP of an image file.
    struct stDef_GopInfo
    {
        uint64_t nTime;
        uint32_t nOffset;
        uint32_t nSize;
    };

    // One frame as stored: the 20-byte frame header's fields.
    struct stDef_FrameInfo
    {
        uint32_t nSize;
        uint32_t nPrevOffset; // word at byte 4
        uint64_t nTime;
        BYTE nFlags;
        BYTE nReserved;
        WORD nKeyValue;
    };

    // Decoding parameters of an audio file.
    struct stDef_AudioFormat
    {
        int nBitsPerSample;
        int nSampleRate;
        int nChannels;
    };

    // ---- names; separators are "/", "\" in stored names is also understood ----
    static QString s_F_s_DayFolderName(uint64_t vl_nTimeMs);              // "%04d%02d%02dUTC"
    static QString s_F_s_ChannelFolderName(uint32_t vl_nChannel);         // "CH%03d"
    static QString s_F_s_RecordFolder(const QString &vl_sRecordPath, uint64_t vl_nTimeMs,
                                      uint32_t vl_nChannel);
    static QString s_F_s_DelFolder(const QString &vl_sDisk);
    // "V", "SV" or "A" + "CH%03d" + start ms, no extension.
    static QString s_F_s_FileBaseName(const QString &vl_sPrefix, uint32_t vl_nChannel,
                                      uint64_t vl_nStartMs);
    // Everything after the last "." replaced by "dat" (the path unchanged without a ".").
    static QString s_F_s_GopIndexPath(const QString &vl_sImgPath);
    // The part after the last "\", else after the last "/", else the whole text.
    static QString s_F_s_BaseName(const QString &vl_sPath);
    // "v_fileindex" / "Sv_fileindex" for video streams 0 / 1, "a_fileindex" for audio.
    static QString s_F_s_IndexFileName(bool vl_bAudio, int vl_nStream);

    // ---- image-file header ----
    // FOURCC of the ring's codec text; 0 for an unknown codec.
    static uint32_t s_F_n_VideoFourCC(const char *pl_szRingCodec);
    static uint32_t s_F_n_AudioFourCC(const char *pl_szRingCodec);
    // Bit rate stored in header word 70 (16 bits); 0 for an unknown codec.
    static WORD s_F_n_AudioBitRate(const char *pl_szRingCodec);
    // The length of the longest start of a UTF-8 text of vl_nLen bytes, at most vl_nMax
    // bytes long, that ends with a whole character.
    static size_t s_F_n_Utf8Fit(const char *pl_szText, size_t vl_nLen, size_t vl_nMax);
    // Fill a header for a new pair (times 0). The device name's UTF-8 form is cut to its
    // first 65 bytes, at the last whole character.
    static void s_S_InitFileHeader_V(nsRecord::stDef_FileHeader &vl_header, const QString &vl_sDevName,
                                     uint32_t vl_nDevIndex, int vl_nRecMode, WORD vl_nWidth,
                                     WORD vl_nHeight, const char *pl_szRingCodec);
    static void s_S_InitFileHeader_A(nsRecord::stDef_FileHeader &vl_header, const QString &vl_sDevName,
                                     uint32_t vl_nDevIndex, int vl_nRecMode, const char *pl_szRingCodec);
    // Readers take "L16 " as 16-bit, 8000 Hz, mono whatever the header words say; other
    // codecs as the header gives them (bits = bit rate / sample rate; 0 for a zero rate).
    static stDef_AudioFormat s_F_st_AudioFormat(const nsRecord::stDef_FileHeader &vl_header);
    static stDef_AudioFormat s_F_st_AudioFormat(const nsRecord::stDef_ProfileData &vl_record);

    // Reads the header, skipping a valid "RecordImg" block; the offset of the first frame
    // (96 or 112) or a negative result. The device name comes back terminated.
    static int s_F_n_ReadFileHeader(CFileRW &vl_img, nsRecord::stDef_FileHeader &vl_header);
    // Writes the header at the file's start (version 0: no block).
    static bool s_F_b_WriteFileHeader(CFileRW &vl_img, const nsRecord::stDef_FileHeader &vl_header);

    // ---- frames ----
    // Sets the two fields that the record file changes in a frame header copy: the word at
    // byte 4, and the record mode ORed into the flags when vl_bMarkMode is set.
    static void s_S_SetFrameFields(BYTE *pl_pFrameHeader, uint32_t vl_nOffset, int vl_nRecMode,
                                   bool vl_bMarkMode);
    static bool s_F_b_IsKeyFrame(const BYTE *pl_pFrameHeader);
    // Appends one frame: the 20-byte header copy and the payload in one write, without
    // copying the payload. False when the file refused any of it.
    static bool s_F_b_WriteFrame(CFileRW &vl_img, const BYTE *pl_pFrameHeader, const BYTE *pl_pPayload,
                                 uint32_t vl_nSize);
    // Reads the frame at vl_nOffset; it must end at or before vl_nLimit (the complete length
    // of the image file). The bytes consumed (20 + size) or a negative result.
    static int64_t s_F_n_ReadFrame(CFileRW &vl_img, uint64_t vl_nOffset, uint64_t vl_nLimit,
                                   stDef_FrameInfo &vl_info, std::vector<BYTE> &vl_payload);

    // ---- GOP index file ----
    static bool s_F_b_WriteGopEntry(CFileRW &vl_dat, uint32_t vl_nOffset, uint64_t vl_nTime);
    static bool s_F_b_WriteGopEntry_V1(CFileRW &vl_dat, uint64_t vl_nTime, uint32_t vl_nOffset,
                                       uint32_t vl_nSize);
    // The readable GOPs of an image file from its GOP index file, after the visible start:
    // version 0 sizes end at vl_nImgLen (the registered complete length), version 1 entries
    // without offset or size are skipped; a GOP that does not lie inside [96, vl_nImgLen)
    // is left out. The number of GOPs (0: none yet) or a negative result.
    static int s_F_n_ReadGopIndex(const QString &vl_sDatPath, uint64_t vl_nImgLen,
                                  std::vector<stDef_GopInfo> &vl_gops);

    // ---- file-info block ----
    static void s_S_MakeFileInfo(nsRecord::stDef_FileInfo &vl_info, const char *pl_szKind);
    static bool s_F_b_WriteFileInfo(CFileRW &vl_file, const char *pl_szKind);
    // True when the first 16 bytes of the open file form a valid block of the kind; the
    // position is left after the block when valid, at 0 otherwise.
    static bool s_F_b_SkipFileInfo(CFileRW &vl_file, const char *pl_szKind, int16_t *pl_pVersion = nullptr);
};
