/*
 * Answers the binary requests of a playback peer: the first byte picks a handler, which reads its
 * fields within the received length, asks the loader and queues the reply on the endpoint. An
 * index request loads the tables into the loader and sends a compact form of them. GOP requests
 * then name entries by their number in those tables, so they depend on the index loaded last. File
 * replies queue only a path and a name, not the contents. Requests too short for their fixed part
 * are dropped without an answer.
 */
#include "browser/remoteplayback/CRPBServer_OCX.h"

#include "record/rpb/RPBBytes.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "platform/QxSystem.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nsRemotePlayback
{
namespace
{
using namespace RPBDef;
using namespace RPBBytes;

// A query request's fields, read within its bytes: channel as sent, times, the record modes
// below 5 as a mask.
struct Query
{
    // Stays false for a request that is too short, which sets it apart from a query that simply
    // names no modes.
    bool ok = false;
    uint16_t channel = 0;
    st_PB_SearchInfo q{};
};

Query ReadQuery(const BYTE *p, uint32_t n)
{
    Query r;
    if (n < sizeof(struct_REQUEST_REC_PERIOD_LIST))
        return r;
    const auto h = Get<struct_REQUEST_REC_PERIOD_LIST>(p);
    // The count in the request is held to the bytes that follow: a claim of 10 modes with 6 bytes
    // left reads 3.
    const uint32_t modes = std::min<uint32_t>(uint32_t(h.nTypeCount), (n - sizeof(h)) / 2);
    r.channel = h.nChannel;
    r.q.nStartTime = s_F_n_UnpackTime(h.stStart);
    r.q.nEndTime = s_F_n_UnpackTime(h.stEnd);
    // One character per mode, so modes 0 and 3 give "10010"; repeated modes change nothing and
    // higher ones are ignored.
    std::strcpy(r.q.szRecMode, "00000");
    for (uint32_t i = 0; i < modes; ++i)
    {
        const uint16_t m = Get<uint16_t>(p + sizeof(h) + 2 * i);
        if (m < 5)
            r.q.szRecMode[m] = '1';
    }
    r.ok = true;
    return r;
}
}

CRPBServer_OCX::CRPBServer_OCX(const CLoadDataByFile::st_PB_PathInfo *pl_pPath)
{
    // These folders also decide which files m_F_s_CheckPath lets a peer fetch.
    vm_loader.m_S_SetPathInfo(pl_pPath);
}

CRPBServer_OCX::~CRPBServer_OCX()
{
    // The folder exists only after a backup list was asked for. The test matters, because QDir
    // takes an empty path as the working directory.
    if (!vm_sTempFolder.isEmpty())
        QDir(vm_sTempFolder).removeRecursively();
}

void CRPBServer_OCX::m_S_Command(CRPBProc &vl_ep, const BYTE *pl_pData, uint32_t vl_nSize)
{
    if (!pl_pData || vl_nSize == 0)
        return;
    // The handlers queue their replies through this pointer, so it has to be set before any of
    // them runs.
    vm_pEp = &vl_ep;
    switch (pl_pData[0])
    {
    case emDef_ReqRecDates: m_S_GetRecDates(pl_pData, vl_nSize); break;
    case emDef_ReqRecPeriods: m_S_GetRecPeriodsList(pl_pData, vl_nSize); break;
    case emDef_ReqIndex:
    case emDef_ReqIndex2: m_S_GetIndex(pl_pData, vl_nSize, vs_nMaxBackupSec); break;
    case emDef_ReqGopV:
    case emDef_ReqGopA:
    case emDef_ReqGopT: m_S_GetGOP(pl_pData, vl_nSize); break;
    case emDef_ReqBackupInfo: m_S_GetBackupInfo(pl_pData, vl_nSize); break;
    case emDef_ReqFile: m_S_GetFile(pl_pData, vl_nSize); break;
    default: break; // 11, 17, 18 and anything else stay unanswered
    }
}

// Gives the resolved path of an existing regular file below one of the record folders, otherwise
// an empty string. Links and ".." are resolved before the comparison, so the real place of the
// file counts and not the way it was written.
QString CRPBServer_OCX::m_F_s_CheckPath(const QByteArray &vl_sUtf8) const
{
    if (vl_sUtf8.isEmpty())
        return {};
    const QString canon = QFileInfo(QString::fromUtf8(vl_sUtf8)).canonicalFilePath();
    if (canon.isEmpty() || !QFileInfo(canon).isFile())
        return {};
    for (const QString &folder : vm_loader.m_F_r_GetPathInfo().lstFolders)
    {
        // The folder is resolved too; one reached through a link would otherwise never match a
        // resolved file path.
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps "/data/rec" from matching "/data/rec2/a.img".
        if (!root.isEmpty() && canon.startsWith(root + QLatin1Char('/')))
            return canon;
    }
    return {};
}

void CRPBServer_OCX::m_S_GetRecDates(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    std::string out;
    if (vl_nSize < sizeof(struct_REQUEST_REC_DATES))
        return;
    const auto r = Get<struct_REQUEST_REC_DATES>(pl_pReq);
    // Makes dates comparable as numbers: 5 March 2024 becomes 20240305.
    auto key = [](int y, int m, int d) { return y * 10000 + m * 100 + d; };
    int y = r.nYear1, m = std::clamp<int>(r.nMonth1, 1, 12), d = std::clamp<int>(r.nDay1, 1, 31);
    int y2 = r.nYear2, m2 = std::clamp<int>(r.nMonth2, 1, 12), d2 = std::clamp<int>(r.nDay2, 1, 31);
    // A range given backwards is turned round, not refused.
    if (key(y, m, d) > key(y2, m2, d2))
    {
        std::swap(y, y2);
        std::swap(m, m2);
        std::swap(d, d2);
    }
    const int last = key(y2, m2, d2);
    TIME_ZONE_INFORMATION zone;
    CEnvObj::s_S_ReadSystemTimeZone(zone);
    // The walk counts each month up to 31, so dates such as 30 February come up as well; a date
    // with no hours or an empty span adds nothing. The step limit bounds the work for a very wide
    // range, and a stop request ends it early.
    for (int step = 0; step < CRecordProfile::vs_nMaxDayWalk && !m_F_b_Stopped(); ++step)
    {
        SYSTEMTIME day{};
        day.wYear = WORD(y);
        day.wMonth = WORD(m);
        day.wDay = WORD(d);
        std::vector<UINT> hours;
        uint64_t first = 0, end = 0;
        // The local day of this machine, 23, 24 or 25 hours, in UTC.
        CSFunc::s_S_CalDayHours(&zone, &day, &hours, &first, &end);
        if (!hours.empty() && end > first)
        {
            st_PB_SearchInfo q{};
            q.nStartTime = first;
            // end is where the next day begins, so the query stops one unit before it.
            q.nEndTime = end - 1;
            q.nChannel = -1;
            if (vm_loader.m_F_b_IsFindRecordByTimeRange(&q))
            {
                struct_TIME t{};
                // The year takes the low 12 bits and the month the top 4: March 2024 is 0x3000 |
                // 0x7E8 = 0x37E8. The day goes into the next word.
                t.w[0] = uint16_t((y & 0xFFF) | (m << 12));
                t.w[1] = uint16_t(d);
                Put(out, t);
            }
        }
        if (key(y, m, d) > last)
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
    // Queued even when no day was found, so the peer still gets an answer.
    vm_pEp->m_S_Queue(emDef_RecDates, out.data(), out.size());
}

// Channel 0xFFFF asks for all 64 channels. Any other value from 64 up matches none, and the reply
// is then an empty list.
void CRPBServer_OCX::m_S_GetRecPeriodsList(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    const Query r = ReadQuery(pl_pReq, vl_nSize);
    if (!r.ok)
        return;
    std::vector<struct_PERIOD_ENTRY> list;
    for (int ch = 0; ch < 64 && !m_F_b_Stopped(); ++ch)
    {
        if (r.channel != 0xFFFF && r.channel != ch)
            continue;
        // Each channel starts from a fresh copy, since the loader is handed a pointer to it.
        st_PB_SearchInfo q = r.q;
        q.nChannel = ch;
        vm_loader.m_S_LoadOnlyVideoProfile(&q, list);
    }
    vm_pEp->m_S_Queue(emDef_RecPeriods, list.data(), list.size() * sizeof(struct_PERIOD_ENTRY));
}

void CRPBServer_OCX::m_S_GetIndex(const BYTE *pl_pReq, uint32_t vl_nSize, int vl_nMaxSec)
{
    Query r = ReadQuery(pl_pReq, vl_nSize);
    if (!r.ok)
        return;
    // The main-stream index is read whatever stream the channel asks for.
    r.q.nChannel = r.channel > 999 ? r.channel - 1000 : r.channel;
    const int64_t secs = (int64_t(r.q.nEndTime) - int64_t(r.q.nStartTime)) / 1000;
    const int64_t rest = (int64_t(r.q.nEndTime) - int64_t(r.q.nStartTime)) % 1000;
    // The remainder is checked as well: a span of exactly the limit passes, one millisecond more
    // does not.
    if (secs > vl_nMaxSec || (secs == vl_nMaxSec && rest > 0))
    {
        std::string a;
        // A refusal has 0xFFFFFFFF where the count would be, followed by one zeroed record like
        // the spare one of a normal table. The loader is not touched, so an index loaded earlier
        // stays in use.
        Put(a, uint32_t(0xFFFFFFFFu));
        a.append(sizeof(struct_PROFILE_V), '\0');
        vm_pEp->m_S_Queue(emDef_ProfileV, a.data(), a.size());
        return;
    }
    vm_loader.m_S_LoadIndex(&r.q);

    // The compact tables: the image paths, offsets and sizes stay here.
    auto profiles = [&](int track) {
        const CPrepareData *prep = vm_loader.m_F_p_Builder(uint32_t(track));
        const uint32_t n = prep->m_F_n_ProfileCount();
        // Must agree with what the loop appends per row: 33 + 66 + 2 + 2 = 103 bytes for video, 33
        // + 4 = 37 for audio, 33 for the third track.
        const size_t entry = track == 1 ? sizeof(struct_PROFILE_V) : track == 2 ? sizeof(struct_PROFILE_A) : 33;
        std::string out;
        out.reserve(4 + (size_t(n) + 1) * entry);
        Put(out, n);
        for (uint32_t i = 0; i < n; ++i)
        {
            const BYTE *rec = prep->m_F_p_Profile(i);
            const size_t at = out.size();
            out.append(33, '\0');
            // first, last, codec, size, mode, depth: the same 33 bytes in both layouts
            std::memcpy(&out[at], rec, 33);
            if (track == 1)
            {
                char dev[66];
                std::memcpy(dev, rec + nsIdx::vs_nDevName, sizeof(dev));
                dev[65] = 0;
                out.append(dev, sizeof(dev));
                Put(out, nsIdx::Get<uint16_t>(rec, nsIdx::vs_nWidth));
                Put(out, nsIdx::Get<uint16_t>(rec, nsIdx::vs_nHeight));
            }
            else if (track == 2)
                out.append(reinterpret_cast<const char *>(rec + nsIdx::vs_nChannels), 4);
        }
        // One zeroed entry closes the table and is not part of the count; the reserve above allows
        // for it.
        out.append(entry, '\0');
        return out;
    };
    // Sends only time and file number. The position in this list is the number a GOP request later
    // sends back, so no entry may be left out or moved.
    auto index = [&](int track) {
        const CPrepareData *prep = vm_loader.m_F_p_Builder(uint32_t(track));
        const uint32_t n = prep->m_F_n_IndexCount();
        std::string out;
        out.reserve(4 + (size_t(n) + 1) * sizeof(struct_GOP_IDX));
        Put(out, n);
        CPrepareData::stDef_IdxEntry e{};
        for (uint32_t i = 0; i < n && prep->m_F_b_IndexEntry(i, e); ++i)
            Put(out, struct_GOP_IDX{e.nTime, e.nFileNo});
        out.append(sizeof(struct_GOP_IDX), '\0');
        return out;
    };
    // Each line holds the track, its profile message and its index message. The profile goes
    // first, so that the file numbers in the index refer to rows the peer already has.
    static constexpr int kOrder[3][3] = {
        {1, emDef_ProfileV, emDef_IdxV}, {2, emDef_ProfileA, emDef_IdxA}, {3, emDef_ProfileT, emDef_IdxT}};
    for (const auto &o : kOrder)
    {
        const std::string p = profiles(o[0]);
        vm_pEp->m_S_Queue(o[1], p.data(), p.size());
        const std::string g = index(o[0]);
        vm_pEp->m_S_Queue(o[2], g.data(), g.size());
    }
}

// Answers each requested number with its own message. A number outside the index is passed over
// without one, while a GOP that cannot be loaded gets an empty message.
void CRPBServer_OCX::m_S_GetGOP(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize < sizeof(struct_REQUEST_GROUPS))
        return;
    const auto h = Get<struct_REQUEST_GROUPS>(pl_pReq);
    const uint32_t n = std::min<uint32_t>(uint32_t(h.nCount), (vl_nSize - sizeof(h)) / 4);
    const uint32_t kind = h.nCode == emDef_ReqGopV ? 1 : h.nCode == emDef_ReqGopA ? 2 : 3;
    const int type = kind == 1 ? emDef_GopV : kind == 2 ? emDef_GopA : emDef_GopT;
    const CPrepareData *prep = vm_loader.m_F_p_Builder(kind);
    if (n == 0 || !prep->m_F_p_GetIndexTable())
        return;
    for (uint32_t i = 0; i < n && !m_F_b_Stopped(); ++i)
    {
        const uint32_t g = Get<uint32_t>(pl_pReq + sizeof(h) + 4 * i);
        CPrepareData::stDef_IdxEntry e{};
        if (!prep->m_F_b_IndexEntry(g, e))
            continue;
        const uint64_t len = sizeof(struct_GOP_HEAD) + uint64_t(e.nSize);
        // A GOP above the size limit takes no buffer from the endpoint; a null pointer is then
        // treated as no room.
        CMemManage mem = e.nSize <= vs_nMaxGop ? vm_pEp->m_F_m_TakeBuffer(len) : CMemManage();
        BYTE *p = mem.m_F_p_GetMemPoint();
        // The data is loaded behind the space for the head, so both leave as one block without
        // another copy.
        const int rc = p ? vm_loader.m_F_n_LoadGOP(kind, g, p + sizeof(struct_GOP_HEAD), int(e.nSize))
                         : CLoadDataByFile::emDef_LoadNoRoom;
        if (rc != CLoadDataByFile::emDef_LoadOk)
        {
            // What the index promised is not in the image: the empty answer.
            vm_pEp->m_S_Queue(type, nullptr, 0);
            continue;
        }
        const struct_GOP_HEAD head{g, e.nSize};
        std::memcpy(p, &head, sizeof(head));
        // The buffer now belongs to the queue; p must not be used after this.
        vm_pEp->m_S_Queue(type, std::move(mem), len);
    }
}

void CRPBServer_OCX::m_S_GetBackupInfo(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize < sizeof(struct_REQUEST_BACKUP_INFO))
        return;
    const auto h = Get<struct_REQUEST_BACKUP_INFO>(pl_pReq);
    // rest is the number of bytes not yet assigned, and each list is cut to it in turn. With 11
    // bytes left, 2 channels and 1 mode take 4 and 2, which leaves 5 for the name.
    uint32_t rest = vl_nSize - sizeof(h);
    const uint32_t nCh = std::min<uint32_t>(uint32_t(h.nChCount), rest / 2);
    rest -= nCh * 2;
    const uint32_t nModes = std::min<uint32_t>(uint32_t(h.nTypeCount), rest / 2);
    rest -= nModes * 2;
    const BYTE *chans = pl_pReq + sizeof(h);
    const BYTE *modes = chans + nCh * 2;
    // The reply stores the name's length in 16 bits, hence the cut.
    const QByteArray name = TextAt(modes + nModes * 2, rest).left(0xFFFF);

    // One character per channel plus the terminating 0; channel numbers from 64 up are ignored.
    char chMask[65];
    std::memset(chMask, '0', 64);
    chMask[64] = 0;
    for (uint32_t i = 0; i < nCh; ++i)
        if (const uint16_t c = Get<uint16_t>(chans + 2 * i); c < 64)
            chMask[c] = '1';
    st_PB_SearchInfo q{};
    q.nStartTime = s_F_n_UnpackTime(h.stStart);
    q.nEndTime = s_F_n_UnpackTime(h.stEnd);
    std::strcpy(q.szRecMode, "00000");
    for (uint32_t i = 0; i < nModes; ++i)
        if (const uint16_t m = Get<uint16_t>(modes + 2 * i); m < 5)
            q.szRecMode[m] = '1';
    QStringList list;
    vm_loader.m_S_GetBackupFile(&q, chMask, list);

    QByteArray text;
    // One path per line. If nothing matches, the text is empty and an empty list file is still
    // sent.
    for (const QString &p : list)
        text += p.toUtf8() + "\r\n";
    // The folder is made on first use and kept for later lists. mkdtemp writes the chosen name
    // over the X characters, so the template must be a writable buffer that is read back
    // afterwards.
    if (vm_sTempFolder.isEmpty())
    {
        QByteArray tpl = (QDir::tempPath() + QStringLiteral("/rpb_XXXXXX")).toUtf8();
        if (!mkdtemp(tpl.data()))
            return;
        vm_sTempFolder = QString::fromUtf8(tpl);
    }
    QByteArray path = (vm_sTempFolder + QStringLiteral("/%1XXXXXX.txt").arg(QxSys::GetTickCount())).toUtf8();
    // The 4 is the length of ".txt", which tells mkstemps where the X characters end. It creates
    // the file under a name not yet in use.
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0)
        return;
    // A partial write counts as failure too: the file is removed below and nothing is sent.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!ok || path.size() > 0xFFFF)
    {
        ::unlink(path.constData());
        return;
    }
    // The send thread sends the file and then deletes it.
    std::string e;
    // The 1 is the delete mark, set here because the list is a temporary file of this object. Both
    // lengths leave out the terminating zeros appended below.
    Put(e, struct_REQUEST_FILE{BYTE(emDef_ReqFile), 1, uint16_t(path.size()), uint16_t(name.size())});
    e.append(path.constData(), size_t(path.size()));
    e.push_back('\0');
    e.append(name.constData(), size_t(name.size()));
    e.push_back('\0');
    vm_pEp->m_S_Queue(emDef_File, e.data(), e.size());
}

