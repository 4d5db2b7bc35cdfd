/*
 * Appends records to the per-folder index files and answers queries from them. Adding goes from
 * the image name to the video, audio or text class, which lays out a fixed-size record and appends
 * it to the index file beside the image. A query walks the day folders of all record roots, merges
 * their index files by start time, repairs and filters the records, and collects in vm_lstRec
 * those whose image and .dat exist. Folders with a "UTC" suffix and older ones without it are both
 * searched. The listing functions at the end read folders and index files directly and leave
 * vm_lstRec alone.
 */
#include "browser/remoteplayback/CRecordProfile.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"
#include "browser/remoteplayback/CRecFunc.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace nsRemotePlayback
{
namespace
{
constexpr uint64_t kMinute = 60000, kDay = 86400000;

// Only a regular file counts; a folder of the same name does not.
bool Exists(const std::string &p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The UTC date as a number in the form yyyymmdd: 1700000000000 ms gives 20231114. Such numbers
// compare in calendar order, which s_F_v_Days uses to find its end.
int DateOf(uint64_t ms)
{
    const time_t t = time_t(ms / 1000);
    tm u{};
    gmtime_r(&t, &u);
    return (u.tm_year + 1900) * 10000 + (u.tm_mon + 1) * 100 + u.tm_mday;
}

// Gives for example "/rec/20231114UTC/CH001/", or the same without "UTC" for the older layout. The
// closing "/" lets callers append a file name directly.
std::string DayFolder(const QString &root, int date, int ch, bool current)
{
    return QString::asprintf("%s/%08d%s/CH%03d/", root.toUtf8().constData(), date, current ? "UTC" : "", ch)
        .toStdString();
}

// The first 16 bytes form a valid block of the kind.
bool HasBlock(const BYTE *p, uint64_t n, const char *kind)
{
    return n >= sizeof(nsRecord::stDef_FileInfo) &&
           CRecFunc::s_F_b_ChkFileInfo(reinterpret_cast<const nsRecord::stDef_FileInfo *>(p), kind);
}

// An image path without a folder gives the bare index name, so the index file is then looked up in
// the current directory.
std::string IndexPathBeside(const char *img, const char *indexName)
{
    const std::string s(img);
    const size_t cut = s.find_last_of("/\\");
    return (cut == std::string::npos ? std::string() : s.substr(0, cut + 1)) + indexName;
}

// The part of a record common to the three tracks.
void FillCommon(BYTE *rec, const char *img, const nsRecord::stDef_FileHeader *h, int size)
{
    nsIdx::Set<uint64_t>(rec, nsIdx::vs_nFirst, h->nFirstTime);
    nsIdx::Set<uint64_t>(rec, nsIdx::vs_nLast, h->nLastTime);
    std::memcpy(rec + nsIdx::vs_nCodec, h->szCodec, 4);
    nsIdx::Set<uint32_t>(rec, nsIdx::vs_nSize, uint32_t(size));
    rec[nsIdx::vs_nMode] = h->nRecMode;
    const std::string name = nsIdx::BaseName(img);
    std::memcpy(rec + nsIdx::vs_nName, name.data(), std::min<size_t>(name.size(), nsIdx::vs_nNameLen - 1));
}
}

std::string nsIdx::BaseName(const std::string &vl_s)
{
    const size_t cut = vl_s.find_last_of("/\\");
    return cut == std::string::npos ? vl_s : vl_s.substr(cut + 1);
}

// The mode is a position in the mask: with "10100" modes 0 and 2 pass, while mode 5 lies beyond
// the end and fails. A null mask passes nothing.
bool nsIdx::ModePasses(const char *pl_szMask, unsigned vl_nMode)
{
    return pl_szMask && vl_nMode < strnlen(pl_szMask, 256) && pl_szMask[vl_nMode] == '1';
}

// ---------------------------------------------------------------- days and files

std::vector<int> CRecordProfile::s_F_v_Days(uint64_t vl_nFrom, uint64_t vl_nTo)
{
    std::vector<int> out;
    const int first = DateOf(vl_nFrom), last = DateOf(vl_nTo);
    int y = first / 10000, m = first / 100 % 100, d = first % 100;
    // Every day number 1 to 31 of every month: folders of dates that do not exist are
    // simply not found.
    for (int step = 0; step < vs_nMaxDayWalk; ++step)
    {
        const int date = y * 10000 + m * 100 + d;
        out.push_back(date);
        if (date >= last)
            break;
        if (++d > 31)
        {
            d = 1;
            if (++m > 12)
            {
                m = 1;
                ++y;
            }
        }
    }
    return out;
}

// True means the file could be opened; the buffer may still be empty. Anything beyond
// vs_nMaxIndexFile is ignored.
bool CRecordProfile::s_F_b_ReadIndexFile(const std::string &vl_sPath, CMemManage &vl_buf, bool vl_bSkipBlock)
{
    vl_buf.m_S_DelMem();
    CFileRW f;
    if (!f.m_F_n_Open(vl_sPath.c_str(), CFileRW::emDef_Read, true))
        return false;
    const uint64_t len = std::min(f.m_F_n_GetLength(), vs_nMaxIndexFile);
    BYTE head[16] = {};
    uint64_t skip = 0;
    // The 16 bytes are skipped only when they form a valid folder-index block. Otherwise they
    // belong to the first record, and the seek below goes back to read them again.
    if (vl_bSkipBlock && len >= 16 && f.m_F_n_Read(head, 16) == 16 && HasBlock(head, 16, nsRecord::vs_szKindFolderIdx))
        skip = 16;
    f.m_F_n_Seek(int64_t(skip), 0);
    if (len > skip && vl_buf.m_F_p_MemAlloc(len - skip))
    {
        const uint32_t got = f.m_F_n_Read(vl_buf.m_F_p_GetMemPoint(), uint32_t(len - skip));
        // A file that shrank meanwhile: only what was read counts.
        if (got == CFileRW::vs_nClosed32 || got < len - skip)
        {
            // The shorter buffer matters because callers derive the record count from the buffer
            // size; the unread rest would otherwise count as records. A failed read leaves it
            // empty.
            CMemManage part(got == CFileRW::vs_nClosed32 ? 0 : got);
            if (part.m_F_n_GetMemSize())
                part.m_F_n_MemCopy(vl_buf.m_F_p_GetMemPoint(), got, 0);
            vl_buf = std::move(part);
        }
    }
    return true;
}

// ---------------------------------------------------------------- appending

bool CRecordProfile::m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader,
                                     int vl_nSize)
{
    if (!pl_szImgPath)
        return false;
    const std::string name = nsIdx::BaseName(pl_szImgPath);
    // The first letter of the file name picks the track, in either case. The result tells only
    // whether the letter was known, not how the append went.
    switch (name.empty() ? 0 : name[0])
    {
    case 'V':
    case 'v': CRecordProfile_V().m_F_b_AddRecord(pl_szImgPath, pl_pHeader, vl_nSize); return true;
    case 'A':
    case 'a': CRecordProfile_A().m_F_b_AddRecord(pl_szImgPath, pl_pHeader, vl_nSize); return true;
    case 'T':
    case 't': CRecordProfile_T().m_F_b_AddRecord(pl_szImgPath, pl_pHeader, vl_nSize); return true;
    default: return false;
    }
}

// Appends the bytes as they are. A new index file therefore starts directly with a record and no
// info block, a form s_F_b_ReadIndexFile accepts.
bool CRecordProfile::m_F_b_AddProfile(const BYTE *pl_pRecord, int vl_nSize, const char *pl_szIndexPath)
{
    if (!pl_pRecord || vl_nSize <= 0 || !pl_szIndexPath)
        return false;
    CFileRW f;
    if (!f.m_F_n_Open(pl_szIndexPath, CFileRW::emDef_OpenOrCreate, true))
        return false;
    f.m_F_n_SeekToEnd();
    // Clears what opening and seeking may have left, so the error read at the end belongs to the
    // write.
    f.m_S_ClearError();
    f.m_S_Write(pl_pRecord, uint32_t(vl_nSize));
    return f.m_F_n_GetError() == 0;
}

bool CRecordProfile_V::m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader,
                                       int vl_nSize)
{
    if (!pl_szImgPath || !pl_pHeader)
        return false;
    BYTE rec[nsIdx::vs_nSizeV] = {};
    FillCommon(rec, pl_szImgPath, pl_pHeader, vl_nSize);
    nsIdx::Set<int64_t>(rec, nsIdx::vs_nDepth, int64_t(pl_pHeader->nDepthOrChannels));
    // Takes the whole 66-byte field and then forces its last byte to zero, so the name ends inside
    // the record even when the header's field is full.
    std::memcpy(rec + nsIdx::vs_nDevName, pl_pHeader->szDevName, 66);
    rec[nsIdx::vs_nDevName + 65] = 0;
    nsIdx::Set<uint16_t>(rec, nsIdx::vs_nWidth, pl_pHeader->nWidthOrBitRate);
    nsIdx::Set<uint16_t>(rec, nsIdx::vs_nHeight, pl_pHeader->nHeightOrRate);
    return m_F_b_AddProfile(rec, sizeof(rec), IndexPathBeside(pl_szImgPath, m_F_s_GetIndexFileName()).c_str());
}

