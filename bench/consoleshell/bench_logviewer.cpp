// The log viewer's searches beside the sqlite3 command line running the same selections on
// the same files: the system page over 40 days of 10000 records each (400000 read, 1000 shown)
// and the event page's two passes (cameras and recorder, then I/O modules).
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "console/shell/CLogViewer_Event.h"
#include "console/shell/CLogViewer_System.h"
#include "global/env/CEnvObj.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/list/CListCtrlEx.h"
#include "outside/Kvl_Database/LogDbFiles.h"
#include "platform/QxInstance.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace BenchLogViewer
{
    // The seed and the searched range both follow from these counts. 40 days of 2500 events make
    // 100000 event records beside the 400000 system records. The statement for the command line
    // uses kDays * kPerDay as its row limit, so a change here moves both sides together.
    constexpr int kDays = 40;
    constexpr int kPerDay = 10000;
    constexpr int kEventsPerDay = 2500;
    constexpr uint64_t kDayMs = 86400000ull;
    constexpr uint64_t kFirstDay = 1780272000000ull; // 2026-06-01 00:00 UTC

    // Runs SQL that needs no result rows. The message is allocated by SQLite and has to go back
    // through sqlite3_free, which accepts the null left after a success.
    bool Exec(sqlite3 *db, const std::string &sql)
    {
        char *err = nullptr;
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
        if (!ok)
            std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        sqlite3_free(err);
        return ok;
    }

    // Fills the system log, then the event log, each in one transaction. The flag ok ends the
    // loops at the first failed insert and also guards COMMIT, so closing the database after a
    // failure rolls its rows back. The folder is joined to the file names as it stands, with no
    // separator added.
    bool Seed(const std::string &folder)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open((folder + QxLogDb::kSystemFile).c_str(), &db) != SQLITE_OK)
            return false;
        // The journal mode has to be set before BEGIN, because SQLite cannot switch to WAL inside
        // a transaction. The one BEGIN spares a commit for each insert.
        bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, QxLogDb::kSystemSchema) && Exec(db, "BEGIN");
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO SystemLog(Time, LogType, Second, Third, Text) VALUES(?1, ?2, -1, 1, ?3)",
                           -1, &st, nullptr);
        const std::u16string text = u"admin Login from 192.168.1.20";
        for (int d = 0; d < kDays && ok; ++d)
            for (int i = 0; i < kPerDay; ++i)
            {
                // Records stand 8 s apart, so the last of a day (i = 9999) falls at 22:13:12 and
                // no day runs into the next.
                sqlite3_bind_int64(st, 1, int64_t(kFirstDay + uint64_t(d) * kDayMs + uint64_t(i) * 8000));
                sqlite3_bind_int(st, 2, 3 + i % 20);
                // The length is in bytes, two for each UTF-16 unit. SQLITE_STATIC is enough
                // because text outlives the statement.
                sqlite3_bind_text16(st, 3, text.data(), int(text.size() * 2), SQLITE_STATIC);
                ok = sqlite3_step(st) == SQLITE_DONE;
                // A stepped statement must be reset before new values can be bound to it.
                sqlite3_reset(st);
            }
        sqlite3_finalize(st);
        ok = ok && Exec(db, "COMMIT");
        sqlite3_close(db);
        if (!ok || sqlite3_open((folder + QxLogDb::kEventFile).c_str(), &db) != SQLITE_OK)
            return false;
        ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, QxLogDb::kEventSchema) && Exec(db, "BEGIN");
        // ?1 serves twice, so every event ends 5 s after it starts, and ?6 fills both SourceNo and
        // DevNum.
        sqlite3_prepare_v2(db,
                           "INSERT INTO EventLog(StartTime, EndTime, Code, NameNo, Source, Kind, SourceNo, Input,"
                           " DevKind, DevNum, SetNo, Name, Message, Actions) VALUES(?1, ?1 + 5000, ?2, ?3, ?4, ?5, ?6,"
                           " -1, ?7, ?6, 0, ?8, '', '')",
                           -1, &st, nullptr);
        for (int d = 0; d < kDays && ok; ++d)
            for (int i = 0; i < kEventsPerDay; ++i)
            {
                // Every tenth event is of kind I: 250 a day, 10000 in all, against 90000 of kind
                // C. Both passes therefore have far more than 1000 rows to choose from.
                const bool io = i % 10 == 0;
                const int src = i % 16;
                // Adding 1000 and dropping the first digit pads the number to three places: i = 10
                // gives src 10, "1010", then "I010".
                const std::string source = (io ? "I" : "C") + std::to_string(1000 + src).substr(1);
                sqlite3_bind_int64(st, 1, int64_t(kFirstDay + uint64_t(d) * kDayMs + uint64_t(i) * 30000));
                sqlite3_bind_int(st, 2, io ? 16 : 0);
                sqlite3_bind_int(st, 3, io ? 14 : 1);
                // SQLite takes its own copy here, since source is gone at the end of this turn
                // while the binding stays until the next one replaces it.
                sqlite3_bind_text(st, 4, source.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 5, io ? "I" : "C", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 6, src);
                sqlite3_bind_int(st, 7, io ? 1 : 0);
                const std::u16string name = io ? u"Door contact" : u"Front door motion";
                sqlite3_bind_text16(st, 8, name.data(), int(name.size() * 2), SQLITE_TRANSIENT);
                ok = sqlite3_step(st) == SQLITE_DONE;
                sqlite3_reset(st);
            }
        sqlite3_finalize(st);
        ok = ok && Exec(db, "COMMIT");
        sqlite3_close(db);
        return ok;
    }

    // The sqlite3 command line running the statements on the file, output to /dev/null; seconds.
    double Cli(const std::string &file, const std::string &sql)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // The time covers the whole process: start, opening the file, the query and writing out
        // the rows.
        if (!BenchProc::Run({"sqlite3", file, sql}, {{}, BenchProc::Null(), {}}))
            return -1;
        return BenchReport::Seconds(t0);
    }

    // Both ends are built in UTC to match the seeded times. The last day is first + 39 at
    // 23:59:59.999, the same millisecond as last in main, so page and command line select the same
    // span.
    void SetRange(QDateTimeEdit *start, QDateTimeEdit *end)
    {
        const QDate first = QDateTime::fromMSecsSinceEpoch(qint64(kFirstDay), Qt::UTC).date();
        start->setDateTime(QDateTime(first, QTime(0, 0), Qt::UTC));
        end->setDateTime(QDateTime(first.addDays(kDays - 1), QTime(23, 59, 59, 999), Qt::UTC));
    }
}

