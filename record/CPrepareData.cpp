/*
 * Turns a query for recordings into two tables in memory: the records of the image files, and one
 * entry per GOP with its time, offset, size and file number. m_F_n_Init queries the records, the
 * profile step keeps those with a usable index file and counts their GOPs, and the index step
 * reads each index file and appends its GOPs without overlap. A file number is the record's place
 * in the profile table, so that table must be built first and outlive the index. The video and
 * audio classes share this work and differ in record size and in how the running time advances.
 */
#include "record/CPrepareData.h"

#include "record/CRecordFile.h"
#include "record/GopIndexTrust.h"
#include "record/CRecordLock.h"

#include "global/env/CGFunc.h"
#include "base/CSFunc.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr uint32_t kInfoSize = sizeof(nsRecord::stDef_FileInfo);
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);
    constexpr uint32_t kEntrySize0 = sizeof(nsRecord::stDef_GopEntry_V0);
    constexpr uint32_t kEntrySize1 = sizeof(nsRecord::stDef_GopEntry_V1);
    // No GOP index of an image file below 4 GiB comes near this.
    constexpr uint64_t kMaxDatLen = 1ULL << 31;
    // Added to the space for the entries, so that even a table without GOPs has room for its
    // count.
    constexpr uint64_t kTableHead = 32;
    constexpr size_t kNameField = sizeof(nsRecord::stDef_ProfileData::szName);

    template <typename T>
    T Get(const BYTE *p, size_t at)
    {
        // Copied out because a field may lie at an unaligned address. The caller must make sure
        // that the bytes are there.
        T v;
        std::memcpy(&v, p + at, sizeof(T));
        return v;
    }

    // Entry fields in the layout of the file's own version.
    uint64_t EntryTime(const BYTE *e, int nVersion, int k)
    {
        // Version 1 starts with the time, then the offset at byte 8 and the size at byte 12.
        // Version 0 starts with the offset and has its time at byte 4; its sizes are worked out
        // from neighbouring offsets.
        return nVersion == 1 ? Get<uint64_t>(e, size_t(k) * kEntrySize1)
                             : Get<uint64_t>(e, size_t(k) * kEntrySize0 + 4);
    }

    uint32_t EntryOffset(const BYTE *e, int nVersion, int k)
    {
        return nVersion == 1 ? Get<uint32_t>(e, size_t(k) * kEntrySize1 + 8) : Get<uint32_t>(e, size_t(k) * kEntrySize0);
    }

    QByteArray NameOf(const nsRecord::stDef_ProfileData *rec)
    {
        // The length is bounded by the field, since a name that fills it has no terminator.
        return QByteArray(rec->szName, static_cast<qsizetype>(strnlen(rec->szName, kNameField)));
    }

    // The GOP index file beside an image file; empty for a name without an extension.
    QByteArray DatPathOf(const QByteArray &sImg)
    {
        const qsizetype nDot = sImg.lastIndexOf('.');
        const qsizetype nSep = std::max(sImg.lastIndexOf('/'), sImg.lastIndexOf('\\'));
        // A dot before the last separator belongs to a folder: "/rec.d/a" has no index file, while
        // "/rec.d/a.img" gives "/rec.d/a.dat".
        if (nDot < 0 || nDot < nSep)
            return QByteArray();
        return sImg.left(nDot) + ".dat";
    }

    bool IsBackup(const QByteArray &sPath)
    {
        return sPath.contains("BackupData");
    }

    int VersionOf(const nsRecord::stDef_FileInfo &info)
    {
        // A zeroed or unrecognised header means version 0, whose files start directly with
        // entries. m_F_n_ReadDat has already refused a recognised header with another version.
        return CGFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat) && info.nVersion == 1 ? 1 : 0;
    }
}

// ---------------------------------------------------------------- base

CPrepareData::CPrepareData() = default;

CPrepareData::~CPrepareData()
{
    // The derived part is gone by now, so the base frees the tables itself instead of going
    // through m_S_RemoveBuf.
    m_S_FreeTables();
}

// vm_pIdxTable points into vm_memIndex, so both are dropped together. The derived classes clear
// their own pointer into vm_memProfile in m_S_RemoveBuf.
void CPrepareData::m_S_FreeTables()
{
    vm_memProfile.m_S_DelMem();
    vm_memIndex.m_S_DelMem();
    vm_pIdxTable = nullptr;
    vm_nGopCount = 0;
    vm_nIdxCapacity = 0;
    vm_bSorted = false;
}