bool CRecordProfile_A::m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader,
                                       int vl_nSize)
{
    if (!pl_szImgPath || !pl_pHeader)
        return false;
    BYTE rec[nsIdx::vs_nSizeA] = {};
    FillCommon(rec, pl_szImgPath, pl_pHeader, vl_nSize);
    rec[nsIdx::vs_nChannels] = BYTE(pl_pHeader->nDepthOrChannels & 0xFF);
    // Bits are the quotient of the two header fields: 64000 over 8000 gives 8. A rate of 0 gives 0
    // bits instead of a division by zero.
    rec[nsIdx::vs_nBits] =
        BYTE(pl_pHeader->nHeightOrRate ? pl_pHeader->nWidthOrBitRate / pl_pHeader->nHeightOrRate : 0);
    nsIdx::Set<uint16_t>(rec, nsIdx::vs_nRate, pl_pHeader->nHeightOrRate);
    return m_F_b_AddProfile(rec, sizeof(rec), IndexPathBeside(pl_szImgPath, m_F_s_GetIndexFileName()).c_str());
}

bool CRecordProfile_T::m_F_b_AddRecord(const char *pl_szImgPath, const nsRecord::stDef_FileHeader *pl_pHeader,
                                       int vl_nSize)
{
    if (!pl_szImgPath || !pl_pHeader)
        return false;
    BYTE rec[nsIdx::vs_nSizeT] = {};
    FillCommon(rec, pl_szImgPath, pl_pHeader, vl_nSize);
    // Text records have no depth, so the codec is stored a second time in that place.
    std::memcpy(rec + nsIdx::vs_nDepth, pl_pHeader->szCodec, 4);
    return m_F_b_AddProfile(rec, sizeof(rec), IndexPathBeside(pl_szImgPath, m_F_s_GetIndexFileName()).c_str());
}

