/*
 * Drives the player's slider, its wait dialog and its grid of picture cells with mouse and wheel
 * events, commands and direct calls, then checks what they report and draw. The grid tests share a
 * fixture whose manager reads the slot-to-channel array and the slot buffers of one CEnvObj. A
 * test writes a picture or a flag into a buffer, and the cell showing that slot picks it up while
 * the event loop runs. Checks on drawn results therefore wait with a time limit instead of looking
 * at once. Menu commands are sent as numbers and change the focused cell or the layout, so the
 * focus has to be set first.
 */
#include "browser/player/CDlg_WaitDlg.h"
#include "browser/player/CMySliderCtrl.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivHeader_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/CWndDivView_PB.h"
#include "browser/player/PlayerPictures.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/stDef_DecVideo.h"
#include "testkit/QxGuiTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>

namespace PlayerWindowTests
{
using namespace nsPlayerOcx;

// Derives from the slider to reach the protected initStyleOption, and asks the current style where
// the thumb is, since its size and place depend on the style.
struct Slider : CMySliderCtrl
{
    QRect Handle()
    {
        QStyleOptionSlider o;
        initStyleOption(&o);
        return style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, this);
    }
};

// Delivers one mouse event directly, before returning. The button that caused the event and the
// buttons held are separate: a drag move has no causing button but the left one held, and a
// release has the left one as cause and none held.
void Send(QWidget *w, QEvent::Type t, QPoint pt, Qt::MouseButton b, Qt::MouseButtons held)
{
    QMouseEvent e(t, QPointF(pt), w->mapToGlobal(QPointF(pt)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The code is the second argument of sigNotify, hence index 1 of each recorded call.
std::vector<int> Codes(const QSignalSpy &spy)
{
    std::vector<int> v;
    for (const auto &args : spy)
        v.push_back(args.at(1).toInt());
    return v;
}

// In the codes, 1124 is the press, 1125 the release and 1126 a move in between.
TEST(PlayerSlider, AClickOnTheChannelSendsPressAndReleaseOnlyAndADragSendsMoves)
{
    Slider s;
    s.setRange(0, 2000);
    s.resize(400, 30);
    s.show();
    QSignalSpy spy(&s, &CMySliderCtrl::sigNotify);
    // At value 0 the thumb sits at the left end, so x = 300 of 400 hits the channel beside it.
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(300, 15));
    EXPECT_EQ(Codes(spy), (std::vector<int>{1124, 1125}));
    EXPECT_FALSE(s.m_F_b_Dragging());

    spy.clear();
    // The thumb goes back to a known place before its centre is taken. The spy is already cleared,
    // so a code sent by setValue would show up in front of the press and fail the check below.
    s.setValue(0);
    const QPoint from = s.Handle().center();
    Send(&s, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(s.m_F_b_Dragging());
    for (int x = from.x() + 20; x <= 200; x += 20)
        Send(&s, QEvent::MouseMove, QPoint(x, from.y()), Qt::NoButton, Qt::LeftButton);
    // Read before the release, so that the later comparison shows that letting go does not shift
    // the value.
    const int atRelease = s.value();
    Send(&s, QEvent::MouseButtonRelease, QPoint(200, from.y()), Qt::LeftButton, Qt::NoButton);
    const std::vector<int> codes = Codes(spy);
    // A press, at least one move and a release. The check also guards front() and back() against
    // an empty list.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), 1124);
    EXPECT_EQ(codes.back(), 1125);
    for (size_t i = 1; i + 1 < codes.size(); ++i)
        EXPECT_EQ(codes[i], 1126);
    // The mouse ends near the middle of a range of 2000, so a quarter of it leaves room for the
    // thumb width of any style.
    EXPECT_GT(atRelease, 500) << "the thumb followed the mouse";
    EXPECT_EQ(s.value(), atRelease);
    EXPECT_FALSE(s.m_F_b_Dragging());
}

// Runs four separate dialogs: one left to time out, one cancelled, one confirmed, and one whose
// progress is computed without being shown modally.
TEST(PlayerWaitDlg, TheCountdownEndsWithOkWhenItsTimeIsUpAndCancelEndsWithCancel)
{
    CEnvObj env;
    {
        CDlg_WaitDlg dlg(&env);
        dlg.vm_nTimeOut = 3000;
        dlg.vm_nMode = 3;
        QElapsedTimer t;
        // The clock starts before exec(), so the measured time covers the whole countdown and
        // cannot fall short of the 3000 ms.
        t.start();
        EXPECT_EQ(dlg.exec(), QDialog::Accepted) << "the player's build: time-out is OK";
        EXPECT_GE(t.elapsed(), 3000);
        EXPECT_FALSE(dlg.m_F_p_Progress()->isVisible());
    }
    {
        CDlg_WaitDlg dlg(&env);
        dlg.vm_nTimeOut = 3000;
        dlg.vm_nMode = 3;
        // A zero timer fires only once exec() runs its event loop. The dialog is on screen by
        // then, which the visibility checks and the click need.
        QTimer::singleShot(0, &dlg, [&] {
            EXPECT_TRUE(dlg.m_F_p_CloseMsg()->isVisible());
            EXPECT_TRUE(dlg.m_F_p_Cancel()->isVisible());
            QTest::mouseClick(dlg.m_F_p_Cancel(), Qt::LeftButton);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    }
    {
        CDlg_WaitDlg dlg(&env);
        dlg.vm_nTimeOut = 3000;
        dlg.vm_nMode = 3;
        // The button gives the same result as the time-out, but without waiting for it.
        QTimer::singleShot(0, &dlg, [&] { QTest::mouseClick(dlg.m_F_p_OK(), Qt::LeftButton); });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    }
    {
        // Counts: 250 of 1000 shows 25 %.
        CDlg_WaitDlg dlg(&env);
        const int32_t cur = 250, total = 1000;
        // The dialog gets pointers to the counters, so it can read their present values at each
        // timer step.
        dlg.vm_pCurrent = &cur;
        dlg.vm_pTotal = &total;
        dlg.vm_nTimeOut = 60000;
        dlg.vm_sMessage = QStringLiteral("Copy");
        dlg.m_S_Start();
        // The timer step is called by hand, with no event loop running, so exactly this one update
        // is checked. 250 * 100 / 1000 gives 25, and the long time-out stays out of the way.
        dlg.m_S_OnTimer();
        EXPECT_EQ(dlg.m_F_p_Progress()->value(), 25);
        EXPECT_EQ(dlg.m_F_p_Text()->text(), QStringLiteral("Copy...25%\n250/1000"));
        EXPECT_EQ(dlg.m_F_n_Period(), 100);
    }
}

// A grid of the player over slotCh the test fills, with pictures written into the slotCh' buffers.
class PlayerGrid : public ::testing::Test
{
protected:
    // Slots 0 and 1 play channels 4 and 5 and the other slots are free. Both buffers exist but
    // hold no picture yet, so each test decides when one arrives.
    void SetUp() override
    {
        for (auto &s : slotCh)
            s.store(-1);
        slotCh[0] = 4;
        slotCh[1] = 5;
        s_S_SetPlayerPictures(&env);
        for (unsigned i = 0; i < 2; ++i)
            env.m_F_p_GetPlaybackDecVideo(i, true);
        parent.resize(640, 480);
        parent.show();
        mgr = new CWndDivManager_PB(&env, slotCh);
        stDef_WndDivManagerInit init;
        init.pMainWnd = &parent;
        init.pParent = &parent;
        init.bRenderType = 1;
        ASSERT_TRUE(mgr->m_F_b_Init(init));
        ctrl = mgr->m_F_p_MainPB();
        ASSERT_NE(ctrl, nullptr);
        ctrl->m_S_Place(CRect(0, 0, 640, 480));
        // Layout 2 has six cells, which is why the camera text in the tests below starts with six
        // entries.
        mgr->m_S_SetQuad(-1, 2);
    }
    // Runs before the fixture's members are destroyed, so the manager goes while the environment,
    // the slot array and the parent it was given still exist. If SetUp stops early, mgr may still
    // be null, and deleting null does nothing.
    void TearDown() override { delete mgr; }

    // A flat picture of one colour (Y, U, V) at a time.
    void Picture(unsigned slot, uint8_t y, uint8_t u, uint8_t v, uint64_t tm, int w = 320, int h = 240)
    {
        auto *rec = env.m_F_p_GetPlaybackDecVideo(slot, false)->m_F_p_GetWriteData();
        rec->bmih.biWidth = w;
        rec->bmih.biHeight = h;
        std::memset(rec->byPicture, y, size_t(w) * h);
        // The V plane comes before the U plane. For 320 x 240, Y takes bytes 0 to 76799, V starts
        // at 76800 and U at 96000, each of the two 19200 bytes long.
        std::memset(rec->byPicture + size_t(w) * h, v, size_t(w) * h / 4);
        std::memset(rec->byPicture + size_t(w) * h * 5 / 4, u, size_t(w) * h / 4);
        rec->nTm.Store(tm);
    }
    CWndDivView_PB *View(int c) { return ctrl->m_F_p_View(c); }

    CEnvObj env;
    std::atomic<int> slotCh[16];
    QWidget parent;
    CWndDivManager_PB *mgr = nullptr;
    CWndDivCtrl_PB *ctrl = nullptr;
};

// Follows two cells through their states: no picture, failed connection, picture drawn, connection
// lost and restored, and a picture marked as not current.
TEST_F(PlayerGrid, CellsShowTheirSlotsPicturesTitlesAndStatusPictures)
{
    // Cameras are counted from one here, so channels 4 and 5 read 05 and 06. Each cell without a
    // camera reads xx.
    EXPECT_EQ(ctrl->m_S_GetCameraText(), QStringLiteral(" 05, 06, xx, xx, xx, xx,"));
    auto *head = static_cast<CWndDivHeader_PB *>(View(0)->m_F_p_Header());
    EXPECT_EQ(head->m_F_s_Title(), QStringLiteral("C05"));
    EXPECT_EQ(static_cast<CWndDivHeader_PB *>(View(2)->m_F_p_Header())->m_F_s_Title(), QString());
    // Looks at the painted pixels, as the title string alone would not show that it is drawn.
    EXPECT_GT(QxTest::CountColour(QxTest::Grab(head), head->rect(), qRgb(255, 249, 70), 40), 10) << "the yellow title";

    // No camera, and a camera with no picture yet: picture 8; the recorder failed: picture 3.
    env.m_F_p_GetPlaybackDecVideo(1, false)->m_S_SetPreviewError(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(2)->m_F_p_Display()->m_F_p_StatusImage() == env.m_S_GetConnectStatusBmp(8); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(1)->m_F_p_Display()->m_F_p_StatusImage() == env.m_S_GetConnectStatusBmp(3); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_p_StatusImage() == env.m_S_GetConnectStatusBmp(8); }, 10000));

    // A red picture in slot 0 reaches cell 0.
    Picture(0, 81, 90, 240, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_n_DrawnCount() > 0; }, 10000));
    QWidget *disp = View(0)->m_F_p_Display();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Y 81, U 90, V 240 is full red in video range: red comes to about 254, green and blue
            // to about 0. The wide limits allow for rounding in the conversion.
            const QRgb c = QxTest::ColourAt(QxTest::Grab(disp), disp->width() / 2, disp->height() / 2);
            return qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40;
        },
        10000));
    EXPECT_EQ(View(0)->m_F_n_PicWidth(), 320);

    // Slot 0's connection is lost: picture 3 and "No Video" in place of the held picture; once
    // data arrives again the same picture is drawn again.
    CPlaybackDecVideo *buf0 = env.m_F_p_GetPlaybackDecVideo(0, false);
    buf0->m_S_SetPreviewError(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_p_StatusImage() == env.m_S_GetConnectStatusBmp(3); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_s_OsdText() == QStringLiteral("No Video"); }, 10000));
    // Taken before the error is cleared. No new picture is stored afterwards, so a higher count
    // means that the held one was drawn again.
    const auto drawn = View(0)->m_F_n_DrawnCount();
    buf0->m_S_SetPreviewError(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_n_DrawnCount() > drawn; }, 10000));
    EXPECT_EQ(View(0)->m_F_p_Display()->m_F_p_StatusImage(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_s_OsdText().isEmpty(); }, 10000));

    // The picture is not the one of the play time: "No Video".
    env.m_F_p_GetPlaybackDecVideo(0, false)->m_F_p_GetWriteData()->byNotCurrent = 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_s_OsdText() == QStringLiteral("No Video"); }, 10000));
    // Clearing the flag is enough to remove the text; picture and time stay as they were.
    env.m_F_p_GetPlaybackDecVideo(0, false)->m_F_p_GetWriteData()->byNotCurrent = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_p_Display()->m_F_s_OsdText().isEmpty(); }, 10000));
}