void CPrepareData::m_S_Uninit()
{
    m_S_RemoveBuf();
}

// Returns the number of entries, or 0 when the file cannot be used. Without pl_pMem the count
// comes from the file length alone, which is how the profile step sizes the index. With it, the
// entries are read into the buffer without the file header, so entry 0 is at its start.
int CPrepareData::m_F_n_ReadDat(const QByteArray &vl_sPath, CMemManage *pl_pMem, nsRecord::stDef_FileInfo *pl_pInfo)
{
    nsRecord::stDef_FileInfo info;
    std::memset(&info, 0, sizeof(info));
    if (pl_pInfo)
        *pl_pInfo = info;
    if (pl_pMem)
        pl_pMem->m_S_DelMem();

    CFileRW file;
    if (vl_sPath.isEmpty() || !CRecordLock::s_F_n_OpenReader(file, QString::fromUtf8(vl_sPath)))
        return 0;
    const uint64_t nLen = file.m_F_n_GetLength();
    // A header that was only partly read is cleared, so no half-filled fields are judged below.
    if (nLen >= kInfoSize && file.m_F_n_Read(&info, kInfoSize) != kInfoSize)
        std::memset(&info, 0, sizeof(info));
    if (pl_pInfo)
        *pl_pInfo = info;
    // The limit also keeps the 32-bit read length and the int result in range.
    if (nLen > kMaxDatLen)
    {
        CSFunc::s_S_Debug("CPrepareData %s: GOP index of %llu bytes refused", vl_sPath.constData(),
                          static_cast<unsigned long long>(nLen));
        return 0;
    }

    uint64_t nStart, nEntry;
    if (nLen >= kInfoSize && CGFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat))
    {
        // Two entries are the least an index file must hold, in either version.
        if (info.nVersion != 1 || nLen - kInfoSize < 2 * kEntrySize1)
            return 0;
        nStart = kInfoSize;
        nEntry = kEntrySize1;
    }
    else
    {
        if (nLen < 2 * kEntrySize0)
            return 0;
        nStart = 0;
        nEntry = kEntrySize0;
    }
    const uint64_t nData = nLen - nStart;
    // The division drops an incomplete entry at the end.
    if (!pl_pMem)
        return static_cast<int>(nData / nEntry);
    if (!pl_pMem->m_F_p_MemAlloc(nData) || file.m_F_n_Seek(static_cast<int64_t>(nStart), 0) != nStart)
    {
        pl_pMem->m_S_DelMem();
        return 0;
    }
    const uint32_t nGot = file.m_F_n_Read(pl_pMem->m_F_p_GetMemPoint(), static_cast<uint32_t>(nData));
    if (nGot == CFileRW::vs_nClosed32)
        return 0;
    // A file cut short since its length was taken gives the entries that were read.
    return static_cast<int>(nGot / nEntry);
}

// False means that there was no place for the header or the file did not open. A file that opens
// but has no readable header gives true with a zeroed header, so the caller must look at the
// contents too.
bool CPrepareData::m_F_b_ReadImgFileHeader(const QByteArray &vl_sPath, nsRecord::stDef_FileHeader *pl_pHeader,
                                           uint32_t *pl_pLength)
{
    if (!pl_pHeader)
        return false;
    CFileRW file;
    if (!CRecordLock::s_F_n_OpenReader(file, QString::fromUtf8(vl_sPath)))
        return false;
    // A length beyond 32 bits is reported as 0xFFFFFFFF instead of wrapping to a small number.
    if (pl_pLength)
        *pl_pLength = static_cast<uint32_t>(std::min<uint64_t>(file.m_F_n_GetLength(), 0xFFFFFFFFULL));
    std::memset(pl_pHeader, 0, kHeaderSize);
    if (CRecordFile::s_F_n_ReadFileHeader(file, *pl_pHeader) < 0)
        std::memset(pl_pHeader, 0, kHeaderSize);
    return true;
}

