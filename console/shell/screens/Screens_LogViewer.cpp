// The log viewer's pages empty and filled, the bitrate calendar with marked days, and the
// alarm report with rows, its button enabled and disabled.
#include "base/CSFunc.h"
#include "console/shell/CDlgAlarmReport.h"
#include "console/shell/CLogViewer_Bitrate.h"
#include "console/shell/CLogViewer_Event.h"
#include "console/shell/CLogViewer_System.h"
#include "eventengine/ShmByte.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"
#include "outside/Kvl_Database/CBitrateLogRead.h"
#include "outside/Kvl_Database/CBitrateLogWrite.h"
#include "outside/Kvl_Database/LogDbFiles.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace ScreensLogViewer
{
// The console's instance of the screens program (the same folder and names the other console
// states use), with a fixed zone and logs of 2026-03-10.
constexpr uint64_t kDay = 1773100800000ull; // 2026-03-10 00:00 UTC

// Built on the first call and then shared by the states below; a different vl_sFixtures on a later
// call has no effect.
CEnvObj *Env(const QString &vl_sFixtures)
{
    static std::unique_ptr<CEnvObj> env;
    if (env)
        return env.get();
    const QString root = vl_sFixtures + QStringLiteral("/console-instance");
    QDir().mkpath(root + QStringLiteral("/appdata"));
    QDir().mkpath(root + QStringLiteral("/run"));
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The variables are set before the reset and the new environment, so that neither works with
    // earlier values.
    setenv("QX_APPDATA", (root + QStringLiteral("/appdata")).toLocal8Bit().constData(), 1);
    setenv("QX_RUNTIME_DIR", (root + QStringLiteral("/run")).toLocal8Bit().constData(), 1);
    setenv("QX_SHM_PREFIX", "qxscreens_console_", 1);
    QxInstance::Reset();
    env = std::make_unique<CEnvObj>();
    // The biases stay zero, which makes the zone plain UTC without daylight saving, so the times
    // shown don't depend on the machine's zone.
    TIME_ZONE_INFORMATION utc{};
    utc.StandardName[0] = u'U', utc.StandardName[1] = u'T', utc.StandardName[2] = u'C';
    env->m_S_SetTimeZoneInfo(&utc);
    return env.get();
}

// Log folder of its own per state, so an empty page stays empty.
QString Folder(const QString &vl_sFixtures, const char *pl_szName, bool vl_bFilled)
{
    const QString dir = vl_sFixtures + QStringLiteral("/logviewer-") + QString::fromLatin1(pl_szName) + QLatin1Char('/');
    // The folder is emptied on each call, so rows of an earlier run don't add up with the new
    // ones.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (!vl_bFilled)
        return dir;
    sqlite3 *db = nullptr;
    sqlite3_open((dir.toStdString() + QxLogDb::kSystemFile).c_str(), &db);
    sqlite3_exec(db, QxLogDb::kSystemSchema, nullptr, nullptr, nullptr);
    // Forty rows ten minutes apart run from 00:00 to 06:30. Their types go through 3 to 16 and
    // start again at row 14, while the texts repeat every five rows.
    const char *texts[] = {"admin Login", "admin Logout", "Cam001 Stream0", "Cam001 Stream1", "admin"};
    for (int i = 0; i < 40; ++i)
    {
        const std::string sql = "INSERT INTO SystemLog(Time, LogType, Second, Third, Text) VALUES(" +
                                std::to_string(kDay + uint64_t(i) * 600000) + "," + std::to_string(3 + i % 14) +
                                ",-1,1,'" + texts[i % 5] + "')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    sqlite3_open((dir.toStdString() + QxLogDb::kEventFile).c_str(), &db);
    sqlite3_exec(db, QxLogDb::kEventSchema, nullptr, nullptr, nullptr);
    for (int i = 0; i < 30; ++i)
    {
        // Rows 25 to 29 come from I002, the earlier ones from C sources. Of those, rows 0, 7, 14
        // and 21 use C-01; the others take their number from i % 8, so row 10 is C002.
        const bool io = i >= 25;
        const std::string src = io ? "I002" : (i % 7 == 0 ? "C-01" : "C00" + std::to_string(i % 8));
        // Rows start 15 minutes apart and end 8 seconds later, except that each third row gets the
        // end time 0: row 4 runs from 01:00:00 to 01:00:08, row 3 has no end. SourceNo is cut from
        // the source's text, so C003 gives 003, which SQLite reads as 3; C-01 is written as -1 by
        // its own case.
        const std::string sql =
            "INSERT INTO EventLog(StartTime, EndTime, Code, NameNo, Source, Kind, SourceNo, Input, DevKind, DevNum,"
            " SetNo, Name, Message, Actions) VALUES(" +
            std::to_string(kDay + uint64_t(i) * 900000) + "," + (i % 3 ? std::to_string(kDay + uint64_t(i) * 900000 + 8000) : "0") +
            "," + std::to_string(io ? 16 : i % 2 ? 1 : 0) + "," + std::to_string(io ? 14 : i % 2 ? 2 : 1) + ",'" + src +
            "','" + (io ? "I" : "C") + "'," + (src == "C-01" ? "-1" : src.substr(1)) + "," + (io || i % 2 ? "0" : "-1") +
            "," + (io ? "1" : "0") + ",0,0,'Front door','','')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    // Five days of March get a value every three minutes, 480 a day. For days before the 10th, d -
    // 10 is negative and wraps as unsigned, yet the sum is right because the arithmetic is modulo
    // 2^64: d = 2 lands eight days before kDay. Values stay between 200000 and 699999 and are the
    // same on each run; the first one of the 10th is 201310.
    CBitrateLogWrite writer;
    writer.m_S_SetSavePath(dir);
    for (int d : {2, 5, 10, 11, 20})
        for (int m = 0; m < 24 * 60; m += 3)
            writer.m_S_AddBitrateLogAt(kDay + uint64_t(d - 10) * 86400000ull + uint64_t(m) * 60000, -1,
                                       uint32_t(200000 + (m * 997 + d * 131) % 500000));
    return dir;
}

// Shows the system log page for the one day that holds the sample rows. The folder and the range
// are set before the search, which depends on both; the empty state runs no search and shows the
// page as it is built.
std::unique_ptr<QWidget> MakeSystem(const QString &f, bool filled)
{
    CEnvObj *env = Env(f);
    const QString dir = Folder(f, filled ? "system-filled" : "system-empty", filled);
    auto page = std::make_unique<CLogViewer_System>(env);
    page->m_F_p_Start()->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC));
    page->m_F_p_End()->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59, 999), Qt::UTC));
    page->m_S_SetLogFolder(dir);
    if (filled)
        page->OnBnClickedSearch();
    page->show();
    return page;
}

