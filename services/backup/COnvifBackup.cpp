/*
 * Fetches what a camera recorded itself during a connection loss, one loss at a time. A pass
 * either watches the running replay or, when none runs, scans the log for losses if that is due,
 * picks a day, asks the local proxy what the camera still holds and starts a replay through a
 * reserved device slot. The state file links these steps: each loads it afresh, and those that
 * change it save it before they return. Once a replay has ended, its result is noted and the files
 * move from the slot's folder to the camera's.
 */
#include "services/backup/COnvifBackup.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseRead_System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include <poll.h>
#include <sys/socket.h>

namespace
{
constexpr uint64_t kDayMs = 86400000ull;
constexpr int64_t kLead = 10000; // a record starts this long before the loss
constexpr int kTypeConnected = 15;
constexpr int kTypeLost = 16;

QString DevPath(int d) { return QString::asprintf("/root/Device/D%03d", d); }
QString DayPath(int d, int day) { return DevPath(d) + QString::asprintf("/Day%08d", day); }
// Device 5, day 20240307 and record 12 give /root/Device/D005/Day20240307/R012. m_S_WriteIntervals
// builds the same names itself, so both places must change together.
QString RecPath(int d, int day, int r) { return DayPath(d, day) + QString::asprintf("/R%03d", r); }

// A 64-bit decimal attribute; vl_nDefault when missing or not a number.
int64_t Num(const CXmlObj &x, const QString &path, const char *attr, int64_t vl_nDefault)
{
    QString text;
    if (x.m_F_n_GetValue(path, QString::fromLatin1(attr), text) <= 0)
        return vl_nDefault;
    // Text that is not wholly a decimal number, such as "12x", gives the default like a missing
    // attribute; blanks around the number are ignored.
    bool ok = false;
    const int64_t v = text.trimmed().toLongLong(&ok);
    return ok ? v : vl_nDefault;
}
// Tells a stored 0 from a missing attribute, which Num with a default of 0 cannot: m_F_n_QueryDay
// marks a ReTm of 0 as vs_nNoReturn but a missing one as vs_nBadTimes.
bool Has(const CXmlObj &x, const QString &path, const char *attr)
{
    QString text;
    return x.m_F_n_GetValue(path, QString::fromLatin1(attr), text) > 0;
}
void Set(CXmlObj &x, const QString &path, const char *attr, int64_t v)
{
    x.m_F_b_SetValue(path, QString::fromLatin1(attr), QString::number(qint64(v)));
}

// Reads by the same rules as Num, but from a node, so that the interval writer need not resolve a
// path for each attribute.
int64_t PugiNum(const pugi::xml_node &n, const char *attr, int64_t vl_nDefault)
{
    const pugi::xml_attribute a = n.attribute(attr);
    if (!a)
        return vl_nDefault;
    bool ok = false;
    const int64_t v = QByteArray(a.value()).trimmed().toLongLong(&ok);
    return ok ? v : vl_nDefault;
}
void PugiSet(pugi::xml_node n, const char *attr, int64_t v)
{
    pugi::xml_attribute a = n.attribute(attr);
    if (!a)
        a = n.append_attribute(attr);
    a.set_value(QByteArray::number(qint64(v)).constData());
}
pugi::xml_node Child(pugi::xml_node parent, const char *name)
{
    pugi::xml_node c = parent.child(name);
    return c ? c : parent.append_child(name);
}

// The state file, or an empty document when it is missing or does not parse.
void LoadState(CXmlObj &x, const QString &path)
{
    if (!QFileInfo::exists(path) || !x.m_F_b_LoadXMLFile(path))
        x.m_F_b_LoadXML(QStringLiteral("<root></root>"));
}

// Camera and stream of a stream log text ("Cam%03d Stream%d"); false for anything else.
// Read straight from the record's UTF-16 buffer: a scan walks hundreds of thousands.
bool ParseStreamText(const char16_t *t, size_t n, int &cam, int &stream)
{
    // Looks for the word followed directly by the wanted number of digits: "Cam012 Stream1" gives
    // camera 12 and stream 1. An occurrence with too few digits is passed over and the search goes
    // on. The loop bound keeps both the comparison and the digit reads inside the n characters.
    auto find = [&](const char16_t *word, size_t len, size_t digits, int &value) {
        for (size_t i = 0; i + len + digits <= n; ++i)
        {
            if (std::char_traits<char16_t>::compare(t + i, word, len) != 0)
                continue;
            int v = 0;
            size_t k = 0;
            for (; k < digits && t[i + len + k] >= u'0' && t[i + len + k] <= u'9'; ++k)
                v = v * 10 + (t[i + len + k] - u'0');
            if (k == digits)
            {
                value = v;
                return true;
            }
        }
        return false;
    };
    if (!find(u"Cam", 3, 3, cam) || !find(u"Stream", 6, 1, stream))
        return false;
    // The caller uses cam as an index into arrays of 65 entries, so 64 is the highest value that
    // may pass.
    return cam >= 0 && cam <= 64 && (stream == 0 || stream == 1);
}

bool CopyOver(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(to);
    return QFile::copy(from, to);
}

int64_t FileSize(const QString &path)
{
    // Missing files and folders give -1, so a caller's test for more than 0 covers missing and
    // empty files alike.
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile() ? fi.size() : -1;
}
} // namespace

