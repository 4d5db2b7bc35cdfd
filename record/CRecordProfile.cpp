/*
 * Keeps the index files that list recordings, and searches them by time. Registering a file
 * appends one fixed-size record to the index beside it, then rewrites that record in place as long
 * as calls bring the same first time. The open writer, the offset of the last record and the
 * record's copy in memory are shared between those calls. Time-range queries turn the range into
 * day folders and look in each record path for the channel's index; matching records go into a
 * list that the object owns, or just answer yes or no. The video and audio classes at the end
 * supply the record size and index names, and the record paths must be set before a query can find
 * anything.
 */
#include "record/CRecordProfile.h"

#include "record/CRecordFile.h"
#include "record/CRecordLock.h"

#include "base/CSFunc.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace
{
    constexpr uint64_t kDayMs = 86400000ULL;
    // A query may begin shortly after midnight with a file opened before it.
    constexpr uint64_t kDayLookBackMs = 600000ULL;
    // Above this many days the existing day folders are listed instead of tried one by one.
    constexpr uint64_t kMaxDaysTried = 3660;
    // An index is read in blocks of up to this many records, which bounds the buffer whatever the
    // length of the file.
    constexpr uint32_t kRecordsPerRead = 2048;
    constexpr size_t kNameField = sizeof(nsRecord::stDef_ProfileData::szName);

    // Later code joins and splits paths with "/", so backslashes are turned once, on entry.
    QString NormalPath(const QString &s)
    {
        QString r = s;
        r.replace('\\', '/');
        return r;
    }

    // One pass is not enough for longer runs: "///" first becomes "//" and only the second pass
    // leaves "/". Record paths may end with a separator, so joining them with "/" can double it.
    QString CollapseSeparators(QString s)
    {
        while (s.contains(QLatin1String("//")))
            s.replace(QLatin1String("//"), QLatin1String("/"));
        return s;
    }

    // Copies text into a fixed field, always terminated.
    void CopyBounded(char *dst, size_t nField, const QByteArray &src)
    {
        std::memset(dst, 0, nField);
        std::memcpy(dst, src.constData(), std::min<size_t>(src.size(), nField - 1));
    }

    // The name may fill its field without a terminator when another program wrote the record, so
    // the length is bounded by the field and not left to strlen.
    QByteArray StoredName(const nsRecord::stDef_ProfileData &rec)
    {
        return QByteArray(rec.szName, static_cast<qsizetype>(strnlen(rec.szName, kNameField)));
    }

    // The range test must come first: nRecMode comes from a file and is used as an index into
    // bRecMode.
    bool ModeWanted(const nsRecord::stDef_ProfileData &rec, const CRecordProfile::stDef_QueryInfo &q)
    {
        return rec.nRecMode < nsRecord::vs_nRecModeCount && q.bRecMode[rec.nRecMode] != 0;
    }
}

CRecordProfile::CRecordProfile(uint32_t vl_nRecordSize, const QString &vl_sIndexName0,
                               const QString &vl_sIndexName1)
    : vm_nProfileStructSize(vl_nRecordSize)
{
    vm_sIndexName[0] = vl_sIndexName0;
    vm_sIndexName[1] = vl_sIndexName1;
    std::memset(&vm_stRecord, 0, sizeof(vm_stRecord));
}

CRecordProfile::~CRecordProfile()
{
    // The derived part is already destroyed here, so the list is emptied through the base's own
    // method and not through m_S_CleanRecInfoList.
    m_S_FreeRecords();
    m_S_CloseWriter();
}

void CRecordProfile::m_S_SetRecordPath(const QStringList *pl_pPaths)
{
    // The new list replaces the old one; a null pointer leaves no paths, and queries then find
    // nothing.
    vm_lstRecordPath.clear();
    if (!pl_pPaths)
        return;
    for (const QString &s : *pl_pPaths)
        vm_lstRecordPath.append(NormalPath(s));
}

