/*
 * Finds and reads the stored frames of one channel and stream across several recording folders. A
 * time is first resolved to an index record, which stays memory-mapped, then to an entry of the
 * GOP index beside the image file, and from there frames are read one after another. The caller
 * holds the read position and passes it to each step, while the object keeps a single open image,
 * GOP index and mapped record, tagged with the image path they belong to. The record must
 * therefore be found before a GOP is looked up, and a GOP before frames are read.
 */
#include "record/playback/CReadObj.h"

#include "record/CPrepareData.h"
#include "record/CRecordFile.h"

#include "base/CSFunc.h"
#include "global/env/CGFunc.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace
{
    constexpr uint32_t kMapSize = 303; // the part of an index record that both kinds share

    // Read raw from the first 16 bytes of an index record, so the order and width of these two
    // fields must match the stored layout.
    struct stDef_Span
    {
        uint64_t nFirst = 0;
        uint64_t nLast = 0;
    };

    // A short read counts as failure, so a record cut off by the end of the file is not compared
    // with half-filled times.
    bool ReadSpan(CFileRW &vl_file, uint64_t vl_nOffset, stDef_Span &vl_span)
    {
        if (vl_file.m_F_n_Seek(int64_t(vl_nOffset), 0) != vl_nOffset)
            return false;
        return vl_file.m_F_n_Read(&vl_span, sizeof vl_span) == sizeof vl_span;
    }

    // Preference between two candidates that do not enclose the time.
    bool Better(const stDef_Span &a, const stDef_Span &b, uint64_t t, bool vl_bForward)
    {
        // With t = 100, spans 120-150 and 50-90 lie on different sides: forward takes 120-150,
        // backward 50-90. When both lie on the same side the direction no longer matters and the
        // nearer one wins.
        const bool aAfter = a.nFirst > t, bAfter = b.nFirst > t;
        if (aAfter != bAfter)
            return vl_bForward ? aAfter : !aAfter;
        return aAfter ? a.nFirst < b.nFirst : a.nLast > b.nLast;
    }
}

CReadObj::CReadObj(int vl_nCh, int vl_nStream, const QStringList &vl_lstFolders)
    : vm_nCh(vl_nCh), vm_nStream(vl_nStream)
{
    for (QString s : vl_lstFolders)
    {
        s.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        // The size check keeps a bare root: "/rec//" becomes "/rec", but "/" stays "/".
        while (s.size() > 1 && (s.endsWith('/') || s.endsWith('\\')))
            s.chop(1);
        if (!s.isEmpty())
            vm_lstFolders << s;
    }
}

CReadObj::~CReadObj()
{
    vm_lstFolders.clear();
    vm_img.m_S_Close();
    vm_dat.m_S_Close();
    // The pointer looks into the mapping, so it is dropped before the map closes.
    vm_pRecord = nullptr;
    vm_map.m_S_CloseMap();
}

void CReadObj::m_S_SetIndexFile(const QString &vl_sName, uint32_t vl_nRecSize)
{
    vm_sIndexName = vl_sName;
    // The record size is both the divisor for the record count and the step between records. The
    // lower bound keeps it from being zero and from being smaller than the part that gets mapped.
    vm_nRecSize = std::max<uint32_t>(vl_nRecSize, kMapSize);
}

QString CReadObj::m_F_s_IndexPath(const QString &vl_sFolder, uint64_t vl_nTm) const
{
    return CRecordFile::s_F_s_RecordFolder(vl_sFolder, vl_nTm, uint32_t(vm_nCh)) + "/" + vm_sIndexName;
}