void CRPBServer_OCX::m_S_GetFile(const BYTE *pl_pReq, uint32_t vl_nSize)
{
    if (vl_nSize <= sizeof(struct_REQUEST_FILE))
        return;
    const QByteArray path = TextAt(pl_pReq + 6, vl_nSize - 6);
    // The name starts after the 6 fixed bytes, the path and its terminating 0: a path of 2
    // characters puts it at 9. The length fields in the request are not used, and a missing name
    // becomes an empty one.
    const size_t nameAt = 6 + size_t(path.size()) + 1;
    const QByteArray name = nameAt < vl_nSize ? TextAt(pl_pReq + nameAt, vl_nSize - nameAt).left(0xFFFF) : QByteArray();
    // The reply carries the resolved path, not the text the peer sent. A path that is refused gets
    // no answer.
    const QByteArray canon = m_F_s_CheckPath(path).toUtf8();
    if (canon.isEmpty() || canon.size() > 0xFFFF)
        return;
    // The peer's delete mark is never followed.
    std::string e;
    Put(e, struct_REQUEST_FILE{BYTE(emDef_ReqFile), 0, uint16_t(canon.size()), uint16_t(name.size())});
    e.append(canon.constData(), size_t(canon.size()));
    e.push_back('\0');
    e.append(name.constData(), size_t(name.size()));
    e.push_back('\0');
    vm_pEp->m_S_Queue(emDef_File, e.data(), e.size());
}
}
