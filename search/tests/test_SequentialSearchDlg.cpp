// The sequential search dialog, its time bar and the detail pictures, driven as a person
// would, with a test caller that answers every wanted time.
#include "global/env/CEnvObj.h"
#include "search/CSequentialDetailView.h"
#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialSecDlg.h"
#include "search/CSequentialView.h"
#include "search/CSequentialViewCtrl.h"
#include "search/CTimeBar.h"
#include "search/SearchRecord.h"
#include "search/SearchFixtures.h"
#include "testkit/ModalHelper.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace SequentialSearchDlgTests
{
using namespace SearchFixtures;
using SnapshotModal::CAnswer;

// Built anew for each test, so call counts, seen times and the environment do not carry over.
struct SequentialSearchDlg : ::testing::Test
{
    QxTest::TempInstance inst;
    CEnvObj env;
    Caller caller;
};

// Reads the label, so the tests compare what a person sees and not the stored selection.
QString SelText(CSequentialSearchDlg *dlg)
{
    return static_cast<QLabel *>(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDSelText))->text();
}
bool Enabled(CSequentialSearchDlg *dlg, int id)
{
    return dlg->m_F_p_Control(id)->isEnabled();
}
// Without a point the click goes to the centre. QPoint(0, 0) is null too, so the top left corner
// cannot be clicked through this helper.
void Click(QWidget *w, QPoint pt = QPoint())
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pt.isNull() ? w->rect().center() : pt);
}
// The colour a tile shows away from its time text and the mark.
QColor TileColour(CSequentialView *tile)
{
    const QImage img = tile->grab().toImage();
    return img.pixelColor(img.width() - 6, img.height() - 6);
}
// 0 stands for a tile without a record.
uint64_t TileTime(CSequentialView *tile)
{
    return tile->m_F_p_Record() ? SearchRecord::s_F_n_Time(*tile->m_F_p_Record()) : 0;
}

TEST_F(SequentialSearchDlg, SelectSearchSelectAgainAndConfirm)
{
    ASSERT_TRUE(caller.ex.Ok());
    bool reached = false;
    CAnswer<CSequentialSearchDlg> answer([&](CSequentialSearchDlg *dlg) {
        // Opening the dialog already runs the first search; the wait lets its callback arrive
        // before the tiles are used.
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 1, 20000);
        EXPECT_EQ(caller.camSeen, 7);
        ASSERT_EQ(caller.lastTimes.size(), 16u);
        // 16 tiles have 15 steps between them: 150 s / 15 = 10 s.
        EXPECT_EQ(uint64_t(caller.lastTimes[1] - caller.lastTimes[0]), 10 * kSec);
        const auto &tiles = dlg->m_F_p_Ctrl()->m_F_GetTiles();
        ASSERT_EQ(tiles.size(), 16u);
        EXPECT_FALSE(Enabled(dlg, 1));

        // With 10 s steps these are 20 s and 50 s after 22:13:20, which gives the two times in the
        // text.
        Click(tiles[2]);
        Click(tiles[5]);
        EXPECT_EQ(SelText(dlg), "Select Time : 22:13:40 ~ 22:14:10");
        EXPECT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDSearch));
        // 30 s apart there is still a range to search; detail pictures are for neighbours one
        // second apart.
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDDetailPicture));
        // The bar shows the selection made on the tiles.
        EXPECT_GT(dlg->m_F_p_TimeBar()->m_F_rc_Selection().Width(), 0);

        // The new range is the 30 s between the two selected times, so the steps shrink to 2 s.
        Click(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDSearch));
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 2, 20000);
        // A new range: the selection is empty again.
        EXPECT_EQ(SelText(dlg), "Select Time : -1:-1:-1 ~ -1:-1:-1");
        EXPECT_FALSE(Enabled(dlg, 1));
        // Two different ranges are in the history now, so there is one to go back to.
        EXPECT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDPreSearch));
        ASSERT_EQ(caller.lastTimes.size(), 16u);
        EXPECT_EQ(uint64_t(caller.lastTimes.front()), kBase + 20 * kSec);
        EXPECT_EQ(uint64_t(caller.lastTimes.back()), kBase + 50 * kSec);

        // At 2 s steps from kBase + 20 s these are 26 s and 34 s; the later one is the result
        // expected at the end.
        Click(tiles[3]);
        Click(tiles[7]);
        // Tiles 3 and 7 are selected, 0 and 15 are not: the colour at the sampled corner has to be
        // right with and without the selection mark.
        for (int j : {3, 7, 0, 15})
        {
            const uint64_t t = TileTime(tiles[size_t(j)]);
            EXPECT_TRUE(Near(TileColour(tiles[size_t(j)]), Rgb(ColourOf(t))))
                << "tile " << j << " shows " << TileColour(tiles[size_t(j)]).name().toStdString() << " for "
                << Rgb(ColourOf(t)).name().toStdString();
        }
        // The time in green at the top left.
        const QImage img = tiles[3]->grab().toImage();
        // One pixel of pure green is enough, and finding it ends both loops. Tile 3's own colour
        // has just been checked at the opposite corner.
        bool green = false;
        for (int y = 5; y < 25 && !green; ++y)
            for (int x = 5; x < 60 && !green; ++x)
                green = img.pixelColor(x, y) == QColor(0, 255, 0);
        EXPECT_TRUE(green);
        reached = true;
        // Button 1 is OK and 2 is Cancel. OK ends the blocking search call below.
        Click(dlg->m_F_p_Control(1));
    });
    const uint64_t result =
        caller.ex.search(&env, 7, kBase, kBase + 150 * kSec, &caller, &Caller::Callback, nullptr);
    EXPECT_TRUE(reached);
    EXPECT_EQ(result, kBase + 34 * kSec) << "OK gives the later of the two selected times";
}