COnvifBackup::COnvifBackup(CEnvObj *pl_pEnv, const stDef_Config &vl_stConfig, FnCreateDriver pl_fnCreate,
                           FnClock pl_fnClock)
    : vm_pEnv(pl_pEnv), vm_stConfig(vl_stConfig), vm_fnCreate(std::move(pl_fnCreate)), vm_fnClock(std::move(pl_fnClock))
{
}

COnvifBackup::~COnvifBackup() { m_S_Stop(); }

uint64_t COnvifBackup::m_F_n_Now() const { return vm_fnClock ? vm_fnClock() : CSFunc::s_F_n_GetCurTm(); }

QString COnvifBackup::m_F_s_StatePath() const
{
    return vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("backup_onvif.xml");
}

// Gives the date as one number, year * 10000 + month * 100 + day: 7 March 2024 is 20240307. The
// PC's time zone applies unless the configuration asks for UTC days.
int COnvifBackup::m_F_n_Day(uint64_t vl_nTimeMs) const
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTimeMs, st, vm_stConfig.bUtcDays ? nullptr : vm_pEnv->m_F_p_GetTimeZoneInfo());
    return int(st.wYear) * 10000 + int(st.wMonth) * 100 + int(st.wDay);
}

std::vector<QString> COnvifBackup::m_F_v_Disks() const
{
    std::vector<QString> out;
    CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false);
    const stDef_SystemInfo *info = sys ? sys->m_F_p_GetData() : nullptr;
    if (!info)
        return out;
    for (const stDef_DiskInfo &d : info->disk)
    {
        // A path that fills the whole array has no closing zero, so the array size bounds the
        // count as well.
        qsizetype len = 0;
        while (len < qsizetype(std::size(d.szPath)) && d.szPath[len])
            ++len;
        if (len > 0)
            out.push_back(QString::fromUtf16(d.szPath, len));
    }
    return out;
}

// The byte lies in shared memory, hence the atomic store; with release order, a reader that
// acquires the new mode also sees what was written before it. A missing block is passed over
// silently.
void COnvifBackup::m_S_SetRecordMode(BYTE vl_byMode, bool vl_bCreate)
{
    if (CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(vs_nSlot, vl_bCreate))
        if (nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData())
            std::atomic_ref<BYTE>(info->byRecordType).store(vl_byMode, std::memory_order_release);
}

// One step of the worker, called over and over. At most one replay is under way, and while
// vm_bReplay is set there is no scan, day choice or query. The pass that finds the replay ended
// only tidies up; new work waits for the next one.
void COnvifBackup::m_S_Pass()
{
    if (vm_bReplay)
    {
        if (!vm_pRing)
            vm_pRing.reset(vm_pEnv->m_F_p_NewShmEncVideo(vs_nSlot, 0, 0, false));
        CShmEncVideo::st_VideoInfo *head = vm_pRing ? vm_pRing->m_F_p_GetData() : nullptr;
        // Streaming, or still connecting (the client reports a failure or the end itself,
        // within its own time-outs): the replay runs.
        if (head && (head->nStatus.Load() == 2 || head->nStatus.Load() == 1))
            return;
        // Without a ring or a frame this is 0 and the state file is not touched: the record stays
        // pending, and the try counted at its start limits how often it can be chosen again.
        const uint64_t last = head ? head->nNewestTm.Load() : 0;
        // The slot stops recording however the replay ended.
        m_S_SetRecordMode(0, false);
        if (last != 0)
        {
            // Between them these two calls need the device, day, record and folder days of the
            // replay, which m_S_ReleaseSlot clears in the next pass.
            m_S_EndReplay(last);
            m_S_MoveRecordings(vm_nDev, vm_nDay);
        }
        vm_pRing.reset();
        vm_bReplay = false;
        return;
    }

    // Runs in each pass without a replay, so it also clears a slot that a query set up but whose
    // replay did not start.
    m_S_ReleaseSlot();
    const uint64_t now = m_F_n_Now();
    // The difference is unsigned: when the clock has been set back it wraps to a huge value and
    // the scan runs at once. A negative interval counts as 0, which means a scan in every idle
    // pass.
    if (!vm_bScanned || now - vm_nLastScan >= uint64_t(std::max(0, vm_stConfig.nChkConnectStatusSec)) * 1000)
    {
        m_S_ScanLog(now);
        vm_nLastScan = now;
        vm_bScanned = true;
    }
    int dev = -1, day = -1;
    if (!m_F_b_PickDay(now, dev, day))
        return;
    // Any other result has already been saved with the day, so the next pass simply chooses
    // afresh.
    if (m_F_n_QueryDay(dev, day) != vs_nPending)
        return;
    if (m_F_b_StartReplay(dev, day))
        vm_bReplay = true;
}

void COnvifBackup::m_S_ReleaseSlot()
{
    // -1 stands for no replay: m_S_EndReplay returns on a negative record and m_S_MoveRecordings
    // on a negative device.
    vm_nDev = vm_nDay = vm_nRecord = -1;
    vm_vFolderDays.clear();
    vm_pEnv->m_F_n_CloseShmDevInfo(vs_nSlot, true);
    vm_pEnv->m_F_b_SetObjDevice(vs_nSlot, nullptr);
    // The slot's entries live in memory only, for the time of one replay.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_RemoveNods(QStringLiteral("/root/Device"),
                                                  QString::asprintf("D%03d", vs_nSlot));
}

