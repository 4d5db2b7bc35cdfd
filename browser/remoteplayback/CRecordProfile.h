#pragma once

#include "record/stDef_RecordFile.h"

#include "base/CMemManage.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nsRemotePlayback
{
// Index records of the channel index files: video the whole recorder's profile record,
// audio its first 307 bytes, text the part before the video tail with the codec again at the
// depth field. Offsets into the raw records, taken from the record's one description.
namespace nsIdx
{
    using stDef_Rec = nsRecord::stDef_ProfileData;
    inline constexpr uint32_t vs_nSizeV = nsRecord::vs_nProfileSize_V, vs_nSizeA = nsRecord::vs_nProfileSize_A,
                              vs_nSizeT = offsetof(stDef_Rec, v.szDevName);
    inline constexpr uint32_t vs_nFirst = offsetof(stDef_Rec, nFirstTime), vs_nLast = offsetof(stDef_Rec, nLastTime),
                              vs_nCodec = offsetof(stDef_Rec, szCodec), vs_nSize = offsetof(stDef_Rec, nSize),
                              vs_nMode = offsetof(stDef_Rec, nRecMode), vs_nDepth = offsetof(stDef_Rec, nDepth),
                              vs_nName = offsetof(stDef_Rec, szName), vs_nNameLen = sizeof(stDef_Rec::szName);
    inline constexpr uint32_t vs_nDevName = offsetof(stDef_Rec, v.szDevName), vs_nWidth = offsetof(stDef_Rec, v.nWidth),
                              vs_nHeight = offsetof(stDef_Rec, v.nHeight);
    inline constexpr uint32_t vs_nChannels = offsetof(stDef_Rec, a.nChannels),
                              vs_nBits = offsetof(stDef_Rec, a.nBitsPerSample),
                              vs_nRate = offsetof(stDef_Rec, a.nSampleRate);

    template <typename T>
    T Get(const BYTE *pl_p, uint32_t vl_nAt)
    {
        T v;
        std::memcpy(&v, pl_p + vl_nAt, sizeof(v));
        return v;
    }
    template <typename T>
    void Set(BYTE *pl_p, uint32_t vl_nAt, T vl_v)
    {
        std::memcpy(pl_p + vl_nAt, &vl_v, sizeof(vl_v));
    }
    inline int64_t First(const BYTE *p) { return Get<int64_t>(p, vs_nFirst); }
    inline int64_t Last(const BYTE *p) { return Get<int64_t>(p, vs_nLast); }
    // The stored name or path, up to its zero within the field.
    inline std::string Name(const BYTE *p)
    {
        const char *s = reinterpret_cast<const char *>(p + vs_nName);
        return std::string(s, strnlen(s, vs_nNameLen));
    }
    // The part after the last '/' or '\'.
    std::string BaseName(const std::string &vl_s);
    // A record-mode mask lets mode m through when m is within the text and character m is '1'.
    bool ModePasses(const char *pl_szMask, unsigned vl_nMode);
}

// Finds recordings in the channel index files of the record folders: the query logic and
// the time-ordered result list, with the index file name and record size fixed by the
// track classes. Unlike the recorder's register it also reads the old day folders without
// "UTC", merges the index files of several record folders, keeps only records whose image
// and GOP index files exist, and only ever appends to an index file.
class CRecordProfile
{
public:
    static constexpr int vs_nMaxRootsPerDay = 26;
    // Days a walk covers at most, whatever range it was given.
    static constexpr int vs_nMaxDayWalk = 400;
    // An index file larger than this is read up to it (a day of one channel holds far fewer
    // records).
    static constexpr uint64_t vs_nMaxIndexFile = 32ull << 20;

    using RecordList = std::vector<std::unique_ptr<BYTE[]>>;

    CRecordProfile() = default;
    virtual ~CRecordProfile() = default;
    CRecordProfile(const CRecordProfile &) = delete;
    CRecordProfile &operator=(const CRecordProfile &) = delete;

    virtual void m_S_CleanRecInfoList() { vm_lstRec.clear(); }
    // Appends one record for the image file to the index beside it; the track follows the
    // first letter of the file name.
    virtual bool m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize);
    virtual bool m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh) = 0;
    virtual void m_S_DeleteSelf() { delete this; }
    // Merges the index files of one day into the list.
    virtual void m_S_ReadFileIndex(CMemManage *pl_pBufs, const std::string *pl_pFolders, int vl_nCount,
                                   uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask);

    void m_S_SetSearchFolder(const QStringList *pl_pFolders) { vm_pFolders = pl_pFolders; }
    const RecordList &m_F_r_GetRecInfoList() const { return vm_lstRec; }
    uint32_t m_F_n_RecordSize() const { return vm_nRecSize; }

    bool m_F_b_QueryProfile(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh,
                            const char *pl_szIndexName);
    bool m_F_b_QueryProfileOld(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh,
                               const char *pl_szIndexName);
    // Appends a record at the end of an index file, creating the file when missing.
    static bool m_F_b_AddProfile(const BYTE *pl_pRecord, int vl_nSize, const char *pl_szIndexPath);
    // True when a main-stream video file of the channel starts within [from, to].
    bool m_F_b_GetFirstRecordByTimeRange(uint64_t vl_nFrom, uint64_t vl_nTo, int vl_nCh) const;
    // The existing index files (video, audio, text; current then old layout) of every day
    // of the range.
    static void m_S_GetFileIndex(const QStringList *pl_pRoots, uint64_t vl_nFrom, uint64_t vl_nTo, int vl_nCh,
                                 QStringList &vl_lstOut);
    // The image file names an index file lists for the range and mask.
    static void m_S_GetFileNemeFormIndex(const QString &vl_sIndexPath, uint64_t vl_nFrom, uint64_t vl_nTo,
                                         const char *pl_szMask, QStringList &vl_lstOut);
    static bool m_F_b_FileInSelTime(uint64_t vl_nFrom, uint64_t vl_nTo, uint64_t vl_nFirst, uint64_t vl_nLast);
    // Completes a record's path with the folder and inserts it in time order; false (and the
    // record stays the caller's) when its image or GOP index file is missing.
    bool m_F_b_AddRecInfoAndSort(const std::string &vl_sFolder, std::unique_ptr<BYTE[]> &vl_pRecord);

    // UTC calendar days of a range, at most vs_nMaxDayWalk, as yyyymmdd.
    static std::vector<int> s_F_v_Days(uint64_t vl_nFrom, uint64_t vl_nTo);
    // Reads an index file whole, without a leading valid "FolderIdx" block; false when it
    // does not open.
    static bool s_F_b_ReadIndexFile(const std::string &vl_sPath, CMemManage &vl_buf, bool vl_bSkipBlock);

