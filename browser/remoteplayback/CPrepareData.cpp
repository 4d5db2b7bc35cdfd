/*
 * Turns the result of a record query into two flat memory tables: one row per image file, and one
 * entry per GOP pointing back to its row by number. The profile step comes first: it drops files
 * whose GOP index cannot be used and adds up the GOP counts. That total then sizes the GOP table,
 * which is filled by reading the same index files again, this time with their contents. Rebuilding
 * the profile frees both tables, so pointers obtained earlier are dead and the index has to be
 * built anew. The subclasses only differ in how an image header fills a row.
 */
#include "browser/remoteplayback/CPrepareData.h"

#include "browser/remoteplayback/CRecFunc.h"
#include "record/GopIndexTrust.h"

#include "base/CFileRW.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace nsRemotePlayback
{
namespace
{
// Swaps whatever follows the last dot for "dat", so "a/b.img" gives "a/b.dat"; a name with no dot
// just gets the ending added.
std::string DatOf(const std::string &img)
{
    const size_t dot = img.find_last_of('.');
    return (dot == std::string::npos ? img : img.substr(0, dot)) + ".dat";
}

// A null table counts as empty, which lets callers ask before anything is built.
uint32_t Count(const BYTE *table)
{
    uint32_t n = 0;
    if (table)
        std::memcpy(&n, table, 4);
    return n;
}

void SetCount(BYTE *table, uint32_t n)
{
    std::memcpy(table, &n, 4);
}

// A zeroed table of n records of the given size plus one spare.
bool Size(CMemManage &mem, uint64_t n, uint32_t recSize)
{
    // The size is worked out in 64 bits, with 4 bytes for the count: no records of 18 bytes still
    // take 4 + 18 = 22 bytes. Zeroing makes the fresh table a valid empty one, and leaves fields
    // that are not filled later at 0.
    if (!mem.m_F_p_MemAlloc(4 + (n + 1) * recSize))
        return false;
    mem.m_S_ZeroMem();
    return true;
}
}

uint32_t CPrepareData::m_F_n_ProfileCount() const
{
    return Count(vm_pProfile);
}

// The row is not copied: the pointer leads into the profile block and ends with the next rebuild
// or m_S_RemoveBuf. An index past the count gives null.
const BYTE *CPrepareData::m_F_p_Profile(uint32_t vl_nIndex) const
{
    return vm_pProfile && vl_nIndex < Count(vm_pProfile) ? vm_pProfile + 4 + uint64_t(vl_nIndex) * vm_nRecSize
                                                          : nullptr;
}

uint32_t CPrepareData::m_F_n_IndexCount() const
{
    return Count(vm_pIndex);
}

bool CPrepareData::m_F_b_IndexEntry(uint32_t vl_nIndex, stDef_IdxEntry &vl_entry) const
{
    if (!vm_pIndex || vl_nIndex >= Count(vm_pIndex))
        return false;
    // Copied out rather than pointed to, because packed 18-byte entries sit at unaligned places:
    // entry 1 starts at byte 22.
    std::memcpy(&vl_entry, vm_pIndex + 4 + uint64_t(vl_nIndex) * vs_nIdxEntrySize, sizeof(vl_entry));
    return true;
}

// Both tables go together, since the file numbers in the GOP table mean rows of this very profile
// table.
void CPrepareData::m_S_RemoveBuf()
{
    vm_memProfile.m_S_DelMem();
    vm_memIndex.m_S_DelMem();
    vm_pIndex = nullptr;
    vm_nGopTotal = 0;
    vm_pProfile = nullptr;
}

// ---------------------------------------------------------------- profile tables

void CPrepareData::m_S_PrepareProfile(const CRecordProfile::RecordList &vl_lstRec)
{
    m_S_RemoveBuf();
    m_S_PrepareProfile(vl_lstRec, vm_memProfile, vm_nGopTotal);
    vm_pProfile = vm_memProfile.m_F_p_GetMemPoint();
}

// Keeps the order of the list and skips files without a usable GOP index, so a row number can be
// lower than the position in the list. The block has room for the whole list, so n cannot outrun
// it.
void CPrepareData::m_S_PrepareProfile(const CRecordProfile::RecordList &vl_lstRec, CMemManage &vl_mem,
                                      uint32_t &vl_nGops)
{
    vl_nGops = 0;
    if (!Size(vl_mem, vl_lstRec.size(), vm_nRecSize))
        return;
    BYTE *table = vl_mem.m_F_p_GetMemPoint();
    uint32_t n = 0;
    for (const auto &rec : vl_lstRec)
    {
        // Without a buffer only the entry count is worked out from the file length; the entries
        // themselves are read in m_S_PrepareIndex.
        const uint32_t gops = m_F_n_ReadDat(DatOf(nsIdx::Name(rec.get())).c_str(), nullptr, nullptr);
        if (gops == 0)
            continue;
        // Added in 64 bits and held at 4194304, so many large counts can neither wrap the total
        // nor blow up the GOP table.
        vl_nGops = uint32_t(std::min<uint64_t>(uint64_t(vl_nGops) + gops, vs_nMaxGops));
        std::memcpy(table + 4 + uint64_t(n) * vm_nRecSize, rec.get(), vm_nRecSize);
        SetCount(table, ++n);
    }
}

// The same table for bare file paths: with no ready record to copy, each row is put together from
// the image file's own header.
void CPrepareData::m_S_PrepareProfile(const QStringList &vl_lstFiles, CMemManage &vl_mem, uint32_t &vl_nGops)
{
    vl_nGops = 0;
    if (!Size(vl_mem, uint64_t(vl_lstFiles.size()), vm_nRecSize))
        return;
    BYTE *table = vl_mem.m_F_p_GetMemPoint();
    uint32_t n = 0;
    for (const QString &file : vl_lstFiles)
    {
        const std::string path = file.toStdString();
        nsRecord::stDef_FileHeader h{};
        uint64_t size = 0;
        // The length test must come before the cut below, where size() - 3 would wrap for a
        // shorter path.
        if (!m_F_b_ReadImgFileHeader(path.c_str(), &h, &size) || path.size() < 3)
            continue;
        const std::string dat = path.substr(0, path.size() - 3) + "dat";
        const uint32_t gops = m_F_n_ReadDat(dat.c_str(), nullptr, nullptr);
        // The path must be shorter than the name field; the zeroed row then supplies its
        // terminating 0.
        if (gops == 0 || path.size() >= nsIdx::vs_nNameLen)
            continue;
        vl_nGops = uint32_t(std::min<uint64_t>(uint64_t(vl_nGops) + gops, vs_nMaxGops));
        BYTE *rec = table + 4 + uint64_t(n) * vm_nRecSize;
        nsIdx::Set<uint64_t>(rec, nsIdx::vs_nFirst, h.nFirstTime);
        nsIdx::Set<uint64_t>(rec, nsIdx::vs_nLast, h.nLastTime);
        std::memcpy(rec + nsIdx::vs_nCodec, h.szCodec, 4);
        // The row holds 32 bits for the size, so an image of 4 GiB or more is entered as
        // 0xFFFFFFFF.
        nsIdx::Set<uint32_t>(rec, nsIdx::vs_nSize, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)));
        rec[nsIdx::vs_nMode] = h.nRecMode;
        std::memcpy(rec + nsIdx::vs_nName, path.data(), path.size());
        m_S_FillFromHeader(rec, h);
        SetCount(table, ++n);
    }
}