// Picks the reader for the entry layout. Only version 0 needs the image length, because its last
// GOP has no following offset to end at.
void CPrepareData::m_S_UpdateToIndexTable(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                          int vl_nVersion, uint32_t vl_nImgLen, uint64_t vl_nFileLen,
                                          uint16_t vl_nFileNo, uint64_t vl_nTime, int &vl_nFlag, bool vl_bCut,
                                          uint64_t vl_nCutTime)
{
    if (vl_nVersion == 1)
        m_S_UpdateToIndexTable_Ver1(pl_pTable, pl_pEntries, vl_nCount, vl_nFileLen, vl_nFileNo, vl_nTime, vl_nFlag,
                                    vl_bCut, vl_nCutTime);
    else
        m_S_UpdateToIndexTable_Ver0(pl_pTable, pl_pEntries, vl_nCount, vl_nImgLen, vl_nFileLen, vl_nFileNo,
                                    vl_nTime, vl_nFlag, vl_bCut, vl_nCutTime);
}

namespace
{
    // First visible GOP after the running time: from entry 1 on, not before the visible
    // start (entry 0) and later than what the table holds; n when there is none.
    int FirstAfter(const BYTE *e, int nVersion, int n, uint64_t nRunning)
    {
        // For times 100, 90, 150, 200 and a running time of 120 the result is 2: 90 lies before
        // the visible start, 150 is the first later one.
        const uint64_t t0 = EntryTime(e, nVersion, 0);
        for (int i = 1; i < n; ++i)
        {
            const uint64_t t = EntryTime(e, nVersion, i);
            if (t >= t0 && t > nRunning)
                return i;
        }
        return n;
    }

    // Last GOP kept before a backup copy that starts at the cut time: the GOP under way at
    // the cut and all after it give way to the copy. Every entry is looked at, from the end.
    int LastBeforeCut(const BYTE *e, int nVersion, int n, bool bCut, uint64_t nCutTime)
    {
        // For times 10, 20, 30, 40 and a cut at 35, entry 2 is the GOP under way, so entry 1 is
        // the last one kept. A cut time of 0 counts as no cut.
        if (bCut && nCutTime != 0)
            for (int k = n - 1; k >= 1; --k)
                if (EntryTime(e, nVersion, k) <= nCutTime)
                    return k - 1;
        return n - 1;
    }

    // Whether a GOP can be read from its image file at all.
    bool GopFits(uint64_t nOffset, int64_t nSize, uint64_t nLimit)
    {
        // The offset must lie behind the file header. Callers pass 32-bit offsets and the size is
        // bounded first, so the sum cannot wrap.
        return nOffset >= kHeaderSize && nSize > 0 && uint64_t(nSize) <= CPrepareData::vs_nMaxGopSize &&
               nOffset + uint64_t(nSize) <= nLimit;
    }
}

int CPrepareData::s_F_n_TrustedCount(const BYTE *e, int nVersion, int n, const nsRecord::stDef_ProfileData &rec,
                                     uint64_t nFileLen, bool bOffsets)
{
    // Copies first: the record is packed, so its fields may not be bound to references.
    const uint64_t nRecFirst = rec.nFirstTime, nRecLast = rec.nLastTime;
    return nsRecord::s_F_n_TrustedGopEntries(e, nVersion, n, nRecFirst, nRecLast, nFileLen, bOffsets);
}

