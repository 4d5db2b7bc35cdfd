#pragma once

#include "record/CGroup.h"
#include "record/CPrepareData.h"
#include "record/CReadData.h"

#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One camera's recording of one time range, read through the record library: either the
// index tables for a page that fetches GOPs itself (the playback stream), or a walk over
// the range frame by frame, video and audio merged by time (the record download). Belongs
// to one caller; no lock. Every table and file byte is bounded before use.
class CRecordCursor
{
public:
    // The tables a page gets: each a u32 count and fixed records, little-endian. The audio
    // tables stay empty (no count) when the range has no audio.
    struct stDef_PageTables
    {
        std::string sVideoProfile; // 103-byte records
        std::string sVideoGop;     // 10-byte records {u64 time, u16 file}
        std::string sAudioProfile; // 37-byte records
        std::string sAudioGop;
    };

    // Download blocks: a type byte, then the layout of each type.
    static constexpr BYTE vs_nBlockHead = 1;  // u64 start, u64 end, u8 video code, u8 audio code, i32 w, i32 h
    static constexpr BYTE vs_nBlockVideo = 2; // u64 frame time, the frame's payload
    static constexpr BYTE vs_nBlockAudio = 3;
    static constexpr int vs_nHeadSize = 27;
    static constexpr int vs_nFrameHead = 9;

    static constexpr uint64_t vs_nMaxRangeMs = 28800000; // 8 hours
    static constexpr int vs_nPageVideoProfile = 103;
    static constexpr int vs_nPageAudioProfile = 37;
    static constexpr int vs_nPageGop = 10;

    CRecordCursor();
    ~CRecordCursor();
    CRecordCursor(const CRecordCursor &) = delete;
    CRecordCursor &operator=(const CRecordCursor &) = delete;

    // Prepares the camera's recording of stream vl_nStream (0 main, 1 sub) in [start, end]
    // from the record folders. With pl_pTables the page tables are built; without, the
    // download range is found. False when the cursor is already open, the arguments are out
    // of range (negative camera, a zero or reversed range, more than 8 hours, no folders) or
    // there is no video in the range.
    bool m_F_b_Open(int vl_nCamera, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nStream,
                    const std::vector<std::string> *pl_pFolders, stDef_PageTables *pl_pTables = nullptr);
    // The next download block into vl_block; false at the end of the range, or when a GOP
    // cannot be opened.
    bool m_F_b_GetNextBlock(std::vector<BYTE> &vl_block);
    // Closes the files, frees the tables and the GOP being read; the cursor may open again.
    void m_S_Close();

    bool m_F_b_IsOpen() const { return vm_bOpen; }
    // GOPs of the video (vl_bAudio false) or audio index; 0 without tables.
    uint32_t m_F_n_GopCount(bool vl_bAudio) const;
    // The GOP's size from the index; 0 when there is no such GOP.
    uint32_t m_F_n_GopSize(bool vl_bAudio, uint32_t vl_nGop) const;
    // Copies the GOP's raw bytes (its frames as stored) into pl_pBuf; the size read, or -1
    // when there is no such GOP, it does not fit vl_nSize, its file cannot be opened or the
    // file holds fewer bytes than the index says.
    int64_t m_F_n_ReadGop(bool vl_bAudio, uint32_t vl_nGop, char *pl_pBuf, size_t vl_nSize);

    // Page codes of the codecs.
    static BYTE s_F_n_VideoCode(uint32_t vl_nFourCC);
    static BYTE s_F_n_AudioCode(uint32_t vl_nFourCC);

private:
    static constexpr uint8_t vs_nKindNone = 0;
    static constexpr uint8_t vs_nKindVideo = 2;
    static constexpr uint8_t vs_nKindAudio = 3;

    void m_S_BuildTables(stDef_PageTables &vl_tables) const;
    void m_S_FindRange(uint64_t vl_nStart, uint64_t vl_nEnd);
    void m_S_MakeHead(std::vector<BYTE> &vl_block);
    bool m_F_b_ReadNextGop(bool vl_bAudio);
    // The profile record of a GOP of the video or audio index; null when out of range.
    const nsRecord::stDef_ProfileData *m_F_p_Record(bool vl_bAudio, uint32_t vl_nGop) const;

    CReadData vm_objReadV;
    CReadData vm_objReadA;
    CPrepareData_V vm_objPrepV;
    CPrepareData_A vm_objPrepA;
    const CPrepareData_V::stDef_ProfileTable_V *vm_pProfileV = nullptr;
    CPrepareData::stDef_IdxTable *vm_pIndexV = nullptr;
    const CPrepareData_A::stDef_ProfileTable_A *vm_pProfileA = nullptr;
    CPrepareData::stDef_IdxTable *vm_pIndexA = nullptr;

    // Download range; -1 when a kind has none.
    int64_t vm_nFirstV = -1, vm_nLastV = -1, vm_nFirstA = -1, vm_nLastA = -1;
    int64_t vm_nCurV = -1, vm_nCurA = -1;

    uint32_t vm_nCodecV = 0, vm_nCodecA = 0;
    int vm_nWidth = 0, vm_nHeight = 0;

    std::unique_ptr<CGroup> vm_pGroup;
    uint8_t vm_nGroupKind = vs_nKindNone;

    bool vm_bOpen = false;
    bool vm_bHeadSent = false; // the download has sent its first head block
    uint64_t vm_nReqStart = 0, vm_nReqEnd = 0;
};
