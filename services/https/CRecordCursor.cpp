/*
 * Reads recorded video and audio for one camera and time range, GOP by GOP. m_F_b_Open prepares
 * the video tables and, if present, the audio ones; after that there are two ways to read. With
 * page tables requested, the client gets the indexes and fetches GOPs by number through
 * m_F_n_ReadGop. Otherwise m_S_FindRange sets the first and last GOP of each kind, and repeated
 * m_F_b_GetNextBlock calls deliver heads and frames, merged by GOP time. The positions, the open
 * group and the last announced format are kept between calls without a lock, and m_S_Close resets
 * them.
 */
#include "services/https/CRecordCursor.h"

#include "base/CSFunc.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace
{
    // The first character lands in the lowest byte, so "H264" is 0x34363248. That equals the four
    // stored bytes read as a little-endian integer, which is how CodecOf reads them.
    constexpr uint32_t FourCC(const char (&s)[5])
    {
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    }

    uint32_t CodecOf(const nsRecord::stDef_ProfileData *rec)
    {
        uint32_t n;
        std::memcpy(&n, rec->szCodec, sizeof n);
        return n;
    }

    // Writes as many bytes as the type of v has, so that type fixes the field's width. The bounds
    // are not checked: the buffer must already reach at + sizeof v. The copy allows unaligned
    // offsets.
    template <typename T>
    void Put(std::string &out, size_t at, T v)
    {
        std::memcpy(out.data() + at, &v, sizeof v);
    }

    template <typename T>
    void Put(std::vector<BYTE> &out, size_t at, T v)
    {
        std::memcpy(out.data() + at, &v, sizeof v);
    }

    // One index with its profile table, video or audio alike: only the first 24 bytes of a
    // record (first time, last time, codec, size) are read here.
    struct IndexView
    {
        const BYTE *pProfile = nullptr; // the u32 count, then the records
        // Video and audio records differ in size, so records are stepped over by this value and
        // not by the size of the struct.
        uint32_t nRecSize = 0;
        const CPrepareData::stDef_IdxTable *pIdx = nullptr;

        uint32_t Files() const
        {
            uint32_t n = 0;
            if (pProfile)
                std::memcpy(&n, pProfile, 4);
            return n;
        }
        const nsRecord::stDef_ProfileData *Record(uint32_t i) const
        {
            // i must be below Files().
            return reinterpret_cast<const nsRecord::stDef_ProfileData *>(pProfile + 4 + size_t(i) * nRecSize);
        }
        uint32_t Gops() const { return pIdx ? pIdx->nCount : 0; }
        const CPrepareData::stDef_IdxEntry &Gop(uint32_t k) const { return (*pIdx)[k]; }

        // The GOP that holds the start: in the first file that contains the start, the last
        // of its GOPs at or before it (its first GOP when all are later); else, in the first
        // file that begins within the range, the first GOP at or after the start. -1: none.
        int64_t First(uint64_t start, uint64_t end) const
        {
            // With a start of 1000 and GOPs at 800, 950 and 1100 in the file, the one at 950 is
            // taken, so that playback begins at or before the start. If the file's GOPs are at
            // 1100 and 1200, it is the one at 1100, provided that is not past the end.
            const uint32_t files = Files(), gops = Gops();
            for (uint32_t r = 0; r < files; ++r)
            {
                const nsRecord::stDef_ProfileData *rec = Record(r);
                if (!(rec->nFirstTime <= start && start <= rec->nLastTime))
                    continue;
                int64_t best = -1, firstOfFile = -1;
                for (uint32_t k = 0; k < gops; ++k)
                {
                    if (Gop(k).nFileNo != r)
                        continue;
                    if (firstOfFile < 0)
                        firstOfFile = k;
                    // No break here: a later match replaces an earlier one, so the last GOP at or
                    // before the start remains.
                    if (Gop(k).nTime <= start)
                        best = k;
                }
                if (best < 0 && firstOfFile >= 0 && Gop(uint32_t(firstOfFile)).nTime <= end)
                    best = firstOfFile;
                if (best >= 0)
                    return best;
                // Only the first file that contains the start is tried; without a usable GOP in
                // it, the search goes on with files that begin later.
                break;
            }
            for (uint32_t r = 0; r < files; ++r)
            {
                const nsRecord::stDef_ProfileData *rec = Record(r);
                if (!(rec->nFirstTime > start && rec->nFirstTime <= end))
                    continue;
                // The whole index is scanned, whichever file a GOP belongs to. The first GOP at or
                // after the start settles the result, even when it lies past the end and gives -1.
                for (uint32_t k = 0; k < gops; ++k)
                    if (Gop(k).nTime >= start)
                        return Gop(k).nTime <= end ? int64_t(k) : -1;
                return -1;
            }
            return -1;
        }

        // The last GOP at or before the end, once a file (searched from the last) contains
        // the end or ends within the range; -1 when no file does or no GOP is that early.
        int64_t Last(uint64_t start, uint64_t end) const
        {
            const uint32_t files = Files();
            for (uint32_t r = files; r-- > 0;)
            {
                const nsRecord::stDef_ProfileData *rec = Record(r);
                // For a range of 1000 to 5000, a file of 3000 to 7000 holds the end, and one of
                // 2000 to 4000 ends within the range.
                const bool holdsEnd = rec->nFirstTime <= end && end <= rec->nLastTime;
                const bool endsWithin = start <= rec->nLastTime && rec->nLastTime <= end;
                if (!holdsEnd && !endsWithin)
                    continue;
                // Searched over all files, so the GOP found may belong to an earlier file than the
                // one that matched.
                for (uint32_t k = Gops(); k-- > 0;)
                    if (Gop(k).nTime <= end)
                        return k;
                return -1;
            }
            return -1;
        }
    };
}