// Appends the GOPs later than vl_nTime to the table. vl_nFlag is set to 1 when the file
// contributes nothing, and the caller then leaves its running time as it was; otherwise the flag
// is not touched.
void CPrepareData::m_S_UpdateToIndexTable_Ver0(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                               uint32_t vl_nImgLen, uint64_t vl_nFileLen, uint16_t vl_nFileNo,
                                               uint64_t vl_nTime, int &vl_nFlag, bool vl_bCut, uint64_t vl_nCutTime)
{
    const int n = vl_nCount;
    if (!pl_pTable || !pl_pEntries || n < 2)
    {
        vl_nFlag = 1;
        return;
    }
    const int i = FirstAfter(pl_pEntries, 0, n, vl_nTime);
    if (i >= n)
    {
        vl_nFlag = 1;
        return;
    }
    const int nLast = LastBeforeCut(pl_pEntries, 0, n, vl_bCut, vl_nCutTime);
    // With 5 entries, the first new one at 2 and the last kept at 4, m is 3. A cut far enough
    // before the first new entry makes m negative, and the file is skipped.
    const int m = nLast - i + 1;
    if (m >= n || m < 0)
    {
        vl_nFlag = 1;
        return;
    }
    // A GOP ends at the registered complete length, and never past the file's real end.
    const uint64_t nLimit = std::min<uint64_t>(vl_nImgLen, vl_nFileLen);
    stDef_IdxEntry *pOut = pl_pTable->m_F_p_Entry();
    for (int j = 0; j < m; ++j)
    {
        const int e = i + j;
        const uint64_t nOff = EntryOffset(pl_pEntries, 0, e);
        // Offsets 1000 and 5000 give a size of 4000; the last entry runs to vl_nImgLen. The signed
        // 64-bit difference turns offsets in the wrong order into a negative size, not a huge one.
        const int64_t nSize = (e + 1 == n ? int64_t(vl_nImgLen) : int64_t(EntryOffset(pl_pEntries, 0, e + 1))) -
                              int64_t(nOff);
        if (nSize <= 0)
        {
            CSFunc::s_S_Debug("vl_nSize == 0,%d->%d", m, j);
            break;
        }
        // A bad GOP ends the file here, as each size hangs on the next entry's offset. The version
        // 1 reader can leave out just the bad entry.
        if (!GopFits(nOff, nSize, nLimit))
        {
            CSFunc::s_S_Debug("CPrepareData GOP %d at %llu size %lld outside its image file (%llu), %d->%d", e,
                              static_cast<unsigned long long>(nOff), static_cast<long long>(nSize),
                              static_cast<unsigned long long>(nLimit), m, j);
            break;
        }
        // The capacity was fixed from the earlier count, so an index file that has grown since
        // cannot write past the table.
        if (pl_pTable->nCount >= vm_nIdxCapacity)
            break;
        pOut[pl_pTable->nCount++] = {EntryTime(pl_pEntries, 0, e), static_cast<uint32_t>(nOff), vl_nFileNo,
                                     static_cast<uint32_t>(nSize)};
    }
}

// Same task as the version 0 reader, but each entry carries its own size, so entries are judged
// one by one and gaps do not end the file.
void CPrepareData::m_S_UpdateToIndexTable_Ver1(stDef_IdxTable *pl_pTable, const BYTE *pl_pEntries, int vl_nCount,
                                               uint64_t vl_nFileLen, uint16_t vl_nFileNo, uint64_t vl_nTime,
                                               int &vl_nFlag, bool vl_bCut, uint64_t vl_nCutTime)
{
    const int n = vl_nCount;
    if (!pl_pTable || !pl_pEntries || n < 1)
    {
        vl_nFlag = 1;
        return;
    }
    // A single entry gives i = 1, nLast = 0 and m = 0. A file with nothing new also ends at m = 0,
    // so unlike in version 0 the flag stays clear and the caller still updates its running time.
    const int i = n > 1 ? FirstAfter(pl_pEntries, 1, n, vl_nTime) : 1;
    const int nLast = i < n ? LastBeforeCut(pl_pEntries, 1, n, vl_bCut, vl_nCutTime) : n - 1;
    const int m = nLast - i + 1;
    if (m >= n || m < 0)
    {
        vl_nFlag = 1;
        return;
    }
    stDef_IdxEntry *pOut = pl_pTable->m_F_p_Entry();
    int nBad = 0;
    for (int e = i; e < i + m; ++e)
    {
        const size_t at = size_t(e) * kEntrySize1;
        const uint32_t nOff = Get<uint32_t>(pl_pEntries, at + 8);
        const uint32_t nSize = Get<uint32_t>(pl_pEntries, at + 12);
        if (nOff == 0 || nSize == 0)
            continue; // not copied, or incomplete in its source
        if (!GopFits(nOff, nSize, vl_nFileLen))
        {
            ++nBad;
            continue;
        }
        if (pl_pTable->nCount >= vm_nIdxCapacity)
            break;
        pOut[pl_pTable->nCount++] = {Get<uint64_t>(pl_pEntries, at), nOff, vl_nFileNo, nSize};
    }
    if (nBad)
        CSFunc::s_S_Debug("CPrepareData %d GOPs of file %u outside its image file (%llu)", nBad, vl_nFileNo,
                          static_cast<unsigned long long>(vl_nFileLen));
}