// Runs a binary search in each folder's index, which relies on records being sorted by first time.
// A record enclosing the time ends the search at once; otherwise the best neighbour over all
// folders is taken. The position is filled in only once the chosen record has been mapped.
bool CReadObj::m_F_b_FindRecord(uint64_t vl_nTm, bool vl_bForward, stDef_ReadPos &vl_pos)
{
    if (vm_sIndexName.isEmpty())
        return false;
    QString sBestPath;
    uint64_t nBestIndex = 0;
    stDef_Span best;
    bool bHave = false;
    for (const QString &sFolder : vm_lstFolders)
    {
        const QString sPath = m_F_s_IndexPath(sFolder, vl_nTm);
        CFileRW file;
        if (!file.m_F_n_Open(sPath, CFileRW::emDef_Read))
            continue;
        // The division drops an incomplete record at the end of the file.
        const uint64_t n = file.m_F_n_GetLength() / vm_nRecSize;
        if (n == 0)
            continue;
        // The last record whose first time is not after t.
        uint64_t lo = 0, hi = n; // answer in [lo, hi)
        stDef_Span span;
        bool bOk = true;
        // With five records and t between the first times of 3 and 4, the probes are 2, 3 and 4,
        // leaving lo = 3 and hi = 4. If t lies before every record lo stays 0 without having been
        // probed, so its first time is tested again below.
        while (hi - lo > 1)
        {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (!(bOk = ReadSpan(file, mid * vm_nRecSize, span)))
                break;
            if (span.nFirst <= vl_nTm)
                lo = mid;
            else
                hi = mid;
        }
        // The span still holds the last record probed, which may be hi, so lo is read again.
        if (!bOk || !ReadSpan(file, lo * vm_nRecSize, span))
            continue;
        // The neighbours where the search ended: lo, and the one after it when t lies past lo.
        uint64_t cand[2] = {lo, lo + 1};
        stDef_Span spans[2] = {span, {}};
        int nCand = 1;
        if (span.nFirst <= vl_nTm && span.nLast >= vl_nTm)
        {
            bHave = true;
            best = span;
            sBestPath = sPath;
            nBestIndex = lo;
            break;
        }
        // If t lies before record 0, that record is already the one after t and stays the sole
        // candidate. A failed read of the neighbour also leaves just lo.
        if (span.nFirst <= vl_nTm && lo + 1 < n && ReadSpan(file, (lo + 1) * vm_nRecSize, spans[1]))
            nCand = 2;
        for (int i = 0; i < nCand; ++i)
            if (!bHave || Better(spans[i], best, vl_nTm, vl_bForward))
            {
                bHave = true;
                best = spans[i];
                sBestPath = sPath;
                nBestIndex = cand[i];
            }
    }
    if (!bHave)
        return false;
    return m_F_b_MapRecord(sBestPath, nBestIndex, vl_pos);
}

bool CReadObj::m_F_b_MapRecord(const QString &vl_sIndexPath, uint64_t vl_nIndex, stDef_ReadPos &vl_pos)
{
    vm_pRecord = nullptr;
    vm_sMappedImg.clear();
    const uint64_t nOffset = vl_nIndex * vm_nRecSize;
    // The map call takes its offset as an int, so a record further into the index is refused
    // instead of wrapping.
    if (nOffset > uint64_t(std::numeric_limits<int>::max()))
        return false;
    const uint8_t *p = vm_map.m_F_p_OpenMap(vl_sIndexPath, int(kMapSize), false, int(nOffset));
    if (!p)
        return false;
    vm_pRecord = reinterpret_cast<const nsRecord::stDef_ProfileData *>(p);
    // The extra byte ends the string even when the stored name fills its whole field.
    char szName[sizeof vm_pRecord->szName + 1] = {};
    std::memcpy(szName, vm_pRecord->szName, sizeof vm_pRecord->szName);
    const QString sName = CRecordFile::s_F_s_BaseName(QString::fromUtf8(szName));
    // The stored name must stay inside the channel folder.
    if (sName.isEmpty() || sName == "." || sName == ".." || sName.contains('/'))
    {
        CSFunc::s_S_Debug("CReadObj: bad file name in %s", qPrintable(vl_sIndexPath));
        vm_pRecord = nullptr;
        vm_map.m_S_CloseMap();
        return false;
    }
    vl_pos.sImgPath = QFileInfo(vl_sIndexPath).path() + "/" + sName;
    // Later steps compare this path with their own image before they use the mapped record, so the
    // times and size of another recording are not applied.
    vm_sMappedImg = vl_pos.sImgPath;
    vl_pos.nFirstTm = vm_pRecord->nFirstTime;
    vl_pos.nLastTm = vm_pRecord->nLastTime;
    return true;
}

