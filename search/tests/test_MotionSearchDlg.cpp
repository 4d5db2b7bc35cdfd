// The motion search dialog with a test caller feeding pictures through the exports.
#include "global/engines/CMotionEngine.h"
#include "global/env/CEnvObj.h"
#include "search/CMotionSearchDlg.h"
#include "search/SearchFixtures.h"
#include "testkit/ModalHelper.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <thread>

namespace MotionSearchDlgTests
{
using namespace SearchFixtures;
using SnapshotModal::CAnswer;

// The calling program's side of the motion search: it keeps the dialog pointer and the codes
// reported to it, in order. The tests use the pointer for the exports and the codes to follow the
// dialog's state.
struct MotionCaller
{
    Exports ex = Find();
    void *dlg = nullptr;
    std::vector<int> codes;
    // Static so that it fits a plain function pointer; the object comes back through ctx and has
    // to outlive the dialog. The parameter dlg hides the member, hence self->dlg.
    static void Callback(void *ctx, int kind, void *dlg, int code)
    {
        auto *self = static_cast<MotionCaller *>(ctx);
        if (kind != 1)
            return;
        self->dlg = dlg;
        self->codes.push_back(code);
    }
    // The tests expect 0 after opening, 1 for OK, 2 for Cancel, 3 for Start, 4 for Pause and 5 for
    // Stop; -1 means that nothing was reported yet.
    int Last() const { return codes.empty() ? -1 : codes.back(); }
};

// A grey 320 x 240 picture; with a block, the 10 x 10 cell at (bx, by) is bright.
std::vector<unsigned char> Grey(int w = 320, int h = 240, int bx = -1, int by = -1)
{
    // Chroma 128 is neutral, so red, green and blue come out equal. The block raises luma alone
    // from 100 to 220 and has to fit in the picture, as the loops do not clip.
    std::vector<unsigned char> p = Picture({100, 128, 128}, w, h);
    if (bx >= 0)
        for (int y = by; y < by + 10; ++y)
            for (int x = bx; x < bx + 10; ++x)
                p[size_t(y * w + x)] = 220;
    return p;
}

// The array needs at least vs_nBlocks entries, whatever the picture size.
int Marked(const BYTE *hit)
{
    int n = 0;
    for (int i = 0; i < CMotionEngine::vs_nBlocks; ++i)
        n += hit[i] ? 1 : 0;
    return n;
}

struct MotionSearchDlg : ::testing::Test
{
    QxTest::TempInstance inst;
    CEnvObj env;
    MotionCaller caller;
};

// Moves the slider first and then clicks the real button, so the new level is in place when the
// search starts.
void Start(CMotionSearchDlg *dlg, int level)
{
    static_cast<QSlider *>(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDSensitivity))->setValue(level);
    QTest::mouseClick(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDStart), Qt::LeftButton);
}

