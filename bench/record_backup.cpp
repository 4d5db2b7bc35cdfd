// Backup copy and AVI export throughput. The backup copies a recording of two channels of
// the given size, beside `cp -r` of the same files; the export turns 10 minutes of a
// 4 Mbit/s 1280x720 H.264 channel into AVI files, beside `ffmpeg -c copy` of the same
// stream to AVI. Figures in MB/s (higher is better).
//
// bench_record_backup [folder] [backup MB] [repeats]

#include "bench/BenchReport.h"
#include "record/backup/CConvertToAvi.h"
#include "record/backup/CRecordBackup.h"
#include "testkit/H264Units.h"
#include "testkit/RecTestWriter.h"

#include <QDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    // Milliseconds, one hour into day 19700. It is fixed, so every run records and queries the
    // same time range.
    constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL;

    // Adds up the sizes of the regular files at any depth, so the total is what the writer left on
    // disk and not just the frame payload.
    uint64_t TreeBytes(const std::string &root)
    {
        uint64_t n = 0;
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                n += e.file_size();
        return n;
    }

    // Blocks until the shell command has ended, which is why a "sync" run before the clock is read
    // counts in the measured time.
    int Run(const std::string &cmd) { return std::system(cmd.c_str()); }
}

int main(int argc, char **argv)
{
    const std::string base = argc > 1 ? argv[1] : "/var/tmp";
    const uint64_t nMB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    char tmpl[4096];
    std::snprintf(tmpl, sizeof tmpl, "%s/qx-bench-backup.XXXXXX", base.c_str());
    if (!mkdtemp(tmpl))
        return 1;
    // Read only after mkdtemp, which replaces the XXXXXX in tmpl with the name of the folder it
    // made.
    const std::string root = tmpl;
    const QString disk = QString::fromStdString(root + "/disk");
    QStringList paths{disk};

    // Two channels of synthetic 20 KB frames, a key frame every 25, 40 ms apart.
    std::vector<BYTE> frame(20000);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = BYTE(i * 131 + 7);
    // The size is in decimal MB and is split over both channels: 2048 gives 51200 frames each,
    // which at 40 ms is about 34 minutes of recording.
    const uint64_t nFrames = nMB * 1000000ULL / frame.size() / 2;
    for (uint32_t ch = 0; ch < 2; ++ch)
    {
        RecTestWriter w(disk, ch, 0, "H264");
        for (uint64_t i = 0; i < nFrames; ++i)
            w.WriteFrame(kT0 + i * 40, i % 25 == 0, frame.data(), uint32_t(frame.size()));
        w.CloseFile();
    }
    const double srcMB = double(TreeBytes(disk.toStdString())) / 1e6;
    // One frame interval past the last frame, which lies at kT0 + (nFrames - 1) * 40, so the query
    // range covers them all.
    const uint64_t tEnd = kT0 + nFrames * 40;

    std::vector<double> ours, cp;
    for (int r = 0; r < repeats; ++r)
    {
        // Each round starts without the previous output. In the first round there is nothing to
        // remove, which remove_all does not treat as an error.
        fs::remove_all(root + "/dest");
        fs::remove_all(root + "/Player");
        // Writes out dirty pages left by earlier work, so that their cost does not fall into the
        // timed part.
        Run("sync");
        CRecordBackup b;
        CRecordBackup::stDef_Info info;
        info.query.nStartTime = kT0;
        info.query.nEndTime = tEnd;
        std::memset(info.query.bRecMode, 1, sizeof info.query.bRecMode);
        info.pRecordPath = &paths;
        info.sDestination = QString::fromStdString(root + "/dest");
        info.bChannel[0] = info.bChannel[1] = 1;
        bool stop = false;
        auto t0 = Clock::now();
        b.m_F_b_SetInfo(info);
        b.m_F_b_Backup(&stop);
        // Inside the timed part, as is the sync after cp, so both sides are charged for reaching
        // the disk and not only the page cache.
        Run("sync");
        ours.push_back(srcMB / BenchReport::Seconds(t0));

        // Needed for more than a cold start: with the target still there, cp -r would copy into it
        // as cp/disk.
        fs::remove_all(root + "/cp");
        Run("sync");
        t0 = Clock::now();
        Run("cp -r '" + disk.toStdString() + "' '" + root + "/cp' && sync");
        cp.push_back(srcMB / BenchReport::Seconds(t0));
    }
    const auto so = BenchReport::OfRate(ours), sc = BenchReport::OfRate(cp);
    std::printf("backup of %.0f MB: ours best %.1f median %.1f MB/s, cp best %.1f median %.1f MB/s\n", srcMB, so.min,
                so.median, sc.min, sc.median);
    BenchReport::Result("bench_record_backup.backup", so.median, sc.median, "MB/s");
    fs::remove_all(root + "/dest");
    fs::remove_all(root + "/cp");
    // Channel 0 is recorded again from kT0 below, so the synthetic frames of the same time range
    // have to go first.
    fs::remove_all(disk.toStdString());

    // 10 minutes of 4 Mbit/s video: a 20 s clip repeated, as the recorder and as a stream.
    const std::string clip = root + "/clip.h264", stream = root + "/stream.h264";
    // No B-frames, so file order is also display order and the rising timestamps given below fit.
    // A key frame comes every 25 frames, one a second.
    if (Run("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 20 -c:v libx264 -preset ultrafast "
            "-b:v 4M -maxrate 4M -bufsize 4M -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" + clip + "'") != 0)
        return 1;
    const auto units = QxTest::ReadAccessUnits(clip);
    {
        RecTestWriter w(disk, 0, 0, "H264");
        w.vm_nWidth = 1280;
        w.vm_nHeight = 720;
        // The enclosing block closes this stream, flushing it before its size is taken and ffmpeg
        // reads it.
        std::ofstream out(stream, std::ios::binary);
        // 15000 frames. The 20 s clip has 500, so frame 500 starts it again at kT0 + 20000 ms.
        for (uint64_t i = 0; i < 25 * 600; ++i)
        {
            const auto &u = units[i % units.size()];
            w.WriteFrame(kT0 + i * 40, u.key, u.data.data(), uint32_t(u.data.size()));
            out.write(reinterpret_cast<const char *>(u.data.data()), std::streamsize(u.data.size()));
        }
        w.CloseFile();
    }
    // The raw H.264 size is the numerator for both exports, so container overhead on either side
    // does not raise its rate.
    const double streamMB = double(fs::file_size(stream)) / 1e6;
    std::vector<double> exp, ff;
    for (int r = 0; r < repeats; ++r)
    {
        fs::remove_all(root + "/avi");
        fs::create_directories(root + "/avi");
        auto t0 = Clock::now();
        CConvertToAvi c;
        CConvertToAvi::stDef_Info info;
        info.query.nStartTime = kT0;
        // 15000 frames of 40 ms are 600000 ms, so the range ends one interval after the last
        // frame.
        info.query.nEndTime = kT0 + 600000;
        std::memset(info.query.bRecMode, 1, sizeof info.query.bRecMode);
        info.query.pRecordPath = &paths;
        info.sDestination = QString::fromStdString(root + "/avi");
        info.nMaxSize = 1 << 30;
        info.nFPS = 25;
        std::atomic<bool> stop{false};
        c.m_F_b_SetInfo(info);
        c.m_S_Convert(&stop);
        Run("sync");
        exp.push_back(streamMB / BenchReport::Seconds(t0));

        t0 = Clock::now();
        // A raw H.264 file has no container timestamps, so -r 25 before the input supplies the
        // frame times. -y lets later rounds overwrite ff.avi.
        Run("ffmpeg -v error -y -f h264 -r 25 -i '" + stream + "' -c copy '" + root + "/ff.avi' && sync");
        ff.push_back(streamMB / BenchReport::Seconds(t0));
    }
    const auto se = BenchReport::OfRate(exp), sf = BenchReport::OfRate(ff);
    std::printf("export of %.0f MB: ours best %.1f median %.1f MB/s, ffmpeg best %.1f median %.1f MB/s\n", streamMB,
                se.min, se.median, sf.min, sf.median);
    BenchReport::Result("bench_record_backup.avi_export", se.median, sf.median, "MB/s");
    fs::remove_all(root);
    return 0;
}