void COnvifBackup::m_S_Stop()
{
    // Only a running replay has anything to end, so a repeated call, as from the destructor, does
    // nothing. The state file is left alone: the interrupted record stays pending with its try
    // counted.
    if (!vm_bReplay)
        return;
    vm_pEnv->m_F_b_SetObjDevice(vs_nSlot, nullptr);
    m_S_SetRecordMode(0, false);
    vm_pRing.reset();
    vm_bReplay = false;
}

// ---- log scan ----

void COnvifBackup::m_S_ScanLog(uint64_t vl_nNow)
{
    // A keep time of 0 or less turns off the scan only; m_F_b_PickDay still looks at the current
    // day in an existing state file.
    if (vm_stConfig.nKeepDay <= 0)
        return;
    m_S_WriteIntervals(m_F_v_ReadIntervals(vl_nNow));
}

// Steps 1 to 3: the loss intervals of each camera, in record order.
std::vector<std::vector<COnvifBackup::stDef_Interval>> COnvifBackup::m_F_v_ReadIntervals(uint64_t vl_nNow)
{
    const int keep = vm_stConfig.nKeepDay;
    const uint64_t span = uint64_t(keep) * kDayMs;
    // The times are unsigned, so a clock value smaller than the span has to give 0 instead of
    // wrapping.
    const uint64_t from = vl_nNow > span ? vl_nNow - span : 0;
    CDatabaseRead_System reader({vm_pEnv->m_F_sz_GetConfigFolder()});
    // The limit grows with the keep time, 30 days giving 300000. It is computed in 64 bits, so a
    // large setting cannot overflow before it is cut to INT32_MAX.
    reader.m_S_Search(from, vl_nNow, -1, -1, int(std::min<int64_t>(int64_t(keep) * 10000, INT32_MAX)), true);

    // Which devices count: "DevType" 0 or 3.
    CXmlObj *sys = vm_pEnv->m_F_p_GetSystemXML();
    // Read once up front, so that the loop over the log needs no document lookup for each record.
    int devType[65];
    for (int d = 0; d < 65; ++d)
        devType[d] = int(sys->m_F_n_GetValueInt(DevPath(d), QStringLiteral("DevType"), -1));

    std::vector<std::vector<stDef_Interval>> intervals(65);
    // Losses of a camera and stream still waiting for their return, oldest first, as
    // (camera's interval index, loss time).
    std::map<int, std::vector<std::pair<size_t, uint64_t>>> open;
    CDatabaseRead_System::POSITION pos = reader.m_F_p_GetFitLogHeadPos();
    while (const CDatabaseRead_System::stDef_Log *l = reader.m_F_p_GetFitLogNext(pos))
    {
        if (l->nLogType != kTypeLost && l->nLogType != kTypeConnected)
            continue;
        int cam = -1, stream = -1;
        const auto *text = reinterpret_cast<const char16_t *>(l->memText.m_F_p_GetMemPoint());
        // The size is in bytes, hence the division by 2 for UTF-16 units. The text ends at its
        // first zero or at the end of the buffer, whichever comes first.
        const size_t bytes = size_t(l->memText.m_F_n_GetMemSize());
        size_t len = 0;
        while (text && len < bytes / 2 && text[len])
            ++len;
        if (!text || !ParseStreamText(text, len, cam, stream) || (devType[cam] != 0 && devType[cam] != 3))
            continue;
        // Camera 12 with stream 1 has the key 25. The two streams of a camera are paired apart, so
        // the return of one cannot close a loss of the other.
        std::vector<std::pair<size_t, uint64_t>> &waiting = open[cam * 2 + stream];
        if (l->nLogType == kTypeLost)
        {
            // The 0 is the return time and stays there when the log holds no matching return.
            intervals[cam].push_back({l->u64Time, 0, stream});
            // The loss is remembered by its index because a later push_back may move the intervals
            // in memory.
            waiting.emplace_back(intervals[cam].size() - 1, l->u64Time);
            continue;
        }
        // The first waiting loss before this record takes it.
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->second < l->u64Time)
            {
                // With losses at 100 and 200 and a single return at 250, the loss at 100 gets the
                // 250 and the one at 200 stays open.
                intervals[cam][it->first].nBack = l->u64Time;
                waiting.erase(it);
                break;
            }
    }
    return intervals;
}