CRecordCursor::CRecordCursor() = default;

CRecordCursor::~CRecordCursor()
{
    m_S_Close();
}

// 0 stands for an unknown codec as well as for none read yet. Video codes (1 to 3) and audio codes
// (4 to 6) do not overlap.
BYTE CRecordCursor::s_F_n_VideoCode(uint32_t vl_nFourCC)
{
    switch (vl_nFourCC)
    {
    case FourCC("MJPG"):
        return 1;
    case FourCC("H264"):
        return 2;
    case FourCC("H265"):
        return 3;
    default:
        return 0;
    }
}

BYTE CRecordCursor::s_F_n_AudioCode(uint32_t vl_nFourCC)
{
    switch (vl_nFourCC)
    {
    case FourCC("PCMU"):
        return 4;
    case FourCC("G711"):
        return 5;
    case FourCC("G726"):
        return 6;
    default:
        return 0;
    }
}

bool CRecordCursor::m_F_b_Open(int vl_nCamera, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nStream,
                               const std::vector<std::string> *pl_pFolders, stDef_PageTables *pl_pTables)
{
    // An open cursor is refused, so m_S_Close must come before it is opened again. The range must
    // be non-empty and no longer than vs_nMaxRangeMs.
    if (vm_bOpen || vl_nCamera < 0 || vl_nStart == 0 || vl_nEnd == 0 || vl_nStart >= vl_nEnd ||
        vl_nEnd - vl_nStart > vs_nMaxRangeMs || vl_nStream < 0 || vl_nStream > 1 || !pl_pFolders ||
        pl_pFolders->empty())
        return false;

    // Only the snapshot's record folders are searched.
    QStringList paths;
    for (const std::string &f : *pl_pFolders)
        if (!f.empty())
            paths << QString::fromStdString(f);
    if (paths.isEmpty())
        return false;

    CPrepareData::stDef_Init init{};
    init.nStartTime = vl_nStart;
    init.nEndTime = vl_nEnd;
    std::memset(init.bRecMode, 1, sizeof init.bRecMode);
    init.nChannel = uint32_t(vl_nCamera);
    init.nStream = uint32_t(vl_nStream);
    // The pointer refers to the local list, which has to stay alive through both m_F_n_Init calls
    // below.
    init.pRecordPath = &paths;

    vm_objPrepV.m_F_n_Init(init);
    vm_pProfileV = vm_objPrepV.m_F_p_GetProfileTable();
    vm_pIndexV = vm_objPrepV.m_F_p_GetIndexTable();
    // Success is judged by the tables: without at least one file and one GOP of video the cursor
    // stays closed, even if audio exists.
    if (!vm_pProfileV || !vm_pIndexV || vm_pProfileV->nCount == 0 || vm_pIndexV->nCount == 0)
    {
        m_S_Close();
        return false;
    }
    vm_objReadV.m_S_SetIndextable(vm_pIndexV);

    // Audio is optional.
    init.nStream = 0;
    // The same range and folders again, but with stream 0, whichever video stream was asked for.
    vm_objPrepA.m_F_n_Init(init);
    const auto *profA = vm_objPrepA.m_F_p_GetProfileTable();
    auto *idxA = vm_objPrepA.m_F_p_GetIndexTable();
    // vm_pIndexA stays null unless both tables hold something; the other methods take that null as
    // "no audio".
    if (profA && idxA && profA->nCount > 0 && idxA->nCount > 0)
    {
        vm_pProfileA = profA;
        vm_pIndexA = idxA;
        vm_objReadA.m_S_SetIndextable(vm_pIndexA);
    }
    else
        vm_objPrepA.m_S_Uninit();

    vm_bOpen = true;
    vm_nReqStart = vl_nStart;
    vm_nReqEnd = vl_nEnd;
    // With page tables the range is not searched, as the client picks GOPs by number from the
    // tables.
    if (pl_pTables)
    {
        m_S_BuildTables(*pl_pTables);
        return true;
    }
    m_S_FindRange(vl_nStart, vl_nEnd);
    return true;
}