// Reuses the open image if the path is the same. A file whose header could not be read stays open
// with a first frame of 0, so asking again fails without another read; a file that did not open is
// tried again.
bool CReadObj::m_F_b_OpenImg(const QString &vl_sPath)
{
    if (vm_img.m_F_b_IsOpen() && vm_sImgPath == vl_sPath)
        return vm_nFirstFrame != 0;
    vm_img.m_S_Close();
    vm_sImgPath = vl_sPath;
    vm_nFirstFrame = 0;
    if (!vm_img.m_F_n_Open(vl_sPath, CFileRW::emDef_Read))
        return false;
    const int n = CRecordFile::s_F_n_ReadFileHeader(vm_img, vm_stHeader);
    if (n < 0)
    {
        CSFunc::s_S_Debug("CReadObj: no header in %s", qPrintable(vl_sPath));
        return false;
    }
    vm_nFirstFrame = uint32_t(n);
    return true;
}

bool CReadObj::m_F_b_OpenDat(const QString &vl_sImgPath)
{
    if (vm_dat.m_F_b_IsOpen() && vm_sDatOf == vl_sImgPath)
        return vm_nDatVersion >= 0;
    vm_dat.m_S_Close();
    vm_sDatOf = vl_sImgPath;
    // -1 means no usable index, 0 a file of bare entries from offset 0, and 1 entries behind a
    // header. An unsupported version stays open at -1, so repeated calls fail quickly.
    vm_nDatVersion = -1;
    vm_nDatInfoSize = 0;
    vm_nDatTrusted = -1;
    if (!vm_dat.m_F_n_Open(CRecordFile::s_F_s_GopIndexPath(vl_sImgPath), CFileRW::emDef_Read))
        return false;
    std::memset(&vm_stDatInfo, 0, sizeof vm_stDatInfo);
    vm_dat.m_F_n_SeekToBegin();
    const bool bRead = vm_dat.m_F_n_Read(&vm_stDatInfo, sizeof vm_stDatInfo) == sizeof vm_stDatInfo;
    if (bRead && CGFunc::s_F_b_ChkFileInfo(&vm_stDatInfo, nsRecord::vs_szKindDat))
    {
        vm_nDatInfoSize = sizeof vm_stDatInfo;
        if (vm_stDatInfo.nVersion != 1)
        {
            CSFunc::s_S_Debug("need dat ver=%d,%s,%s,%d", int(vm_stDatInfo.nVersion), __FILE__, __func__, __LINE__);
            return false;
        }
        vm_nDatVersion = 1;
    }
    else
    {
        std::memset(&vm_stDatInfo, 0, sizeof vm_stDatInfo);
        vm_nDatVersion = 0;
    }
    return true;
}

// The checked count is kept for as long as the file length stays the same. When the index grows,
// all entries are read and checked again.
int64_t CReadObj::m_F_n_GopCount()
{
    if (vm_nDatVersion < 0)
        return 0;
    const uint64_t nLen = vm_dat.m_F_n_GetLength();
    const uint64_t nEntry = vm_nDatVersion == 1 ? sizeof(nsRecord::stDef_GopEntry_V1) : sizeof(nsRecord::stDef_GopEntry_V0);
    const int64_t n = nLen > vm_nDatInfoSize ? int64_t((nLen - vm_nDatInfoSize) / nEntry) : 0;
    if (vm_nDatTrusted >= 0 && vm_nDatCountedLen == nLen)
        return vm_nDatTrusted;
    // A damaged index is read only up to where it turns to noise.
    vm_nDatCountedLen = nLen;
    vm_nDatTrusted = std::min<int64_t>(n, std::numeric_limits<int>::max());
    std::vector<BYTE> raw(size_t(vm_nDatTrusted) * nEntry);
    if (raw.empty() || vm_dat.m_F_n_Seek(int64_t(vm_nDatInfoSize), 0) != vm_nDatInfoSize ||
        vm_dat.m_F_n_Read(raw.data(), uint32_t(raw.size())) != raw.size())
        return vm_nDatTrusted;
    nsRecord::stDef_ProfileData rec{};
    // The record's times are passed on only if the mapping belongs to this image; otherwise they
    // stay zero.
    if (vm_pRecord && vm_sMappedImg == vm_sDatOf)
    {
        rec.nFirstTime = vm_pRecord->nFirstTime;
        rec.nLastTime = vm_pRecord->nLastTime;
    }
    // Offsets are checked GOP by GOP as they are read; here only the times.
    const int nSound = CPrepareData::s_F_n_TrustedCount(raw.data(), vm_nDatVersion, int(vm_nDatTrusted), rec, ~0ULL,
                                                        false);
    if (nSound < vm_nDatTrusted)
        CSFunc::s_S_Debug("CReadObj: GOP index of %s damaged after entry %d", qPrintable(vm_sDatOf), nSound);
    vm_nDatTrusted = nSound;
    return vm_nDatTrusted;
}