void CRecordProfile::m_S_Flush()
{
    vm_fileWriter.m_S_Flush();
}

void CRecordProfile::m_S_CloseWriter()
{
    vm_fileWriter.m_S_Close();
}

void CRecordProfile::m_S_FreeRecords()
{
    // The list holds bare pointers to blocks made with new BYTE[] in m_F_b_QueryRecordNoSort, so
    // they must be released with delete[] on the same type.
    while (void *p = vm_lstRecInfo.m_F_p_RemoveHead())
        delete[] static_cast<BYTE *>(p);
}

bool CRecordProfile::s_F_b_IsOverlap(uint64_t vl_nFirst, uint64_t vl_nLast, uint64_t vl_nStart, uint64_t vl_nEnd)
{
    // Both ends are inclusive: a record of 100 to 200 matches a query of 200 to 300 through its
    // last time. The third test catches a record that encloses the query, such as 100 to 400
    // around 200 to 300, where neither end of the record lies inside.
    return (vl_nStart <= vl_nFirst && vl_nFirst <= vl_nEnd) || (vl_nStart <= vl_nLast && vl_nLast <= vl_nEnd) ||
           (vl_nFirst <= vl_nStart && vl_nLast >= vl_nEnd);
}

// ---------------------------------------------------------------- registration

QString CRecordProfile::m_F_s_IndexPathOf(const QString &vl_sImagePath, int vl_nStream) const
{
    // Either separator counts and is kept in the result. Without one nSep is -1, left(0) is empty
    // and the index name stands alone.
    const qsizetype nSep = std::max(vl_sImagePath.lastIndexOf('/'), vl_sImagePath.lastIndexOf('\\'));
    return vl_sImagePath.left(nSep + 1) + vm_sIndexName[vl_nStream];
}

bool CRecordProfile::m_F_b_Register(const QString &vl_sImagePath, const nsRecord::stDef_FileHeader &vl_header,
                                    int vl_nSize, int vl_nStream, bool vl_bAudio)
{
    const QString sIndexPath = m_F_s_IndexPathOf(vl_sImagePath, vl_nStream);

    // The same file again; a file whose append failed is appended anew instead.
    if (vm_stRecord.nFirstTime == vl_header.nFirstTime && vm_nRecordOffset >= 0)
    {
        // Only the last time and the size are taken from the new header; the other fields stay as
        // the first call for this file set them.
        vm_stRecord.nLastTime = vl_header.nLastTime;
        vm_stRecord.nSize = static_cast<uint32_t>(vl_nSize);
        return m_F_b_UpdateProfile(&vm_stRecord);
    }

    // Clearing the whole record matters for what follows: it zeroes unused bytes before they reach
    // the disk and supplies the terminator of the device name copied below.
    std::memset(&vm_stRecord, 0, sizeof(vm_stRecord));
    vm_stRecord.nFirstTime = vl_header.nFirstTime;
    vm_stRecord.nLastTime = vl_header.nLastTime;
    std::memcpy(vm_stRecord.szCodec, vl_header.szCodec, sizeof(vm_stRecord.szCodec));
    vm_stRecord.nSize = static_cast<uint32_t>(vl_nSize);
    vm_stRecord.nRecMode = vl_header.nRecMode;
    // Only the bare file name is stored. m_F_b_QueryRecordNoSort puts the folder in front again,
    // taken from where it found the index.
    CopyBounded(vm_stRecord.szName, kNameField, CRecordFile::s_F_s_BaseName(vl_sImagePath).toUtf8());
    if (vl_bAudio)
    {
        vm_stRecord.nDepth = 0;
        // For audio the shared header fields hold channels, bit rate and sample rate. A bit rate
        // of 64000 at 8000 Hz gives 8 bits per sample.
        vm_stRecord.a.nChannels = static_cast<BYTE>(vl_header.nDepthOrChannels & 0xFF);
        // A zero sample rate never divides: the bits stay 0 and readers see an unknown rate.
        vm_stRecord.a.nBitsPerSample = static_cast<BYTE>(
            vl_header.nHeightOrRate ? vl_header.nWidthOrBitRate / vl_header.nHeightOrRate : 0);
        vm_stRecord.a.nSampleRate = vl_header.nHeightOrRate;
    }
    else
    {
        vm_stRecord.nDepth = vl_header.nDepthOrChannels;
        // A header name may have been cut by another writer: no split character is copied.
        const size_t nName = strnlen(vl_header.szDevName, sizeof(vl_header.szDevName));
        std::memcpy(vm_stRecord.v.szDevName, vl_header.szDevName,
                    CRecordFile::s_F_n_Utf8Fit(vl_header.szDevName, nName, sizeof(vm_stRecord.v.szDevName) - 1));
        vm_stRecord.v.nWidth = vl_header.nWidthOrBitRate;
        vm_stRecord.v.nHeight = vl_header.nHeightOrRate;
    }
    return m_F_b_AddProfile(&vm_stRecord, sIndexPath);
}

