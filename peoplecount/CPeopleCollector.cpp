/*
 * Collects hourly in and out counts from cameras over HTTP and stores them in an SQLite table.
 * m_S_PollDevice asks both counters of a camera for the current hour, and when the camera answers
 * again after a failure, m_S_FillDay fetches the whole day to close the gap. m_S_DayPass deletes
 * old rows and fetches yesterday again for each camera. The last known state per camera decides
 * what is logged and when a refill is due; it and the set of cameras without a MAC are guarded by
 * vm_csLogged. Loops over cameras and counters stop early once closing is signalled.
 */
#include "peoplecount/CPeopleCollector.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "peoplecount/CPeopleReport.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace
{
// A new row replaces a stored one that clashes with a unique key of the table, so an hour can be
// written again as its counts grow.
constexpr const char *kInsert = "INSERT OR REPLACE INTO PeopleCount (DeviceNumber, CounterIndex, Enable, Date, "
                                "TimeHour, InCount, OutCount, MAC) VALUES (?, ?, ?, ?, ?, ?, ?, ?);";
constexpr int kDevices = 64;

// The longest possible text is 143 characters, so the buffer cannot cut it short.
std::string ReportPath(int vl_nCounter, uint64_t vl_nStart, uint64_t vl_nEnd)
{
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "people_counting.cgi?action=GetReport&CounterIndex=%d&StartUtcTime=%llu&EndUtcTime=%llu"
                  "&TimeScale=1hour",
                  vl_nCounter, static_cast<unsigned long long>(vl_nStart), static_cast<unsigned long long>(vl_nEnd));
    return buf;
}
} // namespace

// An empty vl_fnClock falls back to the system time. A clock passed in must count milliseconds, as
// m_S_FillDay divides the time by 1000 to compare it with record times in seconds.
CPeopleCollector::CPeopleCollector(const TIME_ZONE_INFORMATION &vl_stZone, std::function<uint64_t()> vl_fnClock)
    : vm_stZone(vl_stZone), vm_fnClock(vl_fnClock ? std::move(vl_fnClock) : [] { return CSFunc::s_F_n_GetCurTm(); })
{
}

// Slots without an address, or with a DevType other than "0", are skipped without renumbering:
// with only D000 and D002 in use, nDev is 0 and 2. The password stays encrypted here and is
// decrypted by m_F_e_Get for each request.
std::vector<stDef_PeopleCamera> CPeopleCollector::s_F_v_ReadCameras(const CXmlObj &vl_objXml)
{
    std::vector<stDef_PeopleCamera> v;
    for (int d = 0; d < kDevices; ++d)
    {
        const QString el = QString::asprintf("/root/Device/D%03d", d);
        const QString ip = vl_objXml.m_F_s_GetValue(el, QStringLiteral("IP"));
        if (ip.isEmpty() || vl_objXml.m_F_s_GetValue(el, QStringLiteral("DevType")) != QLatin1String("0"))
            continue;
        stDef_PeopleCamera c;
        c.nDev = d;
        c.sIp = ip.toStdString();
        c.sUser = vl_objXml.m_F_s_GetValue(el, QStringLiteral("UID")).toStdString();
        c.sPwdCipher = vl_objXml.m_F_s_GetValue(el, QStringLiteral("PWD"));
        c.sMac = vl_objXml.m_F_s_GetValue(el, QStringLiteral("MAC")).toStdString();
        c.nPort = int(vl_objXml.m_F_n_GetValueInt(el, QStringLiteral("HttpPort"), 80));
        v.push_back(std::move(c));
    }
    return v;
}

bool CPeopleCollector::s_F_b_OpenDb(CSqliteDb &vl_objDb, const QString &vl_sFolder)
{
    // Closed first, so after a false return the object holds no earlier database and the poll and
    // fill methods do nothing with it.
    vl_objDb.m_S_Close();
    // A missing configuration folder means no database, not a new folder.
    if (vl_sFolder.isEmpty() || !QFileInfo(vl_sFolder).isDir())
        return false;
    const QString path = QDir(vl_sFolder).filePath(QString::fromLatin1(vs_szDbName));
    return vl_objDb.m_F_b_OpenForWrite(QFile::encodeName(path).toStdString(), vs_szCreate);
}