TEST_F(MotionSearchDlg, RegionLevelsAndOtherSizes)
{
    ASSERT_TRUE(caller.ex.Ok());
    // A failed ASSERT leaves just the lambda, not the test. The flag is set at the lambda's end
    // and shows that all steps were reached.
    bool reached = false;
    // Has to exist before the motion call at the end, which does not return until the dialog
    // closes; the lambda drives the dialog meanwhile.
    CAnswer<CMotionSearchDlg> answer([&](CMotionSearchDlg *dlg) {
        QTRY_VERIFY_WITH_TIMEOUT(!caller.codes.empty(), 20000);
        EXPECT_EQ(caller.codes.front(), 0);
        ASSERT_EQ(caller.dlg, static_cast<void *>(dlg));
        EXPECT_EQ(caller.ex.interval(dlg), 500) << "before any Start";

        // Start without a search image: no region, the message and nothing starts.
        {
            // Set up before the click, because the message box is modal and would hold Start until
            // somebody accepts it.
            CAnswer<QMessageBox> box([](QMessageBox *m) { m->accept(); });
            Start(dlg, 5);
            EXPECT_TRUE(box.Seen());
            EXPECT_EQ(caller.Last(), 0);
        }

        std::vector<unsigned char> base = Grey();
        caller.ex.setImage(dlg, Header(320, 240), base.data(), kBase, true);
        CSSView *view = dlg->m_F_p_SearchView();
        ASSERT_TRUE(view->m_F_b_Editable());
        // The drag snaps outwards to whole cells: 15 and 25 go down to 10 and 20, 34 and 47 go up
        // to 40 and 50, which gives 30 x 30 from (10, 20).
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(15, 25));
        QTest::mouseMove(view, QPoint(34, 47));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(34, 47));
        EXPECT_EQ(view->m_F_GetRegion(), QRegion(QRect(10, 20, 30, 30)));
        // The region is drawn red over the picture once the view redraws.
        QTRY_VERIFY_WITH_TIMEOUT(!view->m_F_b_RedrawPending(), 20000);
        view->m_S_Redraw();
        const QImage img = view->grab().toImage();
        // The picture is grey, so a surplus of red at (25, 35) can come from the region alone;
        // (100, 100) lies outside and keeps equal channels.
        EXPECT_GT(img.pixelColor(25, 35).red(), img.pixelColor(25, 35).green() + 20);
        EXPECT_EQ(img.pixelColor(100, 100).red(), img.pixelColor(100, 100).green());

        // Level 5: one changed block in the region is motion.
        static_cast<QSlider *>(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDInterval))->setValue(5);
        Start(dlg, 5);
        EXPECT_EQ(caller.Last(), 3);
        // Slider position 5 stands for 1500 ms.
        EXPECT_EQ(caller.ex.interval(dlg), 1500);
        EXPECT_FALSE(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDStart)->isEnabled());
        EXPECT_TRUE(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDPause)->isEnabled());
        // The bright cell at (20, 30) lies inside the region and differs by 120 in luma, far above
        // level 5's pixel threshold of 15.
        std::vector<unsigned char> moved = Grey(320, 240, 20, 30);
        EXPECT_FALSE(caller.ex.find(dlg));
        EXPECT_TRUE(caller.ex.detect(dlg, moved.data(), Header(320, 240), kBase + 500));
        EXPECT_TRUE(caller.ex.find(dlg));
        EXPECT_EQ(Marked(dlg->m_F_p_HitArray()), 1);
        // Blocks are stored row by row, 32 to a row of 320 pixels: (20, 30) is column 2 of row 3,
        // index 98.
        EXPECT_TRUE(dlg->m_F_p_HitArray()[3 * 32 + 2]);
        // A change outside the region is no motion.
        std::vector<unsigned char> outside = Grey(320, 240, 200, 200);
        EXPECT_FALSE(caller.ex.detect(dlg, outside.data(), Header(320, 240), kBase + 1000));
        // A picture shorter than its header says is no picture.
        EXPECT_FALSE(caller.ex.detect(dlg, moved.data(), Header(320, 240, 1000), kBase + 1100));

        // Stop from another thread posts; then level 1 needs 30 changed blocks.
        std::thread([&] { caller.ex.stop(dlg); }).join();
        // The join proves just that the call returned. The posted stop is handled when this
        // thread's event loop runs, which the waiting macro lets happen.
        QTRY_COMPARE_WITH_TIMEOUT(caller.Last(), 5, 20000);
        EXPECT_TRUE(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDStart)->isEnabled());
        Start(dlg, 1);
        EXPECT_EQ(caller.Last(), 3);
        // The picture that was motion at level 5 has one changed block, short of the 30 needed
        // here.
        EXPECT_FALSE(caller.ex.detect(dlg, moved.data(), Header(320, 240), kBase + 1500));

        // Another size is motion with every block marked.
        std::vector<unsigned char> small = Grey(160, 120);
        EXPECT_TRUE(caller.ex.detect(dlg, small.data(), Header(160, 120), kBase + 2000));
        EXPECT_EQ(Marked(dlg->m_F_p_HitArray()), CMotionEngine::vs_nBlocks);
        // The detect view has taken over the new picture's size, not kept that of the search
        // image.
        EXPECT_EQ(dlg->m_F_p_DetectView()->m_F_st_Header().biWidth, 160);

        // Pause posted from another thread renames Start.
        std::thread([&] { caller.ex.pause(dlg); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(caller.Last(), 4, 20000);
        EXPECT_EQ(static_cast<QAbstractButton *>(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDStart))->text(),
                  "Continue");

        // Default empties the region: Start shows the message again.
        QTest::mouseClick(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDDefault), Qt::LeftButton);
        EXPECT_TRUE(view->m_F_GetRegion().isEmpty());
        {
            CAnswer<QMessageBox> box([](QMessageBox *m) { m->accept(); });
            Start(dlg, 5);
            EXPECT_TRUE(box.Seen());
            // Still the pause code: the refused Start reported nothing.
            EXPECT_EQ(caller.Last(), 4);
        }
        // Delete mode cuts a dragged rectangle out of the region.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(49, 49));
        QTest::mouseClick(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDDelete), Qt::LeftButton);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(9, 9));
        EXPECT_FALSE(view->m_F_GetRegion().contains(QPoint(5, 5)));
        EXPECT_TRUE(view->m_F_GetRegion().contains(QPoint(25, 25)));
        reached = true;
        QTest::mouseClick(dlg->m_F_p_Control(1), Qt::LeftButton);
    });
    caller.ex.motion(&env, &caller, &MotionCaller::Callback, nullptr);
    EXPECT_TRUE(reached);
    EXPECT_EQ(caller.Last(), 1) << "OK tells the caller before the dialog ends";
}

