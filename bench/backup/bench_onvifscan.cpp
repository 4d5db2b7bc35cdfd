// One log scan of the ONVIF backup over 300,000 system-log records of 30 days (stream lost
// and connected records of 16 cameras, and others) from an empty state file, beside the
// sqlite3 command line selecting the same records. Wall time, min and median over repeats.
//
//   bench_onvifscan [repeats=5] [records=300000]

#include "bench/BenchReport.h"
#include "global/env/CEnvObj.h"
#include "platform/QxInstance.h"
#include "services/backup/COnvifBackup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
int Run(const std::string &cmd) { return std::system(cmd.c_str()); }
// Milliseconds in a day, the unit of the log's Time column here.
constexpr uint64_t kDay = 86400000ull;
} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long records = argc > 2 ? std::max(1L, std::atol(argv[2])) : 300000;
    char tmpl[] = "/tmp/bench_onvifscan.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    // Both variables have to be set before Reset and ConfigDir, so that the configuration and the
    // log database land in the temporary tree.
    setenv("QX_APPDATA", dir.c_str(), 1);
    setenv("QX_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    fs::create_directories(dir + "/run");
    // Replacing the permissions gives the owner alone access, whatever the umask left on the new
    // folder.
    fs::permissions(dir + "/run", fs::perms::owner_all, fs::perm_options::replace);
    QxInstance::Reset();
    const std::string cfg = QxInstance::ConfigDir();

    // A fixed time instead of the real clock keeps the records and the scanned range identical
    // from run to run.
    const uint64_t now = 1796000000000ull;
    const uint64_t from = now - 30 * kDay;
    // Spreads the records evenly: 2,592,000,000 ms / 300,000 = 8640 ms apart. The division rounds
    // down, so the last record never falls after now.
    const uint64_t step = (now - from) / uint64_t(records);
    {
        std::ofstream sys(cfg + "/system.xml");
        sys << "<?xml version=\"1.0\"?><root><Device>";
        // Devices D000 to D015 match the camera numbers 0 to 15 that the log texts are built from
        // with i % 16.
        for (int d = 0; d < 16; ++d)
            sys << "<D" << (d < 10 ? "00" : "0") << d << " DevType=\"3\" IP=\"127.0.0.1\" UID=\"admin\"/>";
        sys << "</Device></root>";
    }
    // Per camera and stream the records alternate lost and connected; every third one is
    // another type.
    const std::string sql =
        "CREATE TABLE IF NOT EXISTS SystemLog(Id INTEGER PRIMARY KEY, Time INTEGER NOT NULL, LogType INTEGER NOT NULL,"
        " Second INTEGER NOT NULL, Third INTEGER NOT NULL, Text TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS SystemLogTime ON SystemLog(Time);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(records - 1) +
        ") INSERT INTO SystemLog(Time, LogType, Second, Third, Text) SELECT " + std::to_string(from) + " + i * " +
        std::to_string(step) + ", CASE WHEN i % 3 = 2 THEN 3 WHEN (i / 32) % 2 = 0 THEN 16 ELSE 15 END, -1, 1,"
        " printf('Cam%03d Stream%d', i % 16, (i / 16) % 2) FROM n;";
    // Traced through the statement, record 1 is type 16 for Cam001 Stream0 and record 33 is type
    // 15 for the same stream, while record 2 is type 3 because 2 % 3 = 2. The statement holds no
    // double quote or dollar sign, so the shell hands it over unchanged.
    if (Run("sqlite3 " + cfg + "/SystemLog.db \"" + sql + "\"") != 0)
    {
        std::fprintf(stderr, "sqlite3 failed\n");
        return 1;
    }
    // Covers the same 30 days as the inserted records. The rows go to /dev/null, so no terminal
    // output is timed.
    const std::string select = "sqlite3 " + cfg + "/SystemLog.db \"SELECT Time, LogType, Text FROM SystemLog WHERE Time BETWEEN " +
                               std::to_string(from) + " AND " + std::to_string(now) +
                               " ORDER BY Time ASC, Id ASC LIMIT 300000;\" > /dev/null";

    CEnvObj env;
    COnvifBackup::stDef_Config c;
    c.bUtcDays = true;
    // The clock handed in returns the fixed time too, so the backup's idea of now agrees with the
    // records.
    COnvifBackup backup(&env, c, {}, [now] { return now; });
    std::vector<double> ours, base;
    for (int r = 0; r < repeats; ++r)
    {
        // Without this, the second repeat would find the state file of the first. On the first
        // round there may be nothing to remove, which is no error.
        fs::remove(cfg + "/backup_onvif.xml");
        auto t0 = std::chrono::steady_clock::now();
        backup.m_S_ScanLog(now);
        ours.push_back(BenchReport::Seconds(t0) * 1000);

        t0 = std::chrono::steady_clock::now();
        // The time includes starting the shell and the sqlite3 process, as well as the query.
        Run(select);
        base.push_back(BenchReport::Seconds(t0) * 1000);
    }
    // file_size throws if the file is absent, so this line relies on the last scan having written
    // it.
    std::printf("log scan over %ld records of 30 days (state file %lld bytes)\n", records,
                static_cast<long long>(fs::file_size(cfg + "/backup_onvif.xml")));
    BenchReport::Compare("bench_onvifscan.scan", "ONVIF backup log scan", ours, "sqlite3 select", base, "ms");
    QxInstance::Reset();
    fs::remove_all(dir);
    return 0;
}