// Each table is a count followed by fixed-size entries, packed by byte offset. Must run after the
// video tables are set, as they are used without a null test.
void CRecordCursor::m_S_BuildTables(stDef_PageTables &vl_tables) const
{
    // Clears all four strings first, so that without audio the audio tables stay empty, without
    // even a count.
    vl_tables = stDef_PageTables{};
    auto gopTable = [](const CPrepareData::stDef_IdxTable *idx, std::string &out) {
        out.assign(4 + size_t(idx->nCount) * vs_nPageGop, '\0');
        Put(out, 0, idx->nCount);
        for (uint32_t k = 0; k < idx->nCount; ++k)
        {
            Put(out, 4 + size_t(k) * vs_nPageGop, (*idx)[k].nTime);
            Put(out, 4 + size_t(k) * vs_nPageGop + 8, (*idx)[k].nFileNo);
        }
    };
    // The fields both kinds share, with the page's codec code.
    auto common = [](std::string &out, size_t at, const nsRecord::stDef_ProfileData *rec, uint32_t code) {
        // The stored codec at bytes 16 to 19 is replaced by the page's code; the other fields are
        // copied unchanged. The shared part ends at 25 + 8 = 33, where the fields of each kind
        // begin.
        const BYTE *p = reinterpret_cast<const BYTE *>(rec);
        std::memcpy(out.data() + at, p, 16);                          // first and last time
        Put(out, at + 16, code);                                      // codec code
        std::memcpy(out.data() + at + 20, p + 20, 4);                 // image size
        std::memcpy(out.data() + at + 24, p + 24, 1);                 // record mode
        std::memcpy(out.data() + at + 25, p + 25, 8);                 // the header's word at 74, widened
    };

    const uint32_t nV = vm_pProfileV->nCount;
    std::string &pv = vl_tables.sVideoProfile;
    pv.assign(4 + size_t(nV) * vs_nPageVideoProfile, '\0');
    Put(pv, 0, nV);
    for (uint32_t i = 0; i < nV; ++i)
    {
        const nsRecord::stDef_ProfileData *rec = vm_pProfileV->m_F_p_Record(i);
        const size_t at = 4 + size_t(i) * vs_nPageVideoProfile;
        common(pv, at, rec, s_F_n_VideoCode(CodecOf(rec)));
        // The fields follow each other without gaps: 33 + 66 = 99 and 99 + 2 = 101 in the page's
        // entry, 303 + 66 = 369 and 369 + 2 = 371 in the record.
        std::memcpy(pv.data() + at + 33, reinterpret_cast<const BYTE *>(rec) + 303, 66); // device name
        std::memcpy(pv.data() + at + 99, reinterpret_cast<const BYTE *>(rec) + 369, 2);  // width
        std::memcpy(pv.data() + at + 101, reinterpret_cast<const BYTE *>(rec) + 371, 2); // height
    }
    gopTable(vm_pIndexV, vl_tables.sVideoGop);

    if (!vm_pProfileA || !vm_pIndexA)
        return;
    const uint32_t nA = vm_pProfileA->nCount;
    std::string &pa = vl_tables.sAudioProfile;
    pa.assign(4 + size_t(nA) * vs_nPageAudioProfile, '\0');
    Put(pa, 0, nA);
    for (uint32_t i = 0; i < nA; ++i)
    {
        // Only the 307 bytes of an audio record are read.
        const nsRecord::stDef_ProfileData *rec = vm_pProfileA->m_F_p_Record(i);
        const size_t at = 4 + size_t(i) * vs_nPageAudioProfile;
        common(pa, at, rec, s_F_n_AudioCode(CodecOf(rec)));
        std::memcpy(pa.data() + at + 33, reinterpret_cast<const BYTE *>(rec) + 303, 4); // channels, bits, rate
    }
    gopTable(vm_pIndexA, vl_tables.sAudioGop);
}

