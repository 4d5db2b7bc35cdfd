/*
 * Turns recordings found in local folders into lookup tables and reads single GOPs from them. One
 * query fills three builders, for video, audio and text, and the lookups by time, by file name and
 * by GOP number then work on these tables. So the path must be set and the index loaded, in that
 * order, before a GOP can be found. GOP reads go through one file reader per kind that stays open
 * between calls, until the next index load closes it. The period list, the check for any recording
 * and the backup file list query the folders on their own and leave the tables as they are.
 */
#include "browser/remoteplayback/CLoadDataByFile.h"

#include "browser/remoteplayback/CRecFunc.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace nsRemotePlayback
{
void CLoadDataByFile::m_S_SetPathInfo(const st_PB_PathInfo *pl_pInfo)
{
    // A null pointer keeps the folders set before. Tables already built are not touched; they
    // change at the next m_S_LoadIndex.
    if (pl_pInfo)
        vm_stPath = *pl_pInfo;
}

const CPrepareData *CLoadDataByFile::m_F_p_Builder(uint32_t vl_nKind) const
{
    switch (vl_nKind)
    {
    case 1: return &vm_prepV;
    case 2: return &vm_prepA;
    case 0:
    case 3: return &vm_prepT;
    default: return nullptr;
    }
}

void CLoadDataByFile::m_S_LoadIndex(const st_PB_SearchInfo *pl_pQuery)
{
    if (!pl_pQuery)
        return;
    // The old tables and open images go first, so no GOP number of the last query can be read
    // against the new one.
    m_S_RemoveAllBuffer();
    // The query's mode field may fill its whole array without a terminator; the extra zeroed byte
    // ends the string in any case.
    char mask[sizeof(pl_pQuery->szRecMode) + 1] = {};
    std::memcpy(mask, pl_pQuery->szRecMode, sizeof(pl_pQuery->szRecMode));
    const auto load = [&](CRecordProfile &prof, CPrepareData &prep) {
        prof.m_S_SetSearchFolder(&vm_stPath.lstFolders);
        prof.m_F_b_QueryRecord(pl_pQuery->nStartTime, pl_pQuery->nEndTime, mask, pl_pQuery->nChannel);
        // A kind without records gets its builder emptied, so audio or text can be missing while
        // video is present.
        if (prof.m_F_r_GetRecInfoList().empty())
            prep.m_S_RemoveBuf();
        else
            prep.m_S_PrepareProfile(prof.m_F_r_GetRecInfoList());
    };
    CRecordProfile_V v;
    CRecordProfile_A a;
    CRecordProfile_T t;
    load(v, vm_prepV);
    load(a, vm_prepA);
    load(t, vm_prepT);
    // The index step comes after all three profile steps, since it works on the profile its
    // builder holds by then.
    vm_prepV.m_S_PrepareIndex();
    vm_prepA.m_S_PrepareIndex();
    vm_prepT.m_S_PrepareIndex();
}

// Finds the last GOP that starts at or before a time by a linear scan for the first later one.
// With entries at 100, 200 and 300, time 250 stops at i = 2 and gives 1, and time 900 runs to i =
// 3 and gives 2. A time before the first entry gives 0, as does an empty table; an unknown kind
// gives 0xFFFFFFFF.
uint32_t CLoadDataByFile::m_F_n_GetGOPID(uint64_t vl_nTime, uint32_t vl_nKind) const
{
    const CPrepareData *p = m_F_p_Builder(vl_nKind);
    if (!p)
        return 0xFFFFFFFFu;
    const uint32_t n = p->m_F_n_IndexCount();
    if (n == 0)
        return 0;
    CPrepareData::stDef_IdxEntry e{};
    uint32_t i = 1;
    for (; i < n; ++i)
        if (p->m_F_b_IndexEntry(i, e) && e.nTime > vl_nTime)
            break;
    return std::min(i - 1, n - 1);
}

QString CLoadDataByFile::m_F_s_GetFileName(uint32_t vl_nGop, uint32_t vl_nKind) const
{
    // Kind 0 is refused here, although m_F_p_Builder would answer it with the text builder.
    if (vl_nKind < 1 || vl_nKind > 3)
        return {};
    const CPrepareData *p = m_F_p_Builder(vl_nKind);
    CPrepareData::stDef_IdxEntry e{};
    if (!p || !p->m_F_b_IndexEntry(vl_nGop, e))
        return {};
    const BYTE *rec = p->m_F_p_Profile(e.nFileNo);
    return rec ? QString::fromStdString(nsIdx::Name(rec)) : QString();
}

int CLoadDataByFile::m_F_n_LoadGOP(uint32_t vl_nKind, uint32_t vl_nGop, BYTE *pl_pBuf, int vl_nLen)
{
    const CPrepareData *p = m_F_p_Builder(vl_nKind);
    CPrepareData::stDef_IdxEntry e{};
    // An unknown kind ends here with a null builder, which also keeps the index into vm_file and
    // vm_sFile below within 0 to 3.
    if (!p || !p->m_F_b_IndexEntry(vl_nGop, e))
        return emDef_LoadNoGop;
    // vl_nLen is both the room in the buffer and the number of bytes read, so it must be at least
    // the GOP's size.
    if (!pl_pBuf || vl_nLen < 0 || e.nSize > uint32_t(vl_nLen))
        return emDef_LoadNoRoom;
    const BYTE *rec = p->m_F_p_Profile(e.nFileNo);
    if (!rec)
        return emDef_LoadNoGop;
    const std::string path = nsIdx::Name(rec);
    CFileRW &f = vm_file[vl_nKind];
    // Successive GOPs of one image reuse the open reader. After a failed open the reader is not
    // open, so the next call tries again even though the name is already stored.
    if (!f.m_F_b_IsOpen() || vm_sFile[vl_nKind] != path)
    {
        f.m_S_Close();
        vm_sFile[vl_nKind] = path;
        if (!f.m_F_n_Open(path.c_str(), CFileRW::emDef_Read, true))
            return emDef_LoadNoFile;
    }
    // The GOP lies wholly inside the image as it is now, whatever its index said.
    if (uint64_t(e.nOffset) + vl_nLen > f.m_F_n_GetLength())
        return emDef_LoadNoGop;
    f.m_F_n_Seek(int64_t(e.nOffset), 0);
    const uint32_t got = f.m_F_n_Read(pl_pBuf, uint32_t(vl_nLen));
    return got == uint32_t(vl_nLen) ? emDef_LoadOk : emDef_LoadNoGop;
}

// Appends the recorded periods to vl_out without clearing it. An ordinary recording gives one
// period from its first to its last time; a backup copy can give several, or none.
void CLoadDataByFile::m_S_LoadOnlyVideoProfile(const st_PB_SearchInfo *pl_pQuery,
                                               std::vector<RPBDef::struct_PERIOD_ENTRY> &vl_out)
{
    if (!pl_pQuery)
        return;
    char mask[sizeof(pl_pQuery->szRecMode) + 1] = {};
    std::memcpy(mask, pl_pQuery->szRecMode, sizeof(pl_pQuery->szRecMode));
    CRecordProfile_V prof;
    prof.m_S_SetSearchFolder(&vm_stPath.lstFolders);
    prof.m_F_b_QueryRecord(pl_pQuery->nStartTime, pl_pQuery->nEndTime, mask, pl_pQuery->nChannel);
    const uint16_t ch = uint16_t(pl_pQuery->nChannel);
    for (const auto &r : prof.m_F_r_GetRecInfoList())
    {
        const BYTE *rec = r.get();
        const BYTE mode = rec[nsIdx::vs_nMode];
        const uint64_t first = uint64_t(nsIdx::First(rec)), last = uint64_t(nsIdx::Last(rec));
        if (vm_stPath.sBackup.empty())
        {
            vl_out.push_back({ch, mode, first, last});
            continue;
        }
        // A backup copy: GOPs of size 0 were not copied and split the file's period.
        const std::string img = nsIdx::Name(rec);
        // The index file has the image's name with the last three characters replaced by "dat". If
        // it can't be opened, the recording adds no period.
        const std::string dat = img.size() >= 3 ? img.substr(0, img.size() - 3) + "dat" : img;
        CFileRW f;
        if (!f.m_F_n_Open(dat.c_str(), CFileRW::emDef_Read, true))
            continue;
        nsRecord::stDef_FileInfo info{};
        if (f.m_F_n_Read(&info, sizeof(info)) != sizeof(info) ||
            !CRecFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat) || info.nVersion != 1)
        {
            // With a short, unknown or other-version header the copied GOPs can't be told apart,
            // so the whole period is reported.
            vl_out.push_back({ch, mode, first, last});
            continue;
        }
        CMemManage buf;
        const uint32_t n = CPrepareData::m_F_n_ReadDat(dat.c_str(), &buf, nullptr);
        if (n == 0)
            continue;
        const BYTE *e = buf.m_F_p_GetMemPoint();
        // Entry 0 supplies just the start time; the loop begins at 1 and passes over entries
        // earlier than that. Each entry is 16 bytes, with its time at 0 and its size at 12.
        const uint64_t start = nsIdx::Get<uint64_t>(e, 0);
        bool open = false;
        uint64_t from = 0, seen = 0;
        for (uint32_t i = 1; i < n; ++i)
        {
            const uint64_t t = nsIdx::Get<uint64_t>(e + uint64_t(i) * 16, 0);
            const uint32_t size = nsIdx::Get<uint32_t>(e + uint64_t(i) * 16, 12);
            if (t < start)
                continue;
            // A size of 0 closes the running period at the last copied GOP. Entries 100, 110, 120
            // and 130 with sizes 5, 5, 0 and 7 give the periods 100 to 110 and 130 to 130.
            if (size == 0)
            {
                if (open)
                    vl_out.push_back({ch, mode, from, seen});
                open = false;
                continue;
            }
            if (!open)
            {
                open = true;
                from = t;
            }
            seen = t;
        }
        // A run that reaches the end of the table has no gap to close it, so it is added here.
        if (open)
            vl_out.push_back({ch, mode, from, seen});
    }
}