// ---------------------------------------------------------------- queries

bool CRecordProfile_V::m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh)
{
    return m_F_b_QueryProfile(vl_nFrom, vl_nTo, pl_szMask, vl_nCh, m_F_s_GetIndexFileName());
}

bool CRecordProfile_A::m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh)
{
    return m_F_b_QueryProfile(vl_nFrom, vl_nTo, pl_szMask, vl_nCh, m_F_s_GetIndexFileName());
}

bool CRecordProfile_T::m_F_b_QueryRecord(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh)
{
    return m_F_b_QueryProfile(vl_nFrom, vl_nTo, pl_szMask, vl_nCh, m_F_s_GetIndexFileName());
}

// Replaces the result list with the records that overlap the range, taken from both folder
// layouts. True means the arguments were valid and the search ran, even if nothing was found.
// Channels end at 999 because the folder name holds three digits.
bool CRecordProfile::m_F_b_QueryProfile(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh,
                                        const char *pl_szIndexName)
{
    if (vl_nCh == -1)
    {
        CSFunc::s_S_Debug("vl_nCam == -1");
        return false;
    }
    if (vl_nCh < 0 || vl_nCh > 999 || vl_nFrom == 0 || vl_nTo == 0 || vl_nFrom >= vl_nTo || !pl_szMask ||
        !*pl_szMask || !vm_pFolders || !pl_szIndexName)
        return false;
    m_S_CleanRecInfoList();
    // Runs after the list is cleared and does not clear it itself, so its records and those of the
    // second walk end up in one list.
    m_F_b_QueryProfileOld(vl_nFrom, vl_nTo, pl_szMask, vl_nCh, pl_szIndexName);
    // Only the choice of day folders is widened; records are still tested against the real range.
    // A query from 00:00:30 also reads the folder of the day before. The test against kMinute
    // keeps the unsigned subtraction from wrapping.
    const uint64_t walkFrom = vl_nFrom > kMinute ? vl_nFrom - kMinute : 1;
    m_S_WalkDays(vl_nFrom, vl_nTo, walkFrom, vl_nTo + kMinute, pl_szMask, vl_nCh, pl_szIndexName, true);
    return true;
}