void CRecordCursor::m_S_FindRange(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    const IndexView v{reinterpret_cast<const BYTE *>(vm_pProfileV), nsRecord::vs_nProfileSize_V, vm_pIndexV};
    vm_nFirstV = v.First(vl_nStart, vl_nEnd);
    vm_nLastV = vm_nFirstV >= 0 ? v.Last(vl_nStart, vl_nEnd) : -1;
    // A last GOP before the first, -1 included, leaves no span. Both are then set to -1, which
    // m_F_b_GetNextBlock takes as "head only".
    if (vm_nLastV < vm_nFirstV)
    {
        // Nothing to send but the head.
        CSFunc::s_S_Debug("CRecordCursor: no video GOP within %llu..%llu", static_cast<unsigned long long>(vl_nStart),
                          static_cast<unsigned long long>(vl_nEnd));
        vm_nFirstV = vm_nLastV = -1;
    }
    if (vm_pIndexA)
    {
        const IndexView a{reinterpret_cast<const BYTE *>(vm_pProfileA), nsRecord::vs_nProfileSize_A, vm_pIndexA};
        vm_nFirstA = a.First(vl_nStart, vl_nEnd);
        vm_nLastA = vm_nFirstA >= 0 ? a.Last(vl_nStart, vl_nEnd) : -1;
        // Audio without a span is dropped in the same way, and the video plays alone.
        if (vm_nLastA < vm_nFirstA)
            vm_nFirstA = vm_nLastA = -1;
    }
    vm_nCurV = vm_nFirstV;
    vm_nCurA = vm_nFirstA;
}

// Maps a GOP number to the profile record that belongs to it; null when that kind has no index.
// Callers test for null.
const nsRecord::stDef_ProfileData *CRecordCursor::m_F_p_Record(bool vl_bAudio, uint32_t vl_nGop) const
{
    return vl_bAudio ? (vm_pIndexA ? vm_objPrepA.m_F_p_GetProfileData(vl_nGop) : nullptr)
                     : (vm_pIndexV ? vm_objPrepV.m_F_p_GetProfileData(vl_nGop) : nullptr);
}

// Describes the GOPs to be sent next, not the first ones of the range, so a head sent midway
// announces the new format. A kind with no GOPs left keeps its last values.
void CRecordCursor::m_S_MakeHead(std::vector<BYTE> &vl_block)
{
    const bool videoLeft = vm_nFirstV >= 0 && vm_nCurV <= vm_nLastV;
    const bool audioLeft = vm_nFirstA >= 0 && vm_nCurA <= vm_nLastA;
    if (videoLeft)
        if (const nsRecord::stDef_ProfileData *rec = m_F_p_Record(false, uint32_t(vm_nCurV)))
        {
            vm_nCodecV = CodecOf(rec);
            vm_nWidth = rec->v.nWidth;
            vm_nHeight = rec->v.nHeight;
        }
    if (audioLeft)
        if (const nsRecord::stDef_ProfileData *rec = m_F_p_Record(true, uint32_t(vm_nCurA)))
            vm_nCodecA = CodecOf(rec);

    // Every head carries the times of the whole range, not of the current position. With video
    // GOPs from 1000 to 9000 and audio from 800 to 8500, the head says 800 to 8500: the earlier
    // start and the earlier last GOP. Without video the requested range stands.
    uint64_t start = vm_nReqStart, end = vm_nReqEnd;
    if (vm_nFirstV >= 0)
    {
        start = (*vm_pIndexV)[uint32_t(vm_nFirstV)].nTime;
        end = (*vm_pIndexV)[uint32_t(vm_nLastV)].nTime;
        if (vm_nFirstA >= 0)
        {
            const uint64_t firstA = (*vm_pIndexA)[uint32_t(vm_nFirstA)].nTime;
            if (vm_nCodecA != 0 && firstA < start)
                start = firstA;
            end = std::min<uint64_t>(end, (*vm_pIndexA)[uint32_t(vm_nLastA)].nTime);
        }
    }

    vl_block.assign(vs_nHeadSize, 0);
    vl_block[0] = vs_nBlockHead;
    // Packed without gaps: the times at 1 and 9, the codes at 17 and 18, width at 19 and height at
    // 23, ending at 27.
    Put(vl_block, 1, start);
    Put(vl_block, 9, end);
    vl_block[17] = s_F_n_VideoCode(vm_nCodecV);
    vl_block[18] = s_F_n_AudioCode(vm_nCodecA);
    // The cast fixes the field at four bytes, whatever type the member has.
    Put(vl_block, 19, int32_t(vm_nWidth));
    Put(vl_block, 23, int32_t(vm_nHeight));
    vm_bHeadSent = true;
}

