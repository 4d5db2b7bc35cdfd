// AVI export and recording backup of a remote recording through the recorder's front door:
// 10 minutes of 640x360 H.264 at 4 Mbit/s (testsrc2, 25 fps, a key frame a second, CBR) with
// G.711 sound, written by the recorder's writer into a temporary instance whose streaming
// service and HTTP worker serve it over loopback.
// Measured (wall time, as MB of recording per second; higher is better):
//   - CPlayback::m_S_ConvertToAvi of the 10 minutes, beside
//     "ffmpeg -c:v copy -c:a pcm_s16le" of the same local clip into an AVI file;
//   - CRecordBackupKOPT of the same channel and range, beside the recorder's local
//     CRecordBackup of it (rpb_bench_localbackup, a program of its own).
// 3 runs, ours and the baseline alternating; each ratio aims at 0.6 or more.
//
//   bench_remoteexport [runs=3] [seconds=600]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "bench/remoteplayback/BenchFrontDoor.h"
#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CRecordBackupKOPT.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
// Not constant because main may replace it from the command line. The clip length and the end of
// the exported and backed-up range all follow from it, so it must be set before the clip is made.
int kSeconds = 600;
// In milliseconds since the epoch: day 19700 at 01:00 UTC. The writer, the export and both backups
// share this start, so they all address the same recording.
constexpr uint64_t kStart = 19700ULL * 86400000ULL + 3600000ULL;

// Adds up the regular files below dir in units of 1e6 bytes. A folder that cannot be opened gives
// 0, since the iterator then equals the end at once.
double FolderMB(const std::string &dir)
{
    uint64_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            n += it->file_size(ec);
    return double(n) / 1e6;
}

// Seconds of one export; negative when it did not reach 100 %.
double Export(int port, const std::string &out)
{
    // Clears the previous run's output before the clock starts, so deleting it is not part of the
    // measured time.
    std::filesystem::remove_all(out);
    CEnvObj env;
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
    CPlayback::stDef_ConvertToAvi i;
    i.pEnv = &env;
    i.sFolder = QString::fromStdString(out);
    i.nStartTime = kStart;
    // The range is in milliseconds: 600 seconds end at kStart + 600000.
    i.nEndTime = kStart + uint64_t(kSeconds) * 1000;
    i.stCam.nChannel = 0;
    std::strcpy(i.stCam.szAddress, "127.0.0.1");
    i.stCam.nPort = port;
    // User and password must be the ones BenchFrontDoor::Start writes into system.xml.
    std::strcpy(i.stCam.szUser, "viewer");
    std::strcpy(i.stCam.szPass, "s3cret");
    i.pProgress = &progress;
    i.pStop = &stop;
    const auto t0 = std::chrono::steady_clock::now();
    CPlayback::m_S_ConvertToAvi(i, nullptr, nullptr, nullptr);
    const double s = BenchReport::Seconds(t0);
    // Progress is the only success sign looked at here, so an export that ends at 99 counts as
    // failed however long it ran.
    return progress.load() == 100 ? s : -1;
}

// Seconds of one backup through the front door, or -1 when the job is refused or the backup fails.
double Backup(int port, const std::string &out)
{
    std::filesystem::remove_all(out);
    CEnvObj env;
    CRecordBackupKOPT k(&env);
    CRecordBackupKOPT::stDef_RecordBackupInfo j;
    j.sTarget = QString::fromStdString(out);
    j.sName = "bk";
    j.nStartTime = kStart;
    j.nEndTime = kStart + uint64_t(kSeconds) * 1000;
    // One character per channel: all 64 are set to '0', then the first to '1', which selects
    // channel 0, the one recorded.
    std::memset(j.szChannel, '0', 64);
    j.szChannel[0] = '1';
    j.sHost = "127.0.0.1";
    j.sUser = "viewer";
    j.sPass = "s3cret";
    j.nPort = port;
    std::atomic<bool> stop{false};
    const auto t0 = std::chrono::steady_clock::now();
    // The backup runs only when the job was accepted. Both calls lie within the measured time.
    const bool ok = k.m_F_b_SetInfo(j) && k.m_F_b_Backup(&stop);
    const double s = BenchReport::Seconds(t0);
    return ok ? s : -1;
}