// Steps 4 and 5: the intervals into the state file.
void COnvifBackup::m_S_WriteIntervals(const std::vector<std::vector<stDef_Interval>> &vl_lstIntervals)
{
    // Local dates by quarter hour: zone offsets change on such boundaries only.
    std::unordered_map<uint64_t, int> days;
    // 900000 ms are a quarter of an hour. The first time seen in a quarter converts the quarter's
    // start, and later ones take the stored date.
    auto dayOf = [&](uint64_t t) {
        const uint64_t q = t / 900000;
        auto it = days.find(q);
        return it != days.end() ? it->second : days.emplace(q, m_F_n_Day(q * 900000)).first->second;
    };

    CXmlObj state;
    const QString path = m_F_s_StatePath();
    LoadState(state, path);
    // The tree is shared with state, so what is changed through doc is written by the save at the
    // end.
    std::shared_ptr<pugi::xml_document> doc = state.m_F_p_GetDOC();
    if (!doc)
        return;
    pugi::xml_node devices = Child(doc->document_element(), "Device");
    // One day of a camera at a time: its records are read once, changed in memory and
    // written back when the next day begins.
    struct stDef_Rec
    {
        pugi::xml_node node;
        int64_t nDis = INT64_MIN;
        int64_t nRe = INT64_MIN;
        bool bDirty = false;
    };
    pugi::xml_node dayNode;
    std::vector<stDef_Rec> recs;
    // Holds the (DisTm, ReTm) pairs of recs. Each scan covers the whole keep time again, so
    // intervals stored earlier come up once more and must not be added twice.
    std::set<std::pair<int64_t, int64_t>> known;
    bool dayDirty = false;
    // Writes the day's changed records and empties the buffers for the next day. Unchanged records
    // keep their nodes as they are. A day with a change goes back to vs_nPending, so that a
    // finished day is queried again for its new loss.
    auto flush = [&] {
        for (size_t i = 0; i < recs.size(); ++i)
        {
            stDef_Rec &r = recs[i];
            if (!r.bDirty)
                continue;
            // A new record has no node yet; its place in recs gives the name, so index 12 becomes
            // R012.
            if (!r.node)
            {
                char name[8];
                std::snprintf(name, sizeof name, "R%03d", int(i));
                r.node = Child(dayNode, name);
            }
            PugiSet(r.node, "DisTm", r.nDis);
            PugiSet(r.node, "ReTm", r.nRe);
        }
        if (dayDirty)
        {
            PugiSet(dayNode, "Count", int64_t(recs.size()));
            PugiSet(dayNode, "Status", vs_nPending);
        }
        recs.clear();
        known.clear();
        dayDirty = false;
    };
    for (int cam = 0; cam < 65; ++cam)
    {
        if (vl_lstIntervals[size_t(cam)].empty())
            continue;
        char devName[8];
        std::snprintf(devName, sizeof devName, "D%03d", cam);
        pugi::xml_node devNode = Child(devices, devName);
        int curDay = -1;
        for (const stDef_Interval &iv : vl_lstIntervals[size_t(cam)])
        {
            const int day = dayOf(iv.nLost);
            if (day != curDay)
            {
                // curDay is negative only at the camera's first interval, which gives EarliestDay
                // and finds nothing to flush yet.
                if (curDay < 0)
                    PugiSet(devNode, "EarliestDay", day);
                else
                    flush();
                curDay = day;
                char name[16];
                std::snprintf(name, sizeof name, "Day%08d", day);
                dayNode = Child(devNode, name);
                // The stored count sizes recs, so it is held between 0 and 1000, the range that
                // three-digit names can number.
                const int64_t count = std::max<int64_t>(0, std::min<int64_t>(PugiNum(dayNode, "Count", 0), 1000));
                recs.assign(size_t(count), stDef_Rec());
                for (pugi::xml_node r = dayNode.first_child(); r; r = r.next_sibling())
                {
                    const char *n = r.name();
                    bool ok = false;
                    // Accepts only R followed by three characters that read as a number below the
                    // count; of two nodes with the same number the first is kept.
                    const int i = (n[0] == 'R' && std::strlen(n) == 4) ? QByteArray(n + 1).toInt(&ok) : -1;
                    if (!ok || i < 0 || i >= count || recs[size_t(i)].node)
                        continue;
                    stDef_Rec &rec = recs[size_t(i)];
                    rec.node = r;
                    rec.nDis = PugiNum(r, "DisTm", INT64_MIN);
                    rec.nRe = PugiNum(r, "ReTm", INT64_MIN);
                    known.emplace(rec.nDis, rec.nRe);
                }
            }
            // A loss at 1000000 is stored with DisTm 990000. The day comes from the loss itself,
            // so a loss just after midnight belongs to the new day although its record starts on
            // the day before.
            const int64_t dis = int64_t(iv.nLost) - kLead;
            const int64_t back = int64_t(iv.nBack);
            // Losses of stream 1 were paired as well but are not stored; only stream 0 is
            // replayed.
            if (iv.nStream != 0 || known.count({dis, back}))
                continue;
            // A loss that was still open when stored has ReTm 0. When a later scan finds its
            // return at 1500000, the pair (990000, 0) becomes (990000, 1500000) in the same
            // record.
            if (!recs.empty() && recs.back().nDis == dis)
            {
                // Only the return time is new: the day's last record is rewritten.
                known.erase({dis, recs.back().nRe});
                recs.back().nRe = back;
                recs.back().bDirty = true;
            }
            else
            {
                if (recs.size() >= 1000)
                    continue; // "R%03d" numbers no more
                recs.push_back({pugi::xml_node(), dis, back, true});
            }
            known.emplace(dis, back);
            dayDirty = true;
        }
        // The camera's last day has no following day to trigger its write.
        flush();
    }
    if (!state.m_F_b_Save(path))
        CSFunc::s_S_Debug("Backup: %s cannot be saved", path.toUtf8().constData());
}

// ---- day choice ----