TEST_F(SequentialSearchDlg, TimeBarDragAndClick)
{
    ASSERT_TRUE(caller.ex.Ok());
    bool reached = false;
    CAnswer<CSequentialSearchDlg> answer([&](CSequentialSearchDlg *dlg) {
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 1, 20000);
        // A start after the end is searched from the earlier time.
        EXPECT_EQ(uint64_t(caller.lastTimes.front()), kBase);
        CTimeBar *bar = dlg->m_F_p_TimeBar();
        const int w = bar->width(), y = bar->height() / 2;
        // The drag below starts at x = 300, which has to lie on the bar.
        ASSERT_GT(w, 300);
        // Two times, the start and the end of the whole bar. They stay in ascending order although
        // the search below is called with the later time first.
        const uint64_t *t = bar->m_F_p_Times();
        EXPECT_EQ(t[0], kBase);
        EXPECT_EQ(t[1], kBase + 150 * kSec);
        // The first search covers the whole bar.
        EXPECT_EQ(bar->m_F_rc_Band().left, 0);
        EXPECT_EQ(bar->m_F_rc_Band().right, w);

        // Dragged from right to left on purpose: A still has to become the earlier time, at x =
        // 100, and B the later one.
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(300, y));
        QTest::mouseMove(bar, QPoint(200, y));
        QTest::mouseMove(bar, QPoint(100, y));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
        // A copy, so it is fetched again after the click further down.
        SearchMath::stDef_Selection sel = dlg->m_F_p_Ctrl()->m_F_GetSelection();
        // The expected times use the same conversion and width as the bar, which lets them be
        // compared exactly despite pixel rounding.
        EXPECT_EQ(sel.vm_nA, SearchMath::s_F_n_XToTime(100, t[0], t[1], w));
        EXPECT_EQ(sel.vm_nB, SearchMath::s_F_n_XToTime(300, t[0], t[1], w));
        // 0 marks a selection made on the bar, where the one-second limit for pictures does not
        // apply.
        EXPECT_EQ(sel.vm_byFromPictures, 0);
        EXPECT_EQ(bar->m_F_rc_Selection().left, 100);
        EXPECT_EQ(bar->m_F_rc_Selection().right, 300);
        EXPECT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDSearch));
        // The selection is painted green over the bar, darker outside it.
        const QImage img = bar->grab().toImage();
        // x = 200 lies in the middle of the selection and x = 50 outside it.
        EXPECT_GT(img.pixelColor(200, y).green(), img.pixelColor(50, y).green());

        // A click without movement selects one time twice.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, y));
        sel = dlg->m_F_p_Ctrl()->m_F_GetSelection();
        EXPECT_EQ(sel.vm_nA, sel.vm_nB);
        EXPECT_EQ(sel.vm_nA, SearchMath::s_F_n_XToTime(50, t[0], t[1], w));
        // Two equal times leave no range to search.
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDSearch));
        // Dragging past the end clamps to the bar: the end maps to the whole end.
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(w - 20, y));
        // 50 pixels past the right edge; without the limit B would lie beyond the end of the bar.
        QTest::mouseMove(bar, QPoint(w + 50, y));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(w + 50, y));
        EXPECT_EQ(dlg->m_F_p_Ctrl()->m_F_GetSelection().vm_nB, t[1]);
        reached = true;
        Click(dlg->m_F_p_Control(2));
    });
    // Start and end are swapped here, which is what the checks of the first time and of the bar's
    // times rely on.
    const uint64_t result =
        caller.ex.search(&env, 3, kBase + 150 * kSec, kBase, &caller, &Caller::Callback, nullptr);
    EXPECT_TRUE(reached);
    EXPECT_EQ(result, 0u) << "Cancel returns 0";
}

