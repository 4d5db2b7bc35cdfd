// The recorder's request handlers. Each runs on the receive thread, reads only within the
// request's bytes and queues its answers.

#include "record/rpb/CRPBServer_QX.h"

#include "record/CRecordFile.h"
#include "record/rpb/RPBBytes.h"

#include "global/env/CEnvObj.h"
#include "global/env/CGFunc.h"
#include "platform/QxInstance.h"
#include "platform/QxSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace RPBDef;
using namespace RPBBytes;

// Turns a list of n 16-bit mode numbers into one flag per mode. The caller must have checked that
// 2 * n bytes lie at p. A number outside the table is dropped and a repeated one does no harm: the
// list 0, 2, 2 sets modes[0] and modes[2].
void ReadModes(const BYTE *p, uint32_t n, BYTE (&modes)[nsRecord::vs_nRecModeCount])
{
    std::memset(modes, 0, sizeof(modes));
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint16_t m = Get<uint16_t>(p + 2 * i);
        if (m < nsRecord::vs_nRecModeCount)
            modes[m] = 1;
    }
}

// Joins the two halves into one number, so that m_S_GetBackupImg can tell with a single comparison
// whether a file was written to since it was opened.
uint64_t FileTime(const CSFunc::FILETIME &t)
{
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The high half is widened before the shift, otherwise its bits would be lost. High 1 and low 5
// give 4294967301.
uint64_t FileSize(const CSFunc::WIN32_FIND_DATAW &d)
{
    return (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// A query request's fields, read within its bytes.
struct Query
{
    bool ok = false;
    uint16_t field = 0;
    CRecordProfile::stDef_QueryInfo q{};
};

// Reads the fixed head and then the mode list behind it. A request shorter than the head comes
// back with ok still false, which callers must test before they use q.
Query ReadQuery(const BYTE *p, uint32_t n)
{
    Query r;
    if (n < sizeof(struct_REQUEST_REC_PERIOD_LIST))
        return r;
    const auto h = Get<struct_REQUEST_REC_PERIOD_LIST>(p);
    // The sender's count is cut to what the bytes can hold: with 5 bytes behind the head, a count
    // of 6 becomes 2. The length test above keeps the subtraction from wrapping.
    const uint32_t types = std::min<uint32_t>(uint32_t(h.nTypeCount), (n - sizeof(h)) / 2);
    // The channel field is kept as sent, stream offset included, because the period list echoes it
    // in each entry.
    r.field = h.nChannel;
    r.q.nStartTime = s_F_n_UnpackTime(h.stStart);
    r.q.nEndTime = s_F_n_UnpackTime(h.stEnd);
    // Channel and stream share one field, with 1000 added for the second stream: 1003 means
    // channel 3, stream 1, while 3 means channel 3, stream 0.
    r.q.nChannel = h.nChannel >= 1000 ? h.nChannel - 1000u : h.nChannel;
    r.q.nStream = h.nChannel >= 1000 ? 1 : 0;
    ReadModes(p + sizeof(h), types, r.q.bRecMode);
    r.ok = true;
    return r;
}

// Walks the records of a CRecordProfile result list.
template <typename F>
void ForEachRecord(CRecordProfile &prof, F f)
{
    CPtrListCS &lst = prof.m_F_r_GetRecInfoList();
    POSITION pos = lst.m_F_n_GetHeadPosition();
    while (pos)
        f(*static_cast<const nsRecord::stDef_ProfileData *>(lst.m_F_p_GetNext(pos)));
}

// The private folder of temporary answer files.
QString TempFolder()
{
    const std::string &run = QxInstance::RuntimeDir();
    if (run.empty())
        return {};
    const std::string dir = run + "/rpb_tmp";
    // Mode 0700 keeps the folder to the user the process runs as. A failure gives an empty string,
    // which the caller must test before it builds a path.
    return QxInstance::MakeDirs(dir, 0700) ? QString::fromStdString(dir) : QString();
}
}

// The permission string holds one character per channel, so "101" allows channels 0 and 2.
// Negative numbers, numbers from 64 up and numbers past the end of the string are refused before
// the string is indexed.
bool CRPBServer_QX::m_F_b_ChannelAllowed(int vl_nChannel) const
{
    return vl_nChannel >= 0 && vl_nChannel < 64 && vl_nChannel < vm_sPermission.size() &&
           vm_sPermission[vl_nChannel] == QLatin1Char('1');
}

// Maps a path named by the peer to the real path of an existing file inside a record folder and an
// allowed channel, or to an empty string. Handlers must open the returned path, not the one they
// were sent, since the checks were made on the former.
QString CRPBServer_QX::m_F_s_CheckPath(const QByteArray &vl_sUtf8) const
{
    if (vl_sUtf8.isEmpty() || !vm_pRecordPaths)
        return {};
    const QFileInfo fi(QString::fromUtf8(vl_sUtf8));
    // Resolves links and ".." parts first, so the folder tests below see where the file really
    // lies. The result is empty when nothing exists at the path.
    const QString canon = fi.canonicalFilePath();
    if (canon.isEmpty() || !QFileInfo(canon).isFile())
        return {};
    static const QRegularExpression kCh(QStringLiteral("^CH(\\d{3})$"));
    for (const QString &folder : *vm_pRecordPaths)
    {
        // The folder is resolved too, otherwise a record folder reached through a link would never
        // match a resolved file path.
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash makes the match end at a folder boundary: with root /rec, the file
        // /rec2/a/CH001/b does not pass.
        if (root.isEmpty() || !canon.startsWith(root + QLatin1Char('/')))
            continue;
        // <record folder>/<day>/CH<nnn>/<file>
        const QStringList parts = canon.mid(root.size() + 1).split(QLatin1Char('/'));
        if (parts.size() != 3)
            continue;
        const auto m = kCh.match(parts[1]);
        // CH007 is checked as channel 7. A failed match goes on to the next folder rather than
        // refusing at once, as record folders may lie inside one another.
        if (m.hasMatch() && m_F_b_ChannelAllowed(m.captured(1).toInt()))
            return canon;
    }
    return {};
}

// Picks the handler by the first byte, read as a signed code. An empty request or an unknown code
// is dropped without an answer.
void CRPBServer_QX::m_S_Command(CRPBProc &vl_ep, const BYTE *pl_pData, uint32_t vl_nSize)
{
    if (!pl_pData || vl_nSize == 0)
        return;
    // Stored before the dispatch because the handlers take no endpoint argument of their own.
    vm_pEp = &vl_ep;
    switch (int8_t(pl_pData[0]))
    {
    case emDef_ReqRecDates: m_S_GetRecDates(pl_pData, vl_nSize); break;
    case emDef_ReqRecPeriods: m_S_GetRecPeriodsList(pl_pData, vl_nSize); break;
    case emDef_ReqIndex:
    case emDef_ReqIndex2: m_S_GetIndex(pl_pData, vl_nSize, CRPBProc::vs_nMaxPlaySec); break;
    case emDef_ReqGopV:
    case emDef_ReqGopA:
    case emDef_ReqGopT: m_S_GetGOP(pl_pData, vl_nSize); break;
    case emDef_ReqBackupInfo: m_S_GetBackupInfo(pl_pData, vl_nSize); break;
    case emDef_ReqFile: m_S_GetFile(pl_pData, vl_nSize); break;
    case emDef_ReqBackupDat: m_S_GetBackupDat(pl_pData, vl_nSize); break;
    case emDef_ReqBackupImg: m_S_GetBackupImg(pl_pData, vl_nSize); break;
    default: break;
    }
}

// Forgets the tables and open files of the previous query. m_S_GetIndex calls it before it builds
// new tables; until that has finished, GOP requests get empty answers because vm_bTables is down.
void CRPBServer_QX::m_S_ClearReadState()
{
    vm_bTables = false;
    // The readers hold pointers to index tables that belong to vm_prepV and vm_prepA, so they must
    // let go of them before the buffers are removed below.
    vm_readV.m_S_SetIndextable(nullptr);
    vm_readA.m_S_SetIndextable(nullptr);
    vm_readV.m_S_CloseFile();
    vm_readA.m_S_CloseFile();
    vm_prepV.m_S_RemoveBuf();
    vm_prepA.m_S_RemoveBuf();
    vm_fileDat.m_S_Close();
    vm_sDatPath.clear();
    vm_nDatCount = 0;
    vm_fileImg.m_S_Close();
    vm_sImgPath.clear();
}

// Walks the days from the first to the last date and lists those with at least one record on an
// allowed channel. A request that is too short still gets an answer, with no entries.
void CRPBServer_QX::m_S_GetRecDates(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    std::string out;
    if (vl_nSize >= sizeof(struct_REQUEST_REC_DATES) && vm_pRecordPaths)
    {
        const auto r = Get<struct_REQUEST_REC_DATES>(pl_pReq);
        // Makes dates comparable as plain integers: 5 March 2024 becomes 20240305.
        auto key = [](int y, int m, int d) { return y * 10000 + m * 100 + d; };
        int y = r.nYear1, m = r.nMonth1, d = r.nDay1;
        int last = key(r.nYear2, r.nMonth2, r.nDay2);
        // Dates given in the wrong order are swapped, so the walk below can go forward in either
        // case.
        if (key(y, m, d) > last)
        {
            last = key(y, m, d);
            y = r.nYear2, m = r.nMonth2, d = r.nDay2;
        }
        // Brings an out-of-range start into the calendar, month 0 becoming 1 for example. The end
        // needs no such care, as it is only compared with.
        m = std::clamp(m, 1, 12);
        d = std::clamp(d, 1, 31);
        TIME_ZONE_INFORMATION zone;
        CEnvObj::s_S_ReadSystemTimeZone(zone);
        CRecordProfile_V prof;
        prof.m_S_SetRecordPath(vm_pRecordPaths);
        // The step limit bounds the work for a far-off end date. Steps are counted at 31 per
        // month, so 400 of them cover a little over a year (12 * 31 = 372).
        for (int step = 0; step < CRPBProc::vs_nMaxDayWalk && key(y, m, d) <= last && !m_F_b_Stopped(); ++step)
        {
            SYSTEMTIME day{};
            day.wYear = WORD(y);
            day.wMonth = WORD(m);
            day.wDay = WORD(d);
            std::vector<UINT> hours;
            uint64_t first = 0, end = 0;
            CSFunc::s_S_CalDayHours(&zone, &day, &hours, &first, &end);
            // A day without hours is passed over. The second test also keeps end - 1 below from
            // wrapping or falling before first.
            if (!hours.empty() && end > first)
            {
                bool found = false;
                // One record is enough for a day to count, so the first hit ends both the channel
                // and the stream loop.
                for (int ch = 0; ch < 64 && !found; ++ch)
                {
                    if (!m_F_b_ChannelAllowed(ch))
                        continue;
                    for (uint32_t s = 0; s < 2 && !found; ++s)
                    {
                        CRecordProfile::stDef_QueryInfo q{};
                        q.nStartTime = first;
                        q.nEndTime = end - 1;
                        std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
                        q.nChannel = uint32_t(ch);
                        q.nStream = s;
                        found = prof.m_F_b_IsFindRecordByTimeRange(q);
                    }
                }
                if (found)
                {
                    struct_TIME t{};
                    // The year takes the low 12 bits and the month the top 4: March 2024 is 0x3000
                    // | 0x7E8 = 0x37E8. The day stands alone in the second word.
                    t.w[0] = uint16_t((y & 0xFFF) | (m << 12));
                    t.w[1] = uint16_t(d);
                    Put(out, t);
                }
            }
            // Each month is walked as 31 days, so dates such as 30 February are visited as well
            // and use up a step. 31 December is followed by 1 January of the next year.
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
    }
    m_S_Queue(emDef_RecDates, out.data(), out.size());
}

// Lists the periods of one channel and stream in sorted order. A refused channel, a malformed
// request and a query without hits all lead to the same answer of length 0.
void CRPBServer_QX::m_S_GetRecPeriodsList(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    std::string out;
    const Query r = ReadQuery(pl_pReq, vl_nSize);
    if (r.ok && vm_pRecordPaths && m_F_b_ChannelAllowed(int(r.q.nChannel)))
    {
        CRecordProfile_V prof;
        prof.m_S_SetRecordPath(vm_pRecordPaths);
        if (prof.m_F_b_QueryRecordNoSort(r.q))
        {
            prof.m_S_SortRecInfo();
            ForEachRecord(prof, [&](const nsRecord::stDef_ProfileData &rec) {
                // Records without an end time or with no duration are left out, so each period
                // sent has its start before its end.
                if (rec.nLastTime == 0 || rec.nFirstTime >= rec.nLastTime)
                    return;
                struct_PERIOD_ENTRY e{r.field, rec.nRecMode, rec.nFirstTime, rec.nLastTime};
                Put(out, e);
            });
        }
        prof.m_S_CleanRecInfoList();
    }
    m_S_Queue(emDef_RecPeriods, out.data(), out.size());
}

// Sends the same six messages in the same order as a successful m_S_GetIndex, each with count 0
// and one zero entry. All are cut from one zero buffer, so struct_PROFILE_V must stay at least as
// large as the other entry types.
void CRPBServer_QX::m_S_QueueEmptyIndex()
{
    std::string z(4 + sizeof(struct_PROFILE_V), '\0');
    m_S_Queue(emDef_ProfileV, z.data(), 4 + sizeof(struct_PROFILE_V));
    m_S_Queue(emDef_IdxV, z.data(), 4 + sizeof(struct_GOP_IDX));
    m_S_Queue(emDef_ProfileA, z.data(), 4 + sizeof(struct_PROFILE_A));
    m_S_Queue(emDef_IdxA, z.data(), 4 + sizeof(struct_GOP_IDX));
    m_S_Queue(emDef_ProfileT, z.data(), 4 + 33);
    m_S_Queue(emDef_IdxT, z.data(), 4 + sizeof(struct_GOP_IDX));
}

// Builds the video and audio tables for a time range, sends them, and keeps them for the GOP
// requests that follow. GOP numbers in those requests are positions in the index sent here, so a
// new index request makes earlier numbers meaningless.
void CRPBServer_QX::m_S_GetIndex(const BYTE *pl_pReq, uint32_t vl_nSize, int vl_nMaxSec)
{
    const Query r = ReadQuery(pl_pReq, vl_nSize);
    if (!r.ok)
        return;
    // The subtraction is signed, so an end before the start gives a negative length instead of a
    // huge one. Times are in milliseconds: a limit of 28800 seconds is 8 hours.
    const int64_t secs = (int64_t(r.q.nEndTime) - int64_t(r.q.nStartTime)) / 1000;
    if (secs > vl_nMaxSec)
    {
        std::string a;
        // A count of 0xFFFFFFFF tells the client that the range is too long. This is the one
        // message sent in that case, and the return comes before the clearing, so the tables of
        // the previous query stay usable.
        Put(a, uint32_t(0xFFFFFFFFu));
        a.append(sizeof(struct_PROFILE_V), '\0');
        m_S_Queue(emDef_ProfileV, a.data(), a.size());
        return;
    }
    m_S_ClearReadState();
    if (!vm_pRecordPaths || !m_F_b_ChannelAllowed(int(r.q.nChannel)))
    {
        m_S_QueueEmptyIndex();
        return;
    }
    CPrepareData::stDef_Init init{};
    init.nStartTime = r.q.nStartTime;
    init.nEndTime = r.q.nEndTime;
    std::memcpy(init.bRecMode, r.q.bRecMode, sizeof(init.bRecMode));
    init.nChannel = r.q.nChannel;
    init.nStream = r.q.nStream;
    init.pRecordPath = vm_pRecordPaths;

    // Fills and sends the two tables of one track. The preparer must be initialised first, since
    // the reader, the profile list and the index list all draw on its result.
    auto tables = [&](CPrepareData &prep, CReadData &reader, bool audio) {
        prep.m_F_n_Init(init);
        const CPrepareData::stDef_IdxTable *idx = prep.m_F_p_GetIndexTable();
        reader.m_S_SetIndextable(prep.m_F_p_GetIndexTable());
        const uint32_t nProf = m_F_n_ProfileCount(audio);
        std::string prof;
        Put(prof, nProf);
        for (uint32_t i = 0; i < nProf; ++i)
        {
            // Profiles go out in table order, because the nFileNo of an index entry is the
            // position of its profile in this list; m_S_GetGOP relies on the same numbering.
            const nsRecord::stDef_ProfileData &rec =
                audio ? *vm_prepA.m_F_p_GetProfileTable()->m_F_p_Record(i) : *vm_prepV.m_F_p_GetProfileTable()->m_F_p_Record(i);
            if (audio)
            {
                struct_PROFILE_A e{};
                e.nFirstTime = rec.nFirstTime;
                e.nLastTime = rec.nLastTime;
                std::memcpy(&e.nCodec, rec.szCodec, 4);
                e.nSize = rec.nSize;
                e.nRecMode = rec.nRecMode;
                e.nDepth = rec.nDepth;
                e.nChannels = rec.a.nChannels;
                e.nBitsPerSample = rec.a.nBitsPerSample;
                e.nSampleRate = rec.a.nSampleRate;
                Put(prof, e);
            }
            else
            {
                struct_PROFILE_V e{};
                e.nFirstTime = rec.nFirstTime;
                e.nLastTime = rec.nLastTime;
                std::memcpy(&e.nCodec, rec.szCodec, 4);
                e.nSize = rec.nSize;
                e.nRecMode = rec.nRecMode;
                e.nDepth = rec.nDepth;
                std::memcpy(e.szDevName, rec.v.szDevName, sizeof(e.szDevName));
                // Ends the name even when the source fills the whole field; such a name loses its
                // last character.
                e.szDevName[sizeof(e.szDevName) - 1] = 0;
                e.nWidth = rec.v.nWidth;
                e.nHeight = rec.v.nHeight;
                Put(prof, e);
            }
        }
        // A zero entry closes the list and is not part of the count: two profiles make 4 bytes of
        // count and three entries. The index list below is closed the same way.
        prof.append(audio ? sizeof(struct_PROFILE_A) : sizeof(struct_PROFILE_V), '\0');
        const uint32_t nIdx = idx ? idx->nCount : 0;
        std::string gi;
        gi.reserve(4 + size_t(nIdx + 1) * sizeof(struct_GOP_IDX));
        Put(gi, nIdx);
        for (uint32_t i = 0; i < nIdx; ++i)
            Put(gi, struct_GOP_IDX{(*idx)[i].nTime, (*idx)[i].nFileNo});
        gi.append(sizeof(struct_GOP_IDX), '\0');
        m_S_Queue(audio ? emDef_ProfileA : emDef_ProfileV, prof.data(), prof.size());
        m_S_Queue(audio ? emDef_IdxA : emDef_IdxV, gi.data(), gi.size());
    };
    tables(vm_prepV, vm_readV, false);
    // The lambda captured init by reference, so this change reaches the audio call; it must come
    // after the video call, which needs the stream that was asked for.
    init.nStream = 0; // audio is recorded with the main stream only
    tables(vm_prepA, vm_readA, true);
    std::string z(4 + 33, '\0');
    m_S_Queue(emDef_ProfileT, z.data(), 4 + 33);
    m_S_Queue(emDef_IdxT, z.data(), 4 + sizeof(struct_GOP_IDX));
    // Raised last, once both readers have their tables; m_S_GetGOP looks at no table before that.
    vm_bTables = true;
}

// A missing table counts as 0 profiles, so loops over it do nothing and each file number tested
// against it is refused.
uint32_t CRPBServer_QX::m_F_n_ProfileCount(bool vl_bAudio) const
{
    if (vl_bAudio)
        return vm_prepA.m_F_p_GetProfileTable() ? vm_prepA.m_F_p_GetProfileTable()->nCount : 0;
    return vm_prepV.m_F_p_GetProfileTable() ? vm_prepV.m_F_p_GetProfileTable()->nCount : 0;
}

// Answers each number in the request with a message of its own, in the order asked. A GOP that
// can't be served gets an empty message, so the number of answers still matches unless the
// endpoint is stopped midway.
void CRPBServer_QX::m_S_GetGOP(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize < sizeof(struct_REQUEST_GROUPS))
        return;
    const auto h = Get<struct_REQUEST_GROUPS>(pl_pReq);
    const uint32_t n = std::min<uint32_t>(uint32_t(h.nCount), (vl_nSize - sizeof(h)) / 4);
    const BYTE *nums = pl_pReq + sizeof(h);
    for (uint32_t i = 0; i < n && !m_F_b_Stopped(); ++i)
    {
        const uint32_t g = Get<uint32_t>(nums + 4 * i);
        if (h.nCode == emDef_ReqGopT)
        {
            // There is no text track to read from, so each text GOP is answered with a head of
            // size 0 and a closing zero byte.
            const struct_GOP_HEAD t{g, 0};
            std::string a;
            Put(a, t);
            a.push_back('\0');
            m_S_Queue(emDef_GopT, a.data(), a.size());
            continue;
        }
        const bool audio = h.nCode == emDef_ReqGopA;
        const int type = audio ? emDef_GopA : emDef_GopV;
        CPrepareData &prep = audio ? static_cast<CPrepareData &>(vm_prepA) : vm_prepV;
        const CPrepareData::stDef_IdxTable *idx = vm_bTables ? prep.m_F_p_GetIndexTable() : nullptr;
        const uint32_t nFiles = vm_bTables ? m_F_n_ProfileCount(audio) : 0;
        // The order matters: the table must exist before g is compared, and g must be in range
        // before its entry is read. The file number is checked against the profile count because
        // it picks the record below.
        if (!idx || g >= idx->nCount || (*idx)[g].nFileNo >= nFiles ||
            (*idx)[g].nSize > CPrepareData::vs_nMaxGopSize)
        {
            m_S_Queue(type, nullptr, 0);
            continue;
        }
        const CPrepareData::stDef_IdxEntry &e = (*idx)[g];
        const nsRecord::stDef_ProfileData *rec = audio ? vm_prepA.m_F_p_GetProfileTable()->m_F_p_Record(e.nFileNo)
                                                       : vm_prepV.m_F_p_GetProfileTable()->m_F_p_Record(e.nFileNo);
        // Head, data and one closing zero byte, summed in 64 bits: a GOP of 1000 bytes takes 8 +
        // 1000 + 1 = 1009.
        const uint64_t len = uint64_t(e.nSize) + sizeof(struct_GOP_HEAD) + 1;
        CMemManage mem = m_F_m_TakeBuffer(len);
        BYTE *p = mem.m_F_p_GetMemPoint();
        if (!p)
        {
            m_S_Queue(type, nullptr, 0);
            continue;
        }
        const struct_GOP_HEAD head{g, e.nSize};
        std::memcpy(p, &head, sizeof(head));
        CReadData &reader = audio ? vm_readA : vm_readV;
        reader.m_F_b_GetGroup(rec, g, reinterpret_cast<char *>(p + sizeof(head)), int(e.nSize));
        p[sizeof(head) + e.nSize] = 0;
        // The length is passed along because a reused buffer can be larger than the message. The
        // queue takes the memory, so p must not be used after this.
        m_S_Queue(type, std::move(mem), len);
    }
}

// Writes the paths of all files matching the query into a temporary text file and queues a file
// message naming it. The request holds the head, the channels, the modes and the name under which
// the client wants the list, in that order.
void CRPBServer_QX::m_S_GetBackupInfo(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize < sizeof(struct_REQUEST_BACKUP_INFO) || !vm_pRecordPaths)
        return;
    const auto h = Get<struct_REQUEST_BACKUP_INFO>(pl_pReq);
    uint32_t rest = vl_nSize - sizeof(h);
    // rest is what is left of the request; each list is cut to it and then taken off, so the
    // second list and the name can't run past the end. With 10 bytes left and a count of 8, 5
    // channels are read.
    const uint32_t nCh = std::min<uint32_t>(uint32_t(h.nChCount), rest / 2);
    rest -= nCh * 2;
    const uint32_t nTypes = std::min<uint32_t>(uint32_t(h.nTypeCount), rest / 2);
    rest -= nTypes * 2;
    const BYTE *chans = pl_pReq + sizeof(h);
    const BYTE *types = chans + nCh * 2;
    const QByteArray name = TextAt(types + nTypes * 2, rest);

    CRecordProfile::stDef_QueryInfo q{};
    q.nStartTime = s_F_n_UnpackTime(h.stStart);
    q.nEndTime = s_F_n_UnpackTime(h.stEnd);
    ReadModes(types, nTypes, q.bRecMode);
    CRecordProfile_V profV;
    CRecordProfile_A profA;
    profV.m_S_SetRecordPath(vm_pRecordPaths);
    profA.m_S_SetRecordPath(vm_pRecordPaths);
    QStringList list;
    for (uint32_t i = 0; i < nCh && !m_F_b_Stopped(); ++i)
    {
        const uint16_t ch = Get<uint16_t>(chans + 2 * i);
        if (ch >= 64 || !m_F_b_ChannelAllowed(ch))
            continue;
        CSFunc::s_S_Debug("backup CH%03d", ch);
        q.nChannel = ch;
        for (uint32_t s = 0; s < 2; ++s)
        {
            q.nStream = s;
            profV.m_S_QueryFileIndex(q, list);
            // Audio files are looked up once per channel, with stream 0, matching the index, where
            // audio also uses that stream.
            if (s == 0)
                profA.m_S_QueryFileIndex(q, list);
        }
    }
    QByteArray text;
    for (const QString &p : list)
        text += p.toUtf8() + '\n';
    text += "ImgVer=0\nDatVer=1\n";

    const QString dir = TempFolder();
    if (dir.isEmpty())
        return;
    QByteArray tpl = (dir + QStringLiteral("/%1_XXXXXX.txt").arg(QxSys::GetTickCount())).toUtf8();
    // Creates the file under a unique name and writes that name back into tpl, which the message
    // below then carries. The 4 is the length of the ".txt" suffix that must stay in place.
    const int fd = mkstemps(tpl.data(), 4);
    if (fd < 0)
        return;
    // A short write counts as a failure, and the partial list is removed rather than sent.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!ok)
    {
        ::unlink(tpl.constData());
        return;
    }
    std::string e;
    // The message carries the path and the name, not the contents. The flag is 1 for this
    // temporary file, where m_S_GetFile sends 0 for recordings, which must stay. The lengths leave
    // out the zero bytes that end both texts.
    Put(e, struct_REQUEST_FILE{BYTE(emDef_ReqFile), 1, uint16_t(tpl.size()), uint16_t(name.size())});
    e.append(tpl.constData(), size_t(tpl.size()));
    e.push_back('\0');
    e.append(name.constData(), size_t(name.size()));
    e.push_back('\0');
    m_S_Queue(emDef_File, e.data(), e.size());
}

void CRPBServer_QX::m_S_GetFile(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize <= sizeof(struct_REQUEST_FILE))
        return;
    const QByteArray path = TextAt(pl_pReq + 6, vl_nSize - 6);
    // The name starts behind the path and its zero byte: a path of 20 bytes puts it at 6 + 20 + 1
    // = 27. A request that ends before that has an empty name.
    const size_t nameAt = 6 + size_t(path.size()) + 1;
    const QByteArray name = nameAt < vl_nSize ? TextAt(pl_pReq + nameAt, vl_nSize - nameAt) : QByteArray();
    const QByteArray canon = m_F_s_CheckPath(path).toUtf8();
    if (canon.isEmpty())
        return;
    // The peer's delete flag is never honoured.
    std::string e;
    Put(e, struct_REQUEST_FILE{BYTE(emDef_ReqFile), 0, uint16_t(canon.size()), uint16_t(name.size())});
    e.append(canon.constData(), size_t(canon.size()));
    e.push_back('\0');
    e.append(name.constData(), size_t(name.size()));
    e.push_back('\0');
    m_S_Queue(emDef_File, e.data(), e.size());
}