TEST_F(PlayerGrid, WheelZoomStopsAtATwentiethAndEndsPastTheWholePicture)
{
    Picture(0, 81, 90, 240, 1000);
    // The zoom steps are fractions of the picture's size, so the view must know the width before
    // the first wheel event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return View(0)->m_F_n_PicWidth() == 320; }, 10000));
    QWidget *disp = View(0)->m_F_p_Display();
    const QPoint mid(disp->width() / 2, disp->height() / 2);
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(mid), disp->mapToGlobal(QPointF(mid)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(disp, &e);
    };
    wheel(120);
    // One step takes a fortieth, 8 pixels, from the left and the right: 320 - 16 = 304.
    EXPECT_EQ(View(0)->m_F_rc_GetZoom().Width(), 304);
    EXPECT_EQ(View(0)->m_F_n_Cursor(), CWndDivView_PB::emVal_Zoomed);
    // Eighteen more steps of 16 bring 304 down to 16, so the remaining ones run against the limit
    // and must change nothing.
    for (int i = 0; i < 40; ++i)
        wheel(120);
    EXPECT_EQ(View(0)->m_F_rc_GetZoom().Width(), 16) << "a twentieth of 320";
    int steps = 0;
    // An empty zoom rectangle stands for the whole picture. From 16, nineteen steps lead back to
    // 320 and a twentieth empties it. The bound of 100 ends the loop if that does not happen.
    while (!View(0)->m_F_rc_GetZoom().IsRectEmpty() && steps < 100)
    {
        wheel(-120);
        ++steps;
    }
    EXPECT_TRUE(View(0)->m_F_rc_GetZoom().IsRectEmpty());
    EXPECT_GT(steps, 19) << "out in steps of a fortieth per side, then one more past the whole picture";
    EXPECT_EQ(View(0)->m_F_n_Cursor(), CWndDivView_PB::emVal_Arrow);

    // A cell without a buffer does not zoom.
    QWidget *empty = View(3)->m_F_p_Display();
    QWheelEvent e(QPointF(10, 10), empty->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(empty, &e);
    EXPECT_TRUE(View(3)->m_F_rc_GetZoom().IsRectEmpty());
}

// Flattens a menu for comparison: separators are left out, submenus are marked with a prefix, and
// an action without data gives 0.
std::vector<std::pair<QString, int>> Items(QMenu *m)
{
    std::vector<std::pair<QString, int>> v;
    for (QAction *a : m->actions())
        if (!a->isSeparator())
            v.push_back({a->menu() ? QStringLiteral("menu:") + a->text() : a->text(), a->data().toInt()});
    return v;
}

TEST_F(PlayerGrid, RightClickOnAnEmptyCellOffersTheSubmenusFullScreenAndResetOnly)
{
    std::vector<std::pair<QString, int>> shown;
    QWidget *disp = View(3)->m_F_p_Display();
    // Queued before the click, because the open menu holds the click in its own event loop until
    // it is closed. If no menu appears, the ASSERT leaves only this lambda, and the empty list
    // fails the comparison below.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        shown = Items(menu);
        menu->close();
    });
    QTest::mouseClick(disp, Qt::RightButton, {}, QPoint(20, 20));
    // The right click also moves the focus to its cell, so a command picked from the menu applies
    // to the cell under the mouse.
    EXPECT_EQ(ctrl->m_F_n_FocusCell(), 3);
    const std::vector<std::pair<QString, int>> want = {{QStringLiteral("menu:Show Playback Camera"), 0},
                                                       {QStringLiteral("menu:Division"), 0},
                                                       {QStringLiteral("Full Screen"), 2504},
                                                       {QStringLiteral("Reset Divition Default"), 2505}};
    EXPECT_EQ(shown, want);

    // On a camera: its slot is checked, and the camera can be removed.
    ctrl->m_S_SetFocusCell(0);
    // The caller owns the menu that is built, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(ctrl->m_F_p_BuildMenu());
    const auto items = Items(menu.get());
    // The four entries of the empty cell plus snapshot, search and remove. The count is asserted
    // because fixed positions are read next.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[2], (std::pair<QString, int>{QStringLiteral("Snapshot"), 2501}));
    EXPECT_EQ(items[3], (std::pair<QString, int>{QStringLiteral("SequentialSearch"), 2506}));
    EXPECT_EQ(items[5], (std::pair<QString, int>{QStringLiteral("Remove Camera Display"), 2500}));
    QMenu *cams = menu->actions().at(0)->menu();
    ASSERT_EQ(cams->actions().size(), 2);
    EXPECT_EQ(cams->actions().at(0)->text(), QStringLiteral("C05"));
    EXPECT_TRUE(cams->actions().at(0)->isChecked());
    // The command for a camera is 2000 plus its channel, here 2000 + 5.
    EXPECT_EQ(cams->actions().at(1)->data().toInt(), 2005);
    QMenu *div = menu->actions().at(1)->menu();
    ASSERT_EQ(div->actions().size(), 5);
    EXPECT_EQ(div->actions().at(4)->text(), QStringLiteral("16 Division"));
    // The third entry is the checked one, as SetUp chose layout 2 and layouts count from 0.
    EXPECT_TRUE(div->actions().at(2)->isChecked());
}