bool COnvifBackup::m_F_b_PickDay(uint64_t vl_nNow, int &vl_nDev, int &vl_nDay)
{
    const QString path = m_F_s_StatePath();
    CXmlObj state;
    if (!QFileInfo::exists(path) || !state.m_F_b_LoadXMLFile(path))
        return false;
    const int keep = std::max(1, vm_stConfig.nKeepDay);
    for (int d = 0; d < 64; ++d)
    {
        std::unique_ptr<CShmEncVideo_QX> ring(vm_pEnv->m_F_p_NewShmEncVideo(d, 0, 0, false));
        CShmEncVideo::st_VideoInfo *head = ring ? ring->m_F_p_GetData() : nullptr;
        // Status 2 is the one m_S_Pass takes as streaming. A device without it, or without a ring,
        // is passed over, so only cameras that are connected now are asked.
        if (!head || head->nStatus.Load() != 2)
            continue;
        // The oldest day comes first: a keep time of 3 tries the day before yesterday, yesterday
        // and today.
        for (int back = keep - 1; back >= 0; --back)
        {
            const uint64_t t = vl_nNow > uint64_t(back) * kDayMs ? vl_nNow - uint64_t(back) * kDayMs : 0;
            const int day = m_F_n_Day(t);
            const QString p = DayPath(d, day);
            // A missing Status counts as 1, but a missing Count as -1, so a day that is not in the
            // file is not chosen. Days with status 1 or -1 stay eligible until ReTry exceeds
            // vs_nMaxTries.
            const int64_t status = Num(state, p, "Status", 1);
            if ((status == 1 || status == -1) && Num(state, p, "ReTry", 0) <= vs_nMaxTries &&
                Num(state, p, "Count", -1) >= 1)
            {
                vl_nDev = d;
                vl_nDay = day;
                return true;
            }
        }
    }
    return false;
}

// ---- query ----

QByteArray COnvifBackup::s_F_ba_AskProxy(int vl_nPort, const QByteArray &vl_baRequest, int vl_nTimeOutMs)
{
    // Sends one request to the proxy on this machine and returns the whole answer. A failed
    // connection, an incomplete send, a time-out, a read error or an oversized answer all give an
    // empty array, so the caller does not see a partial answer.
    CStdSocket sock(0);
    if (sock.m_F_n_ConnectTo(QStringLiteral("127.0.0.1"), vl_nPort, vl_nTimeOutMs, 6) != 1)
        return {};
    if (sock.m_F_n_SendSocket(vl_baRequest.constData(), long(vl_baRequest.size()), vl_nTimeOutMs) !=
        long(vl_baRequest.size()))
        return {};
    // The proxy closes once it has answered.
    const int fd = int(sock.m_F_n_GetSocket());
    // Connecting, sending and receiving are each given vl_nTimeOutMs, so a call may take about
    // three times as long. One deadline covers the whole answer, so data trickling in does not
    // extend it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nTimeOutMs);
    QByteArray answer;
    char buf[16384];
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int w = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (w < 0)
            return {};
        if (w == 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return {};
        }
        // Tested before the append, so the buffer does not grow past vs_nMaxAnswer.
        if (answer.size() + n > vs_nMaxAnswer)
        {
            CSFunc::s_S_Debug("Backup: ONVIF proxy answer larger than %lld bytes refused",
                              static_cast<long long>(vs_nMaxAnswer));
            return {};
        }
        answer.append(buf, n);
    }
    return answer;
}