// Opens a GOP index file and finds out which of two layouts it has: 16-byte entries behind a
// 16-byte info block, or plain 12-byte entries from the start. The path is noted even when opening
// fails, so callers must also test whether the file is open.
void CRPBServer_QX::m_S_OpenBackupDat(const QString &vl_sPath)
{
    vm_fileDat.m_S_Close();
    vm_sDatPath = vl_sPath;
    vm_nDatCount = 0;
    vm_nDatVersion = 0xFFFF;
    vm_nDatEntrySize = sizeof(nsRecord::stDef_GopEntry_V0);
    if (!vm_fileDat.m_F_n_Open(vl_sPath, CFileRW::emDef_Read))
        return;
    const uint64_t size = vm_fileDat.m_F_n_GetLength();
    nsRecord::stDef_FileInfo info{};
    if (size >= sizeof(info) && vm_fileDat.m_F_n_Read(&info, sizeof(info)) == sizeof(info) &&
        CGFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindDat))
    {
        vm_nDatVersion = info.nVersion;
        vm_nDatEntrySize = sizeof(nsRecord::stDef_GopEntry_V1);
        // A partial entry at the end is not counted: 100 bytes give (100 - 16) / 16 = 5 entries
        // here and 100 / 12 = 8 in the older layout.
        vm_nDatCount = uint32_t(std::min<uint64_t>((size - 16) / 16, 0xFFFFFFFFu));
    }
    else
        vm_nDatCount = uint32_t(std::min<uint64_t>(size / 12, 0xFFFFFFFFu));
}

