#pragma once

#include "record/stDef_RecordFile.h"

#include "base/CFileRW.h"
#include "base/CPtrListCS.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The register of recorded files per channel and day (the channel index files). The
// recording service keeps one object per recording stream and registers its image file at
// every key frame and at close; readers make a temporary object, give it the record paths
// and ask which files of a channel and stream overlap a time range.
class CRecordProfile
{
public:
    struct stDef_QueryInfo
    {
        uint64_t nStartTime;               // not 0
        uint64_t nEndTime;                 // not 0, after the start
        BYTE bRecMode[nsRecord::vs_nRecModeCount]; // a record of mode m is wanted when bRecMode[m] != 0
        uint32_t nChannel;                 // channel folder number
        uint32_t nStream;                  // 0 main, 1 sub (audio: 0)
    };

    CRecordProfile(uint32_t vl_nRecordSize, const QString &vl_sIndexName0, const QString &vl_sIndexName1);
    virtual ~CRecordProfile();
    CRecordProfile(const CRecordProfile &) = delete;
    CRecordProfile &operator=(const CRecordProfile &) = delete;

    // Closes the index-file writer.
    virtual void m_S_Close() = 0;
    // Registers an image file: appends its record the first time, rewrites it while the
    // same file (same first-frame time) is registered again.
    virtual bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                    int vl_nSize, int vl_nStream) = 0;
    // Frees every record of the result list.
    virtual void m_S_CleanRecInfoList() = 0;

    void m_S_SetRecordPath(const QStringList *pl_pPaths);
    void m_S_Flush();

    // Fills the result list with the matching records (full UTF-8 paths in their name
    // fields), unsorted; false only for invalid arguments.
    bool m_F_b_QueryRecordNoSort(stDef_QueryInfo vl_query);
    // Sorts the result list by first-frame time; equal times keep their order.
    void m_S_SortRecInfo();
    // True when a record of any mode below 5 overlaps the range.
    bool m_F_b_IsFindRecordByTimeRange(stDef_QueryInfo vl_query);
    // Appends the existing, non-empty index files of the range.
    void m_S_QueryFileIndex(stDef_QueryInfo vl_query, QStringList &vl_lstOut);
    // Appends the stored image names of one index file that match the query; the record
    // size follows the index file's name.
    static void s_S_GetImgFromFileIndex(const QString &vl_sIndexPath, stDef_QueryInfo vl_query,
                                        QStringList &vl_lstOut);
    void m_S_GetImgFromFileIndex(const QString &vl_sIndexPath, stDef_QueryInfo vl_query, QStringList &vl_lstOut);
    void m_S_ShowRecInfo();

    // The result list: blocks of m_F_n_GetRecordSize() bytes, each a stDef_ProfileData
    // (audio: its first 307 bytes); the list owns them.
    CPtrListCS &m_F_r_GetRecInfoList() { return vm_lstRecInfo; }
    uint32_t m_F_n_GetRecordSize() const { return vm_nProfileStructSize; }

    // Overlap of [first, last] with [start, end], all bounds inclusive.
    static bool s_F_b_IsOverlap(uint64_t vl_nFirst, uint64_t vl_nLast, uint64_t vl_nStart, uint64_t vl_nEnd);

protected:
    bool m_F_b_AddProfile(void *pl_pRecord, const QString &vl_sIndexPath);
    bool m_F_b_UpdateProfile(void *pl_pRecord);
    // The shared bodies of the derived classes' m_S_Close and m_S_CleanRecInfoList.
    void m_S_CloseWriter();
    void m_S_FreeRecords();
    // Index path of an image path: its folder plus the stream's index file name.
    QString m_F_s_IndexPathOf(const QString &vl_sImagePath, int vl_nStream) const;
    // Steps 3 and 4 of a registration, shared by both classes.
    bool m_F_b_Register(const QString &vl_sImagePath, const nsRecord::stDef_FileHeader &vl_header,
                        int vl_nSize, int vl_nStream, bool vl_bAudio);

    CPtrListCS vm_lstRecInfo;
    CFileRW vm_fileWriter;
    uint32_t vm_nProfileStructSize;
    QString vm_sIndexName[2];
    QStringList vm_lstRecordPath;
    nsRecord::stDef_ProfileData vm_stRecord; // the record this object registered last

private:
    using RecordFn = bool (*)(void *ctx, const nsRecord::stDef_ProfileData &rec, const QString &dayFolder);
    // Walks the index files of the range day by day and path by path, handing every
    // record read to the callback until it returns false. False when the walk was ended.
    bool m_F_b_ForEachRecord(const stDef_QueryInfo &vl_query, void *pl_pCtx, RecordFn pl_fn);
    // The days of the range whose folders may hold records, in order.
    std::vector<uint64_t> m_F_v_Days(const stDef_QueryInfo &vl_query) const;
    bool m_F_b_ValidQuery(const stDef_QueryInfo &vl_query) const;

    int64_t vm_nRecordOffset = -1; // where vm_stRecord lies in the open index file
};

class CRecordProfile_V : public CRecordProfile
{
public:
    CRecordProfile_V();
    ~CRecordProfile_V() override;
    void m_S_Close() override;
    bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize,
                            int vl_nStream) override;
    void m_S_CleanRecInfoList() override;
};

class CRecordProfile_A : public CRecordProfile
{
public:
    CRecordProfile_A();
    ~CRecordProfile_A() override;
    void m_S_Close() override;
    bool m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader, int vl_nSize,
                            int vl_nStream) override;
    void m_S_CleanRecInfoList() override;
};