TEST_F(SequentialSearchDlg, PagingHistoryAndBadInput)
{
    ASSERT_TRUE(caller.ex.Ok());
    // Set before the dialog opens, so the very first answer already carries the bad pictures.
    caller.badInput = true;
    bool reached = false;
    CAnswer<CSequentialSearchDlg> answer([&](CSequentialSearchDlg *dlg) {
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 1, 20000);
        CSequentialViewCtrl *ctrl = dlg->m_F_p_Ctrl();
        EXPECT_EQ(ctrl->m_F_n_Count(), 16) << "slot 999 adds nothing";
        // The 1 GB claim stored the picture's own bytes; the short one stored no picture.
        ASSERT_NE(ctrl->m_F_p_Record(0), nullptr);
        EXPECT_TRUE(SearchRecord::s_F_b_HasPicture(*ctrl->m_F_p_Record(0)));
        // 8 bytes of time and 40 of header come before the picture: the buffer follows the
        // picture's real size and not the claimed one.
        EXPECT_EQ(ctrl->m_F_p_Record(0)->m_F_n_GetMemSize(), uint64_t(kW * kH * 3 / 2 + 48));
        EXPECT_FALSE(SearchRecord::s_F_b_HasPicture(*ctrl->m_F_p_Record(1)));
        // A refused picture still leaves its time in the slot, and that keeps the black tile
        // selectable below.
        EXPECT_EQ(SearchRecord::s_F_n_Time(*ctrl->m_F_p_Record(1)), uint64_t(caller.lastTimes[1]));
        EXPECT_EQ(TileColour(ctrl->m_F_GetTiles()[1]), QColor(Qt::black));
        // A black tile's time can still be selected.
        Click(ctrl->m_F_GetTiles()[1]);
        EXPECT_EQ(ctrl->m_F_GetSelection().vm_nA, uint64_t(caller.lastTimes[1]));
        // Back to ordinary answers, as the split further down searches once more.
        caller.badInput = false;

        // 2 x 2 tiles over 16 records: Last Page shows 12..15.
        auto *div = static_cast<QComboBox *>(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDDivision));
        div->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), the signal of a choice made by a person, so
        // the command is sent by hand.
        dlg->m_S_OnCommand(CSequentialSearchDlg::vs_nIDDivision);
        ASSERT_EQ(ctrl->m_F_GetTiles().size(), 4u);
        EXPECT_EQ(caller.calls, 1) << "a new division does not search again";
        // The view starts at record 0, so there is nothing before it but three more pages after
        // it.
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDFirstPage));
        EXPECT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDLastPage));
        Click(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDLastPage));
        EXPECT_EQ(ctrl->m_F_n_First(), 12);
        // From record 12 the fourth tile shows record 15, the last one.
        EXPECT_EQ(TileTime(ctrl->m_F_GetTiles()[3]), uint64_t(caller.lastTimes[15]));
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDNextPage));
        EXPECT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDPrePage));
        Click(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDPrePage));
        // A page back is four records, from 12 to 8.
        EXPECT_EQ(ctrl->m_F_n_First(), 8);

        // A new split searches the bar's range again and replaces the history entry's split.
        auto *split = static_cast<QComboBox *>(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDSplit));
        // Index 0 is a split of 4, as the four wanted times below show.
        split->setCurrentIndex(0);
        dlg->m_S_OnCommand(CSequentialSearchDlg::vs_nIDSplit);
        // Checked without waiting: the command calls the callback before it returns.
        EXPECT_EQ(caller.calls, 2);
        EXPECT_EQ(caller.lastTimes.size(), 4u);
        // Camera and range are unchanged, so the entry gets the new split and no second one is
        // added. With one entry there is no earlier search to go back to.
        ASSERT_EQ(ctrl->m_F_GetHistory().size(), 1u);
        EXPECT_EQ(ctrl->m_F_GetHistory().back().vm_nSplit, 4);
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDPreSearch));
        reached = true;
        Click(dlg->m_F_p_Control(2));
    });
    caller.ex.search(&env, 1, kBase, kBase + 150 * kSec, &caller, &Caller::Callback, nullptr);
    EXPECT_TRUE(reached);
}