TEST_F(MotionSearchDlg, PicturesFromAnotherThread)
{
    ASSERT_TRUE(caller.ex.Ok());
    bool reached = false;
    CAnswer<CMotionSearchDlg> answer([&](CMotionSearchDlg *dlg) {
        QTRY_VERIFY_WITH_TIMEOUT(caller.dlg != nullptr, 20000);
        std::vector<unsigned char> base = Grey();
        caller.ex.setImage(dlg, Header(320, 240), base.data(), kBase, true);
        CSSView *view = dlg->m_F_p_SearchView();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        // Snaps up to (320, 240), so the region is the whole picture and a changed block counts
        // wherever it lies.
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(319, 239));
        static_cast<QAbstractButton *>(dlg->m_F_p_Control(CMotionSearchDlg::vs_nIDShowSearch))->setChecked(true);
        Start(dlg, 5);
        ASSERT_EQ(caller.Last(), 3);
        // A feeder thread hands pictures while the views redraw on their timers.
        std::atomic<int> found{0};
        std::atomic<bool> done{false};
        std::thread feeder([&] {
            for (int i = 0; i < 200; ++i)
            {
                // The cell moves within x 0..299 and y 0..199, inside picture and region. One
                // block is enough at level 5, so all 200 pictures have to count as motion.
                std::vector<unsigned char> p = Grey(320, 240, (i % 30) * 10, (i % 20) * 10);
                found += caller.ex.detect(dlg, p.data(), Header(320, 240), kBase + uint64_t(i) * 150) ? 1 : 0;
            }
            // Posted before done is set, so the stop is already on its way when the wait below
            // ends.
            caller.ex.stop(dlg);
            done = true;
        });
        // Waits by running events; joining straight away would block the timers and redraws that
        // are meant to compete with the feeder.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        feeder.join();
        EXPECT_EQ(found.load(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(caller.Last(), 5, 20000);
        reached = true;
        QTest::mouseClick(dlg->m_F_p_Control(2), Qt::LeftButton);
    });
    caller.ex.motion(&env, &caller, &MotionCaller::Callback, nullptr);
    EXPECT_TRUE(reached);
    EXPECT_EQ(caller.Last(), 2);
}
}