bool CRecordProfile::m_F_b_QueryProfileOld(uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask, int vl_nCh,
                                           const char *pl_szIndexName)
{
    if (!vm_pFolders || !pl_szIndexName)
        return false;
    // A full day of margin on both sides, so a folder is still read when its name is a day off the
    // UTC date computed here.
    const uint64_t walkFrom = vl_nFrom > kDay ? vl_nFrom - kDay : 1;
    m_S_WalkDays(vl_nFrom, vl_nTo, walkFrom, vl_nTo + kDay, pl_szMask, vl_nCh, pl_szIndexName, false);
    return true;
}

// Handles one date at a time over all roots. vl_bCurrent chooses the folder layout and also
// whether a leading info block may be skipped; files in the older layout are read as records from
// byte 0.
void CRecordProfile::m_S_WalkDays(uint64_t vl_nFrom, uint64_t vl_nTo, uint64_t vl_nWalkFrom, uint64_t vl_nWalkTo,
                                  const char *pl_szMask, int vl_nCh, const char *pl_szIndexName, bool vl_bCurrent)
{
    for (int date : s_F_v_Days(vl_nWalkFrom, vl_nWalkTo))
    {
        CMemManage bufs[vs_nMaxRootsPerDay];
        std::string folders[vs_nMaxRootsPerDay];
        int n = 0;
        for (const QString &root : *vm_pFolders)
        {
            // Only roots that have an index file for this date take a slot, since n does not move
            // when the read fails. bufs[i] and folders[i] must stay paired, because the folder
            // later completes the path of the record.
            if (n == vs_nMaxRootsPerDay)
                break;
            const std::string folder = DayFolder(root, date, vl_nCh, vl_bCurrent);
            if (!s_F_b_ReadIndexFile(folder + pl_szIndexName, bufs[n], vl_bCurrent))
                continue;
            folders[n++] = folder;
        }
        if (n)
            m_S_ReadFileIndex(bufs, folders, n, vl_nFrom, vl_nTo, pl_szMask);
    }
}

// Overlap with both ends included. For the range 100 to 200, a file of 50 to 150 passes by its
// end, 150 to 250 by its start and 50 to 250 by the last test; 201 to 300 fails.
bool CRecordProfile::m_F_b_FileInSelTime(uint64_t vl_nFrom, uint64_t vl_nTo, uint64_t vl_nFirst, uint64_t vl_nLast)
{
    return (vl_nFirst >= vl_nFrom && vl_nFirst <= vl_nTo) || (vl_nLast >= vl_nFrom && vl_nLast <= vl_nTo) ||
           (vl_nFirst <= vl_nFrom && vl_nLast >= vl_nTo);
}