// Names sorted and joined by commas, so n files give n - 1 commas.
std::string Files(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name).join(',').toStdString();
}

TEST_F(SequentialSearchDlg, DetailPicturesSaveTickedOnes)
{
    ASSERT_TRUE(caller.ex.Ok());
    // Declared outside the lambda so that the folder outlives the dialogs and can be checked at
    // the end.
    QxTest::TempDir out;
    const QString sOut = QString::fromStdString(out.Path());
    bool reached = false;
    CAnswer<CSequentialSearchDlg> answer([&](CSequentialSearchDlg *dlg) {
        QTRY_COMPARE_WITH_TIMEOUT(caller.calls, 1, 20000);
        const auto &tiles = dlg->m_F_p_Ctrl()->m_F_GetTiles();
        // 1 s steps: two neighbours open the detail pictures instead of a search.
        Click(tiles[2]);
        Click(tiles[3]);
        EXPECT_FALSE(Enabled(dlg, CSequentialSearchDlg::vs_nIDSearch));
        ASSERT_TRUE(Enabled(dlg, CSequentialSearchDlg::vs_nIDDetailPicture));
        bool secSeen = false;
        // Set up before the click on Detail Picture, which does not return until the detail dialog
        // closes.
        CAnswer<CSequentialSecDlg> sec([&](CSequentialSecDlg *s) {
            secSeen = true;
            // True while the detail dialog is open; the caller can tell by this which kind of
            // pictures is wanted.
            EXPECT_TRUE(caller.ex.detail(dlg));
            ASSERT_EQ(s->m_F_GetList().size(), 5u) << "five pictures, the null one ignored";
            CSequentialSecScroll *scroll = s->m_F_p_Scroll();
            ASSERT_NE(scroll, nullptr);
            EXPECT_TRUE(scroll->m_F_p_ScrollBar()->isEnabled()) << "5 pictures scroll one page";
            ASSERT_EQ(scroll->m_F_GetTiles().size(), 5u);
            EXPECT_TRUE(scroll->m_F_GetTiles()[0]->m_F_p_Tick()->text().startsWith("01-22:13:")); // index and time
            // The second picture, 250 ms after the first; its file name must not turn up at the
            // end.
            scroll->m_F_GetTiles()[1]->m_F_p_Tick()->setChecked(false);

            // No folder: the message, nothing saved.
            {
                // OK without a folder opens a message box, so its answer has to be ready first.
                // The dialog stays open for the next try.
                CAnswer<QMessageBox> box([](QMessageBox *m) { m->accept(); });
                s->m_S_OnCommand(1);
                EXPECT_TRUE(box.Seen());
                EXPECT_TRUE(s->isVisible());
            }
            // A missing folder is reported and nothing is written.
            s->m_F_p_Folder()->setText(sOut + "/missing");
            {
                CAnswer<QMessageBox> box([](QMessageBox *m) { m->accept(); });
                s->m_S_OnCommand(1);
                EXPECT_TRUE(box.Seen());
                EXPECT_TRUE(s->isVisible());
            }
            s->m_F_p_Folder()->setText(sOut);
            s->m_F_p_Type()->setCurrentIndex(1); // png
            // Now folder and type are valid, so this OK saves and closes the dialog, and the click
            // below returns.
            s->m_S_OnCommand(1);
        });
        Click(dlg->m_F_p_Control(CSequentialSearchDlg::vs_nIDDetailPicture));
        EXPECT_TRUE(secSeen);
        EXPECT_EQ(caller.detailCalls, 1);
        // For detail pictures the caller is given just the two ends of the range and not a time
        // for each tile.
        ASSERT_EQ(caller.lastTimes.size(), 2u);
        EXPECT_EQ(uint64_t(caller.lastTimes[1] - caller.lastTimes[0]), kSec);
        // Back in main mode.
        EXPECT_FALSE(caller.ex.detail(dlg));
        EXPECT_EQ(caller.ex.times(dlg)->size(), 16u);
        reached = true;
        Click(dlg->m_F_p_Control(2));
    });
    caller.ex.search(&env, 1, kBase, kBase + 15 * kSec, &caller, &Caller::Callback, nullptr);
    EXPECT_TRUE(reached);
    // Four ticked pictures named by their UTC time with milliseconds.
    const std::string files = Files(sOut);
    // Three commas mean four files: five pictures less the unticked one.
    EXPECT_EQ(std::count(files.begin(), files.end(), ','), 3) << files;
    EXPECT_NE(files.find("20231114221322000.png"), std::string::npos) << files;
    EXPECT_NE(files.find("20231114221323000.png"), std::string::npos) << files;
    EXPECT_EQ(files.find("20231114221322250.png"), std::string::npos) << "the unticked one: " << files;
    QImage saved(sOut + "/20231114221322000.png");
    ASSERT_FALSE(saved.isNull());
    // Tile 2 stands for kBase + 2 s, which is 22:13:22. PNG loses nothing, so the tolerance covers
    // just the colour conversion.
    EXPECT_TRUE(Near(saved.pixelColor(kW / 2, kH / 2), Rgb(ColourOf(kBase + 2 * kSec)), 8));
}