// An offset of 0 means that no data is available for the GOP, and an end of 0 that its end is
// unknown. Version 0 entries carry no size, so their end is always 0 and reading is bounded by the
// image size instead.
bool CReadObj::m_F_b_ReadGop(int64_t vl_nIndex, stDef_Gop &vl_gop)
{
    if (vl_nIndex < 0 || vl_nIndex >= m_F_n_GopCount())
        return false;
    if (vm_nDatVersion == 1)
    {
        nsRecord::stDef_GopEntry_V1 e;
        const uint64_t nOff = vm_nDatInfoSize + uint64_t(vl_nIndex) * sizeof e;
        if (vm_dat.m_F_n_Seek(int64_t(nOff), 0) != nOff || vm_dat.m_F_n_Read(&e, sizeof e) != sizeof e)
            return false;
        vl_gop.nTm = e.nTime;
        vl_gop.nOffset = e.nOffset;
        const uint64_t nEnd = uint64_t(e.nOffset) + e.nSize;
        // Offset 4096 with size 1000 ends at 5096. A size of 0 or an end beyond 32 bits gives 0.
        vl_gop.nEnd = e.nOffset && e.nSize && nEnd <= 0xFFFFFFFFu ? uint32_t(nEnd) : 0;
        if (e.nOffset && !vl_gop.nEnd)
            vl_gop.nOffset = 0; // an incomplete GOP reads as not copied
        return true;
    }
    nsRecord::stDef_GopEntry_V0 e;
    const uint64_t nOff = uint64_t(vl_nIndex) * sizeof e;
    if (vm_dat.m_F_n_Seek(int64_t(nOff), 0) != nOff || vm_dat.m_F_n_Read(&e, sizeof e) != sizeof e)
        return false;
    vl_gop.nTm = e.nTime;
    vl_gop.nOffset = e.nOffset;
    vl_gop.nEnd = 0;
    return true;
}

