// End to end: a caller that reads a recording with the record readers and decodes the
// picture of each wanted time, as a playback program does, behind the sequential search.
#include "global/env/CEnvObj.h"
#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialView.h"
#include "search/CSequentialViewCtrl.h"
#include "search/SearchRecord.h"
#include "testkit/RecordingCaller.h"
#include "search/SearchFixtures.h"
#include "testkit/ModalHelper.h"
#include "testkit/H264Units.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestWriter.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <memory>

namespace SearchRecordingTests
{
using namespace SearchFixtures;
using SnapshotModal::CAnswer;
using SearchFixtures::RecordingCaller;

constexpr uint64_t kT0 = 19700ULL * 86400000ULL + 3600000ULL; // 2023-12-09 01:00:00 UTC
// Size and length appear again as plain numbers in the encoder arguments below; change them
// together.
constexpr int kCam = 5, kRW = 160, kRH = 120, kSeconds = 20;

// The colour of second k of the recording, as the encoder's source draws it.
Yuv SecondColour(int k)
{
    // Has to match the geq formulas in WriteRecording. Second 5 gives luma 40 + 185 % 180 = 45, cb
    // 60 + 265 % 130 = 65 and cr 60 + 355 % 130 = 155. Neighbouring seconds differ by at least 37
    // in luma, so a tile one second off shows a wrong colour.
    return {40 + (k * 37) % 180, 60 + (k * 53) % 130, 60 + (k * 71) % 130};
}

// Each second its own solid colour, one key frame a second.
bool WriteRecording(const QString &disk)
{
    QxTest::TempDir dir;
    const std::string clip = dir.Path("c.h264");
    // A fixed group of 25 frames without scene cuts puts a key frame on each whole second. Without
    // B-frames the units come in display order, so their index gives their time. The commas inside
    // mod() are escaped because they would otherwise separate filters.
    std::string args = "-f lavfi -i color=c=black:s=160x120:r=25,format=yuv420p,"
                       "geq=lum='40+mod(floor(T)*37\\,180)':cb='60+mod(floor(T)*53\\,130)':"
                       "cr='60+mod(floor(T)*71\\,130)' -t 20"
                       " -c:v libx264 -preset veryfast -qp 10 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0"
                       " -pix_fmt yuv420p -f h264 ";
    args += clip;
    if (!QxTest::Ffmpeg(args))
        return false;
    const std::vector<QxTest::AccessUnit> units = QxTest::ReadAccessUnits(clip);
    // 20 s at 25 pictures a second have to give 500 units; another count would shift the times
    // written below.
    if (units.size() != size_t(kSeconds * 25))
        return false;
    RecTestWriter w(disk, kCam, 0, "H264");
    w.vm_nWidth = kRW;
    w.vm_nHeight = kRH;
    bool ok = true;
    // 40 ms a picture, so unit 25, a key frame, lands at kT0 + 1000. A failed write does not end
    // the loop but makes the result false.
    for (size_t i = 0; i < units.size(); ++i)
        ok &= w.WriteFrame(kT0 + i * 40, units[i].key, units[i].data.data(), uint32_t(units[i].data.size())) == 1;
    return ok && w.CloseFile() == 1;
}

TEST(SearchRecording, TilesShowTheRecordingAndOkReturnsTheLaterTime)
{
    QxTest::TempInstance inst;
    QxTest::TempDir disk;
    ASSERT_TRUE(WriteRecording(QString::fromStdString(disk.Path())));
    CEnvObj env;
    // The recording is opened with a second to spare on both sides, so the first and last pictures
    // are within its range.
    RecordingCaller caller(QString::fromStdString(disk.Path()), kCam, kT0 - 1000, kT0 + kSeconds * 1000 + 1000, kRW, kRH);
    ASSERT_TRUE(caller.Ok());
    ASSERT_TRUE(caller.ex.Ok());
    uint64_t wanted = 0;
    bool reached = false;
    // Needs a tile with a record; checkTiles tests that first.
    auto tileSecond = [](CSequentialView *tile) {
        return int((SearchRecord::s_F_n_Time(*tile->m_F_p_Record()) - kT0) / 1000);
    };
    auto checkTiles = [&](CSequentialSearchDlg *dlg) {
        int shown = 0;
        for (CSequentialView *tile : dlg->m_F_p_Ctrl()->m_F_GetTiles())
        {
            // Skipped here without an error; the count of 16 after the loop catches a tile left
            // empty.
            if (!tile->m_F_p_Record() || !SearchRecord::s_F_b_HasPicture(*tile->m_F_p_Record()))
                continue;
            ++shown;
            const QImage img = tile->grab().toImage();
            // Near the bottom right corner, away from the time text. The tolerance of 8 leaves
            // room for coding and colour conversion.
            const QColor got = img.pixelColor(img.width() - 6, img.height() - 6);
            const QColor want = Rgb(SecondColour(tileSecond(tile)));
            EXPECT_TRUE(Near(got, want, 8)) << "second " << tileSecond(tile) << ": " << got.name().toStdString()
                                            << " for " << want.name().toStdString();
        }
        EXPECT_EQ(shown, 16) << "every tile of the 4 x 4 grid holds a decoded picture";
    };
    CAnswer<CSequentialSearchDlg> answer([&](CSequentialSearchDlg *dlg) {
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 1, 30000);
        const auto &tiles = dlg->m_F_p_Ctrl()->m_F_GetTiles();
        checkTiles(dlg);
        // The range of 19 s in 16 tiles gives steps of 1266 ms, so these tiles were asked for
        // about 3.8 s and 15.2 s; Search narrows the range to the times they show.
        QTest::mouseClick(tiles[3], Qt::LeftButton);
        QTest::mouseClick(tiles[12], Qt::LeftButton);
        QTest::mouseClick(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDSearch), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 2, 30000);
        EXPECT_EQ(dlg->m_F_p_Ctrl()->m_F_GetSelection().vm_nA, 0u) << "Search clears A and B";
        EXPECT_EQ(dlg->m_F_p_Ctrl()->m_F_GetSelection().vm_nB, 0u);
        checkTiles(dlg);
        // The tile further on is clicked first, so returning the last clicked time would fail.
        QTest::mouseClick(tiles[6], Qt::LeftButton);
        QTest::mouseClick(tiles[2], Qt::LeftButton);
        // Read before OK, while the dialog and its tiles still exist.
        wanted = std::max(SearchRecord::s_F_n_Time(*tiles[6]->m_F_p_Record()),
                          SearchRecord::s_F_n_Time(*tiles[2]->m_F_p_Record()));
        reached = true;
        QTest::mouseClick(dlg->m_F_p_Control(1), Qt::LeftButton);
    });
    // Ends at second 19, where the last key frame lies.
    const uint64_t result = caller.ex.search(&env, kCam, kT0, kT0 + (kSeconds - 1) * 1000, &caller,
                                             &RecordingCaller::Callback, nullptr);
    ASSERT_TRUE(reached);
    EXPECT_NE(wanted, 0u);
    EXPECT_EQ(result, wanted);
    // The picture times are the key frames' own: whole seconds of the recording.
    EXPECT_EQ((result - kT0) % 1000, 0u);
}
}