// Seconds one program took, or -1 on failure. Without a tag it is the wall time of the whole
// process, start-up included; with a tag it is the figure the program itself prints after it.
double Seconds(const std::vector<std::string> &args, const std::string &tag)
{
    if (tag.empty())
    {
        const auto t0 = std::chrono::steady_clock::now();
        return BenchProc::Run(args, {{}, BenchProc::Null(), BenchProc::Null()}) ? BenchReport::Seconds(t0) : -1;
    }
    int out = -1;
    const pid_t pid = BenchProc::Spawn(args, &out, false);
    if (pid < 0)
        return -1;
    std::string text;
    char buf[4096];
    // Reads until the program closes its output and only then waits for it. Waiting first could
    // hang both sides once the pipe is full.
    for (ssize_t n; (n = read(out, buf, sizeof(buf))) > 0;)
        text.append(buf, size_t(n));
    close(out);
    if (BenchProc::Wait(pid) != 0)
        return -1;
    const size_t at = text.find(tag);
    // From "SECONDS 1.25" this reads 1.25. Text without a number after the tag gives 0, which main
    // rejects as well.
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + tag.size());
}
}

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // At least 10 seconds, also when the argument is no number.
    if (argc > 2)
        kSeconds = std::max(10, std::atoi(argv[2]));
    BenchInstance::Instance inst("remoteexport", "rpbx", true);
    if (inst.dir.empty())
        return 1;
    const std::string dir = inst.dir, clip = dir + "/clip.h264", ulaw = dir + "/clip.ul", disk = dir + "/disk";
    // With no B-frames, no scene-cut key frames and both key frame limits at 25, a key frame comes
    // exactly once a second. Constant 4 Mbit/s gives about 300 MB for 600 seconds.
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -t " +
                             std::to_string(kSeconds) +
                             " -c:v libx264 -preset ultrafast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0"
                             " -b:v 4M -minrate 4M -maxrate 4M -bufsize 4M -x264-params nal-hrd=cbr"
                             " -pix_fmt yuv420p -f h264 " + clip;
    // Mono mu-law at 8000 Hz is 8000 bytes a second, so 4.8 MB for 600 seconds.
    const std::string sound = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
                              std::to_string(kSeconds) + " -ac 1 -f mulaw " + ulaw;
    if (std::system(make.c_str()) != 0 || std::system(sound.c_str()) != 0)
        return 1;
    std::filesystem::create_directories(disk);
    // The recording is finished before the front door starts over the same folder.
    if (!BenchProc::Run({BenchProc::BinDir() + "/rpb_fixture_writer", "clip", disk, "0", std::to_string(kStart), clip, ulaw,
                         "640", "360"},
                        {{}, BenchProc::Null(), {}}))
    {
        std::printf("recording failed\n");
        return 1;
    }
    const double clipMB = double(std::filesystem::file_size(clip)) / 1e6;
    // Everything the writer left in the folder counts here, whereas clipMB is the bare video
    // stream without the sound.
    const double recMB = FolderMB(disk);
    std::printf("clip: 640x360, %d s, %.1f MB (%.2f Mbit/s); recording %.1f MB\n", kSeconds, clipMB,
                clipMB * 8 / kSeconds, recMB);

    // Declared outside the loop because it must outlive the service, which is stopped below before
    // main returns on any path.
    CShmSystem shm;
    int http = 0;
    const pid_t svc = BenchFrontDoor::Start(shm, dir, disk, 1, "1110000000000", http);
    if (svc < 0)
        return 1;

    std::vector<double> ours, base, oursB, baseB;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r)
    {
        const double a = Export(http, dir + "/avi");
        // A raw H.264 file carries no container timestamps and raw mu-law no header, so frame
        // rate, sample rate and channel count are given by hand.
        const double b = Seconds({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "h264", "-framerate", "25", "-i",
                                  clip, "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i", ulaw, "-c:v", "copy", "-c:a",
                                  "pcm_s16le", dir + "/ffmpeg.avi"},
                                 "");
        const double c = Backup(http, dir + "/kopt");
        // Backup clears its own target, but the local program's target is cleared here, outside
        // its measured time.
        std::filesystem::remove_all(dir + "/local");
        const double d = Seconds({BenchProc::BinDir() + "/rpb_bench_localbackup", disk, dir + "/local/bk", "0",
                                  std::to_string(kStart), std::to_string(kStart + uint64_t(kSeconds) * 1000)},
                                 "SECONDS ");
        // One failed step ends the loop. The rates pushed below for that run are never reported,
        // because main returns before the comparison.
        ok = a > 0 && b > 0 && c > 0 && d > 0;
        std::printf("  run %d: export %.2f s, ffmpeg %.2f s, backup %.2f s, local backup %.2f s\n", r + 1, a, b, c, d);
        ours.push_back(recMB / a);
        // ffmpeg is rated by the video file it copies, the other three by the size of the
        // recording. A 300 MB clip copied in 2 s gives 150 MB/s.
        base.push_back(clipMB / b);
        oursB.push_back(recMB / c);
        baseB.push_back(recMB / d);
    }
    // Stopped before ok is looked at, so a failed run leaves no service behind either.
    BenchProc::Stop(svc);
    if (!ok)
    {
        std::printf("a run failed\n");
        return 1;
    }
    BenchReport::Compare("bench_remoteexport.avi", "m_S_ConvertToAvi over loopback", ours,
                         "ffmpeg -c:v copy -c:a pcm_s16le, local", base, "MB/s", true);
    BenchReport::Compare("bench_remoteexport.backup", "CRecordBackupKOPT over loopback", oursB,
                         "CRecordBackup, local", baseB, "MB/s", true);
    return 0;
}