// Builds a table of a 4-byte record count followed by the records back to back, each vl_nRecSize
// bytes long. Records whose index file gives no entries are left out, so a place in the table need
// not match the place in the list. It works only on its arguments and leaves the object's own
// tables alone.
void CPrepareData::m_S_PrepareProfileBody(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount,
                                          uint32_t vl_nRecSize)
{
    vl_nGopCount = 0;
    // A negative count is taken as 0, and the file limit bounds the allocation.
    const uint64_t nRecords = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(vl_lstRecord.m_F_n_GetCount(), 0)),
                                                 vs_nMaxFiles);
    // The count, then room for one record more than the list holds.
    const uint64_t nExtra = vl_nRecSize == nsRecord::vs_nProfileSize_V ? 380 : 312;
    if (!vl_mem.m_F_p_MemAlloc(nRecords * vl_nRecSize + nExtra))
        return;
    vl_mem.m_S_ZeroMem();
    BYTE *pTable = vl_mem.m_F_p_GetMemPoint();
    uint32_t nKept = 0;
    uint64_t nGops = 0;
    bool bFull = false;

    POSITION pos = vl_lstRecord.m_F_n_GetHeadPosition();
    while (pos)
    {
        const auto *pRec = static_cast<const nsRecord::stDef_ProfileData *>(vl_lstRecord.m_F_p_GetNext(pos));
        if (!pRec)
            continue;
        // The index table stores file numbers as uint16_t, so this limit must not go above 65536.
        if (nKept >= vs_nMaxFiles)
        {
            bFull = true;
            break;
        }
        const int n = m_F_n_ReadDat(DatPathOf(NameOf(pRec)), nullptr, nullptr);
        if (n <= 0)
            continue;
        // Checked before adding, so a file is counted whole or not at all, and the walk stops at
        // the first one that does not fit.
        if (nGops + uint64_t(n) > vs_nMaxGops)
        {
            bFull = true;
            break;
        }
        nGops += uint64_t(n);
        std::memcpy(pTable + 4 + size_t(nKept) * vl_nRecSize, pRec, vl_nRecSize);
        ++nKept;
    }
    if (bFull)
        CSFunc::s_S_Debug("CPrepareData: table full at %u files and %llu GOPs; later files left out", nKept,
                          static_cast<unsigned long long>(nGops));
    // The count is written last, when the number of records kept is known.
    std::memcpy(pTable, &nKept, 4);
    vl_nGopCount = static_cast<int>(nGops);
}

// Goes from a GOP to its file number and from there to the record. The result points into the
// profile table and is valid only as long as that table; a GOP or file number out of range gives
// null.
const nsRecord::stDef_ProfileData *CPrepareData::m_F_p_RecordOfGop(const BYTE *pl_pProfile, uint32_t vl_nRecSize,
                                                                 uint32_t vl_nGop) const
{
    if (!pl_pProfile || !vm_pIdxTable || vl_nGop >= vm_pIdxTable->nCount)
        return nullptr;
    const uint32_t nFiles = Get<uint32_t>(pl_pProfile, 0);
    const uint32_t nFileNo = (*vm_pIdxTable)[vl_nGop].nFileNo;
    if (nFileNo >= nFiles)
        return nullptr;
    return reinterpret_cast<const nsRecord::stDef_ProfileData *>(pl_pProfile + 4 + size_t(nFileNo) * vl_nRecSize);
}

