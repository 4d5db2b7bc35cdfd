// The collector's day pass for 64 cameras (one simulated ORBX camera answers for all of them)
// beside curl fetching the same 128 reports plus the sqlite3 command line inserting the same
// rows in one transaction. Wall time per pass, min and median over the repeats.
//
//   bench_aidetect [repeats=5] [cameras=64]

#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/crypto/CWinAES_QX.h"
#include "peoplecount/CPeopleCollector.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// 2024-03-31 10:30 UTC: yesterday is 2024/03/30.
constexpr uint64_t kNowMs = 1711881000ull * 1000;
// Must stay the day before kNowMs: 1711756800 + 86400 + 37800 (10.5 hours) = 1711881000. The SQL
// rows spell the same day as '2024/03/30'.
constexpr uint64_t kDayStart = 1711756800; // 2024-03-30 00:00 UTC

int Run(const std::string &cmd) { return std::system(cmd.c_str()); }
} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number gives 0 from atoi and so becomes 1, not the default; the camera
    // count behaves the same.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int cameras = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/bench_aidetect.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::ofstream(dir + "/cam.txt") << "PeopleCounting0.Enable=yes\n";

    // The simulated camera, its port read from its READY line.
    int port = 0;
    const pid_t pid = BenchProc::SpawnReady({"python3", "-u", "-S", BenchProc::BinDir() + "/simorbx.py", "--config",
                                             dir + "/cam.txt", "--pass", "secret", "--udp-port", "-1"},
                                            &port, 30000, {{}, {}, BenchProc::Null()});
    if (port == 0)
    {
        std::fprintf(stderr, "simorbx did not start\n");
        BenchProc::Stop(pid);
        std::filesystem::remove_all(dir);
        return 1;
    }
    Run("curl -s -o /dev/null -X POST --data-binary $'0 5 3\\n1 7 2\\n' http://127.0.0.1:" + std::to_string(port) +
        "/_sim/people");

    std::vector<stDef_PeopleCamera> cams;
    for (int d = 0; d < cameras; ++d)
    {
        stDef_PeopleCamera c;
        c.nDev = d;
        c.sIp = "127.0.0.1";
        c.sUser = "admin";
        // The field takes the password encrypted; its plain text has to match the simulator's
        // --pass and curl's -u below.
        c.sPwdCipher = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret"));
        c.sMac = "mac" + std::to_string(d);
        c.nPort = port;
        cams.push_back(c);
    }

    // The baseline's inputs: the URL list and the same rows as SQL.
    {
        // The enclosing block closes both streams, so the files are flushed before curl and
        // sqlite3 read them.
        std::ofstream urls(dir + "/urls.txt");
        std::ofstream sql(dir + "/rows.sql");
        sql << CPeopleCollector::vs_szCreate << "\nBEGIN;\n";
        for (int d = 0; d < cameras; ++d)
            for (int c = 0; c < 2; ++c)
            {
                // The end time is the day's last second, 23:59:59. Two counters per camera make
                // 128 URLs for 64 cameras, each with its own output file.
                urls << "url = \"http://127.0.0.1:" << port
                     << "/people_counting.cgi?action=GetReport&CounterIndex=" << c << "&StartUtcTime=" << kDayStart
                     << "&EndUtcTime=" << kDayStart + 86399 << "&TimeScale=1hour\"\noutput = \"" << dir << "/r" << d
                     << "_" << c << ".txt\"\n";
                // Counter 0 gets 5 and 3, counter 1 gets 7 and 2, the numbers in the body posted
                // to the camera. With 64 cameras this makes 64 * 2 * 24 = 3072 rows.
                for (int h = 0; h < 24; ++h)
                    sql << "INSERT OR REPLACE INTO PeopleCount VALUES (" << d << "," << c << ",1,'2024/03/30'," << h
                        << "," << (c ? 7 : 5) << "," << (c ? 2 : 3) << ",'mac" << d << "');\n";
            }
        sql << "COMMIT;\n";
    }

    // Zero biases mean UTC, so the collector's yesterday does not depend on the machine's time
    // zone.
    TIME_ZONE_INFORMATION utc{};
    utc.StandardName[0] = u'U', utc.StandardName[1] = u'T', utc.StandardName[2] = u'C';
    std::vector<double> ours, base;
    for (int r = 0; r < repeats; ++r)
    {
        // Each repeat starts without a database; the -wal and -shm files belong to the old one and
        // go with it. This stays outside the timed part.
        std::filesystem::remove(dir + "/PeopleCount.db");
        std::filesystem::remove(dir + "/PeopleCount.db-wal");
        std::filesystem::remove(dir + "/PeopleCount.db-shm");
        CPeopleCollector coll(utc, [] { return kNowMs; });
        auto t0 = std::chrono::steady_clock::now();
        coll.m_S_DayPass(cams, QString::fromStdString(dir), 30);
        ours.push_back(BenchReport::Seconds(t0) * 1000);

        std::filesystem::remove(dir + "/base.db");
        t0 = std::chrono::steady_clock::now();
        // The time includes starting the shell and both programs; && skips the inserts when curl
        // fails.
        Run("curl -s -u admin:secret -K " + dir + "/urls.txt && sqlite3 " + dir + "/base.db < " + dir + "/rows.sql");
        base.push_back(BenchReport::Seconds(t0) * 1000);
    }
    std::printf("day pass of %d cameras (%d reports of 24 hours)\n", cameras, 2 * cameras);
    // Both vectors hold milliseconds, lower being better, so a ratio below 1 means the collector
    // was faster.
    BenchReport::Compare("bench_aidetect.daypass", "collector day pass", ours, "curl + sqlite3 (one transaction)",
                         base, "ms");
    BenchProc::Stop(pid);
    std::filesystem::remove_all(dir);
    return 0;
}