// Merges the index files of one day: each round takes the earliest current record among the
// buffers, filters it, repairs it and hands it to m_F_b_AddRecInfoAndSort. Within one buffer the
// records are taken in file order.
void CRecordProfile::m_S_ReadFileIndex(CMemManage *pl_pBufs, const std::string *pl_pFolders, int vl_nCount,
                                       uint64_t vl_nFrom, uint64_t vl_nTo, const char *pl_szMask)
{
    if (!pl_pBufs || !pl_pFolders || vl_nCount <= 0)
        return;
    const uint32_t size = vm_nRecSize;
    const size_t bufs = size_t(vl_nCount);
    std::vector<uint64_t> count(bufs, 0), cursor(bufs, 0);
    for (int i = 0; i < vl_nCount; ++i)
        count[size_t(i)] = pl_pBufs[i].m_F_n_GetMemSize() / size;
    std::unique_ptr<BYTE[]> spare;
    bool havePrev = false;
    int64_t prev = 0;
    for (;;)
    {
        // The buffer whose current record starts first; on a tie the earlier buffer.
        int pick = -1;
        int64_t best = 0;
        for (int i = 0; i < vl_nCount; ++i)
        {
            if (cursor[size_t(i)] >= count[size_t(i)])
                continue;
            const int64_t t = nsIdx::First(pl_pBufs[i].m_F_p_GetMemPoint() + cursor[size_t(i)] * size);
            if (pick < 0 || t < best)
            {
                pick = i;
                best = t;
            }
        }
        if (pick < 0)
            break;
        // Adding a record moves the block into the list and leaves spare null. A rejected record
        // leaves it here to be overwritten, so memory is allocated only after a successful add.
        if (!spare)
            spare = std::make_unique<BYTE[]>(size);
        std::memcpy(spare.get(), pl_pBufs[pick].m_F_p_GetMemPoint() + cursor[size_t(pick)] * size, size);
        // Has to happen before the filters, because a skipped record would otherwise be picked
        // again forever.
        ++cursor[size_t(pick)];
        BYTE *rec = spare.get();
        // Filtering first also means that records outside the query never supply the previous
        // depth used by the video repair.
        if (!nsIdx::ModePasses(pl_szMask, rec[nsIdx::vs_nMode]) ||
            !m_F_b_FileInSelTime(vl_nFrom, vl_nTo, uint64_t(nsIdx::First(rec)), uint64_t(nsIdx::Last(rec))))
            continue;
        if (!m_F_b_FixRecord(rec, pl_pFolders[pick], havePrev, prev))
            continue;
        m_F_b_AddRecInfoAndSort(pl_pFolders[pick], spare);
    }
}

bool CRecordProfile::m_F_b_FixRecord(BYTE *, const std::string &, bool &, int64_t &)
{
    return true;
}

// Clears the 8 bytes at the depth position, so audio records reach the list with zero there
// whatever the file held.
bool CRecordProfile_A::m_F_b_FixRecord(BYTE *pl_pRec, const std::string &, bool &, int64_t &)
{
    std::memset(pl_pRec + nsIdx::vs_nDepth, 0, 8);
    return true;
}

// Replaces a depth above 65535 with that of the record accepted before it in the same merge, or,
// for the first one, with the depth in the image's own header. After a record with 24, a value of
// 70000 becomes 24. If the image header cannot be read, false drops the record.
bool CRecordProfile_V::m_F_b_FixRecord(BYTE *pl_pRec, const std::string &vl_sFolder, bool &vl_bHavePrev,
                                       int64_t &vl_nPrev)
{
    if (nsIdx::Get<int64_t>(pl_pRec, nsIdx::vs_nDepth) > 65535)
    {
        int64_t depth = vl_nPrev;
        if (!vl_bHavePrev)
        {
            CFileRW f;
            nsRecord::stDef_FileHeader h{};
            const std::string img = vl_sFolder + nsIdx::BaseName(nsIdx::Name(pl_pRec));
            if (!f.m_F_n_Open(img.c_str(), CFileRW::emDef_Read, true) || f.m_F_n_Read(&h, sizeof(h)) != sizeof(h))
                return false;
            depth = h.nDepthOrChannels;
        }
        nsIdx::Set<int64_t>(pl_pRec, nsIdx::vs_nDepth, depth);
    }
    // Stored after the repair, so a run of bad records passes the same good depth along.
    vl_bHavePrev = true;
    vl_nPrev = nsIdx::Get<int64_t>(pl_pRec, nsIdx::vs_nDepth);
    return true;
}