CPeopleCollector::emDef_CamState CPeopleCollector::m_F_e_Get(const stDef_PeopleCamera &vl_stCam,
                                                             const std::string &vl_sPath, int vl_nTimeOutMs,
                                                             std::string &vl_sAnswer)
{
    vl_sAnswer.clear();
    // The password lives in the clear only for this request.
    QByteArray pass = CWinAES_QX::s_F_sz_Decrypt(vl_stCam.sPwdCipher).toUtf8();
    CHTTP http;
    CMemManage mem;
    const long got = http.m_F_n_HTTPGetDataDirect(vl_stCam.sIp.c_str(), vl_stCam.sUser.c_str(), pass.constData(),
                                                  vl_stCam.nPort, vl_sPath.c_str(), &mem, vl_nTimeOutMs);
    std::memset(pass.data(), 0, size_t(pass.size()));
    // -4 is the refused login; the other negative results count as no answer.
    if (got == -4)
        return emDef_CamState::Refused;
    if (got < 0)
        return emDef_CamState::NoAnswer;
    if (got > vs_nMaxAnswer)
        return emDef_CamState::Unreadable;
    // The length is bounded by both the reported count and the buffer size, and the text ends at
    // the first zero byte. An empty answer is still Ok, with vl_sAnswer left empty.
    if (got > 0 && mem.m_F_p_GetStrCHAR())
        vl_sAnswer.assign(mem.m_F_p_GetStrCHAR(),
                          strnlen(mem.m_F_p_GetStrCHAR(), std::min<size_t>(size_t(got), size_t(mem.m_F_n_GetMemSize()))));
    return emDef_CamState::Ok;
}

// Stores the new state, logs a change once and returns true only when a camera recovers. Unknown
// to Ok is silent; Ok to NoAnswer logs and gives false; a further NoAnswer is silent; NoAnswer to
// Ok logs and gives true, which makes m_S_PollDevice refill the day.
bool CPeopleCollector::m_F_b_SetState(const stDef_PeopleCamera &vl_stCam, emDef_CamState vl_eState)
{
    emDef_CamState old;
    {
        // The lock covers only the swap, so the log callback below runs without it.
        std::lock_guard lk(vm_csLogged);
        emDef_CamState &cur = vm_mapState[vl_stCam.nDev];
        old = cur;
        cur = vl_eState;
    }
    if (old == vl_eState || (old == emDef_CamState::Unknown && vl_eState == emDef_CamState::Ok))
        return false;
    const char *what = "answers again";
    switch (vl_eState)
    {
    case emDef_CamState::NoAnswer: what = "does not answer; its people counts are not collected"; break;
    case emDef_CamState::Refused: what = "refuses the user name or password; its people counts are not collected"; break;
    case emDef_CamState::Unreadable: what = "gives answers that are no people counts; its stored counts are kept"; break;
    default: break;
    }
    const QString text = QString::asprintf("People counting: camera D%03d (%s:%d) %s", vl_stCam.nDev,
                                           vl_stCam.sIp.c_str(), vl_stCam.nPort, what);
    CSFunc::s_S_Debug("AIDetect: %s", text.toUtf8().constData());
    if (vm_fnSysLog)
        vm_fnSysLog(text);
    return vl_eState == emDef_CamState::Ok && old != emDef_CamState::Unknown;
}

// Rows are stored with the MAC, so a camera without one is not collected; this is logged once per
// device number, not at each poll.
bool CPeopleCollector::m_F_b_MacOk(const stDef_PeopleCamera &vl_stCam)
{
    if (!vl_stCam.sMac.empty())
        return true;
    std::lock_guard lk(vm_csLogged);
    if (vm_setNoMacLogged.insert(vl_stCam.nDev).second)
        CSFunc::s_S_Debug("AIDetect: device %d has no MAC; its people counts are not collected", vl_stCam.nDev);
    return false;
}