// Returns a run of index entries from nFirst on, in one form for both file layouts. An answer of
// length 0 means a refused path, a start past the end or a failed read.
void CRPBServer_QX::m_S_GetBackupDat(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    std::string out;
    if (vl_nSize > sizeof(struct_REQUEST_BACKUP_DAT))
    {
        const auto h = Get<struct_REQUEST_BACKUP_DAT>(pl_pReq);
        const QString canon = m_F_s_CheckPath(TextAt(pl_pReq + sizeof(h), vl_nSize - sizeof(h)));
        if (!canon.isEmpty())
        {
            // The file stays open between requests, so a client can fetch a long index piece by
            // piece without it being opened and examined each time.
            if (!vm_fileDat.m_F_b_IsOpen() || vm_sDatPath != canon)
                m_S_OpenBackupDat(canon);
            if (vm_fileDat.m_F_b_IsOpen() && h.nFirst < vm_nDatCount)
            {
                // One answer stays below the message limit.
                const uint32_t n = std::min({h.nCount, vm_nDatCount - h.nFirst,
                                             uint32_t(CRPBAssembler::vs_nMaxMessage / sizeof(struct_BACKUP_IDX))});
                const bool v1 = vm_nDatEntrySize == sizeof(nsRecord::stDef_GopEntry_V1);
                // Entry 10 lies at 16 + 10 * 16 = 176 in the newer layout and at 10 * 12 = 120 in
                // the older one.
                vm_fileDat.m_F_n_Seek(int64_t(h.nFirst) * vm_nDatEntrySize + (v1 ? 16 : 0), 0);
                std::vector<BYTE> raw(size_t(n) * vm_nDatEntrySize);
                const uint32_t got = raw.empty() ? 0 : vm_fileDat.m_F_n_Read(raw.data(), uint32_t(raw.size()));
                // After a short read, only entries that arrived whole are sent.
                for (uint32_t i = 0; i < got / vm_nDatEntrySize; ++i)
                {
                    const BYTE *p = raw.data() + size_t(i) * vm_nDatEntrySize;
                    // The older layout stores no size, so nSize stays 0 there and the client can't
                    // take it as the GOP's length.
                    struct_BACKUP_IDX e{};
                    if (v1)
                    {
                        const auto v = Get<nsRecord::stDef_GopEntry_V1>(p);
                        e.nTime = v.nTime;
                        e.nSize = v.nSize;
                    }
                    else
                        e.nTime = Get<nsRecord::stDef_GopEntry_V0>(p).nTime;
                    Put(out, e);
                }
            }
        }
    }
    m_S_Queue(emDef_BackupDat, out.data(), out.size());
}