// Asks for the camera's earliest recording and sorts the day's records by it. The result is saved
// as the day's status. With vs_nPending the slot has been set up as well, and m_F_b_StartReplay
// has to follow before m_S_ReleaseSlot removes the entries again.
int COnvifBackup::m_F_n_QueryDay(int vl_nDev, int vl_nDay)
{
    CXmlObj *sys = vm_pEnv->m_F_p_GetSystemXML();
    const QString dev = DevPath(vl_nDev);
    const QString ip = sys->m_F_s_GetValue(dev, QStringLiteral("IP"));
    const QString uid = sys->m_F_s_GetValue(dev, QStringLiteral("UID"));

    CXmlObj state;
    const QString path = m_F_s_StatePath();
    LoadState(state, path);
    const QString day = DayPath(vl_nDev, vl_nDay);

    int result = vs_nPending;
    CXmlObj answer;
    if (ip.isEmpty() || uid.isEmpty())
        result = vs_nNoAddress;
    else
    {
        CXmlObj request;
        request.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        request.m_F_b_SetValue(QStringLiteral("/root/Device"), QStringLiteral("ip"), ip);
        request.m_F_b_SetValue(QStringLiteral("/root/Device"), QStringLiteral("uid"), uid);
        request.m_F_b_SetValue(QStringLiteral("/root/Device"), QStringLiteral("pwd"),
                               CWinAES_QX::s_F_sz_Decrypt(sys->m_F_s_GetValue(dev, QStringLiteral("PWD"))));
        request.m_F_b_SetValue(QStringLiteral("/root/Device"), QStringLiteral("functype"), QStringLiteral("2"));
        const int port =
            int(sys->m_F_n_GetValueInt(QStringLiteral("/root/ServerSetup"), QStringLiteral("OnvifPort"), 8487));
        const QByteArray text = s_F_ba_AskProxy(port, request.m_F_s_GetXML().toUtf8(), vm_stConfig.nProxyTimeOutMs);
        // Packs three outcomes into one number: -1 for no answer or one containing "false", 0 for
        // an answer that does not parse or names no earliest recording, otherwise the time itself.
        const int64_t earliest = [&]() -> int64_t {
            if (text.isEmpty() || text.contains("false"))
                return -1;
            if (!answer.m_F_b_LoadXML(QString::fromUtf8(text)))
                return 0;
            return Num(answer, QStringLiteral("/Device/R000"), "EarliestRecording", 0);
        }();
        if (earliest < 0)
            result = vs_nQueryFailed;
        else if (earliest == 0)
            result = vs_nNoRecordings;
        else
        {
            // The answer counts in seconds and the state file in milliseconds: 1700000000 becomes
            // 1700000000000.
            const int64_t e = earliest * 1000;
            const int64_t count = std::min<int64_t>(Num(state, day, "Count", 0), 1000);
            bool pending = false;
            for (int r = 0; r < count; ++r)
            {
                const QString rp = RecPath(vl_nDev, vl_nDay, r);
                const int64_t dis = Num(state, rp, "DisTm", 0);
                const int64_t re = Num(state, rp, "ReTm", 0);
                if (dis == 0 || !Has(state, rp, "ReTm"))
                {
                    Set(state, rp, "Status", vs_nBadTimes);
                    continue;
                }
                if (re == 0)
                {
                    Set(state, rp, "Status", vs_nNoReturn);
                    continue;
                }
                // Keeps a copied record from being set to pending again when a new loss reopens
                // its day.
                const bool done = Num(state, rp, "Status", 0) == vs_nDone;
                // For a record from 100 to 200: an earliest recording at 150 leaves 150 to 200 to
                // replay, one at 100 or before leaves the whole record, and one at 200 or later
                // leaves nothing.
                if (dis < e && e < re)
                {
                    if (!done)
                    {
                        // StartTm only moves forward here, so the later start noted by a replay
                        // that broke off is kept.
                        if (Num(state, rp, "StartTm", 0) < e)
                            Set(state, rp, "StartTm", e);
                        Set(state, rp, "Status", vs_nPending);
                        pending = true;
                    }
                }
                else if (dis >= e && e < re)
                {
                    if (!done)
                    {
                        Set(state, rp, "Status", vs_nPending);
                        pending = true;
                    }
                }
                else if (re <= e)
                    Set(state, rp, "Status", vs_nNotKept);
            }
            // Done means that nothing is left to replay, not that everything was copied: a day
            // whose records were all marked unusable ends here too.
            result = count < 1 ? vs_nNoRecordings : pending ? vs_nPending : vs_nDone;
        }
    }
    if (result == vs_nPending)
        m_S_SetUpSlot(vl_nDev, answer);
    Set(state, day, "Status", result);
    // Each result other than pending adds one try, which is what makes m_F_b_PickDay give up on
    // the day. A pending result sets the count back to 0; from then on the records count their own
    // replays.
    Set(state, day, "ReTry", result == vs_nPending ? 0 : Num(state, day, "ReTry", 0) + 1);
    if (!state.m_F_b_Save(path))
        CSFunc::s_S_Debug("Backup: %s cannot be saved", path.toUtf8().constData());
    return result;
}

// Describes the slot in the system document as a one-channel copy of the camera whose stream
// address is the replay address from the answer. The driver is given this document when it is
// initialised, so the entries must be there before m_F_b_StartReplay.
void COnvifBackup::m_S_SetUpSlot(int vl_nDev, const CXmlObj &vl_objAnswer)
{
    CXmlObj *sys = vm_pEnv->m_F_p_GetSystemXML();
    const QString src = DevPath(vl_nDev);
    const QString dst = DevPath(vs_nSlot);
    auto copy = [&](const char *attr, const QString &def) {
        sys->m_F_b_SetValue(dst, QString::fromLatin1(attr), sys->m_F_s_GetValue(src, QString::fromLatin1(attr), def));
    };
    copy("Model", QString());
    copy("Name", QString());
    copy("IP", QString());
    copy("UID", QString());
    // Kept enciphered, as every device's password.
    sys->m_F_b_SetValue(dst, QStringLiteral("PWD"),
                        CWinAES_QX::s_F_sz_Encrypt(CWinAES_QX::s_F_sz_Decrypt(sys->m_F_s_GetValue(src, QStringLiteral("PWD")))));
    copy("RtspPort", QStringLiteral("554"));
    copy("HttpPort", QStringLiteral("80"));
    copy("DevType", QStringLiteral("3"));
    copy("MAC", QString());
    sys->m_F_b_SetValue(dst, QStringLiteral("MaxCh"), QStringLiteral("1"));
    sys->m_F_b_SetValue(dst, QStringLiteral("BackupDev"), QString::number(vl_nDev));

    const QString ch = dst + QStringLiteral("/C000");
    const QString r0 = QStringLiteral("/Device/R000");
    QString uri = vl_objAnswer.m_F_s_GetValue(r0, QStringLiteral("StreamUri"));
    if (uri.startsWith(QStringLiteral("rtsp://")))
        uri = uri.mid(7);
    sys->m_F_b_SetValue(ch, QStringLiteral("ProfileMainURL"), uri);
    sys->m_F_b_SetValue(ch, QStringLiteral("EarliestRecording"),
                        vl_objAnswer.m_F_s_GetValue(r0, QStringLiteral("EarliestRecording")));
    sys->m_F_b_SetValue(ch, QStringLiteral("LatestRecording"),
                        vl_objAnswer.m_F_s_GetValue(r0, QStringLiteral("LatestRecording")));
    const QString srcCh = src + QStringLiteral("/C000");
    for (auto [attr, def] : {std::pair{"ProfileMainFPS", "30"}, std::pair{"MaxFPS", "30"}, std::pair{"MinFPS", "1"}})
        sys->m_F_b_SetValue(ch, QString::fromLatin1(attr),
                            sys->m_F_s_GetValue(srcCh, QString::fromLatin1(attr), QString::fromLatin1(def)));
}