bool CLoadDataByFile::m_F_b_IsFindRecordByTimeRange(const st_PB_SearchInfo *pl_pQuery) const
{
    if (!pl_pQuery)
        return false;
    CRecordProfile_V prof;
    prof.m_S_SetSearchFolder(&vm_stPath.lstFolders);
    // Channel -1 stands for channels 0 to 63, tried in turn until one has a recording.
    if (pl_pQuery->nChannel != -1)
        return prof.m_F_b_GetFirstRecordByTimeRange(pl_pQuery->nStartTime, pl_pQuery->nEndTime, pl_pQuery->nChannel);
    for (int ch = 0; ch < 64; ++ch)
        if (prof.m_F_b_GetFirstRecordByTimeRange(pl_pQuery->nStartTime, pl_pQuery->nEndTime, ch))
            return true;
    return false;
}

void CLoadDataByFile::m_S_GetBackupFile(const st_PB_SearchInfo *pl_pQuery, const char *pl_szChannels,
                                        QStringList &vl_lstOut) const
{
    if (!pl_pQuery || !pl_szChannels || !pl_pQuery->szRecMode[0])
        return;
    // Position in the string is the channel number: "0110" lists the files of channels 1 and 2.
    // The walk ends at the terminator or after 64 characters.
    for (int ch = 0; ch < 64 && pl_szChannels[ch]; ++ch)
        if (pl_szChannels[ch] == '1')
            CRecordProfile::m_S_GetFileIndex(&vm_stPath.lstFolders, pl_pQuery->nStartTime, pl_pQuery->nEndTime, ch,
                                             vl_lstOut);
}

void CLoadDataByFile::m_S_RemoveAllBuffer()
{
    vm_prepV.m_S_RemoveBuf();
    vm_prepA.m_S_RemoveBuf();
    vm_prepT.m_S_RemoveBuf();
    for (int i = 0; i < 4; ++i)
    {
        // Closing the reader and clearing its name go together, so the next GOP read opens its
        // image afresh.
        vm_file[i].m_S_Close();
        vm_sFile[i].clear();
    }
}
}