void CPrepareData_V::m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const
{
    nsIdx::Set<uint32_t>(pl_pRec, nsIdx::vs_nDepth, vl_h.nDepthOrChannels);
    std::memcpy(pl_pRec + nsIdx::vs_nDevName, vl_h.szDevName, 66);
    // The device name is copied at full width and may fill it, so the last byte is forced to 0.
    pl_pRec[nsIdx::vs_nDevName + 65] = 0;
    nsIdx::Set<uint16_t>(pl_pRec, nsIdx::vs_nWidth, vl_h.nWidthOrBitRate);
    nsIdx::Set<uint16_t>(pl_pRec, nsIdx::vs_nHeight, vl_h.nHeightOrRate);
}

void CPrepareData_A::m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const
{
    pl_pRec[nsIdx::vs_nChannels] = BYTE(vl_h.nDepthOrChannels & 0xFF);
    // The bits are the bit rate divided by the sample rate, e.g. 64000 / 8000 = 8. A rate of 0
    // gives 0 instead of a division by zero.
    pl_pRec[nsIdx::vs_nBits] = BYTE(vl_h.nHeightOrRate ? vl_h.nWidthOrBitRate / vl_h.nHeightOrRate : 0);
    nsIdx::Set<uint16_t>(pl_pRec, nsIdx::vs_nRate, vl_h.nHeightOrRate);
}

