// Index and every GOP of an hour of 4 Mbit/s recording (25 fps, an 80 KB key frame and 24
// frames of 17.5 KB per second), served from the same files by the playback library's side
// and by the recorder's, each in a program of its own, to one client endpoint over loopback
// (16 GOPs per request, four requests in flight). Timed: from the index request until the
// last GOP arrived, as MB/s; 5 rounds each.
//
// bench_rpb_localserve [folder] [seconds of video] [rounds=5]

#include "bench/BenchReport.h"

#include "record/rpb/CRPBProc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint64_t kStart = 20157ULL * 86400000ULL + 3600000ULL;
constexpr uint32_t kPerRequest = 16;
constexpr int kInFlight = 4;

struct Counter
{
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint32_t> gops{0};
    std::atomic<uint32_t> index{0};
    static void Sink(void *ctx, const BYTE *p, uint32_t n, int number, int track)
    {
        auto *c = static_cast<Counter *>(ctx);
        if (track != 1)
            return;
        if (number == -2 && n >= 4)
        {
            uint32_t v;
            std::memcpy(&v, p, 4);
            c->index = v;
        }
        else if (number >= 0)
        {
            c->bytes += n;
            ++c->gops;
        }
    }
};

// One round against a freshly started server program: MB/s, or 0 when it failed.
double Round(const QString &program, const QStringList &args, const QString &portFile, int seconds, uint64_t &bytes)
{
    QFile::remove(portFile);
    QProcess server;
    server.start(program, args);
    if (!server.waitForStarted(10000))
        return 0;
    int port = 0;
    for (int i = 0; i < 10000 && !port; ++i)
    {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly))
            port = f.readAll().trimmed().toInt();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Counter cnt;
    CRPBProc client;
    client.m_S_SetLogin("bench", "bench");
    client.m_S_SetAnswerSink(&cnt, &Counter::Sink);
    client.m_F_n_ConnectTo(0, -1, "127.0.0.1", port, 5000, 6);
    RPBDef::st_PB_SearchInfo q{};
    q.nStartTime = kStart;
    q.nEndTime = kStart + uint64_t(seconds) * 1000;
    std::strcpy(q.szRecMode, "11111");
    q.nChannel = 0;
    const auto t0 = std::chrono::steady_clock::now();
    client.m_S_RequestIndex(&q, false);
    while (client.m_F_n_AnswerCount() < 6 && !client.m_F_b_IsStopped())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint32_t total = cnt.index;
    uint32_t asked = 0;
    while (cnt.gops < total)
    {
        while (asked < total && asked - cnt.gops < kPerRequest * kInFlight)
        {
            uint32_t nums[kPerRequest];
            const uint32_t n = std::min(kPerRequest, total - asked);
            for (uint32_t i = 0; i < n; ++i)
                nums[i] = asked + i;
            client.m_S_RequestGOP(1, n, nums);
            asked += n;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double secs = BenchReport::Seconds(t0);
    bytes = cnt.bytes;
    client.m_S_Uninit();
    server.waitForFinished(30000);
    return total ? double(bytes) / secs / 1e6 : 0;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3600;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QString root = base + QStringLiteral("/bench_rpb_localserve_%1").arg(getpid());
    const QString bin = QCoreApplication::applicationDirPath();
    const QString recorder = bin + "/rpb_bench_recorder", local = bin + "/rpb_bench_local";
    if (QProcess::execute(recorder, {"write", root, QString::number(seconds)}) != 0)
    {
        std::fprintf(stderr, "writing the recording failed\n");
        return 1;
    }
    const QString portFile = root + "/port";
    std::vector<double> ours, theirs;
    uint64_t bytesOurs = 0, bytesTheirs = 0;
    for (int r = 0; r < rounds; ++r)
    {
        theirs.push_back(Round(recorder, {"serve", root, portFile}, portFile, seconds, bytesTheirs));
        ours.push_back(Round(local, {root, portFile}, portFile, seconds, bytesOurs));
    }
    QDir(root).removeRecursively();
    std::printf("%.1f MB of GOP data from the playback library's side, %.1f MB from the recorder's (%d s of "
                "4 Mbit/s video); %u GOPs per request, %d in flight\n",
                double(bytesOurs) / 1e6, double(bytesTheirs) / 1e6, seconds, kPerRequest, kInFlight);
    BenchReport::Compare("bench_rpb_localserve.index_and_gops", "playback library's side", ours,
                         "recorder's server", theirs, "MB/s", true);
    return 0;
}