// Fills the index table in the order of the profile table and finally notes whether the times
// ascend. It takes vm_nGopCount from the profile step as the table's size, so that step must come
// first.
void CPrepareData::m_S_PrepareIndexBody(const BYTE *pl_pProfile, uint32_t vl_nRecSize, bool vl_bAudio)
{
    // Everything is reset first, so a failed allocation leaves no table and lookups answer -1 or
    // null.
    vm_memIndex.m_S_DelMem();
    vm_pIdxTable = nullptr;
    vm_nIdxCapacity = 0;
    vm_bSorted = false;
    const uint32_t nFiles = pl_pProfile ? Get<uint32_t>(pl_pProfile, 0) : 0;
    const uint64_t nGops = vm_nGopCount > 0 ? uint64_t(vm_nGopCount) : 0;
    if (!vm_memIndex.m_F_p_MemAlloc(nGops * sizeof(stDef_IdxEntry) + kTableHead))
        return;
    vm_memIndex.m_S_ZeroMem();
    vm_pIdxTable = reinterpret_cast<stDef_IdxTable *>(vm_memIndex.m_F_p_GetMemPoint());
    // The zeroed table stays in place with a count of 0, so "no recordings" is a valid result.
    if (nFiles == 0 || nGops == 0)
        return;
    // The index files may have grown since they were counted; the table never does.
    vm_nIdxCapacity = static_cast<uint32_t>(nGops);

    auto recordAt = [&](uint32_t i) {
        return reinterpret_cast<const nsRecord::stDef_ProfileData *>(pl_pProfile + 4 + size_t(i) * vl_nRecSize);
    };

    // The time up to which the table counts as filled. If one file ends at 500 and the next has
    // GOPs at 400, 450 and 520, only the one at 520 is taken from the second.
    uint64_t nRunning = 0;
    for (uint32_t i = 0; i < nFiles; ++i)
    {
        const nsRecord::stDef_ProfileData *pRec = recordAt(i);
        const QByteArray sImg = NameOf(pRec);
        CMemManage mem;
        nsRecord::stDef_FileInfo info;
        const int nRead = m_F_n_ReadDat(DatPathOf(sImg), &mem, &info);
        // Skipping a file does not shift the numbers of the others, as the file number is the loop
        // index.
        if (nRead <= 0)
            continue;
        const int nVersion = VersionOf(info);
        // A negative size becomes 0, and then no GOP fits into the file.
        const int64_t nFileLen = std::max<int64_t>(CSFunc::s_F_n_GetFileSize(sImg.constData()), 0);
        // Only the sound part of a damaged index is read; the next file goes on as usual.
        const int n = s_F_n_TrustedCount(mem.m_F_p_GetMemPoint(), nVersion, nRead, *pRec,
                                   static_cast<uint64_t>(nFileLen));
        if (n < nRead)
            CSFunc::s_S_Debug("CPrepareData %s: GOP index damaged after entry %d of %d", sImg.constData(), n, nRead);
        // A version 0 GOP needs a following entry to end at, hence two; a version 1 entry stands
        // alone.
        if (n < (nVersion == 1 ? 1 : 2))
            continue;
        // A version-0 GOP ends where the next begins: the last sound entry only marks the end
        // of the one before it.
        uint32_t nImgLen = pRec->nSize;
        // With 6 sound entries of 10, the length is capped at the offset of entry 5. That entry
        // then gets size 0 and ends the loop in the version 0 reader, while entry 4 keeps its true
        // size.
        if (n < nRead && nVersion != 1)
            nImgLen = std::min(nImgLen, EntryOffset(mem.m_F_p_GetMemPoint(), nVersion, n - 1));

        bool bCut = false;
        uint64_t nCutTime = 0;
        if (i + 1 < nFiles)
        {
            const QByteArray sNext = NameOf(recordAt(i + 1));
            // Only a change from an original file to a backup copy makes a cut; two backup files
            // in a row are joined like ordinary files.
            if (IsBackup(sNext) && !IsBackup(sImg))
            {
                CMemManage memNext;
                nsRecord::stDef_FileInfo infoNext;
                if (m_F_n_ReadDat(DatPathOf(sNext), &memNext, &infoNext) > 0)
                {
                    // Entry 0 holds the time at which the copy starts.
                    nCutTime = EntryTime(memNext.m_F_p_GetMemPoint(), VersionOf(infoNext), 0);
                    bCut = true;
                }
            }
        }

        int nSkip = 0;
        m_S_UpdateToIndexTable(vm_pIdxTable, mem.m_F_p_GetMemPoint(), n, nVersion, nImgLen,
                               static_cast<uint64_t>(nFileLen), static_cast<uint16_t>(i), nRunning, nSkip, bCut,
                               nCutTime);
        // Nothing was taken from this file, so it must not move the running time either.
        if (nSkip)
            continue;

        const BYTE *e = mem.m_F_p_GetMemPoint();
        const uint64_t nLastTime = EntryTime(e, nVersion, n - 1);
        // The copy's own GOP at the cut time must follow: only later GOPs pass the running
        // time, so it stands just before the cut.
        const uint64_t nAfterCut = nCutTime > 0 ? nCutTime - 1 : 0;
        // A cut at 5000 sets the running time to 4999, even if that is lower than before, so the
        // copy's GOP at 5000 is accepted. Without a cut, video only moves forward, to the file's
        // last entry. Audio changes the running time only when the file's first entry is not
        // before it.
        if (!vl_bAudio)
        {
            if (nRunning <= nLastTime && !bCut)
                nRunning = nLastTime;
            else if (bCut)
                nRunning = nAfterCut;
        }
        else if (nRunning <= EntryTime(e, nVersion, 0))
            nRunning = bCut ? nAfterCut : nLastTime;
    }

    const stDef_IdxEntry *p = vm_pIdxTable->m_F_p_Entry();
    // Damaged or overlapping files can leave times out of order, where a binary search would go
    // wrong, so m_F_n_GetIdxByTm asks this flag. Equal times count as sorted.
    vm_bSorted = std::is_sorted(p, p + vm_pIdxTable->nCount,
                                [](const stDef_IdxEntry &a, const stDef_IdxEntry &b) { return a.nTime < b.nTime; });
}