void CPrepareData_T::m_S_FillFromHeader(BYTE *pl_pRec, const nsRecord::stDef_FileHeader &vl_h) const
{
    std::memcpy(pl_pRec + nsIdx::vs_nDepth, vl_h.szCodec, 4);
}

// Builds one table per source and merges them by first time. Both lists must already be in time
// order, as only their heads are compared. On equal times the row from the files goes first: files
// 10, 30 and records 10, 20 give 10 (file), 10 (record), 20, 30.
void CPrepareData::m_S_PrepareProfile(const QStringList &vl_lstFiles, const CRecordProfile::RecordList &vl_lstRec)
{
    m_S_RemoveBuf();
    CMemManage fromFiles, fromRecs;
    uint32_t gopsFiles = 0, gopsRecs = 0;
    m_S_PrepareProfile(vl_lstFiles, fromFiles, gopsFiles);
    m_S_PrepareProfile(vl_lstRec, fromRecs, gopsRecs);
    vm_nGopTotal = uint32_t(std::min<uint64_t>(uint64_t(gopsFiles) + gopsRecs, vs_nMaxGops));
    const BYTE *a = fromFiles.m_F_p_GetMemPoint(), *b = fromRecs.m_F_p_GetMemPoint();
    const uint32_t na = Count(a), nb = Count(b);
    if (!Size(vm_memProfile, uint64_t(na) + nb, vm_nRecSize))
        return;
    BYTE *out = vm_memProfile.m_F_p_GetMemPoint();
    uint32_t ia = 0, ib = 0, n = 0;
    // Copies one row and moves both the output position and the position in the source table on.
    auto take = [&](const BYTE *table, uint32_t &i) {
        std::memcpy(out + 4 + uint64_t(n++) * vm_nRecSize, table + 4 + uint64_t(i++) * vm_nRecSize, vm_nRecSize);
    };
    while (ia < na && ib < nb)
    {
        if (nsIdx::First(a + 4 + uint64_t(ia) * vm_nRecSize) <= nsIdx::First(b + 4 + uint64_t(ib) * vm_nRecSize))
            take(a, ia);
        else
            take(b, ib);
    }
    while (ia < na)
        take(a, ia);
    while (ib < nb)
        take(b, ib);
    SetCount(out, n);
    // Set only once the table is complete. If the allocation failed it stays null, although the
    // GOP total may already be above 0.
    vm_pProfile = out;
}

// ---------------------------------------------------------------- GOP index table