TEST_F(SequentialSearchDlg, NullEnvironmentOpensNothing)
{
    ASSERT_TRUE(caller.ex.Ok());
    // Returns at once with the same 0 as Cancel, so no answer for a dialog is set up here.
    EXPECT_EQ(caller.ex.search(nullptr, 1, kBase, kBase + kSec, &caller, &Caller::Callback, nullptr), 0u);
    EXPECT_EQ(caller.calls, 0);
}
}

namespace SequentialSearchDlgTests
{
// The floating window opens centred on its owner, inside the screen's available area.
TEST(SequentialDetailView, OpensCentredOnItsOwnerInsideTheScreen)
{
    const QRect avail(0, 0, 1024, 740); // a panel below
    const struct
    {
        QRect owner;
        QPoint want;
    } cases[] = {
        {QRect(100, 50, 800, 600), QPoint(340, 230)}, // centred
        {QRect(-300, 50, 400, 300), QPoint(0, 80)},   // owner partly off the left
        {QRect(800, 600, 600, 400), QPoint(704, 500)}, // owner over the bottom right: kept on screen
    };
    // First case: x = 100 + (800 - 320) / 2 = 340 and y = 50 + (600 - 240) / 2 = 230. The second
    // would start at x = -260 and is moved to 0. The third would start at (940, 680) and is moved
    // back to (1024 - 320, 740 - 240) = (704, 500).
    for (const auto &c : cases)
        EXPECT_EQ(CSequentialDetailView::s_F_rc_Centred(c.owner, QSize(320, 240), avail).topLeft(), c.want)
            << c.owner.x() << "," << c.owner.y();
    // Larger than the area: its top left stays on the area.
    EXPECT_EQ(CSequentialDetailView::s_F_rc_Centred(QRect(0, 0, 100, 100), QSize(2000, 2000), avail).topLeft(),
              QPoint(0, 0));

    // The real window over a real owner.
    QWidget owner;
    owner.setGeometry(200, 100, 600, 500);
    owner.show();
    CSequentialViewCtrl ctrl;
    // Declared last, so it is destroyed before the control and the owner whose pointers it was
    // given.
    CSequentialDetailView view(&ctrl, &owner);
    view.m_S_PlaceOver(&owner);
    view.show();
    // Placed again after show(), because the window frame's size is not known before and the check
    // below compares whole frames.
    view.m_S_PlaceOver(&owner);
    EXPECT_EQ(view.frameGeometry().center(), owner.frameGeometry().center());
    const QRect screen = owner.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(view.frameGeometry())) << "inside the screen";
}