// Finds the GOP under way at a time, looking from vl_nFirst on; -1 means there is no such entry to
// start from. With times 100, 200, 300 and a start of 0, 250 gives 1, 300 gives 2 and 999 gives 2.
// The start entry's own time is not compared, so 50 gives 0.
int CPrepareData::m_F_n_GetIdxByTm(uint64_t vl_nTime, uint32_t vl_nFirst) const
{
    if (!vm_pIdxTable || vm_pIdxTable->nCount == 0 || vl_nFirst >= vm_pIdxTable->nCount)
        return -1;
    const uint32_t nCount = vm_pIdxTable->nCount;
    if (vl_nFirst + 1 >= nCount)
        return static_cast<int>(vl_nFirst);
    const stDef_IdxEntry *p = vm_pIdxTable->m_F_p_Entry();
    uint32_t k;
    if (vm_bSorted)
    {
        // The first entry at or after the time, as the walk below finds it.
        k = static_cast<uint32_t>(std::lower_bound(p + vl_nFirst + 1, p + nCount, vl_nTime,
                                                   [](const stDef_IdxEntry &a, uint64_t t) { return a.nTime < t; }) -
                                  p);
        if (k < nCount && p[k].nTime == vl_nTime)
            return static_cast<int>(k);
        // The entry found is later than the time, or the end of the table, so the one before it is
        // under way. The search began behind vl_nFirst, so this cannot fall below it.
        return static_cast<int>(k - 1);
    }
    // In an unsorted table the walk stops at the first later entry, whatever follows it.
    for (k = vl_nFirst + 1; k < nCount; ++k)
    {
        if (p[k].nTime == vl_nTime)
            return static_cast<int>(k);
        if (vl_nTime < p[k].nTime)
            break;
    }
    return static_cast<int>(k - 1);
}

// ---------------------------------------------------------------- video

CPrepareData_V::CPrepareData_V() = default;

CPrepareData_V::~CPrepareData_V() = default;

namespace
{
    // The temporary index query shared by video and audio.
    void QueryRecords(CRecordProfile &vl_profile, const CPrepareData::stDef_Init &vl_init)
    {
        vl_profile.m_S_SetRecordPath(vl_init.pRecordPath);
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = vl_init.nStartTime;
        q.nEndTime = vl_init.nEndTime;
        std::memcpy(q.bRecMode, vl_init.bRecMode, sizeof(q.bRecMode));
        q.nChannel = vl_init.nChannel;
        q.nStream = vl_init.nStream;
        vl_profile.m_F_b_QueryRecordNoSort(q);
        // The index step relies on the list order for its running time and for its look at the
        // next record, so the records must be sorted before the tables are built.
        vl_profile.m_S_SortRecInfo();
    }
}

// Returns 1 even when nothing was found; the tables are then empty. The records are copied into
// the profile table, so the query's list can be cleared at the end.
int CPrepareData_V::m_F_n_Init(stDef_Init vl_init)
{
    CRecordProfile_V profile;
    QueryRecords(profile, vl_init);
    m_S_PrepareProfile(profile.m_F_r_GetRecInfoList());
    m_S_PrepareIndex();
    profile.m_S_CleanRecInfoList();
    return 1;
}

void CPrepareData_V::m_S_RemoveBuf()
{
    // Frees the memory that vm_pProfileTable points into, so the pointer is cleared with it.
    m_S_FreeTables();
    vm_pProfileTable = nullptr;
}

// Fills a buffer and a count of the caller's choice; the other overload passes the object's own.
void CPrepareData_V::m_S_PrepareProfile(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount)
{
    m_S_PrepareProfileBody(vl_lstRecord, vl_mem, vl_nGopCount, nsRecord::vs_nProfileSize_V);
}