// Loads the GOP at the current position into vm_pGroup, which then owns it. The caller makes sure
// that a GOP of this kind is left.
bool CRecordCursor::m_F_b_ReadNextGop(bool vl_bAudio)
{
    int64_t &cur = vl_bAudio ? vm_nCurA : vm_nCurV;
    const nsRecord::stDef_ProfileData *rec = m_F_p_Record(vl_bAudio, uint32_t(cur));
    CGroup *g = rec ? (vl_bAudio ? vm_objReadA : vm_objReadV).m_F_p_GetGroup(rec, uint32_t(cur)) : nullptr;
    if (!g)
    {
        CSFunc::s_S_Debug("CRecordCursor: %s GOP %lld cannot be read", vl_bAudio ? "audio" : "video",
                          static_cast<long long>(cur));
        return false;
    }
    // Moves on only after a successful read; after a failure the position still names the same
    // GOP.
    ++cur;
    vm_pGroup.reset(g);
    vm_nGroupKind = vl_bAudio ? vs_nKindAudio : vs_nKindVideo;
    return true;
}

// Each call yields one block, either a head or a single frame. False means the end of the range as
// well as a GOP that cannot be read.
bool CRecordCursor::m_F_b_GetNextBlock(std::vector<BYTE> &vl_block)
{
    if (!vm_bOpen || !vm_pIndexV || vm_pIndexV->nCount == 0)
        return false;
    if (vm_nFirstV < 0)
    {
        // A range without video GOPs: the head alone.
        if (vm_bHeadSent)
            return false;
        m_S_MakeHead(vl_block);
        return true;
    }
    for (;;)
    {
        // The frames of the loaded group go out first; a new GOP is chosen only when they are used
        // up.
        if (vm_pGroup)
        {
            if (const char *f = vm_pGroup->m_F_p_GetNextFrame())
            {
                const uint64_t t = CGroup::s_F_n_FrameTime(f);
                // A frame time of 0 ends the group just as a missing frame does.
                if (t != 0)
                {
                    // The group lists only frames whose payload lies within its bytes.
                    uint32_t n;
                    // The stored frame begins with its payload length. The stored header is
                    // replaced by the block's own: kind at 0, time at 1, payload from
                    // vs_nFrameHead.
                    std::memcpy(&n, f, sizeof n);
                    vl_block.resize(size_t(vs_nFrameHead) + n);
                    vl_block[0] = vm_nGroupKind == vs_nKindAudio ? vs_nBlockAudio : vs_nBlockVideo;
                    Put(vl_block, 1, t);
                    std::memcpy(vl_block.data() + vs_nFrameHead, f + nsRecord::vs_nFrameHeaderSize, n);
                    return true;
                }
            }
            vm_pGroup.reset();
            vm_nGroupKind = vs_nKindNone;
        }

        const bool videoDone = vm_nCurV > vm_nLastV;
        const bool audioDone = vm_nFirstA < 0 || vm_nCurA > vm_nLastA;
        if (videoDone && audioDone)
            return false;

        // A head comes first and again before a GOP whose codec or picture size differs from the
        // last one announced. m_S_MakeHead stores the new values, so the next call finds no
        // difference and goes on to read the GOP.
        bool newHead = !vm_bHeadSent;
        if (!videoDone)
            if (const nsRecord::stDef_ProfileData *rec = m_F_p_Record(false, uint32_t(vm_nCurV)))
                newHead |= CodecOf(rec) != vm_nCodecV || rec->v.nWidth != vm_nWidth || rec->v.nHeight != vm_nHeight;
        if (!audioDone)
            if (const nsRecord::stDef_ProfileData *rec = m_F_p_Record(true, uint32_t(vm_nCurA)))
                newHead |= CodecOf(rec) != vm_nCodecA;
        if (newHead)
        {
            m_S_MakeHead(vl_block);
            return true;
        }

        // The earlier GOP goes first, video on a tie. Video at 1000 and 3000 with audio at 900,
        // 1900 and 2900 gives 900, 1000, 1900, 2900, 3000. Whole GOPs are merged, not frames, so
        // frame times may step back between blocks.
        const bool audio = !audioDone && (videoDone || (*vm_pIndexA)[uint32_t(vm_nCurA)].nTime <
                                                           (*vm_pIndexV)[uint32_t(vm_nCurV)].nTime);
        if (!m_F_b_ReadNextGop(audio))
            return false;
    }
}

