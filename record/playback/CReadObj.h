#pragma once

#include "record/playback/stDef_Playback.h"

#include "base/CFileMap.h"
#include "base/CFileRW.h"

#include <QStringList>

#include <cstdint>
#include <vector>

// Reads one channel's recordings of one track straight from the record files: finds the
// record of a time in the channel index files of the record folders, the GOP of that time
// in the .dat, and the frames that follow in the .img. Every offset and size taken from a
// file is checked against the .img and the mapped index record before use; a damaged file
// gives nothing (and a diagnostic), never a read outside it.
//
// The current index record stays mapped, so that a record still being written is read up
// to the last frame time and size the recording service last registered.
class CReadObj
{
public:
    CReadObj(int vl_nCh, int vl_nStream, const QStringList &vl_lstFolders);
    virtual ~CReadObj();
    CReadObj(const CReadObj &) = delete;
    CReadObj &operator=(const CReadObj &) = delete;

    void m_S_SetIndexFile(const QString &vl_sName, uint32_t vl_nRecSize);

    // Chooses the record for the time in the day's index files (binary search per file; a
    // record that encloses the time wins at once, else the direction's preference) and maps
    // it. Fills the path and record times of the position; false when none was found.
    bool m_F_b_FindRecord(uint64_t vl_nTm, bool vl_bForward, stDef_ReadPos &vl_pos);
    // The GOP that holds the time (the first one when the time lies before it, the last
    // when after it). The position is reset when nothing is found.
    bool m_F_b_FindGop(uint64_t vl_nTm, stDef_ReadPos &vl_pos);
    // Reset, find the record (forward) and its GOP.
    bool m_F_b_FindAndSeek(uint64_t vl_nTm, stDef_ReadPos &vl_pos);
    // The next frame (new node, the caller owns it) or null.
    stDef_FrameNode *m_F_p_ReadNextFrame(stDef_ReadPos &vl_pos);
    // Moves to .dat entry vl_pos.nGop and reads its first frame; a GOP not yet copied gives a
    // filler at its time. Null when there is no such entry.
    stDef_FrameNode *m_F_p_ReadGopStart(stDef_ReadPos &vl_pos);

    int m_F_n_GetChannel() const { return vm_nCh; }
    int m_F_n_GetStream() const { return vm_nStream; }
    const QStringList &m_F_lst_GetFolders() const { return vm_lstFolders; }

private:
    struct stDef_Gop
    {
        uint64_t nTm = 0;
        uint32_t nOffset = 0;
        uint32_t nEnd = 0;
    };

    QString m_F_s_IndexPath(const QString &vl_sFolder, uint64_t vl_nTm) const;
    bool m_F_b_MapRecord(const QString &vl_sIndexPath, uint64_t vl_nIndex, stDef_ReadPos &vl_pos);
    bool m_F_b_OpenImg(const QString &vl_sPath);
    bool m_F_b_OpenDat(const QString &vl_sImgPath);
    int64_t m_F_n_GopCount();
    bool m_F_b_ReadGop(int64_t vl_nIndex, stDef_Gop &vl_gop);
    // The readable .img length: the registered complete length, bounded by the file.
    uint32_t m_F_n_ImgLimit();
    void m_S_Refresh(stDef_ReadPos &vl_pos);

    QStringList vm_lstFolders;
    QString vm_sIndexName;
    uint32_t vm_nRecSize = nsRecord::vs_nProfileSize_V;
    CFileMap vm_map;
    const nsRecord::stDef_ProfileData *vm_pRecord = nullptr; // first 303 bytes mapped
    QString vm_sMappedImg;
    nsRecord::stDef_FileHeader vm_stHeader{};
    CFileRW vm_img;
    QString vm_sImgPath;
    uint32_t vm_nFirstFrame = 0;
    int vm_nCh;
    int vm_nStream;
    CFileRW vm_dat;
    QString vm_sDatOf;
    nsRecord::stDef_FileInfo vm_stDatInfo{};
    uint32_t vm_nDatInfoSize = 0;
    int vm_nDatVersion = -1; // -1: unusable
    // Sound entries of the open GOP index, for the length it had when they were counted.
    uint64_t vm_nDatCountedLen = 0;
    int64_t vm_nDatTrusted = -1;
};

class CReadObj_V final : public CReadObj
{
public:
    using CReadObj::CReadObj;
};

class CReadObj_A final : public CReadObj
{
public:
    using CReadObj::CReadObj;
};