void CPrepareData_V::m_S_PrepareProfile(CPtrListCS &vl_lstRecord)
{
    // The old index refers to records by their place in the old profile table, so both go before a
    // new one is built.
    m_S_RemoveBuf();
    m_S_PrepareProfile(vl_lstRecord, vm_memProfile, vm_nGopCount);
    vm_pProfileTable = reinterpret_cast<stDef_ProfileTable_V *>(vm_memProfile.m_F_p_GetMemPoint());
}

// Needs m_S_PrepareProfile before it. The false selects the video rule for the running time.
void CPrepareData_V::m_S_PrepareIndex()
{
    m_S_PrepareIndexBody(reinterpret_cast<const BYTE *>(vm_pProfileTable), nsRecord::vs_nProfileSize_V, false);
}

const nsRecord::stDef_ProfileData *CPrepareData_V::m_F_p_GetProfileData(uint32_t vl_nGop) const
{
    // The record size must be the one the table was built with, or the address would land inside
    // another record.
    return m_F_p_RecordOfGop(reinterpret_cast<const BYTE *>(vm_pProfileTable), nsRecord::vs_nProfileSize_V, vl_nGop);
}

uint32_t CPrepareData_V::m_F_n_GetCodec(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    // The first four bytes of the codec field, taken as one number in the machine's byte order; 0
    // when the GOP has no record.
    return p ? Get<uint32_t>(reinterpret_cast<const BYTE *>(p->szCodec), 0) : 0;
}

int CPrepareData_V::m_F_n_GetWidth(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    return p ? p->v.nWidth : 0;
}

int CPrepareData_V::m_F_n_GetHeight(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    return p ? p->v.nHeight : 0;
}

// ---------------------------------------------------------------- audio

CPrepareData_A::CPrepareData_A() = default;

CPrepareData_A::~CPrepareData_A() = default;

// Same steps as for video, with the audio query, record size and running-time rule.
int CPrepareData_A::m_F_n_Init(stDef_Init vl_init)
{
    CRecordProfile_A profile;
    QueryRecords(profile, vl_init);
    m_S_PrepareProfile(profile.m_F_r_GetRecInfoList());
    m_S_PrepareIndex();
    profile.m_S_CleanRecInfoList();
    return 1;
}

void CPrepareData_A::m_S_RemoveBuf()
{
    m_S_FreeTables();
    vm_pProfileTable = nullptr;
}

void CPrepareData_A::m_S_PrepareProfile(CPtrListCS &vl_lstRecord, CMemManage &vl_mem, int &vl_nGopCount)
{
    m_S_PrepareProfileBody(vl_lstRecord, vl_mem, vl_nGopCount, nsRecord::vs_nProfileSize_A);
}

void CPrepareData_A::m_S_PrepareProfile(CPtrListCS &vl_lstRecord)
{
    // Also sets the GOP count back to 0 before the new count is made.
    m_S_RemoveBuf();
    m_S_PrepareProfile(vl_lstRecord, vm_memProfile, vm_nGopCount);
    vm_pProfileTable = reinterpret_cast<stDef_ProfileTable_A *>(vm_memProfile.m_F_p_GetMemPoint());
}

void CPrepareData_A::m_S_PrepareIndex()
{
    // The true selects the audio rule, under which a file that starts before the running time
    // leaves it unchanged.
    m_S_PrepareIndexBody(reinterpret_cast<const BYTE *>(vm_pProfileTable), nsRecord::vs_nProfileSize_A, true);
}

const nsRecord::stDef_ProfileData *CPrepareData_A::m_F_p_GetProfileData(uint32_t vl_nGop) const
{
    return m_F_p_RecordOfGop(reinterpret_cast<const BYTE *>(vm_pProfileTable), nsRecord::vs_nProfileSize_A, vl_nGop);
}

uint32_t CPrepareData_A::m_F_n_GetCodec(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    return p ? Get<uint32_t>(reinterpret_cast<const BYTE *>(p->szCodec), 0) : 0;
}

int CPrepareData_A::m_F_n_GetChannel(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    // As in the other getters, 0 also stands for a GOP without a record.
    return p ? p->a.nChannels : 0;
}

int CPrepareData_A::m_F_n_GetBitsPerSample(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    return p ? p->a.nBitsPerSample : 0;
}

int CPrepareData_A::m_F_n_GetSamplePerSecond(uint32_t vl_nGop) const
{
    const nsRecord::stDef_ProfileData *p = m_F_p_GetProfileData(vl_nGop);
    return p ? p->a.nSampleRate : 0;
}