// Turns the stored name into a full path, checks that the files exist and inserts the record.
// Ownership moves to vm_lstRec only on success; on false the caller keeps the block, though its
// name field may already be rewritten.
bool CRecordProfile::m_F_b_AddRecInfoAndSort(const std::string &vl_sFolder, std::unique_ptr<BYTE[]> &vl_pRecord)
{
    BYTE *rec = vl_pRecord.get();
    if (!rec)
        return false;
    // Any folder in the stored name is dropped: the folder the index was read from counts, so
    // records stay valid after the folder is moved.
    const std::string path = vl_sFolder + nsIdx::BaseName(nsIdx::Name(rec));
    // A path that does not fit its field is not cut into another file's name.
    if (path.size() >= nsIdx::vs_nNameLen)
    {
        CSFunc::s_S_Debug("%s no find", path.c_str());
        return false;
    }
    std::memset(rec + nsIdx::vs_nName, 0, nsIdx::vs_nNameLen);
    std::memcpy(rec + nsIdx::vs_nName, path.data(), path.size());
    const size_t dot = path.find_last_of('.');
    const std::string dat = (dot == std::string::npos ? path : path.substr(0, dot)) + ".dat";
    if (!Exists(path) || !Exists(dat))
    {
        CSFunc::s_S_Debug("%s no find", (!Exists(path) ? path : dat).c_str());
        return false;
    }
    const int64_t first = nsIdx::First(rec);
    size_t at = 0;
    // Searches from the end for a record that finished before this one starts and inserts right
    // behind it. With 100-200 and 300-400 in the list, 210-290 goes between them. If there is
    // none, as for 150-250, the record goes to the front.
    for (size_t i = vm_lstRec.size(); i > 0; --i)
        if (nsIdx::Last(vm_lstRec[i - 1].get()) < first)
        {
            at = i;
            break;
        }
    vm_lstRec.insert(vm_lstRec.begin() + ptrdiff_t(at), std::move(vl_pRecord));
    return true;
}

// ---------------------------------------------------------------- listings

bool CRecordProfile::m_F_b_GetFirstRecordByTimeRange(uint64_t vl_nFrom, uint64_t vl_nTo, int vl_nCh) const
{
    if (!vm_pFolders)
        return false;
    for (int date : s_F_v_Days(vl_nFrom, vl_nTo))
        for (const QString &root : *vm_pFolders)
        {
            const QDir dir(QString::fromStdString(DayFolder(root, date, vl_nCh, true)));
            const QStringList names = dir.entryList({QStringLiteral("VCH*")}, QDir::Files);
            for (const QString &name : names)
            {
                // "VCH" and the three-digit channel, then the start time up to the extension.
                const QByteArray n = name.toLatin1();
                uint64_t t = 0;
                int digits = 0;
                // "VCH0011700000000000.img" gives 1700000000000. Stopping after 19 digits keeps
                // the number within 64 bits.
                for (int i = 6; i < n.size() && n[i] >= '0' && n[i] <= '9' && digits < 19; ++i, ++digits)
                    t = t * 10 + uint64_t(n[i] - '0');
                if (digits && t >= vl_nFrom && t <= vl_nTo)
                    return true;
            }
        }
    return false;
}

// Adds the existing index files by date, then by root, then video, audio and text, without
// clearing vl_lstOut.
void CRecordProfile::m_S_GetFileIndex(const QStringList *pl_pRoots, uint64_t vl_nFrom, uint64_t vl_nTo, int vl_nCh,
                                      QStringList &vl_lstOut)
{
    if (!pl_pRoots)
        return;
    for (int date : s_F_v_Days(vl_nFrom, vl_nTo))
        for (const QString &root : *pl_pRoots)
        {
            CRecordProfile_V::m_S_GetIndexFile(root, date, vl_nCh, vl_lstOut);
            CRecordProfile_A::m_S_GetIndexFile(root, date, vl_nCh, vl_lstOut);
            CRecordProfile_T::m_S_GetIndexFile(root, date, vl_nCh, vl_lstOut);
        }
}

