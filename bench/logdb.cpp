// System-log throughput through the log service: C client processes each add R rounds of N
// records (a round starts when every record of the one before is committed), timing every
// client call. Beside it, the sqlite3 command line inserts the same rows into the same table
// with the same settings (WAL, synchronous=NORMAL, UTF-16 file), once in transactions of the
// server's largest batch and once a transaction per row (one round of rows). Timed: the wall
// time of each round (until every record of it is committed) as records per second, each
// round a repeat; the command line's whole run, 3 runs each. Also prints the client call
// times (p50, p99, p99.9, max).
//
//   bench_logdb [clients=8] [rounds=5] [records per client and round=5000]
#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/LogDbFiles.h"
#include "platform/QxInstance.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;
    // Only the client processes use this name; the parent starts the service and follows its
    // progress through the database file.
    const QString kPipe = QStringLiteral("\\\\.\\pipe\\QX_SystemLog");

    // Both sides build their text here, so the service and the command line store the same rows:
    // Text(2, 5) is "writer 2 record 5". It has no quote character, so RunCli can put it into an
    // SQL literal unescaped.
    std::string Text(int who, int i) { return "writer " + std::to_string(who) + " record " + std::to_string(i); }

    // A client process: one byte on stdin starts a round; its call times (ns) go to a file.
    int RunClient(int who, int rounds, int perRound, const char *out)
    {
        // Room for every call is reserved up front, so that no push_back has to grow the vector
        // between two timed calls.
        std::vector<uint32_t> ns;
        ns.reserve(size_t(rounds) * size_t(perRound));
        {
            CDatabaseClient_System client(kPipe);
            // The sequence runs on across rounds, so no record of a client repeats: with 5000
            // records a round, the second round starts at 5000. RunCli computes the same number as
            // r * perRound + i.
            int seq = 0;
            for (int r = 0; r < rounds; ++r)
            {
                char go;
                // This blocks until main writes the start byte. If main has closed its end
                // instead, read returns 0 and the process leaves without writing a times file.
                if (read(0, &go, 1) != 1)
                    return 2;
                for (int i = 0; i < perRound; ++i, ++seq)
                {
                    // The string is built before the clock is read, so that the conversion is not
                    // counted as part of the client call.
                    const QString text = QString::fromStdString(Text(who, seq));
                    const auto t0 = Clock::now();
                    // The first value keeps the clients apart: record 5 of client 2 gets 20000005.
                    // The ranges stay disjoint while a client adds fewer than 10 million records.
                    // RunCli inserts the same four values.
                    client.m_F_n_AddRecord({uint64_t(who) * 10000000 + uint64_t(seq), 1, -1, 1}, text);
                    ns.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
                }
            }
            if (client.m_F_n_GetLostCount())
                std::fprintf(stderr, "client %d lost %" PRIu64 " records\n", who, client.m_F_n_GetLostCount());
        }
        // The times are written as bare 4-byte values in native byte order, without a header; main
        // gets their number from the file size.
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(ns.data()), std::streamsize(ns.size() * 4));
        return 0;
    }

    // Rows are only added, so the highest id is the count (and is found without a scan).
    int64_t Count(const std::string &db, const char *table)
    {
        sqlite3 *h = nullptr;
        // The result stays -1 unless open, prepare and step all succeed. That is below any count
        // main waits for, so a database or table that does not exist yet just makes it poll again.
        int64_t n = -1;
        if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt *st = nullptr;
            // MAX gives NULL on an empty table; IFNULL turns that into 0, which keeps "no rows
            // yet" apart from the -1 of a failed read.
            const std::string sql = std::string("SELECT IFNULL(MAX(Id), 0) FROM ") + table;
            if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            // The statement has to be finalized before the connection is closed, as sqlite3_close
            // refuses while one is open. Both calls accept a null pointer.
            sqlite3_finalize(st);
        }
        sqlite3_close(h);
        return n;
    }

    // The sqlite3 command line inserting the same rows; seconds, or a negative value.
    double RunCli(const std::string &dir, int clients, int rounds, int perRound, int perTxn)
    {
        // The transaction size is part of the name, so the two variants never share a database.
        // main builds the same name to delete the file before each run.
        const std::string db = dir + "/cli-" + std::to_string(perTxn) + ".db";
        const std::string script = dir + "/cli.sql";
        {
            // The stream lives in a block of its own, so that the script is flushed and closed
            // before it is opened for reading below.
            std::ofstream sql(script);
            // The encoding has to come before the schema, because SQLite fixes it once the
            // database has been created.
            sql << "PRAGMA encoding='UTF-16le';\nPRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
                << QxLogDb::kSystemSchema << "\n";
            int inTxn = 0;
            for (int r = 0; r < rounds; ++r)
                for (int who = 1; who <= clients; ++who)
                    for (int i = 0; i < perRound; ++i)
                    {
                        // With one row per transaction no BEGIN is written, and SQLite commits
                        // each INSERT by itself.
                        if (perTxn > 1 && inTxn == 0)
                            sql << "BEGIN;\n";
                        const int seq = r * perRound + i;
                        sql << "INSERT INTO SystemLog(Time,LogType,Second,Third,Text) VALUES("
                            << uint64_t(who) * 10000000 + uint64_t(seq) << ",1,-1,1,'" << Text(who, seq) << "');\n";
                        if (perTxn > 1 && ++inTxn == perTxn)
                            sql << "COMMIT;\n", inTxn = 0;
                    }
            // Commits the last, partly filled transaction, whose rows would otherwise be rolled
            // back at exit. The default 200000 rows make 48 full transactions of 4096 and one of
            // 3392.
            if (perTxn > 1 && inTxn)
                sql << "COMMIT;\n";
        }
        const int in = open(script.c_str(), O_RDONLY | O_CLOEXEC);
        const auto t0 = Clock::now();
        const bool ran = BenchProc::Run({"/usr/bin/sqlite3", db}, {BenchProc::Fd(in), BenchProc::Null(), {}});
        close(in);
        if (!ran)
            return -1;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const int64_t want = int64_t(clients) * rounds * perRound;
        // The clock has already been read, so this check costs the result nothing. It catches a
        // run that ended well but did not store every row.
        if (Count(db, "SystemLog") != want)
            return -2;
        return s;
    }
}