TEST_F(PlayerGrid, MenuCommandsMoveRemoveAndResetCamerasAndALayoutChangeKeepsAFisheyeView)
{
    ctrl->m_S_SetFocusCell(3);
    // Channel 5 goes into cell 3 although cell 1 shows it too. Removing it must leave the cell
    // equal to a default-made record.
    ctrl->m_S_OnCommand(2000 + 5);
    EXPECT_EQ(ctrl->m_F_r_Cell(2, 3), (stDef_WndViewChInfo{0, 5, 1}));
    ctrl->m_S_OnCommand(2500);
    EXPECT_EQ(ctrl->m_F_r_Cell(2, 3), stDef_WndViewChInfo{});
    ctrl->m_S_SetFocusCell(0);
    ctrl->m_S_OnCommand(2000 + 5);
    // Cell 0 now shows channel 5 and cell 1 still does, so 06 appears twice: choosing a camera
    // does not take it out of its other cell.
    EXPECT_EQ(ctrl->m_S_GetCameraText(), QStringLiteral(" 06, 06, xx, xx, xx, xx,"));
    ctrl->m_S_OnCommand(2505);
    EXPECT_EQ(ctrl->m_S_GetCameraText(), QStringLiteral(" 05, 06, xx, xx, xx, xx,"));

    // One fisheye cell in layout 0, then 4 cells: the camera's cell keeps the dewarped view.
    ctrl->m_S_OnCommand(2065);
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 0);
    ctrl->m_S_SetFocusCell(0);
    ctrl->m_S_OnCommand(2000 + 5);
    ctrl->m_F_r_Fish(0, 0).vm_nMode = 5;
    ctrl->m_F_r_Fish(0, 0).vm_fZoom[0] = 0.7f;
    ctrl->m_S_OnCommand(2066);
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 1);
    // The view settings follow the camera, not the cell number: they were set in cell 0 of layout
    // 0 and arrive in cell 1. The exact float comparison works because the value is carried over,
    // not computed.
    EXPECT_EQ(ctrl->m_F_r_Fish(1, 1).vm_fZoom[0], 0.7f) << "slot 1 shows channel 5 in cell 1";
    // Cell 0 of the new layout shows channel 4, so it must not inherit the mode set in the old
    // cell 0.
    EXPECT_EQ(ctrl->m_F_r_Fish(1, 0).vm_nMode, 0);
    EXPECT_EQ(ctrl->m_S_GetCameraText(), QStringLiteral(" 05, 06, xx, xx,"));
}
}