bool CPeopleCollector::s_F_b_Insert(CSqliteDb &vl_objDb, int vl_nDev, int vl_nCounter, bool vl_bEnable,
                                    const std::string &vl_sDate, int vl_nHour, int64_t vl_nIn, int64_t vl_nOut,
                                    const std::string &vl_sMac)
{
    CSqliteStmt st = vl_objDb.m_F_o_Prepare(kInsert);
    if (!st.m_F_b_IsValid())
        return false;
    st.m_S_Bind(1, vl_nDev);
    st.m_S_Bind(2, vl_nCounter);
    st.m_S_Bind(3, vl_bEnable ? 1 : 0);
    st.m_S_BindText8(4, vl_sDate.c_str());
    st.m_S_Bind(5, vl_nHour);
    // A disabled counter gets NULL counts, which keeps "not counting" apart from an hour in which
    // nobody passed.
    if (vl_bEnable)
    {
        st.m_S_Bind(6, vl_nIn);
        st.m_S_Bind(7, vl_nOut);
    }
    else
    {
        st.m_S_BindNull(6);
        st.m_S_BindNull(7);
    }
    st.m_S_BindText8(8, vl_sMac.c_str());
    return st.m_F_n_Step() == SQLITE_DONE;
}

void CPeopleCollector::m_S_PollDevice(const stDef_PeopleCamera &vl_stCam, CSqliteDb &vl_objDb)
{
    if (!vl_objDb.m_F_b_IsOpen() || !m_F_b_MacOk(vl_stCam))
        return;
    // The time is taken once, so that date, hour and report window belong together even if the
    // hour turns during the requests.
    const SYSTEMTIME now = PeopleReport::s_F_st_Local(m_F_n_Now(), &vm_stZone);
    const int hour = now.wHour;
    const std::string date = PeopleReport::s_F_s_DateText(now);
    uint64_t start = 0, end = 0;
    if (!PeopleReport::s_F_b_HourWindow(&vm_stZone, now, hour, start, end))
        return;
    // A camera that cannot be reached or refuses the login is not asked further in this
    // pass; an unreadable answer of one counter leaves the other counter to be asked.
    emDef_CamState state = emDef_CamState::Ok;
    // state keeps a failure from either counter: if counter 0 is unreadable and counter 1 is
    // stored, the camera still ends up as Unreadable.
    for (int c = 0; c < 2 && !m_F_b_Closing(); ++c)
    {
        std::string answer;
        char path[96];
        std::snprintf(path, sizeof path, "config.cgi?action=list&group=PeopleCounting%d.Enable", c);
        emDef_CamState got = m_F_e_Get(vl_stCam, path, vs_nPollTimeOutMs, answer);
        if (got != emDef_CamState::Ok)
        {
            state = got;
            break;
        }
        // Below 0 the answer could not be read, 1 means enabled, and anything else is stored as
        // disabled without asking for a report.
        const int enabled = PeopleReport::s_F_n_EnableState(answer, c);
        if (enabled < 0)
        {
            state = emDef_CamState::Unreadable;
            continue;
        }
        int64_t in = 0, out = 0;
        if (enabled == 1)
        {
            // A report that does not come, says "Error" or holds no record leaves the stored
            // hour as it is.
            if ((got = m_F_e_Get(vl_stCam, ReportPath(c, start, end), vs_nPollTimeOutMs, answer)) !=
                emDef_CamState::Ok)
            {
                state = got;
                break;
            }
            if (!PeopleReport::s_F_b_HourCounts(answer, &vm_stZone, hour, in, out))
            {
                state = emDef_CamState::Unreadable;
                continue;
            }
        }
        s_F_b_Insert(vl_objDb, vl_stCam.nDev, c, enabled == 1, date, hour, in, out, vl_stCam.sMac);
    }
    // A pass cut short by closing proves nothing about the camera, so its state stays as it was.
    if (m_F_b_Closing())
        return;
    // Back after a failure: the hours it missed today come from its day report.
    if (m_F_b_SetState(vl_stCam, state))
        m_S_FillDay(vl_stCam, now, vl_objDb);
}