// ---- replay ----

bool COnvifBackup::m_F_b_StartReplay(int vl_nDev, int vl_nDay)
{
    // Starts the replay of one pending record and notes which one runs. If it fails after the
    // driver was handed to the environment, the driver stays there until the next pass calls
    // m_S_ReleaseSlot.
    CDevice_Base *drv = vm_fnCreate ? vm_fnCreate(3) : nullptr;
    if (!drv)
        return false;
    CShmDevChIndex *table = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    nsBase::stDef_DevInit_For_OnvifProfileG init;
    init.nDevIndex = vs_nSlot;
    init.pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
    // The record offset is in bytes, hence the cast to BYTE * before the addition. Without a table
    // the driver gets a null pointer.
    init.pDevChIndex = table && table->m_F_p_GetData()
                           ? reinterpret_cast<BYTE *>(table->m_F_p_GetData()) +
                                 nsBase::stDef_DevChIndex::s_F_n_RecordOffset(vs_nSlot, 0, 0)
                           : nullptr;
    // Until the driver is handed over it belongs to this method, which is why only this failure
    // deletes it.
    if (!drv->m_F_b_Init(init))
    {
        CDevice_Base::s_S_DeleteSelf(&drv);
        return false;
    }
    vm_pEnv->m_F_b_SetObjDevice(vs_nSlot, drv);
    m_S_SetRecordMode(1, true);

    auto fail = [&] {
        m_S_SetRecordMode(0, false);
        return false;
    };
    CXmlObj state;
    const QString path = m_F_s_StatePath();
    LoadState(state, path);
    const int64_t count = std::min<int64_t>(Num(state, DayPath(vl_nDev, vl_nDay), "Count", 0), 1000);
    if (count < 1)
        return fail();
    int chosen = -1;
    int64_t start = 0, end = 0;
    // Records are tried from the highest number down, and the first that fits ends the search.
    for (int r = int(count) - 1; r >= 0 && chosen < 0; --r)
    {
        const QString rp = RecPath(vl_nDev, vl_nDay, r);
        const int64_t re = Num(state, rp, "ReTm", 0);
        // A StartTm that is set takes the place of DisTm: a record from 100 to 200 whose replay
        // broke off at 150 goes on from 150.
        const int64_t from = Num(state, rp, "StartTm", 0) != 0 ? Num(state, rp, "StartTm", 0) : Num(state, rp, "DisTm", 0);
        if (Num(state, rp, "Status", 0) == vs_nPending && Num(state, rp, "ReTry", 0) <= vs_nMaxTries && re > 0 &&
            from > 0 && from < re)
        {
            chosen = r;
            start = from;
            end = re;
        }
    }
    if (chosen < 0)
        return fail();

    // The slot continues the index of earlier replays of this device and day. The recording
    // service names its day folders by UTC, which the state's days (the PC's dates) need not
    // match: the folders are those of the replayed times.
    const std::vector<int> folderDays = s_F_v_FolderDays(uint64_t(start), uint64_t(end));
    // Lists the index files copied into the slot, so that a failed stream start can remove them
    // and leaves no index of this camera for a replay of another.
    std::vector<QString> restored;
    for (const QString &disk : m_F_v_Disks())
        for (int folderDay : folderDays)
        {
            const QString slot = disk + u'/' + QString::number(folderDay) + QStringLiteral("UTC/CH065");
            const QString temp = slot + QStringLiteral("/IndexTemp");
            if (!QDir().mkpath(temp))
                continue;
            const QString v = temp + QString::asprintf("/v_fileindex%03d", vl_nDev);
            // The index put back here was kept by m_S_MoveRecordings. A missing or empty one means
            // there is nothing to continue, and the audio index is restored only along with the
            // video index.
            if (FileSize(v) > 0 && CopyOver(v, slot + QStringLiteral("/v_fileindex")))
            {
                restored.push_back(slot + QStringLiteral("/v_fileindex"));
                const QString a = temp + QString::asprintf("/a_fileindex%03d", vl_nDev);
                if (FileSize(a) > 0 && CopyOver(a, slot + QStringLiteral("/a_fileindex")))
                    restored.push_back(slot + QStringLiteral("/a_fileindex"));
            }
        }

    nsBase::stDef_StreamStart ss;
    ss.nStream = 0;
    ss.nCurTime = m_F_n_Now();
    ss.nStartTime = uint64_t(start);
    ss.nEndTime = uint64_t(end);
    if (!drv->m_F_b_StreamStart(0, ss, 2))
    {
        for (const QString &f : restored)
            QFile::remove(f);
        return fail();
    }
    const QString rp = RecPath(vl_nDev, vl_nDay, chosen);
    // Counted once the stream has started and saved before its outcome is known, so a replay cut
    // short by a service stop uses up a try as well.
    Set(state, rp, "ReTry", Num(state, rp, "ReTry", 0) + 1);
    if (!state.m_F_b_Save(path))
        CSFunc::s_S_Debug("Backup: %s cannot be saved", path.toUtf8().constData());
    vm_nDev = vl_nDev;
    vm_nDay = vl_nDay;
    vm_nRecord = chosen;
    // m_S_MoveRecordings has to look in the same folders when the replay has ended.
    vm_vFolderDays = folderDays;
    return true;
}