void CPrepareData::m_S_PrepareIndex()
{
    vm_memIndex.m_S_DelMem();
    vm_pIndex = nullptr;
    // Without a profile table the total means nothing, so the GOP table is then made empty.
    const uint32_t capacity = vm_pProfile ? vm_nGopTotal : 0;
    if (!Size(vm_memIndex, capacity, vs_nIdxEntrySize))
        return;
    vm_pIndex = vm_memIndex.m_F_p_GetMemPoint();
    // An entry keeps its file number in 16 bits, so rows from 65536 on cannot be referred to.
    const uint32_t files = std::min<uint32_t>(Count(vm_pProfile), 0x10000);
    for (uint32_t i = 0; i < files && capacity; ++i)
    {
        const BYTE *rec = vm_pProfile + 4 + uint64_t(i) * vm_nRecSize;
        CMemManage entries;
        int version = 0;
        const uint32_t n = m_F_n_ReadDat(DatOf(nsIdx::Name(rec)).c_str(), &entries, nullptr, &version);
        if (!n)
            continue;
        const BYTE *e = entries.m_F_p_GetMemPoint();
        uint64_t size = nsIdx::Get<uint32_t>(rec, nsIdx::vs_nSize);
        // Only the sound part of a damaged index is read; the next file goes on as usual.
        // An image size of 0 (not known) does not limit the offsets.
        const uint32_t sound = uint32_t(nsRecord::s_F_n_TrustedGopEntries(
            e, version, int(std::min<uint32_t>(n, INT32_MAX)), uint64_t(std::max<int64_t>(nsIdx::First(rec), 0)),
            uint64_t(std::max<int64_t>(nsIdx::Last(rec), 0)), size ? size : ~0ULL));
        // A version-0 GOP ends where the next begins: the last sound entry only marks the end
        // of the one before it.
        if (sound < n && sound > 0 && version != 1)
            size = std::min<uint64_t>(size, nsIdx::Get<uint32_t>(e + uint64_t(sound - 1) * 12, 0));
        // The row number i becomes the entries' file number. Example for version 0 with three
        // sound entries out of five, at offsets 100, 300 and 750: size drops to 750, so the second
        // gets 450 bytes and the third 0.
        m_S_UpdateToIndexTable(vm_pIndex, capacity, e, sound, version, size, uint16_t(i));
    }
}

bool CPrepareData::m_F_b_ReadImgFileHeader(const char *pl_szPath, nsRecord::stDef_FileHeader *pl_pHeader,
                                           uint64_t *pl_pSize)
{
    if (!pl_szPath || !*pl_szPath || !pl_pHeader)
        return false;
    CFileRW f;
    if (!f.m_F_n_Open(pl_szPath, CFileRW::emDef_Read, true))
        return false;
    const uint64_t len = f.m_F_n_GetLength();
    if (pl_pSize)
        *pl_pSize = len;
    nsRecord::stDef_FileInfo info{};
    const bool block = f.m_F_n_Read(&info, sizeof(info)) == sizeof(info) &&
                       CRecFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindImg);
    // The probe has used up the first 16 bytes. Without a valid block they belong to the header
    // itself, so reading restarts at 0.
    f.m_F_n_Seek(block ? 16 : 0, 0);
    // A file shorter than its header gives no header.
    return f.m_F_n_Read(pl_pHeader, sizeof(*pl_pHeader)) == sizeof(*pl_pHeader);
}