// The smaller of the file length and the size in the mapped record: 5000 bytes on disk with 4200
// registered gives 4200. A closed image gives 0.
uint32_t CReadObj::m_F_n_ImgLimit()
{
    uint64_t n = vm_img.m_F_b_IsOpen() ? vm_img.m_F_n_GetLength() : 0;
    if (vm_pRecord)
        n = std::min<uint64_t>(n, vm_pRecord->nSize);
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

// Takes the last time and size from the mapped record again, so a position in a recording that is
// still growing can move beyond the end it first saw.
void CReadObj::m_S_Refresh(stDef_ReadPos &vl_pos)
{
    if (!vm_pRecord || vm_sMappedImg != vl_pos.sImgPath)
        return;
    const uint64_t nLast = vm_pRecord->nLastTime;
    if (nLast != vl_pos.nLastTm)
        vl_pos.nLastTm = nLast;
    const uint32_t nSize = m_F_n_ImgLimit();
    if (nSize != vl_pos.nImgSize)
        vl_pos.nImgSize = nSize;
}

// Needs the record of this image to be mapped already. Returning true does not promise data: a GOP
// without an offset succeeds with its time set and a next offset of 0, which the frame reader
// handles.
bool CReadObj::m_F_b_FindGop(uint64_t vl_nTm, stDef_ReadPos &vl_pos)
{
    const QString sImg = vl_pos.sImgPath;
    if (sImg.isEmpty() || !m_F_b_OpenImg(sImg) || vm_img.m_F_n_GetLength() == 0 || !vm_pRecord ||
        vm_sMappedImg != sImg)
    {
        vl_pos.m_S_Reset();
        return false;
    }
    vl_pos.nFirstTm = vm_pRecord->nFirstTime;
    vl_pos.nLastTm = vm_pRecord->nLastTime;
    vl_pos.nImgSize = m_F_n_ImgLimit();
    const int64_t n = m_F_b_OpenDat(sImg) ? m_F_n_GopCount() : 0;
    stDef_Gop start, g;
    // Entry 0 only supplies the start time and playable GOPs count from 1, so fewer than two
    // entries hold nothing to play. The path and last time survive the reset for the caller.
    if (n < 2 || !m_F_b_ReadGop(0, start))
    {
        const uint64_t keep = vl_pos.nLastTm;
        const QString sPath = vl_pos.sImgPath;
        vl_pos.m_S_Reset();
        vl_pos.sImgPath = sPath;
        vl_pos.nLastTm = keep;
        return false;
    }
    const uint64_t t = std::max(vl_nTm, start.nTm);
    // The GOP that holds t: entry 1 when t lies before it, the last when t lies after it,
    // else the last entry not later than t (an entry at exactly t wins).
    int64_t nFound = 1;
    stDef_Gop first, last;
    bool bOk = m_F_b_ReadGop(1, first) && m_F_b_ReadGop(n - 1, last);
    if (bOk && first.nTm >= t)
        nFound = 1;
    else if (bOk && last.nTm <= t)
        nFound = n - 1;
    else if (bOk)
    {
        // With entry times 100, 100, 200, 300 and t = 250, lo = 1 and hi = 3; the probe at 2 moves
        // lo to 2, which is the result. With just two entries the branches above have already
        // decided.
        int64_t lo = 1, hi = n - 1; // time(lo) < t < time(hi)
        while (bOk && hi - lo > 1)
        {
            const int64_t mid = lo + (hi - lo) / 2;
            bOk = m_F_b_ReadGop(mid, g);
            if (g.nTm <= t)
                lo = mid;
            else
                hi = mid;
        }
        nFound = lo;
    }
    if (!bOk || !m_F_b_ReadGop(nFound, g))
    {
        vl_pos.m_S_Reset();
        return false;
    }
    vl_pos.nGopTm = g.nTm;
    vl_pos.nGop = int(nFound);
    vl_pos.nNextOff = g.nOffset;
    vl_pos.nGopEnd = g.nEnd;
    if (g.nOffset && (g.nOffset < vm_nFirstFrame || g.nOffset >= vl_pos.nImgSize || g.nEnd > vl_pos.nImgSize))
    {
        // Past the registered length but inside the file: written, not yet readable.
        if (g.nOffset < vm_nFirstFrame || uint64_t(g.nOffset) >= vm_img.m_F_n_GetLength() ||
            uint64_t(g.nEnd) > vm_img.m_F_n_GetLength())
            CSFunc::s_S_Debug("CReadObj: GOP %lld outside %s", (long long)nFound, qPrintable(sImg));
        vl_pos.nNextOff = vl_pos.nGopEnd = 0;
        // A zero time marks the position as unset, so the next frame read returns nothing until a
        // new search succeeds.
        vl_pos.nGopTm = 0;
        return false;
    }
    return vl_pos.nGopTm != 0;
}

// Searches forward, so a time in a gap between recordings leads to the later one if the index
// offers it.
bool CReadObj::m_F_b_FindAndSeek(uint64_t vl_nTm, stDef_ReadPos &vl_pos)
{
    vl_pos.m_S_Reset();
    if (!m_F_b_FindRecord(vl_nTm, true, vl_pos))
        return false;
    return m_F_b_FindGop(vl_nTm, vl_pos);
}

// Returns a new node that this object does not keep, or null when no complete frame can be read.
stDef_FrameNode *CReadObj::m_F_p_ReadNextFrame(stDef_ReadPos &vl_pos)
{
    if (!vl_pos.nGopTm)
    {
        vm_img.m_S_Close();
        vm_sImgPath.clear();
        return nullptr;
    }
    if (!m_F_b_OpenImg(vl_pos.sImgPath) || !m_F_b_OpenDat(vl_pos.sImgPath))
        return nullptr;
    // The GOP had no data when it was looked up. Searching again with its time finds data that has
    // been stored since.
    if (!vl_pos.nNextOff)
    {
        const uint64_t t = vl_pos.nGopTm;
        if (!m_F_b_FindRecord(t, true, vl_pos) || !m_F_b_FindGop(t, vl_pos) || !vl_pos.nNextOff)
            return nullptr;
    }
    m_S_Refresh(vl_pos);
    if (vl_pos.nGopEnd && vl_pos.nNextOff == vl_pos.nGopEnd)
    {
        ++vl_pos.nGop;
        return m_F_p_ReadGopStart(vl_pos);
    }

    const uint64_t nOff = vl_pos.nNextOff;
    // Without a known GOP end, frames are read on up to the image limit.
    const uint64_t nLimit = vl_pos.nGopEnd ? std::min(vl_pos.nGopEnd, vl_pos.nImgSize) : vl_pos.nImgSize;
    BYTE fh[nsRecord::vs_nFrameHeaderSize];
    if (nOff < vm_nFirstFrame || nOff + sizeof fh > nLimit || vm_img.m_F_n_Seek(int64_t(nOff), 0) != nOff ||
        vm_img.m_F_n_Read(fh, sizeof fh) != sizeof fh)
        return nullptr;
    uint32_t nSize, nSecond;
    uint64_t nTm;
    std::memcpy(&nSize, fh, 4);
    std::memcpy(&nSecond, fh + 4, 4);
    std::memcpy(&nTm, fh + 8, 8);
    // The sizes and time are checked before the buffer is allocated, so a damaged header cannot
    // ask for more than the image holds. The next offset has not moved, so the same frame can be
    // tried again.
    if (nSize >= vl_pos.nImgSize || nSecond >= vl_pos.nImgSize || nOff + sizeof fh + nSize > nLimit ||
        nTm < vl_pos.nFirstTm || nTm > vl_pos.nLastTm)
        return nullptr;
    auto *pNode = new stDef_FrameNode;
    pNode->data.resize(nSize);
    if (nSize && vm_img.m_F_n_Read(pNode->data.data(), nSize) != nSize)
    {
        delete pNode;
        return nullptr;
    }
    std::memcpy(pNode->byHead, fh, sizeof fh);
    pNode->nParam[0] = vm_stHeader.nWidthOrBitRate;
    pNode->nParam[1] = vm_stHeader.nHeightOrRate;
    pNode->nParam[2] = vm_stHeader.nDepthOrChannels;
    std::memcpy(&pNode->nCodec, vm_stHeader.szCodec, 4);
    // Moves on only after the whole frame has been read.
    vl_pos.nNextOff = uint32_t(nOff + sizeof fh + nSize);
    // From here the time is that of the latest frame. The key frame that opens a GOP has the time
    // already set from the index and is not counted twice; a later key frame with a new time
    // raises the number.
    if (nTm != vl_pos.nGopTm)
    {
        vl_pos.nGopTm = nTm;
        if (pNode->m_F_b_IsKey())
            ++vl_pos.nGop;
    }
    pNode->nGop = vl_pos.nGop;
    return pNode;
}

// Loads the entry for the GOP number already set in the position and expects the image to be open.
// The call back into the frame reader does not loop, because a known end lies beyond the offset.
stDef_FrameNode *CReadObj::m_F_p_ReadGopStart(stDef_ReadPos &vl_pos)
{
    if (!vm_img.m_F_b_IsOpen() || vm_sImgPath != vl_pos.sImgPath || !m_F_b_OpenDat(vl_pos.sImgPath))
        return nullptr;
    stDef_Gop g;
    if (vl_pos.nGop < 1 || !m_F_b_ReadGop(vl_pos.nGop, g))
        return nullptr;
    vl_pos.nGopTm = g.nTm;
    vl_pos.nNextOff = g.nOffset;
    vl_pos.nGopEnd = g.nEnd;
    if (!g.nOffset)
    {
        // The filler carries the GOP's time and number, so the caller still gets a node for a
        // stretch without data.
        stDef_FrameNode *p = stDef_FrameNode::s_F_p_Filler(g.nTm);
        p->nGop = vl_pos.nGop;
        return p;
    }
    return m_F_p_ReadNextFrame(vl_pos);
}