void CPeopleCollector::m_S_FillDay(const stDef_PeopleCamera &vl_stCam, const SYSTEMTIME &vl_stDay,
                                   CSqliteDb &vl_objDb)
{
    if (!vl_objDb.m_F_b_IsOpen() || !m_F_b_MacOk(vl_stCam))
        return;
    uint64_t start = 0, end = 0;
    if (!PeopleReport::s_F_b_DayWindow(&vm_stZone, vl_stDay, start, end))
        return;
    // Both reports are fetched before the transaction begins, so slow requests do not hold it
    // open.
    std::vector<std::pair<int, std::vector<PeopleReport::stDef_Record>>> found;
    for (int c = 0; c < 2 && !m_F_b_Closing(); ++c)
    {
        std::string answer;
        // A counter whose report fails is left out, and the other one is still stored.
        if (m_F_e_Get(vl_stCam, ReportPath(c, start, end), vs_nDayTimeOutMs, answer) != emDef_CamState::Ok)
            continue;
        found.emplace_back(c, PeopleReport::s_F_v_DayRecords(answer));
    }
    if (found.empty())
        return;
    // One camera's day is one transaction.
    const uint64_t nowSec = m_F_n_Now() / 1000;
    vl_objDb.m_F_n_Exec("BEGIN");
    for (const auto &[c, records] : found)
        for (const PeopleReport::stDef_Record &r : records)
        {
            // Hours that have not begun are skipped: at 14:20 the record starting at 14:00 is
            // stored and the one starting at 15:00 is not.
            if (uint64_t(r.nStart) > nowSec)
                continue;
            const SYSTEMTIME t = PeopleReport::s_F_st_Local(uint64_t(r.nStart) * 1000, &vm_stZone);
            // A zero year is taken as a time that could not be converted.
            if (t.wYear == 0)
                continue;
            s_F_b_Insert(vl_objDb, vl_stCam.nDev, c, true, PeopleReport::s_F_s_DateText(t), t.wHour, r.nIn, r.nOut,
                         vl_stCam.sMac);
        }
    // After a failed commit the transaction may still be open; rolling back lets the next camera's
    // BEGIN work.
    if (vl_objDb.m_F_n_Exec("COMMIT") != SQLITE_OK)
        vl_objDb.m_F_n_Exec("ROLLBACK");
}

// Rows dated vl_sDate itself stay. Returns the number of deleted rows, or -1 when the statement
// cannot be prepared or run.
int CPeopleCollector::s_F_n_Prune(CSqliteDb &vl_objDb, const std::string &vl_sDate)
{
    CSqliteStmt st = vl_objDb.m_F_o_Prepare("DELETE FROM PeopleCount WHERE Date < ?");
    if (!st.m_F_b_IsValid())
        return -1;
    st.m_S_BindText8(1, vl_sDate.c_str());
    return st.m_F_n_Step() == SQLITE_DONE ? vl_objDb.m_F_n_Changes() : -1;
}

void CPeopleCollector::m_S_DayPass(const std::vector<stDef_PeopleCamera> &vl_arrCams, const QString &vl_sFolder,
                                   int vl_nKeepDays)
{
    CSqliteDb db;
    if (!s_F_b_OpenDb(db, vl_sFolder))
        return;
    const uint64_t now = m_F_n_Now();
    constexpr uint64_t kDayMs = 86400ull * 1000;
    // Zero or fewer days keeps everything. The product is formed in 64 bits, as 30 days are
    // already 2,592,000,000 ms, and comparing it with now keeps the unsigned subtraction from
    // wrapping.
    if (vl_nKeepDays > 0 && uint64_t(vl_nKeepDays) * kDayMs <= now)
        s_F_n_Prune(db, PeopleReport::s_F_s_DateText(
                            PeopleReport::s_F_st_Local(now - uint64_t(vl_nKeepDays) * kDayMs, &vm_stZone)));
    // Yesterday is complete by now, so this pass can also fill hours that were missed without a
    // later recovery that day.
    const SYSTEMTIME yesterday = PeopleReport::s_F_st_Local(now - kDayMs, &vm_stZone);
    for (const stDef_PeopleCamera &cam : vl_arrCams)
    {
        if (m_F_b_Closing())
            break;
        m_S_FillDay(cam, yesterday, db);
    }
}