protected:
    explicit CRecordProfile(uint32_t vl_nRecSize) : vm_nRecSize(vl_nRecSize) {}
    // The track's change to a merged record before it is inserted; false drops it.
    virtual bool m_F_b_FixRecord(BYTE *pl_pRec, const std::string &vl_sFolder, bool &vl_bHavePrev, int64_t &vl_nPrev);
    // The track version of the name listing.
    static void s_S_NamesOfIndex(const QString &vl_sIndexPath, uint32_t vl_nRecSize, uint64_t vl_nFrom,
                                 uint64_t vl_nTo, const char *pl_szMask, QStringList &vl_lstOut);
    // One day walk of a query over the given layout ("%04d%02d%02dUTC" or "%04d%02d%02d").
    void m_S_WalkDays(uint64_t vl_nFrom, uint64_t vl_nTo, uint64_t vl_nWalkFrom, uint64_t vl_nWalkTo,
                      const char *pl_szMask, int vl_nCh, const char *pl_szIndexName, bool vl_bCurrent);

    uint32_t vm_nRecSize = nsIdx::vs_nSizeV;
    RecordList vm_lstRec;
    const QStringList *vm_pFolders = nullptr;
};

class CRecordProfile_V : public CRecordProfile
{
public:
    CRecordProfile_V() : CRecordProfile(nsIdx::vs_nSizeV) {}
    static const char *m_F_s_GetIndexFileName() { return "v_fileindex"; }
    static const char *m_F_s_GetSubIndexFileName() { return "Sv_fileindex"; }
    bool m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize) override;
    bool m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh) override;
    static void m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut);
    static int s_F_n_IsFileIndex(const QString &vl_sPath, bool vl_bSub);

protected:
    bool m_F_b_FixRecord(BYTE *pl_pRec, const std::string &vl_sFolder, bool &vl_bHavePrev, int64_t &vl_nPrev) override;
};

class CRecordProfile_A : public CRecordProfile
{
public:
    CRecordProfile_A() : CRecordProfile(nsIdx::vs_nSizeA) {}
    static const char *m_F_s_GetIndexFileName() { return "a_fileindex"; }
    bool m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize) override;
    bool m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh) override;
    static void m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut);
    static int s_F_n_IsFileIndex(const QString &vl_sPath);

protected:
    bool m_F_b_FixRecord(BYTE *pl_pRec, const std::string &vl_sFolder, bool &vl_bHavePrev, int64_t &vl_nPrev) override;
};

class CRecordProfile_T : public CRecordProfile
{
public:
    CRecordProfile_T() : CRecordProfile(nsIdx::vs_nSizeT) {}
    static const char *m_F_s_GetIndexFileName() { return "t_fileindex"; }
    bool m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize) override;
    bool m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh) override;
    static void m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut);
    static int s_F_n_IsFileIndex(const QString &vl_sPath);
};
}