// Tells two layouts apart: version 1 has a 16-byte block and then 16-byte entries, version 0 has
// bare 12-byte entries from the first byte. Fewer than two entries count as unusable. A 64-byte
// version 1 file gives (64 - 16) / 16 = 3; a bare one of 40 bytes also gives 3, the last 4 bytes
// being ignored.
uint32_t CPrepareData::m_F_n_ReadDat(const char *pl_szPath, CMemManage *pl_pBuf, nsRecord::stDef_FileInfo *pl_pInfo,
                                     int *pl_pVersion)
{
    if (pl_pVersion)
        *pl_pVersion = 0;
    if (!pl_szPath)
        return 0;
    CFileRW f;
    if (!f.m_F_n_Open(pl_szPath, CFileRW::emDef_Read, true))
        return 0;
    // The cap also keeps the byte count of the read below within 32 bits.
    const uint64_t len = std::min(f.m_F_n_GetLength(), vs_nMaxDatFile);
    nsRecord::stDef_FileInfo info{};
    const uint32_t got = f.m_F_n_Read(&info, sizeof(info));
    if (pl_pInfo)
        *pl_pInfo = info;
    const bool read16 = got == sizeof(info);
    uint64_t start = 0, count = 0;
    if (read16 && CRecFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat))
    {
        if (info.nVersion != 1 || len - 16 < 32)
            return 0;
        start = 16;
        count = (len - 16) / 16;
        if (pl_pVersion)
            *pl_pVersion = 1;
    }
    else
    {
        if (len < 24)
            return 0;
        count = len / 12;
    }
    count = std::min<uint64_t>(count, 0xFFFFFFF0u);
    if (pl_pBuf)
    {
        const uint64_t bytes = count * (start ? 16 : 12);
        f.m_F_n_Seek(int64_t(start), 0);
        if (!pl_pBuf->m_F_p_MemAlloc(bytes))
            return 0;
        const uint32_t r = f.m_F_n_Read(pl_pBuf->m_F_p_GetMemPoint(), uint32_t(bytes));
        // Only whole entries that were really read count.
        if (r == CFileRW::vs_nClosed32)
            return 0;
        // After a short read the count shrinks to match: 40 bytes are two entries of 16 or three
        // of 12. It can fall below two here, which m_S_UpdateToIndexTable checks for.
        count = std::min<uint64_t>(count, r / (start ? 16 : 12));
    }
    return uint32_t(count);
}

void CPrepareData::m_S_UpdateToIndexTable(BYTE *pl_pTable, uint32_t vl_nCapacity, const BYTE *pl_pEntries,
                                          uint32_t vl_nCount, int vl_nVersion, uint64_t vl_nImageSize,
                                          uint16_t vl_nFileNo)
{
    if (!pl_pTable || !pl_pEntries || vl_nCount < 2)
        return;
    const uint32_t step = vl_nVersion == 1 ? 16 : 12;
    // Version 1 stores time, offset, size at 0, 8, 12; version 0 stores offset, time at 0, 4 and
    // no size.
    auto timeOf = [&](uint32_t i) {
        return vl_nVersion == 1 ? nsIdx::Get<uint64_t>(pl_pEntries + uint64_t(i) * step, 0)
                                : nsIdx::Get<uint64_t>(pl_pEntries + uint64_t(i) * step, 4);
    };
    auto offsetOf = [&](uint32_t i) {
        return vl_nVersion == 1 ? nsIdx::Get<uint32_t>(pl_pEntries + uint64_t(i) * step, 8)
                                : nsIdx::Get<uint32_t>(pl_pEntries + uint64_t(i) * step, 0);
    };
    // Entry 0 only gives the start time and is not added itself. Entries right after it with an
    // earlier time are passed over: times 100, 90, 95, 100, 200 start at the fourth.
    const uint64_t start = timeOf(0);
    uint32_t first = 1;
    while (first < vl_nCount && timeOf(first) < start)
        ++first;
    // Goes on from the count already stored, so files processed one after another end up in one
    // table.
    uint32_t n = Count(pl_pTable);
    for (uint32_t i = first; i < vl_nCount && n < vl_nCapacity; ++i)
    {
        stDef_IdxEntry e{timeOf(i), offsetOf(i), vl_nFileNo, 0};
        if (vl_nVersion == 1)
        {
            e.nSize = nsIdx::Get<uint32_t>(pl_pEntries + uint64_t(i) * step, 12);
            if (e.nOffset == 0 || e.nSize == 0)
                continue;
        }
        else
        {
            // The distance to the next GOP, the last one runs to the end of the image.
            const uint64_t end = i + 1 < vl_nCount ? offsetOf(i + 1) : vl_nImageSize;
            // An offset that does not grow gives size 0 instead of a wrapped difference: 500
            // followed by 800 gives 300, 500 followed by 400 gives 0.
            e.nSize = end > e.nOffset ? uint32_t(std::min<uint64_t>(end - e.nOffset, 0xFFFFFFFFu)) : 0;
        }
        std::memcpy(pl_pTable + 4 + uint64_t(n) * vs_nIdxEntrySize, &e, sizeof(e));
        SetCount(pl_pTable, ++n);
    }
}
}
