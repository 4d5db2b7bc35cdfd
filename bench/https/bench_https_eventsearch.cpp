// The event search of the HTTPS service (both searches of the log reader and the JSON
// answer, limit 1000) over a 100,000-record event log, beside the sqlite3 command line
// running the same two queries on the same file.
#include "bench/BenchReport.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/CSqliteStmt.h"
#include "outside/Kvl_Database/LogDbFiles.h"
#include "services/https/CTaskBase.h"
#include "services/https/CTaskDataJsonEventSearch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    // Compares a search made inside this process with a command-line tool run on the same database
    // file. MakeLog fills the file once; each round then times the search together with turning
    // its result into JSON text, and after that the tool including its shell and process start.
    // The request body and the SQL cover the same time window and the same limit, so a change to
    // one needs the same change to the other. The temporary folder is removed on success and on
    // failure.
    constexpr int kRecords = 100000;
    constexpr int kRepeats = 7;
    constexpr uint64_t kT0 = 1700000000000ull;

    bool MakeLog(const std::string &path)
    {
        CSqliteDb db;
        if (!db.m_F_b_OpenForWrite(path, QxLogDb::kEventSchema))
            return false;
        // One transaction around all inserts; otherwise SQLite would commit every row separately,
        // which is far slower.
        db.m_F_n_Exec("BEGIN");
        CSqliteStmt st = db.m_F_o_Prepare(
            "INSERT INTO EventLog(StartTime, EndTime, Code, NameNo, Source, Kind, SourceNo, Input, DevKind, DevNum, "
            "SetNo, Name, Message, Actions) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, '')");
        for (int i = 0; i < kRecords; ++i)
        {
            // Nine camera events to one I/O-module event.
            const bool io = i % 10 == 9;
            // Record 9 is an I/O event with source 1 and code 1; record 12 comes from camera 12
            // with code 0, and record 64 from camera 0 with code 5. In total there are 90000
            // camera and 10000 I/O events, so both queries reach their limit of 1000.
            const int src = io ? i % 4 : i % 64, code = io ? 1 : (i % 3 == 0 ? 0 : 5);
            char source[8];
            std::snprintf(source, sizeof source, io ? "I%03d" : "C%03d", src);
            // Records start one second apart and last 500 ms, so start times are unique and
            // ascending.
            st.m_S_Bind(1, int64_t(kT0 + uint64_t(i) * 1000));
            st.m_S_Bind(2, int64_t(kT0 + uint64_t(i) * 1000 + 500));
            st.m_S_Bind(3, code);
            st.m_S_Bind(4, QxLogDb::EventCodeToName(code));
            st.m_S_BindText8(5, source);
            st.m_S_BindText8(6, io ? "I" : "C");
            st.m_S_Bind(7, src);
            st.m_S_Bind(8, io ? i % 8 : -1);
            st.m_S_Bind(9, io ? 1 : 0);
            st.m_S_Bind(10, src);
            st.m_S_BindText(11, u"Motion");
            st.m_S_BindText(12, u"Camera event text");
            // An insert returns no rows, so any other result is a failure. The transaction is then
            // left without COMMIT, and main deletes the folder.
            if (st.m_F_n_Step() != 101 /* SQLITE_DONE */)
                return false;
            // SQLite refuses new values on a statement that has been stepped but not reset, so
            // this must precede the next round's binds.
            st.m_S_Reset();
        }
        return db.m_F_n_Exec("COMMIT") == 0;
    }
}

int main()
{
    const fs::path root = fs::temp_directory_path() / ("qx_bench_https_es_" + std::to_string(getpid()));
    fs::create_directories(root);
    const std::string file = (root / QxLogDb::kEventFile).string();
    if (!MakeLog(file))
    {
        std::fprintf(stderr, "bench_https_eventsearch: the log could not be made\n");
        fs::remove_all(root);
        return 1;
    }
    // The window ends at kT0 + 100000000, one second after the last record starts, so it covers
    // the whole log.
    const std::string body = "{\"starttime\":" + std::to_string(kT0) + ",\"endtime\":" +
                             std::to_string(kT0 + uint64_t(kRecords) * 1000) +
                             ",\"type\":-1,\"device\":-3,\"ei\":-1,\"di\":-1,\"limit\":1000}";
    const std::string where = " FROM EventLog WHERE StartTime BETWEEN " + std::to_string(kT0) + " AND " +
                              std::to_string(kT0 + uint64_t(kRecords) * 1000);
    // The first query takes the oldest 1000 camera events, the second the newest 1000 I/O events.
    // Id settles the order of equal start times.
    const std::string sql = "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message" + where +
                            " AND Kind = 'C' ORDER BY StartTime ASC, Id ASC LIMIT 1000; "
                            "SELECT StartTime, EndTime, NameNo, Source, Input, Name, Message" +
                            where + " AND Kind = 'I' ORDER BY StartTime DESC, Id DESC LIMIT 1000;";
    // The SQL contains single quotes around C and I, so the shell gets it in double quotes. The
    // output is discarded, but the tool still has to format it.
    const std::string cli = "sqlite3 -readonly '" + file + "' \"" + sql + "\" > /dev/null";

    std::vector<double> ours, base;
    size_t bytes = 0;
    // One round more than kRepeats, because round 0 is not recorded. Its exit code is still
    // checked, so a missing sqlite3 ends the run at once.
    for (int r = 0; r < kRepeats + 1; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        const std::string answer =
            CTaskBase::s_F_s_JsonLine(CTaskDataJsonEventSearch::s_F_j_Search(root.string(), body, nullptr));
        // Taken before the answer's size is read and before the tool starts, so only the search
        // and the JSON text are timed.
        const double a = BenchReport::Seconds(t0) * 1000.0;
        bytes = answer.size();
        t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cli.c_str());
        const double b = BenchReport::Seconds(t0) * 1000.0;
        if (rc != 0)
        {
            std::fprintf(stderr, "bench_https_eventsearch: sqlite3 failed\n");
            fs::remove_all(root);
            return 1;
        }
        if (r == 0)
            continue; // warm-up
        ours.push_back(a);
        base.push_back(b);
    }
    std::printf("event search, limit 1000, %d records; answer %zu bytes\n", kRecords, bytes);
    BenchReport::Compare("bench_https_eventsearch.limit1000", "HTTPS event search (reader + JSON)", ours,
                         "sqlite3 command line, the same queries", base, "ms");
    fs::remove_all(root);
    return 0;
}
