// The sequential search's first 6 x 6 search over a one-hour 1080p recording, from the
// callback (record readers, H.264 decoding of each wanted time's key frame) to the painted
// grid, beside ffmpeg extracting the same 36 frames from the same stream, one -ss per frame.
#include "bench/BenchReport.h"
#include "global/env/CEnvObj.h"
#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialViewCtrl.h"
#include "testkit/RecordingCaller.h"
#include "testkit/H264Units.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestWriter.h"

#include <QApplication>
#include <QComboBox>

#include <chrono>
#include <cstdio>

namespace
{
constexpr uint64_t kT0 = 19700ULL * 86400000ULL; // 2023-12-09 00:00:00 UTC
// kSeconds, kW and kH are repeated as literals in MakeRecording's ffmpeg arguments (-t 3600,
// size=1920x1080). At one frame a second, kSeconds is also the number of access units expected, so
// a change here needs the same change there.
constexpr int kCam = 2, kW = 1920, kH = 1080, kSeconds = 3600, kRepeats = 5;

double Ms(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One frame a second, a key frame every 10 s.
bool MakeRecording(const QString &disk, const std::string &mp4)
{
    QxTest::TempDir dir;
    const std::string clip = dir.Path("c.h264");
    // The fixed GOP options put key frames at seconds 0, 10, 20 and so on, and -bf 0 keeps stream
    // order equal to time order, so a unit's index can serve as its second.
    std::string args = "-f lavfi -i testsrc2=size=1920x1080:rate=1 -t 3600 -c:v libx264 -preset ultrafast "
                       "-g 10 -keyint_min 10 -sc_threshold 0 -bf 0 -pix_fmt yuv420p -f h264 ";
    args += clip;
    if (!QxTest::Ffmpeg(args))
        return false;
    // The same stream in a container that ffmpeg can seek in.
    if (!QxTest::Ffmpeg("-r 1 -i " + clip + " -c copy " + mp4))
        return false;
    // A raw H.264 stream carries no frame times of its own here, so the count must be exact: one
    // missing unit would shift the time stamp of those after it.
    const std::vector<QxTest::AccessUnit> units = QxTest::ReadAccessUnits(clip);
    if (units.size() != size_t(kSeconds))
        return false;
    RecTestWriter w(disk, kCam, 0, "H264");
    w.vm_nWidth = kW;
    w.vm_nHeight = kH;
    bool ok = true;
    // Unit i is stamped i seconds after kT0, so the last one, i = 3599, lands on kT0 + 3599000 ms.
    // A failed write does not end the loop but leaves ok false.
    for (size_t i = 0; i < units.size(); ++i)
        ok &= w.WriteFrame(kT0 + i * 1000, units[i].key, units[i].data.data(), uint32_t(units[i].data.size())) == 1;
    return ok && w.CloseFile() == 1;
}
}

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. The 0 keeps
    // a platform the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QxTest::TempInstance inst;
    QxTest::TempDir disk;
    const std::string mp4 = disk.Path("same.mp4");
    std::printf("making a one-hour 1080p recording...\n");
    std::fflush(stdout);
    if (!MakeRecording(QString::fromStdString(disk.Path()), mp4))
    {
        std::printf("the fixture recording could not be made\n");
        return 1;
    }
    CEnvObj env;
    // Time of the last frame, not the end of the hour; the caller below gets a bound one second
    // later.
    const uint64_t end = kT0 + uint64_t(kSeconds - 1) * 1000;
    std::vector<double> ours, base;
    std::vector<int64_t> times;
    for (int r = 0; r < kRepeats; ++r)
    {
        // A new caller and dialog in each repeat make the timed search the dialog's first one, and
        // let calls be checked against exactly 1.
        SearchFixtures::RecordingCaller caller(QString::fromStdString(disk.Path()), kCam, kT0, end + 1000, kW, kH);
        CSequentialSearchDlg dlg(&env);
        dlg.m_S_SetCamID(kCam);
        dlg.m_S_SetRange(kT0, end);
        dlg.m_S_SetCallback(&caller, &SearchFixtures::RecordingCaller::Callback);
        dlg.show();
        auto *div = static_cast<QComboBox *>(dlg.m_F_p_Control(CSequentialSearchDlg::vs_nIDDivision));
        auto *split = static_cast<QComboBox *>(dlg.m_F_p_Control(CSequentialSearchDlg::vs_nIDSplit));
        div->setCurrentIndex(5);
        dlg.m_S_OnCommand(CSequentialSearchDlg::vs_nIDDivision);
        split->setCurrentIndex(36 - 4);
        // Handles the events queued by show() and the combo boxes now, so their cost stays out of
        // the timed span.
        QApplication::processEvents();
        const auto t0 = std::chrono::steady_clock::now();
        dlg.m_S_OnCommand(CSequentialSearchDlg::vs_nIDSplit); // the 36-time search, as the first one runs
        const QPixmap painted = dlg.grab();                   // the grid painted
        ours.push_back(Ms(t0));
        if (caller.calls != 1 || painted.isNull())
        {
            std::printf("the search did not run\n");
            return 1;
        }
        // The times the grid really asked for are what the ffmpeg baseline extracts, so both sides
        // work on the same 36 moments.
        times = dlg.m_F_p_Ctrl()->m_F_GetTimes();
        dlg.hide();
    }
    QxTest::TempDir out;
    for (int r = 0; r < kRepeats; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < times.size(); ++i)
        {
            // Back from absolute milliseconds to a position in the mp4: kT0 + 95000 becomes
            // "95.000".
            const double sec = double(uint64_t(times[i]) - kT0) / 1000.0;
            char ss[32];
            std::snprintf(ss, sizeof ss, "%.3f", sec);
            if (!QxTest::Ffmpeg(std::string("-ss ") + ss + " -i " + mp4 + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " +
                                out.Path("f" + std::to_string(i) + ".yuv")))
            {
                std::printf("ffmpeg could not extract a frame\n");
                return 1;
            }
        }
        base.push_back(Ms(t0));
    }
    BenchReport::Compare("bench_seqsearch.grid36_1080p", "callback, record readers, decode, painted 6 x 6 grid",
                         ours, "ffmpeg -ss per frame, 36 frames", base, "ms");
    return 0;
}