using namespace BenchLogViewer;

int main(int argc, char **argv)
{
    // The final 0 keeps a platform already chosen by the caller. Qt reads the variable when
    // QApplication is built, so it has to be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    for (const char *sub : {"appdata", "run"})
        QDir().mkpath(root.path() + "/" + sub);
    // These settings replace any inherited ones and come before the reset and before CEnvObj is
    // built. They point into the temporary folder, which is removed when root goes out of scope.
    setenv("QX_APPDATA", (root.path() + "/appdata").toLocal8Bit().constData(), 1);
    setenv("QX_RUNTIME_DIR", (root.path() + "/run").toLocal8Bit().constData(), 1);
    setenv("QX_SHM_PREFIX", "qxbench_logviewer_", 1);
    QxInstance::Reset();
    CEnvObj env;
    // The zeroed structure means no offset from UTC and also ends the name after its three
    // letters. The environment's zone then agrees with the UTC range given to the pages.
    TIME_ZONE_INFORMATION utc{};
    for (int i = 0; i < 3; ++i)
        utc.StandardName[i] = char16_t("UTC"[i]);
    env.m_S_SetTimeZoneInfo(&utc);
    const QString config = env.m_F_sz_GetConfigFolder();
    QDir().mkpath(config);
    const std::string folder = config.toStdString();
    if (!Seed(folder))
    {
        std::printf("seeding failed\n");
        return 1;
    }
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 7;
    // The last millisecond is included, because BETWEEN takes in both of its ends.
    const uint64_t first = kFirstDay, last = kFirstDay + uint64_t(kDays) * kDayMs - 1;

    // Both pages are built once, outside the timed loop, so the samples hold searches and not
    // window construction.
    CLogViewer_System sys(&env);
    SetRange(sys.m_F_p_Start(), sys.m_F_p_End());
    // The entry is looked up by its stored value 1000, not by its position in the box.
    sys.m_F_p_Limit()->setCurrentIndex(sys.m_F_p_Limit()->findData(1000));
    CLogViewer_Event evt(&env);
    SetRange(evt.m_F_p_Start(), evt.m_F_p_End());
    evt.m_F_p_Limit()->setCurrentIndex(evt.m_F_p_Limit()->findData(1000));

    const std::string sysSql = "SELECT Time, LogType, Text FROM SystemLog WHERE Time BETWEEN " + std::to_string(first) +
                               " AND " + std::to_string(last) + " ORDER BY Time ASC, Id ASC LIMIT " +
                               std::to_string(kDays * kPerDay) + ";";
    // Both selections go to one sqlite3 process, so its start is paid once for the pair, as one
    // click covers both passes on the page.
    const std::string evtSql =
        "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message FROM EventLog WHERE StartTime BETWEEN " +
        std::to_string(first) + " AND " + std::to_string(last) + " AND Kind = 'C' ORDER BY StartTime ASC, Id ASC LIMIT 1000;" +
        "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message FROM EventLog WHERE StartTime BETWEEN " +
        std::to_string(first) + " AND " + std::to_string(last) + " AND Kind = 'I' ORDER BY StartTime ASC, Id ASC LIMIT 1000;";

    std::vector<double> sysOurs, sysCli, evtOurs, evtCli;
    for (int r = 0; r < repeats; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        sys.OnBnClickedSearch();
        sysOurs.push_back(BenchReport::Seconds(t0));
        // A wrong row count is only reported, after the clock has been read; the sample is still
        // kept.
        if (sys.m_F_p_List()->GetItemCount() != 1000)
            std::printf("system page: %d rows\n", sys.m_F_p_List()->GetItemCount());
        sysCli.push_back(Cli(folder + QxLogDb::kSystemFile, sysSql));
        t0 = std::chrono::steady_clock::now();
        evt.OnBnClickedSearch();
        evtOurs.push_back(BenchReport::Seconds(t0));
        if (evt.m_F_p_List()->GetItemCount() != 1000)
            std::printf("event page: %d rows\n", evt.m_F_p_List()->GetItemCount());
        evtCli.push_back(Cli(folder + QxLogDb::kEventFile, evtSql));
    }
    BenchReport::Compare("logviewer_system_40days", "system page search (400000 read, 1000 shown)", sysOurs,
                         "sqlite3 CLI, same selection", sysCli, "s");
    BenchReport::Compare("logviewer_event_two_passes", "event page search (two passes, 1000 shown)", evtOurs,
                         "sqlite3 CLI, same two selections", evtCli, "s");
    return 0;
}