bool CRecordProfile::m_F_b_AddProfile(void *pl_pRecord, const QString &vl_sIndexPath)
{
    // The old handle goes first because flock treats two opens in one process as rivals, and the
    // next recording often belongs to the same index file. The offset becomes valid again only
    // after a complete write, so a failed append makes the next m_F_b_Register call append instead
    // of update.
    m_S_CloseWriter();
    vm_nRecordOffset = -1;
    if (!pl_pRecord || !CRecordLock::s_F_n_OpenIndexWriter(vm_fileWriter, vl_sIndexPath))
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_AddProfile Err");
        return false;
    }
    // Append on a record boundary: a torn record left by a crash would shift every later
    // record for the readers, so it is overwritten.
    const uint64_t nLen = vm_fileWriter.m_F_n_GetLength();
    const uint64_t nBase = CRecordFile::s_F_b_SkipFileInfo(vm_fileWriter, nsRecord::vs_szKindFolderIdx)
                               ? sizeof(nsRecord::stDef_FileInfo) : 0;
    // Integer division drops the partial record. With a record size of 100, a 16-byte block and a
    // length of 266, the position is 16 + 250 / 100 * 100 = 216, and the 50 stray bytes are
    // covered by the new record. The subtraction cannot wrap, since a valid block means at least
    // 16 bytes.
    const uint64_t nPos = nBase + (nLen - nBase) / vm_nProfileStructSize * vm_nProfileStructSize;
    if (nPos != nLen)
        CSFunc::s_S_Debug("CRecordProfile %s: partial record of %llu bytes overwritten",
                          vl_sIndexPath.toUtf8().constData(), static_cast<unsigned long long>(nLen - nPos));
    // The write is judged by the error state afterwards, so an error left from earlier calls must
    // be cleared first.
    vm_fileWriter.m_S_ClearError();
    if (vm_fileWriter.m_F_n_Seek(static_cast<int64_t>(nPos), 0) != nPos)
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_AddProfile Err");
        return false;
    }
    vm_fileWriter.m_S_Write(pl_pRecord, vm_nProfileStructSize);
    if (vm_fileWriter.m_F_n_GetError())
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_AddProfile Err");
        return false;
    }
    vm_nRecordOffset = static_cast<int64_t>(nPos);
    return true;
}

