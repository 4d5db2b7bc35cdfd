// Recording recovery of files from the simulated recorder beside curl downloading the same
// files from it (one curl process, one connection per file). Throughput in MB/s, min (best)
// and median over the repeats.
//
//   bench_backup [repeats=3] [files=100] [MB per file=20]

#include "bench/BenchReport.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CRecordRecovery.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Resolves the link to the running executable, so simrecorder.py is found next to it whatever the
// working directory is. readlink adds no terminator, hence the string is built from the returned
// length. If the link cannot be read, the current directory is used.
std::string BinDir()
{
    char buf[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? fs::path(std::string(buf, size_t(n))).parent_path().string() : ".";
}

int Run(const std::string &cmd) { return std::system(cmd.c_str()); }

std::string Title(int i)
{
    char t[64];
    // The number is padded to 13 digits: i = 0 gives VCH0010001767225600.img, and each further
    // file counts one up.
    std::snprintf(t, sizeof t, "VCH001%013d.img", 1767225600 + i);
    return t;
}
} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int mb = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/bench_backup.XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    // This absolute path is used twice: as the folder filled here and, with the title added, as
    // the Path value in curl's URLs.
    const std::string day = dir + "/served/1/20260101/";
    fs::create_directories(day);
    {
        std::string block(size_t(mb) << 20, '\0');
        // A fixed seed gives the same bytes in every run. The block is a multiple of 1 MiB, so
        // steps of 8 bytes fill it exactly.
        std::mt19937_64 gen(7);
        for (size_t i = 0; i + 8 <= block.size(); i += 8)
        {
            const uint64_t v = gen();
            std::memcpy(&block[i], &v, 8);
        }
        for (int i = 0; i < files; ++i)
        {
            // Changing one byte is enough to tell neighbouring files apart without generating 20
            // MB again; the value repeats after 256 files.
            block[0] = char(i);
            std::ofstream(day + Title(i), std::ios::binary).write(block.data(), std::streamsize(block.size()));
        }
    }

    const std::string ready = dir + "/ready";
    // The shell puts the simulator in the background and writes its process id before it returns,
    // so the pid file is complete once Run is back. Python's -u makes the port line reach the file
    // without waiting for a buffer to fill.
    Run("python3 -u -S " + BinDir() + "/simrecorder.py --folder " + dir + "/served --work " + dir +
        "/work --user admin --pass secret > " + ready + " 2>/dev/null & echo $! > " + dir + "/pid");
    int port = 0;
    // Polls for at most 300 x 100 ms = 30 s. An empty or half-written line leaves port at 0, and
    // the loop tries again.
    for (int i = 0; i < 300 && port == 0; ++i)
    {
        usleep(100000);
        std::ifstream in(ready);
        std::string word;
        if (in >> word >> port && word != "READY")
            port = 0;
    }
    pid_t pid = 0;
    std::ifstream(dir + "/pid") >> pid;
    if (port == 0)
    {
        std::fprintf(stderr, "simrecorder did not start\n");
        return 1;
    }
    {
        std::ofstream urls(dir + "/urls.txt");
        for (int i = 0; i < files; ++i)
            urls << "url = \"http://127.0.0.1:" << port << "/cgi-bin/Backup.cgi?action=GetBackupFile&IP=10.0.0.9&Path="
                 << day << Title(i) << "\"\noutput = \"" << dir << "/curl/" << Title(i) << "\"\n";
    }

    stDef_BackupServer srv;
    // User and password must equal those passed to the simulator above and to curl below.
    srv.sIP = QStringLiteral("127.0.0.1");
    srv.sUser = QStringLiteral("admin");
    srv.sPass = QStringLiteral("secret");
    srv.nPort = port;
    srv.nPathCount = 1;
    auto signal = std::make_shared<CBackupSignal>();
    signal->m_S_Clear();
    const double total = double(files) * mb;
    const std::string local = dir + "/rec/BackupData000/20260101UTC/CH001/";
    std::vector<double> ours, base;
    for (int r = 0; r < repeats; ++r)
    {
        auto ourRun = [&] {
            // Both folders go, so that neither recovered files nor anything stored under config
            // can shorten a later repeat.
            fs::remove_all(dir + "/rec");
            fs::remove_all(dir + "/config");
            fs::create_directories(dir + "/config");
            CRecoveryServer server(srv, signal, QString::fromStdString(dir + "/config/"),
                                   QString::fromStdString(dir + "/rec"), QStringLiteral("10.0.0.9"), {});
            // The clock starts after the server object is built, so only the passes are timed.
            auto t0 = std::chrono::steady_clock::now();
            // The byte cap of a pass may leave files for the next one.
            for (int pass = 0; pass < 10; ++pass)
            {
                server.m_S_Pass();
                if (fs::exists(local + Title(files - 1)))
                    break;
            }
            // 100 files of 20 MB in 4 s give 2000 / 4 = 500 MB/s. An incomplete run still adds its
            // figure, which keeps one entry per repeat, and is marked by the message on stderr.
            ours.push_back(total / BenchReport::Seconds(t0));
            if (!fs::exists(local + Title(files - 1)))
                std::fprintf(stderr, "recovery incomplete\n");
        };
        auto curlRun = [&] {
            fs::remove_all(dir + "/curl");
            fs::create_directories(dir + "/curl");
            const auto t0 = std::chrono::steady_clock::now();
            Run("curl -s -u admin:secret -K " + dir + "/urls.txt");
            base.push_back(total / BenchReport::Seconds(t0));
        };
        // Alternate which goes first, so neither always meets the other's write-back.
        if (r % 2 == 0)
            ourRun(), curlRun();
        else
            curlRun(), ourRun();
    }
    std::printf("recovery of %d files of %d MB\n", files, mb);
    BenchReport::Compare("bench_backup.recovery", "recovery passes", ours, "curl -K (same files)", base, "MB/s", true);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