// The floating window follows a drag only on moves more than 30 ms apart.
TEST(SequentialDetailView, DragMovesOnlyOnPacedMoves)
{
    CSequentialViewCtrl ctrl;
    CSequentialDetailView view(&ctrl, nullptr);
    uint64_t now = 1000;
    // The test moves this clock on by hand, so the pacing does not depend on how fast the machine
    // runs.
    view.m_S_SetClock([&] { return now; });
    view.move(100, 100);
    view.show();
    const QPoint start = view.pos();
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The local point is worked out anew from the global one each time, since the window
        // itself moves under the cursor.
        QMouseEvent e(type, QPointF(view.mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    };
    // Fixed before the drag: the points sent below are offsets from this one, so the expected
    // shift can be read off them directly.
    const QPoint g0 = view.mapToGlobal(QPoint(50, 50));
    send(QEvent::MouseButtonPress, g0, Qt::LeftButton, Qt::LeftButton);
    now += 10;
    send(QEvent::MouseMove, g0 + QPoint(20, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.pos(), start) << "10 ms after the press: no move";
    // 41 ms after the press, past the limit of 30.
    now += 31;
    send(QEvent::MouseMove, g0 + QPoint(40, 10), Qt::NoButton, Qt::LeftButton);
    // The whole way from the press, including the part of the skipped move.
    EXPECT_EQ(view.pos(), start + QPoint(40, 10));
    // Just 5 ms after the last move, so a paced move would be dropped; the release is not held
    // back.
    now += 5;
    send(QEvent::MouseButtonRelease, g0 + QPoint(45, 12), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.pos(), start + QPoint(45, 12)) << "the release does a last shift";
}

// The tooltip follows the text's size.
TEST(SequentialToolTip, FitsItsText)
{
    CToolTip tip;
    // True reports a changed text; setting the same text again gives false.
    EXPECT_TRUE(tip.m_F_b_SetText("22:13:20"));
    EXPECT_FALSE(tip.m_F_b_SetText("22:13:20"));
    const QFontMetrics fm(tip.font());
    // One line of text with two extra pixels of width and none of height.
    EXPECT_EQ(tip.width(), fm.horizontalAdvance("22:13:20") + 2);
    EXPECT_EQ(tip.height(), fm.height());
}
}

// The tile time stays readable on a green picture: green strokes with a dark outline.
TEST(SequentialTileTime, OutlinedOnGreenContent)
{
    // The hardest background for the text: exactly the green it is drawn in.
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(QColor(0, 255, 0));
    {
        // The scope ends the painter before the pixels are read.
        QPainter p(&img);
        // The point is the baseline, so the ascent is added to put the top of the text at y = 5.
        SearchRecord::s_S_DrawTime(p, QPoint(5, 5 + p.fontMetrics().ascent()), QStringLiteral("22:13:40"));
    }
    // Background and strokes both have a green value of 255, so a value under 80 can come from the
    // outline alone.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGreen(img.pixel(x, y)) < 80)
                ++dark;
    EXPECT_GT(dark, 40) << "the outline sets the text off the green";
}