// Judges the replay by the time of the newest frame in the ring and notes the result with the
// record; the day's own status is left to the next query.
void COnvifBackup::m_S_EndReplay(uint64_t vl_nLastFrame)
{
    if (vm_nRecord < 0)
        return;
    CXmlObj state;
    const QString path = m_F_s_StatePath();
    LoadState(state, path);
    const QString rp = RecPath(vm_nDev, vm_nDay, vm_nRecord);
    if (!Has(state, rp, "DisTm") || !Has(state, rp, "ReTm"))
        return;
    const int64_t dis = Num(state, rp, "DisTm", 0);
    const int64_t re = Num(state, rp, "ReTm", 0);
    const int64_t t = int64_t(vl_nLastFrame);
    // Up to five seconds may be missing at the end: with ReTm 200000 a last frame at 195000 counts
    // as done, while one at 194999 leaves the record pending from there.
    if (t >= re - 5000)
        Set(state, rp, "Status", vs_nDone);
    else
    {
        // The rest is copied by a later replay.
        if (t > dis)
            Set(state, rp, "StartTm", t);
        Set(state, rp, "Status", vs_nPending);
    }
    if (!state.m_F_b_Save(path))
        CSFunc::s_S_Debug("Backup: %s cannot be saved", path.toUtf8().constData());
}

// Lists the UTC dates a span touches, both ends included: 23:50 to 00:10 gives two. Dividing by
// kDayMs counts whole UTC days, and the limit of 64 entries ends the loop for an overlong span. A
// span that ends on a day before its start gives an empty list.
std::vector<int> COnvifBackup::s_F_v_FolderDays(uint64_t vl_nFrom, uint64_t vl_nTo)
{
    std::vector<int> out;
    // A replay spans a loss interval; the scan window bounds it to some weeks.
    for (uint64_t d = vl_nFrom / kDayMs; d <= vl_nTo / kDayMs && out.size() < 64; ++d)
    {
        SYSTEMTIME st{};
        CSFunc::s_S_ChangeTimeType(d * kDayMs, st, nullptr);
        out.push_back(int(st.wYear) * 10000 + int(st.wMonth) * 100 + int(st.wDay));
    }
    return out;
}

// Keeps a copy of the slot's index under the camera's number, then moves the slot's files to the
// camera's folder below BackupOnvifData. The copy has to come first: the move takes the index
// away, and the next replay of this camera and day continues from the copy.
void COnvifBackup::m_S_MoveRecordings(int vl_nDev, int vl_nDay)
{
    if (vl_nDev < 0 || vl_nDev > 64 || vl_nDay <= 0)
        return;
    // Without noted folder days the state's day serves as the only folder.
    const std::vector<int> days = vm_vFolderDays.empty() ? std::vector<int>{vl_nDay} : vm_vFolderDays;
    for (const QString &disk : m_F_v_Disks())
        for (int folderDay : days)
        {
            const QString dayName = QString::number(folderDay) + QStringLiteral("UTC");
            const QString slot = disk + u'/' + dayName + QStringLiteral("/CH065");
            // A folder without a filled video index has nothing to move.
            if (FileSize(slot + QStringLiteral("/v_fileindex")) <= 0)
                continue;
            const QString temp = slot + QStringLiteral("/IndexTemp");
            // When the index cannot be kept, the folder's files stay where they are.
            if (!QDir().mkpath(temp) ||
                !CopyOver(slot + QStringLiteral("/v_fileindex"), temp + QString::asprintf("/v_fileindex%03d", vl_nDev)))
                continue;
            if (FileSize(slot + QStringLiteral("/a_fileindex")) > 0)
                CopyOver(slot + QStringLiteral("/a_fileindex"), temp + QString::asprintf("/a_fileindex%03d", vl_nDev));
            const QString target = disk + QStringLiteral("/BackupOnvifData/") + dayName + QString::asprintf("/CH%03d", vl_nDev);
            if (!QDir().mkpath(target))
                continue;
            // Files of the slot's day folder only; its sub-folders stay.
            const QFileInfoList files = QDir(slot).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
            for (const QFileInfo &f : files)
            {
                const QString to = target + u'/' + f.fileName();
                // QFile::rename does not replace an existing file, so a file of that name from an
                // earlier replay is removed first. One file that fails to move is reported and
                // does not hold up the rest.
                QFile::remove(to);
                if (!QFile::rename(f.absoluteFilePath(), to))
                    CSFunc::s_S_Debug("Backup: %s cannot be moved", f.absoluteFilePath().toUtf8().constData());
            }
        }
}