// Packs the requested pieces of one recording into a single answer, each as a head with number and
// size, the data and a zero byte. Pieces that can't be read are left out, so the client has to go
// by the number in each head, not by position.
void CRPBServer_QX::m_S_GetBackupImg(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    std::string out;
    if (vl_nSize > sizeof(struct_REQUEST_BACKUP_IMG))
    {
        const auto h = Get<struct_REQUEST_BACKUP_IMG>(pl_pReq);
        const uint32_t n = std::min<uint32_t>(uint32_t(h.nCount), (vl_nSize - sizeof(h)) / 4);
        const BYTE *nums = pl_pReq + sizeof(h);
        const size_t pathAt = sizeof(h) + size_t(n) * 4;
        const QString canon = m_F_s_CheckPath(TextAt(pl_pReq + pathAt, vl_nSize - pathAt));
        if (!canon.isEmpty())
        {
            // A change of recording also changes the index, since offsets of one file mean nothing
            // in another. The file's size and write time are noted here for the last GOP of an
            // older index.
            if (!vm_fileImg.m_F_b_IsOpen() || vm_sImgPath != canon)
            {
                vm_fileImg.m_S_Close();
                vm_sImgPath = canon;
                vm_stImgInfo = {};
                if (vm_fileImg.m_F_n_Open(canon, CFileRW::emDef_Read))
                    CSFunc::s_F_b_GetFileInfo(canon, &vm_stImgInfo);
                // The .dat beside it, when it lies in the record folders too.
                const QString dat = m_F_s_CheckPath(CRecordFile::s_F_s_GopIndexPath(canon).toUtf8());
                if (dat.isEmpty())
                {
                    // With no usable index the count is 0, so no GOP number can match the index of
                    // the previous recording; the file header can still be fetched.
                    vm_fileDat.m_S_Close();
                    vm_sDatPath.clear();
                    vm_nDatCount = 0;
                }
                else if (vm_sDatPath != dat || !vm_fileDat.m_F_b_IsOpen())
                    m_S_OpenBackupDat(dat);
            }
            const uint64_t noted = FileSize(vm_stImgInfo);
            // Must be read after the opening above, which may have switched the index layout.
            const bool v1 = vm_nDatEntrySize == sizeof(nsRecord::stDef_GopEntry_V1);
            for (uint32_t i = 0; i < n && vm_fileImg.m_F_b_IsOpen(); ++i)
            {
                const uint32_t g = Get<uint32_t>(nums + 4 * i);
                uint64_t off = 0, size = 0;
                // This number asks for the file header instead of a GOP. The header lies behind
                // the 16-byte info block if the file has one, otherwise at the start.
                if (g == 0xFFFFFFFFu)
                {
                    nsRecord::stDef_FileInfo info{};
                    vm_fileImg.m_F_n_Seek(0, 0);
                    const bool block = vm_fileImg.m_F_n_Read(&info, sizeof(info)) == sizeof(info) &&
                                       CGFunc::s_F_b_ChkFileInfo(&info, nsRecord::vs_szKindImg);
                    off = block ? 16 : 0;
                    size = sizeof(nsRecord::stDef_FileHeader);
                }
                else if (g < vm_nDatCount && vm_fileDat.m_F_b_IsOpen())
                {
                    BYTE raw[28] = {};
                    vm_fileDat.m_F_n_Seek(int64_t(g) * vm_nDatEntrySize + (v1 ? 16 : 0), 0);
                    // An older entry has just an offset, so two neighbours are read and the size
                    // is their difference: offsets 1000 and 5000 give 4000. The last entry has no
                    // neighbour, hence 12 bytes.
                    const uint32_t want = v1 ? 16 : (g + 1 < vm_nDatCount ? 24 : 12);
                    if (vm_fileDat.m_F_n_Read(raw, want) != want)
                        continue;
                    if (v1)
                    {
                        const auto e = Get<nsRecord::stDef_GopEntry_V1>(raw);
                        off = e.nOffset;
                        size = e.nSize;
                    }
                    else
                    {
                        off = Get<nsRecord::stDef_GopEntry_V0>(raw).nOffset;
                        if (want == 24)
                        {
                            const uint64_t next = Get<nsRecord::stDef_GopEntry_V0>(raw + 12).nOffset;
                            size = next > off ? next - off : 0;
                        }
                        else
                        {
                            // The last GOP ends with the file, unless the file moved on.
                            CSFunc::WIN32_FIND_DATAW now{};
                            CSFunc::s_F_b_GetFileInfo(canon, &now);
                            const bool same = FileSize(now) == noted &&
                                              FileTime(now.ftLastWriteTime) == FileTime(vm_stImgInfo.ftLastWriteTime);
                            // If the file has changed since it was noted, its end no longer marks
                            // the end of this GOP; size 0 makes the test below skip it.
                            size = same && noted > off ? noted - off : 0;
                        }
                    }
                }
                // A piece lies inside the file, is no larger than a GOP can be, and the
                // answer stays below the message limit.
                if (size == 0 || size > CPrepareData::vs_nMaxGopSize || off + size > vm_fileImg.m_F_n_GetLength() ||
                    out.size() + size + 9 > CRPBAssembler::vs_nMaxMessage)
                    continue;
                // Remembers where the piece begins, so a failed read can cut the answer back to it
                // and leave the earlier pieces intact.
                const size_t at = out.size();
                Put(out, struct_GOP_HEAD{g, uint32_t(size)});
                // Growing the string fills it with zeros, which also provides the closing byte
                // behind the data.
                out.resize(at + 8 + size + 1);
                vm_fileImg.m_F_n_Seek(int64_t(off), 0);
                if (vm_fileImg.m_F_n_Read(&out[at + 8], uint32_t(size)) != size)
                    out.resize(at);
            }
        }
    }
    m_S_Queue(emDef_BackupImg, out.data(), out.size());
}