uint32_t CRecordCursor::m_F_n_GopCount(bool vl_bAudio) const
{
    const CPrepareData::stDef_IdxTable *idx = vl_bAudio ? vm_pIndexA : vm_pIndexV;
    return idx ? idx->nCount : 0;
}

uint32_t CRecordCursor::m_F_n_GopSize(bool vl_bAudio, uint32_t vl_nGop) const
{
    const CPrepareData::stDef_IdxTable *idx = vl_bAudio ? vm_pIndexA : vm_pIndexV;
    // 0 also covers a missing index and a number out of range, which m_F_n_ReadGop relies on to
    // reject them.
    return idx && vl_nGop < idx->nCount ? (*idx)[vl_nGop].nSize : 0;
}

// Copies one whole GOP as stored into the caller's buffer and returns its size, or -1. It leaves
// the position of m_F_b_GetNextBlock alone.
int64_t CRecordCursor::m_F_n_ReadGop(bool vl_bAudio, uint32_t vl_nGop, char *pl_pBuf, size_t vl_nSize)
{
    const uint32_t size = m_F_n_GopSize(vl_bAudio, vl_nGop);
    const nsRecord::stDef_ProfileData *rec = m_F_p_Record(vl_bAudio, vl_nGop);
    if (size == 0 || !rec || !pl_pBuf || size > vl_nSize || size > CPrepareData::vs_nMaxGopSize)
        return -1;
    uint32_t got = 0;
    if (!(vl_bAudio ? vm_objReadA : vm_objReadV).m_F_b_GetGroup(rec, vl_nGop, pl_pBuf, int(size), &got))
        return -1;
    // A GOP cut short counts as a failure, though the buffer may already hold part of it.
    if (got < size)
    {
        CSFunc::s_S_Debug("CRecordCursor: %s GOP %u holds %u of %u bytes", vl_bAudio ? "audio" : "video", vl_nGop, got,
                          size);
        return -1;
    }
    return size;
}

// Also clears up after an m_F_b_Open that failed halfway. The group and the readers let go first,
// before the objects that supplied their tables are released.
void CRecordCursor::m_S_Close()
{
    vm_pGroup.reset();
    vm_nGroupKind = vs_nKindNone;
    vm_objReadV.m_S_CloseFile();
    vm_objReadV.m_S_SetIndextable(nullptr);
    vm_objReadA.m_S_CloseFile();
    vm_objReadA.m_S_SetIndextable(nullptr);
    vm_objPrepV.m_S_Uninit();
    vm_objPrepA.m_S_Uninit();
    vm_pProfileV = nullptr;
    vm_pIndexV = nullptr;
    vm_pProfileA = nullptr;
    vm_pIndexA = nullptr;
    // -1 marks "no GOP", so nothing of the old range is left for the next m_F_b_Open.
    vm_nFirstV = vm_nLastV = vm_nFirstA = vm_nLastA = vm_nCurV = vm_nCurA = -1;
    vm_nCodecV = vm_nCodecA = 0;
    vm_nWidth = vm_nHeight = 0;
    vm_bOpen = false;
    vm_bHeadSent = false;
    vm_nReqStart = vm_nReqEnd = 0;
}