// Follows the same order as MakeSystem. The last sample event starts at 07:15, so the range of the
// whole day takes in all thirty.
std::unique_ptr<QWidget> MakeEvent(const QString &f, bool filled)
{
    CEnvObj *env = Env(f);
    const QString dir = Folder(f, filled ? "event-filled" : "event-empty", filled);
    auto page = std::make_unique<CLogViewer_Event>(env);
    page->m_F_p_Start()->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC));
    page->m_F_p_End()->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59, 999), Qt::UTC));
    page->m_S_SetLogFolder(dir);
    if (filled)
        page->OnBnClickedSearch();
    page->show();
    return page;
}

std::unique_ptr<QWidget> MakeBitrate(const QString &f, bool filled)
{
    CEnvObj *env = Env(f);
    const QString dir = Folder(f, filled ? "bitrate-filled" : "bitrate-empty", filled);
    // The page gets a pointer to its reader and outlives this function, so the readers are static.
    // Each state has its own, or setting the folder for one would change the data under the
    // other's page.
    static CBitrateLogRead readers[2];
    CBitrateLogRead &reader = readers[filled ? 1 : 0];
    reader.m_S_SetSavePath(dir);
    auto page = std::make_unique<CLogViewer_Bitrate>(env, &reader);
    // The 10th is one of the five days with records in the filled state; the empty state selects
    // it too, so the two differ only in their data.
    page->m_F_p_Calendar()->setSelectedDate(QDate(2026, 3, 10));
    page->show();
    return page;
}