namespace
{
void IndexFilesOf(const QString &root, int date, int ch, const char *name, QStringList &out)
{
    for (bool current : {true, false})
    {
        const std::string p = DayFolder(root, date, ch, current) + name;
        if (Exists(p))
            out << QString::fromStdString(p);
    }
}

// Compares the whole last part of the path, so a file whose name merely ends with the index name
// does not match. Both kinds of slash are accepted because paths may come from either platform.
int IsIndexName(const QString &path, const char *name)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0 ? 1 : 0;
}
}

void CRecordProfile_V::m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut)
{
    IndexFilesOf(vl_sRoot, vl_nDate, vl_nCh, m_F_s_GetIndexFileName(), vl_lstOut);
}

void CRecordProfile_A::m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut)
{
    IndexFilesOf(vl_sRoot, vl_nDate, vl_nCh, m_F_s_GetIndexFileName(), vl_lstOut);
}

void CRecordProfile_T::m_S_GetIndexFile(const QString &vl_sRoot, int vl_nDate, int vl_nCh, QStringList &vl_lstOut)
{
    IndexFilesOf(vl_sRoot, vl_nDate, vl_nCh, m_F_s_GetIndexFileName(), vl_lstOut);
}

int CRecordProfile_V::s_F_n_IsFileIndex(const QString &vl_sPath, bool vl_bSub)
{
    return IsIndexName(vl_sPath, vl_bSub ? m_F_s_GetSubIndexFileName() : m_F_s_GetIndexFileName());
}

int CRecordProfile_A::s_F_n_IsFileIndex(const QString &vl_sPath)
{
    return IsIndexName(vl_sPath, m_F_s_GetIndexFileName());
}

int CRecordProfile_T::s_F_n_IsFileIndex(const QString &vl_sPath)
{
    return IsIndexName(vl_sPath, m_F_s_GetIndexFileName());
}

// An index file does not state its record size, so the file name has to tell it. Video main and
// sub indexes share one size; any other unknown name adds nothing to the list.
void CRecordProfile::m_S_GetFileNemeFormIndex(const QString &vl_sIndexPath, uint64_t vl_nFrom, uint64_t vl_nTo,
                                              const char *pl_szMask, QStringList &vl_lstOut)
{
    uint32_t size = 0;
    if (CRecordProfile_V::s_F_n_IsFileIndex(vl_sIndexPath, false) ||
        CRecordProfile_V::s_F_n_IsFileIndex(vl_sIndexPath, true))
        size = nsIdx::vs_nSizeV;
    else if (CRecordProfile_A::s_F_n_IsFileIndex(vl_sIndexPath))
        size = nsIdx::vs_nSizeA;
    else if (CRecordProfile_T::s_F_n_IsFileIndex(vl_sIndexPath))
        size = nsIdx::vs_nSizeT;
    if (size)
        s_S_NamesOfIndex(vl_sIndexPath, size, vl_nFrom, vl_nTo, pl_szMask, vl_lstOut);
}

// Returns names exactly as stored, without checking that the files exist, so a caller that builds
// paths from them has to check them first, as CRecordBackupKOPT does.
void CRecordProfile::s_S_NamesOfIndex(const QString &vl_sIndexPath, uint32_t vl_nRecSize, uint64_t vl_nFrom,
                                      uint64_t vl_nTo, const char *pl_szMask, QStringList &vl_lstOut)
{
    if (!pl_szMask)
        return;
    CMemManage buf;
    if (!s_F_b_ReadIndexFile(vl_sIndexPath.toStdString(), buf, true))
        return;
    const uint64_t n = buf.m_F_n_GetMemSize() / vl_nRecSize;
    for (uint64_t i = 0; i < n; ++i)
    {
        const BYTE *rec = buf.m_F_p_GetMemPoint() + i * vl_nRecSize;
        // Start not after the range and end not before it is the overlap test, with both ends
        // included.
        if (nsIdx::ModePasses(pl_szMask, rec[nsIdx::vs_nMode]) && uint64_t(nsIdx::First(rec)) <= vl_nTo &&
            uint64_t(nsIdx::Last(rec)) >= vl_nFrom)
            vl_lstOut << QString::fromStdString(nsIdx::Name(rec));
    }
}
}