bool CRecordProfile::m_F_b_UpdateProfile(void *pl_pRecord)
{
    // Needs the writer that m_F_b_AddProfile left open and the offset it stored; the record is
    // overwritten at the same place and length, so its neighbours stay untouched.
    if (!pl_pRecord || !vm_fileWriter.m_F_b_IsOpen() || vm_nRecordOffset < 0)
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_UpdateProfile Err");
        return false;
    }
    vm_fileWriter.m_S_ClearError();
    if (vm_fileWriter.m_F_n_Seek(vm_nRecordOffset, 0) != static_cast<uint64_t>(vm_nRecordOffset))
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_UpdateProfile Err");
        return false;
    }
    vm_fileWriter.m_S_Write(pl_pRecord, vm_nProfileStructSize);
    if (vm_fileWriter.m_F_n_GetError())
    {
        CSFunc::s_S_Debug("CRecordProfile::m_F_b_UpdateProfile Err");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- queries

bool CRecordProfile::m_F_b_ValidQuery(const stDef_QueryInfo &vl_query) const
{
    // The walk relies on these checks: the stream indexes a two-element array, and a start before
    // the end keeps the day arithmetic in m_F_v_Days from wrapping below zero.
    return vl_query.nStartTime != 0 && vl_query.nEndTime != 0 && vl_query.nStartTime < vl_query.nEndTime &&
           vl_query.nStream < 2 && !vm_sIndexName[vl_query.nStream].isEmpty();
}

std::vector<uint64_t> CRecordProfile::m_F_v_Days(const stDef_QueryInfo &vl_query) const
{
    // Rounds down to the start of a UTC day after stepping back ten minutes. A start of 86700000,
    // five minutes into the second day, becomes 86100000 and then 0, so the previous day's folder
    // is searched too. A start within the first ten minutes of the epoch is held at 0.
    const uint64_t nStart = vl_query.nStartTime > kDayLookBackMs ? vl_query.nStartTime - kDayLookBackMs : 0;
    const uint64_t nFirst = nStart / kDayMs * kDayMs;
    const uint64_t nEnd = vl_query.nEndTime;
    std::vector<uint64_t> days;
    if ((nEnd - nFirst) / kDayMs < kMaxDaysTried)
    {
        for (uint64_t d = nFirst; d <= nEnd; d += kDayMs)
            days.push_back(d);
        return days;
    }
    // A very wide range: only days that have a folder in some record path can hold records,
    // so the same walk is made over those.
    static const QRegularExpression re(QStringLiteral("^(\\d{4,})(\\d{2})(\\d{2})UTC$"));
    // The set removes a day found under several record paths and yields the days in ascending
    // order, as the plain loop above does.
    std::set<uint64_t> found;
    for (const QString &sPath : vm_lstRecordPath)
    {
        const QStringList names = QDir(sPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &sName : names)
        {
            const QRegularExpressionMatch m = re.match(sName);
            if (!m.hasMatch())
                continue;
            using namespace std::chrono;
            const year_month_day ymd{year{m.captured(1).toInt()}, month{m.captured(2).toUInt()},
                                     day{m.captured(3).toUInt()}};
            // The pattern accepts any digits, so month 13 or 30 February is dropped here.
            if (!ymd.ok())
                continue;
            const int64_t nDays = sys_days{ymd}.time_since_epoch().count();
            if (nDays < 0)
                continue;
            const uint64_t d = static_cast<uint64_t>(nDays) * kDayMs;
            // The name must be exactly what the day formats to, because m_F_b_ForEachRecord builds
            // the folder name from the day again. "020240101UTC" parses as 1 January 2024 but is
            // refused for its extra zero.
            if (d >= nFirst && d <= nEnd && CRecordFile::s_F_s_DayFolderName(d) == sName)
                found.insert(d);
        }
    }
    days.assign(found.begin(), found.end());
    return days;
}

// Hands every whole record of the matching indexes to pl_fn, day by day and within a day path by
// path, with no time or mode filter of its own. Returns false only when pl_fn stopped the walk;
// missing or short indexes are passed over. Callers check the query first.
bool CRecordProfile::m_F_b_ForEachRecord(const stDef_QueryInfo &vl_query, void *pl_pCtx, RecordFn pl_fn)
{
    const QString &sIndexName = vm_sIndexName[vl_query.nStream];
    const QString sChannel = CRecordFile::s_F_s_ChannelFolderName(vl_query.nChannel);
    std::vector<BYTE> buf;
    for (uint64_t nDay : m_F_v_Days(vl_query))
    {
        const QString sDay = CRecordFile::s_F_s_DayFolderName(nDay);
        for (const QString &sPath : vm_lstRecordPath)
        {
            const QString sFolder = CollapseSeparators(sPath + "/" + sDay + "/" + sChannel + "/");
            CFileRW file;
            if (!CRecordLock::s_F_n_OpenReader(file, sFolder + sIndexName))
                continue;
            // The length is taken once, so records appended during the walk are left for a later
            // query.
            const uint64_t nLen = file.m_F_n_GetLength();
            if (nLen == 0)
                continue;
            // A backup's index may carry a version block; records start after it.
            uint64_t nDone = CRecordFile::s_F_b_SkipFileInfo(file, nsRecord::vs_szKindFolderIdx)
                                 ? sizeof(nsRecord::stDef_FileInfo) : 0;
            while (nDone < nLen)
            {
                const uint64_t nWant = std::min<uint64_t>(nLen - nDone, uint64_t(kRecordsPerRead) * vm_nProfileStructSize);
                buf.resize(nWant);
                const uint32_t nGot = file.m_F_n_Read(buf.data(), static_cast<uint32_t>(nWant));
                // This value marks a closed file and is not a byte count, so it must be caught
                // before the division below.
                if (nGot == CFileRW::vs_nClosed32)
                    break;
                const uint32_t nWhole = nGot / vm_nProfileStructSize;
                for (uint32_t i = 0; i < nWhole; ++i)
                {
                    nsRecord::stDef_ProfileData rec;
                    // The profile's record size may be smaller than the structure; the bytes
                    // beyond it stay zero instead of keeping the previous record's contents.
                    std::memset(&rec, 0, sizeof(rec));
                    std::memcpy(&rec, buf.data() + size_t(i) * vm_nProfileStructSize, vm_nProfileStructSize);
                    if (!pl_fn(pl_pCtx, rec, sFolder))
                        return false;
                }
                nDone += nGot;
                // Whole records before the short or torn end have already been delivered. Leaving
                // the loop also prevents endless reading when a read returns 0 bytes, and the walk
                // goes on with the next index.
                if (nGot != nWant || nGot % vm_nProfileStructSize)
                {
                    CSFunc::s_S_Debug("m_F_n_Read != vm_nProfileStructSize(%d)", static_cast<int>(vm_nProfileStructSize));
                    break;
                }
            }
        }
    }
    return true;
}

bool CRecordProfile::m_F_b_QueryRecordNoSort(stDef_QueryInfo vl_query)
{
    if (!m_F_b_ValidQuery(vl_query))
        return false;
    // Done only after the check, so a refused query leaves the earlier results in place.
    m_S_CleanRecInfoList();

    struct Ctx
    {
        CRecordProfile *self;
        const stDef_QueryInfo *q;
    } ctx{this, &vl_query};
    // RecordFn takes a context pointer, so the lambda captures nothing and gets the object and the
    // query through Ctx. It returns true even for skipped records, because false would end the
    // walk.
    m_F_b_ForEachRecord(vl_query, &ctx, [](void *p, const nsRecord::stDef_ProfileData &recIn, const QString &sFolder) {
        const Ctx &c = *static_cast<Ctx *>(p);
        if (!ModeWanted(recIn, *c.q) || !s_F_b_IsOverlap(recIn.nFirstTime, recIn.nLastTime, c.q->nStartTime, c.q->nEndTime))
            return true;
        nsRecord::stDef_ProfileData rec = recIn;
        if (rec.nDepth > 65535)
            rec.nDepth = 24;
        const QString sName = CRecordFile::s_F_s_BaseName(QString::fromUtf8(StoredName(rec)));
        // A stored name is a bare file name; anything that would leave the folder is not.
        if (sName.isEmpty() || sName == "." || sName == "..")
            return true;
        const QByteArray path = (sFolder + sName).toUtf8();
        // The full path replaces the bare name in the same field and needs room for the
        // terminator. A longer one is left out, as a cut path would name another file.
        if (static_cast<size_t>(path.size()) >= kNameField)
        {
            CSFunc::s_S_Debug("CRecordProfile path too long for a record: %s", path.constData());
            return true;
        }
        CopyBounded(rec.szName, kNameField, path);
        const uint32_t nSize = c.self->vm_nProfileStructSize;
        // The block has the profile's record size, not the structure's, so code that casts it back
        // may read only fields inside that size. The list owns it once it is added.
        BYTE *pBlock = new BYTE[nSize];
        std::memcpy(pBlock, &rec, nSize);
        if (!c.self->vm_lstRecInfo.m_F_n_AddTail(pBlock))
            delete[] pBlock;
        return true;
    });
    return true;
}

void CRecordProfile::m_S_SortRecInfo()
{
    // The pointers are moved out, sorted and put back, so the blocks themselves are not copied.
    // The stable sort keeps records with equal first times in the order the walk found them.
    std::vector<BYTE *> recs;
    while (void *p = vm_lstRecInfo.m_F_p_RemoveHead())
        recs.push_back(static_cast<BYTE *>(p));
    std::stable_sort(recs.begin(), recs.end(), [](const BYTE *a, const BYTE *b) {
        return reinterpret_cast<const nsRecord::stDef_ProfileData *>(a)->nFirstTime <
               reinterpret_cast<const nsRecord::stDef_ProfileData *>(b)->nFirstTime;
    });
    for (BYTE *p : recs)
        vm_lstRecInfo.m_F_n_AddTail(p);
}

bool CRecordProfile::m_F_b_IsFindRecordByTimeRange(stDef_QueryInfo vl_query)
{
    if (!m_F_b_ValidQuery(vl_query))
        return false;
    const bool bWalked = m_F_b_ForEachRecord(vl_query, &vl_query,
        [](void *p, const nsRecord::stDef_ProfileData &rec, const QString &) {
            const stDef_QueryInfo &q = *static_cast<stDef_QueryInfo *>(p);
            // Returning false at the first match ends the walk, so a walk that did not finish
            // means a record was found. Any valid record mode counts here; the query's own mode
            // selection is not consulted.
            return !(rec.nRecMode < nsRecord::vs_nRecModeCount &&
                     s_F_b_IsOverlap(rec.nFirstTime, rec.nLastTime, q.nStartTime, q.nEndTime));
        });
    return !bWalked;
}

void CRecordProfile::m_S_QueryFileIndex(stDef_QueryInfo vl_query, QStringList &vl_lstOut)
{
    if (!m_F_b_ValidQuery(vl_query))
        return;
    const QString sChannel = CRecordFile::s_F_s_ChannelFolderName(vl_query.nChannel);
    for (uint64_t nDay : m_F_v_Days(vl_query))
    {
        const QString sDay = CRecordFile::s_F_s_DayFolderName(nDay);
        for (const QString &sPath : vm_lstRecordPath)
        {
            const QString sIndex = CollapseSeparators(sPath + "/" + sDay + "/" + sChannel + "/" +
                                                      vm_sIndexName[vl_query.nStream]);
            // Empty index files hold no records and are left out. Paths are added to whatever
            // vl_lstOut already contains.
            if (CSFunc::s_F_n_GetFileSize(sIndex) > 0)
                vl_lstOut.append(sIndex);
        }
    }
}

void CRecordProfile::s_S_GetImgFromFileIndex(const QString &vl_sIndexPath, stDef_QueryInfo vl_query,
                                             QStringList &vl_lstOut)
{
    const QString sLower = vl_sIndexPath.toLower();
    // The search starts at the second character, so the name needs something before it: a folder,
    // or the "S" of "Sv_fileindex", which this test also covers. The kind matters because it
    // decides the record size used for reading; any other name adds nothing.
    if (sLower.indexOf(QLatin1String("v_fileindex"), 1) >= 1)
        CRecordProfile_V().m_S_GetImgFromFileIndex(vl_sIndexPath, vl_query, vl_lstOut);
    else if (sLower.indexOf(QLatin1String("a_fileindex"), 1) >= 1)
        CRecordProfile_A().m_S_GetImgFromFileIndex(vl_sIndexPath, vl_query, vl_lstOut);
}

void CRecordProfile::m_S_GetImgFromFileIndex(const QString &vl_sIndexPath, stDef_QueryInfo vl_query,
                                             QStringList &vl_lstOut)
{
    CFileRW file;
    if (!CRecordLock::s_F_n_OpenReader(file, NormalPath(vl_sIndexPath)))
        return;
    // The result is not needed: the position is after the block when there is one and at the start
    // otherwise, which is where the records begin in both cases.
    CRecordFile::s_F_b_SkipFileInfo(file, nsRecord::vs_szKindFolderIdx);
    nsRecord::stDef_ProfileData rec;
    for (;;)
    {
        std::memset(&rec, 0, sizeof(rec));
        // A short read ends the loop, so a partial record at the end is never reported.
        if (file.m_F_n_Read(&rec, vm_nProfileStructSize) != vm_nProfileStructSize)
            break;
        // Names are returned as stored, without the index's folder in front, unlike the paths that
        // m_F_b_QueryRecordNoSort builds.
        if (ModeWanted(rec, vl_query) &&
            s_F_b_IsOverlap(rec.nFirstTime, rec.nLastTime, vl_query.nStartTime, vl_query.nEndTime))
            vl_lstOut.append(QString::fromUtf8(StoredName(rec)));
    }
}

void CRecordProfile::m_S_ShowRecInfo()
{
    POSITION pos = vm_lstRecInfo.m_F_n_GetHeadPosition();
    while (pos)
    {
        const auto *rec = static_cast<const nsRecord::stDef_ProfileData *>(vm_lstRecInfo.m_F_p_GetNext(pos));
        CSFunc::s_S_Debug("%lld %s", static_cast<long long>(rec->nFirstTime), StoredName(*rec).constData());
    }
}

// ---------------------------------------------------------------- video and audio

CRecordProfile_V::CRecordProfile_V()
    : CRecordProfile(nsRecord::vs_nProfileSize_V, CRecordFile::s_F_s_IndexFileName(false, 0),
                     CRecordFile::s_F_s_IndexFileName(false, 1))
{
}

CRecordProfile_V::~CRecordProfile_V() = default;

void CRecordProfile_V::m_S_Close()
{
    // Closing the index also gives up its exclusive lock, so another writer can then open it.
    m_S_CloseWriter();
}

bool CRecordProfile_V::m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                          int vl_nSize, int vl_nStream)
{
    // The stream picks one of two index names in m_F_b_Register, so other values are refused
    // before they get there.
    if (vl_nStream != 0 && vl_nStream != 1)
        return false;
    if (!pl_pHeader)
        return false;
    return m_F_b_Register(NormalPath(vl_sImagePath), *pl_pHeader, vl_nSize, vl_nStream, false);
}

void CRecordProfile_V::m_S_CleanRecInfoList()
{
    m_S_FreeRecords();
}

CRecordProfile_A::CRecordProfile_A()
    : CRecordProfile(nsRecord::vs_nProfileSize_A, CRecordFile::s_F_s_IndexFileName(true, 0), QString())
{
}

CRecordProfile_A::~CRecordProfile_A() = default;

void CRecordProfile_A::m_S_Close()
{
    m_S_CloseWriter();
}

bool CRecordProfile_A::m_F_b_UpdateRecord(const QString &vl_sImagePath, nsRecord::stDef_FileHeader *pl_pHeader,
                                          int vl_nSize, int vl_nStream)
{
    // Audio has a single index name, so only stream 0 is accepted.
    if (vl_nStream != 0 || !pl_pHeader)
        return false;
    return m_F_b_Register(NormalPath(vl_sImagePath), *pl_pHeader, vl_nSize, 0, true);
}

void CRecordProfile_A::m_S_CleanRecInfoList()
{
    m_S_FreeRecords();
}