int main(int argc, char **argv)
{
    // main starts this same program again as its clients. The arguments are the client number, the
    // rounds, the records per round and the file for the times.
    if (argc >= 6 && std::strcmp(argv[1], "--client") == 0)
        return RunClient(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    // atoi gives 0 for text that is not a number, so the lower bound of 1 also covers mistyped
    // arguments.
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int perRound = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000;

    // An instance of its own in a temporary folder.
    const BenchInstance::Instance inst("bench-logdb", "bench", false);
    if (inst.dir.empty())
        return 1;
    const std::string &root = inst.dir;
    int rc = 0;
    {
        CShmSystem sys;
        if (sys.m_F_n_Init(true) != 1)
            return 1;
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        const std::string service = std::filesystem::path(self).parent_path().string() + "/Kiv_DatabaseService";
        const pid_t svc = BenchProc::Start({service}, {});
        const auto &hb = sys.m_F_p_GetData()->hb[QX_AP_DATABASE];
        const auto until = Clock::now() + std::chrono::seconds(10);
        // The service counts as up when its heartbeat slot holds the very process id started
        // above. After ten seconds the run goes on regardless, and the time limit of the first
        // round then ends it if nothing is stored.
        while (hb.dwProcessId.Load() != DWORD(svc) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string db = QxInstance::ConfigDir() + "/" + QxLogDb::kSystemFile;

        std::vector<pid_t> pids;
        std::vector<int> go;
        for (int c = 1; c <= clients; ++c)
        {
            int p[2];
            // Close-on-exec keeps later clients from inheriting the write ends of earlier ones.
            // With such a copy open, closing the pipe here would not give a client its end of
            // file.
            if (pipe2(p, O_CLOEXEC) != 0)
                return 1;
            pids.push_back(BenchProc::Start({self, "--client", std::to_string(c), std::to_string(rounds),
                                             std::to_string(perRound), root + "/lat" + std::to_string(c)},
                                            {BenchProc::Fd(p[0]), {}, {}}));
            close(p[0]);
            go.push_back(p[1]);
        }
        double seconds = 0;
        std::vector<double> roundRates;
        bool complete = true;
        for (int r = 1; r <= rounds && complete; ++r)
        {
            // The target is cumulative, as the table is never emptied: with 8 clients and 5000
            // records, round 2 waits for 80000 rows.
            const int64_t want = int64_t(r) * clients * perRound;
            const auto t0 = Clock::now();
            for (int fd : go)
                (void)!write(fd, "g", 1);
            // Progress is read from the database itself, so a round ends when its rows are visible
            // to another connection. The 1 ms sleep and the query limit how finely a round is
            // timed.
            while (Count(db, "SystemLog") < want)
            {
                if (Clock::now() - t0 > std::chrono::seconds(60))
                {
                    complete = false;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const double took = std::chrono::duration<double>(Clock::now() - t0).count();
            seconds += took;
            roundRates.push_back(double(clients) * perRound / took);
        }
        // Must come before the waits below: after an aborted round, clients still blocked in read
        // see the end of file and exit.
        for (int fd : go)
            close(fd);
        std::vector<uint32_t> all;
        for (size_t i = 0; i < pids.size(); ++i)
        {
            BenchProc::Wait(pids[i]);
            // Client numbers start at 1, so pids[0] belongs to lat1. A missing file reads as empty
            // and adds no times.
            std::ifstream in(root + "/lat" + std::to_string(i + 1), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t n = bytes.size() / 4;
            const size_t at = all.size();
            all.resize(at + n);
            std::memcpy(all.data() + at, bytes.data(), n * 4);
        }
        kill(svc, SIGTERM);
        BenchProc::Wait(svc);

        const int64_t total = int64_t(clients) * rounds * perRound;
        // Counted again after the service has ended, so rows committed after the last poll are
        // included.
        const int64_t stored = Count(db, "SystemLog");
        std::sort(all.begin(), all.end());
        // Needs the sorted vector. The index is the share of the size, capped at the last element,
        // and nanoseconds become microseconds: for 200000 calls, p50 is element 100000.
        auto pct = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))] / 1000.0; };
        const double service_rate = double(total) / seconds;
        std::printf("service: %d clients x %d rounds x %d records: %" PRId64 " stored of %" PRId64 " in %.3f s = %.0f records/s\n",
                    clients, rounds, perRound, stored, total, seconds, service_rate);
        std::printf("client call: p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us (%zu calls)\n", pct(0.50),
                    pct(0.99), pct(0.999),
                    all.empty() ? 0.0 : all.back() / 1000.0, all.size());
        for (int perTxn : {4096, 1})
        {
            // a transaction per row is slow: one round of rows gives its rate
            const int cliRounds = perTxn == 1 ? 1 : rounds;
            std::vector<double> cliRates;
            for (int run = 0; run < 3; ++run)
            {
                std::error_code rmEc;
                // Each run needs an empty database, or the row count would not match. The WAL and
                // shared-memory files go with it, and the error code keeps a missing file from
                // throwing.
                std::filesystem::remove(root + "/cli-" + std::to_string(perTxn) + ".db", rmEc);
                std::filesystem::remove(root + "/cli-" + std::to_string(perTxn) + ".db-wal", rmEc);
                std::filesystem::remove(root + "/cli-" + std::to_string(perTxn) + ".db-shm", rmEc);
                const double cli = RunCli(root, clients, cliRounds, perRound, perTxn);
                // One failed run leaves fewer than three rates, which the check after the loop
                // reports as a failure of this variant.
                if (cli <= 0)
                    break;
                cliRates.push_back(double(int64_t(clients) * cliRounds * perRound) / cli);
            }
            if (cliRates.size() != 3)
            {
                std::printf("sqlite3 (%d rows per transaction): failed\n", perTxn);
                rc = 1;
                continue;
            }
            BenchReport::Compare(perTxn == 1 ? "bench_logdb.vs_row_per_txn" : "bench_logdb.vs_batched",
                                 "log service, rounds of " + std::to_string(clients * perRound) + " records",
                                 roundRates,
                                 "sqlite3 CLI, " + std::to_string(perTxn) + " row(s) per transaction", cliRates,
                                 "records/s", true);
        }
        if (!complete || stored != total)
            rc = 1;
    }
    return rc;
}