std::unique_ptr<QWidget> MakeAlarmReport(const QString &f, bool selected)
{
    CEnvObj *env = Env(f);
    static std::unique_ptr<CEnvObj> engine; // keeps the device blocks, as the event engine does
    if (!engine)
        engine = std::make_unique<CEnvObj>();
    // Pairs of device number and alarm index: four alarms on three devices, as device 1 has two.
    const int alarms[][2] = {{4, 6}, {1, 1}, {1, 3}, {7, 0}};
    for (const auto &a : alarms)
    {
        CShmDev_QX *dev = engine->m_F_p_GetShmDevInfo(a[0], true);
        if (!dev || !dev->m_F_p_GetData())
            return nullptr;
        nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData();
        info->nEnabledCh = 0;
        // The third field is the day of the week (2, a Tuesday) and the fourth the day. Minute and
        // second come from the pair, so the times differ: {4, 6} gives 14:09:42 and {1, 3} gives
        // 14:06:21.
        info->chInfo[0].stAlarmTime[a[1]] = SYSTEMTIME{2026, 3, 2, 10, 14, WORD(5 + a[0]), WORD(a[1] * 7), 0};
        ShmByte::Store(info->chInfo[0].byAlarmState[a[1]], 1);
    }
    // Create is given the address of the slot and the report lives on after this function, so the
    // slot is static, with one for each state.
    static CDlgAlarmReport *slot[2] = {};
    auto *report = new CDlgAlarmReport;
    CDlgAlarmReport *&mine = slot[selected ? 1 : 0];
    mine = report;
    if (!report->m_F_b_Create(nullptr, &mine, env))
        return nullptr;
    report->m_S_Refresh();
    if (!selected)
    {
        // Qt keeps the current item apart from the selection, so both are cleared to leave no row
        // chosen.
        report->m_F_p_List()->clearSelection();
        report->m_F_p_List()->setCurrentItem(nullptr);
    }
    else
        report->m_F_p_List()->SetCheck(1, 0, true);
    // Comes after the changes to the list, so the button is worked out from the rows as they now
    // stand.
    report->m_S_UpdateButton();
    return std::unique_ptr<QWidget>(report);
}

// Initialising this constant registers the states before main runs. Only functions are handed
// over, so the folders, databases and windows are made when one of them is called.
[[maybe_unused]] const bool vs_bAdded = [] {
    QxScreens::Add("CLogViewer_System", "empty", [](const QString &f) { return MakeSystem(f, false); });
    QxScreens::Add("CLogViewer_System", "filled", [](const QString &f) { return MakeSystem(f, true); });
    QxScreens::Add("CLogViewer_Event", "empty", [](const QString &f) { return MakeEvent(f, false); });
    QxScreens::Add("CLogViewer_Event", "filled", [](const QString &f) { return MakeEvent(f, true); });
    QxScreens::Add("CLogViewer_Bitrate", "empty", [](const QString &f) { return MakeBitrate(f, false); });
    QxScreens::Add("CLogViewer_Bitrate", "calendar-marks-filled", [](const QString &f) { return MakeBitrate(f, true); });
    QxScreens::Add("CDlgAlarmReport", "rows-button-enabled", [](const QString &f) { return MakeAlarmReport(f, true); });
    QxScreens::Add("CDlgAlarmReport", "rows-button-disabled", [](const QString &f) { return MakeAlarmReport(f, false); });
    return true;
}();
} // namespace ScreensLogViewer
