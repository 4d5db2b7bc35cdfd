/*
 * Drives the video wall through real widgets and a running event loop, from cell layout down to
 * painted pixels. Tests of a whole wall build a Wall, load channel records with m_S_SetQuadData,
 * pick a layout with m_S_SetQuad, send mouse events to a cell's display and read records, focus
 * and geometry back. The picture tests feed blocks from DecBlock straight to a TDisplay. The
 * end-to-end test starts this same program again as a writer process, so shared memory, drawing
 * thread and painting work together.
 */
#include "gui/tests/DivWndFixtures.h"
#include "gui/tests/RenderFixtures.h"

#include "global/env/CPreDef_Base.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

using namespace DivWnd;

namespace
{
    // Runs the event loop for at least ms milliseconds. The body comes before the time check, so
    // even Pump(0) handles pending events once.
    void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        do
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        while (t.elapsed() < ms);
    }

    // A parent window with a manager whose main wall fills it.
    struct Wall
    {
        explicit Wall(uint8_t renderType = 1, QSize sz = QSize(640, 480))
        {
            top.resize(sz);
            top.show();
            const CRect monitors[2] = {CRect(0, 0, 1920, 1080), CRect(1920, 0, 3840, 1080)};
            mgr = new TManager;
            EXPECT_TRUE(mgr->m_F_b_Init({&top, &top, renderType, 2, monitors, 0}));
            ctrl()->m_S_FullScreen(false, CRect(0, 0, sz.width(), sz.height()));
        }
        // This body runs before the members are destroyed, so the manager goes while top, the
        // parent it was given, still exists.
        ~Wall() { delete mgr; }
        TCtrl *ctrl() const { return mgr->Main(); }
        TView *view(int i) const { return static_cast<TView *>(ctrl()->m_F_p_GetViewWnd(i)); }
        stDef_WndViewChInfo info(int i) const
        {
            stDef_WndViewChInfo r;
            view(i)->m_S_GetChInfo(&r);
            return r;
        }
        QWidget top;
        TManager *mgr = nullptr;
    };
}

// Three checks together prove an exact tiling: cells stay inside the area, no two intersect, and
// their areas add up to the whole. The sum alone would miss a gap balanced by an overlap of the
// same size.
TEST(CWndDivLayout, EveryLayoutTilesTheAreaWithoutGapOrOverlap)
{
    // 37 pixels over the eight columns of layout 8 is about 4.6 each, so cells must differ in
    // width to leave no gap. The last area starts away from the origin, which catches a layout
    // that ignores left and top.
    const CRect areas[] = {CRect(0, 0, 300, 300), CRect(0, 0, 800, 800), CRect(0, 0, 1920, 1080),
                           CRect(0, 0, 37, 23), CRect(10, 20, 651, 501)};
    for (const CRect &area : areas)
        for (int l = 0; l <= 8; ++l)
        {
            SCOPED_TRACE(testing::Message() << "layout " << l << " area " << area.Width() << "x" << area.Height());
            const int n = CPreDef_Base::s_nDivWndCountArray[l];
            CRect rc[64];
            QX_CalDivLayout(l, area, rc);
            long long sum = 0;
            for (int i = 0; i < n; ++i)
            {
                EXPECT_GE(rc[i].left, area.left);
                EXPECT_GE(rc[i].top, area.top);
                EXPECT_LE(rc[i].right, area.right);
                EXPECT_LE(rc[i].bottom, area.bottom);
                sum += (long long)rc[i].Width() * rc[i].Height();
                for (int j = 0; j < i; ++j)
                    EXPECT_FALSE(rc[i].ToQRect().intersects(rc[j].ToQRect())) << i << " overlaps " << j;
            }
            EXPECT_EQ(sum, (long long)area.Width() * area.Height());
        }
    CRect rc[64];
    QX_CalDivLayout(2, CRect(0, 0, 300, 300), rc);
    EXPECT_EQ(rc[0], CRect(0, 0, 200, 200));
    // Packs both sides into one number: 100 x 100 gives 100 * 1000 + 100 = 100100. The areas then
    // make 40000 + 5 * 10000 = 90000, the full 300 x 300.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(rc[i].Width() * 1000 + rc[i].Height(), 100100);
    QX_CalDivLayout(6, CRect(0, 0, 800, 800), rc);
    EXPECT_EQ(rc[0], CRect(100, 100, 400, 400));
}

TEST(CWndDivCtrl, ConstructionRangesAndLookups)
{
    TCtrl a(-1), b(9), c(4);
    EXPECT_EQ(a.m_F_n_CellCount(), 64);
    EXPECT_EQ(b.m_F_n_CellCount(), 64);
    EXPECT_EQ(c.m_F_n_CellCount(), 16);
    // A fisheye record needs a layout the control was built to hold and a cell inside it. Layout 7
    // has 49 cells, so 48 is the last index. Layout 8 has no records even on a 64-cell control.
    EXPECT_EQ(a.m_F_p_GetFishEye(8, 0), nullptr);
    EXPECT_NE(a.m_F_p_GetFishEye(7, 48), nullptr);
    EXPECT_EQ(a.m_F_p_GetFishEye(7, 49), nullptr);
    EXPECT_EQ(c.m_F_p_GetFishEye(5, 0), nullptr);
    EXPECT_EQ(a.m_F_p_GetWndViewChInfo()[63], stDef_WndViewChInfo{});
}

TEST(CWndDivManager, ScreensMonitorsAndWindowIds)
{
    Wall w;
    EXPECT_EQ(QX_GetWndId(w.mgr), 2100);
    EXPECT_EQ(QX_GetWndId(w.ctrl()), 2300);
    // Ids are a base for the kind of window plus the cell index: 2400 for views, 2500 for
    // displays, 2600 for headers.
    EXPECT_EQ(QX_GetWndId(w.view(3)), 2403);
    EXPECT_EQ(QX_GetWndId(w.view(3)->m_F_p_Display()), 2503);
    EXPECT_EQ(QX_GetWndId(w.view(3)->m_F_p_Header()), 2603);
    EXPECT_NE(qobject_cast<CWndDivView_Base *>(w.view(3)), nullptr);
    EXPECT_EQ(qobject_cast<CWndDivCtrl_Base *>(static_cast<QWidget *>(w.view(3))), nullptr);
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), w.view(0));
    // Index -1 names the main wall, which starts in layout 8. Screen 5 gives -1 because nothing is
    // shown there yet, screen 10 because it is out of range.
    EXPECT_EQ(w.mgr->m_F_n_GetQuad(5), -1);
    EXPECT_EQ(w.mgr->m_F_n_GetQuad(10), -1);
    EXPECT_EQ(w.mgr->m_F_n_GetQuad(-1), 8);
    EXPECT_EQ(w.mgr->m_F_p_GetFishEye(0, 0, 0), nullptr);
    int n = 0;
    CRect *p = nullptr;
    // The array given to m_F_b_Init was local to the Wall constructor, so p has to point at
    // rectangles the manager keeps itself.
    w.mgr->m_S_GetMultiScreen(&n, &p);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p[1], CRect(1920, 0, 3840, 1080));

    // Twelve rectangles keep ten.
    CRect twelve[12];
    for (int i = 0; i < 12; ++i)
        twelve[i] = CRect(i * 100, 0, i * 100 + 100, 100);
    QWidget parent;
    TManager m2;
    m2.m_F_b_Init({&parent, &parent, 1, 12, twelve, 0});
    m2.m_S_GetMultiScreen(&n, &p);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(p[9], twelve[9]);

    // A screen shown twice gets a new container and control with the same ids.
    ASSERT_TRUE(w.mgr->m_F_b_ShowDivOnScreen({0, CRect(1920, 0, 3840, 1080)}));
    CWndDivContainer_Base *c1 = w.mgr->m_F_p_Container(0);
    EXPECT_EQ(QX_GetWndId(c1), 2201);
    ASSERT_TRUE(w.mgr->m_F_b_ShowDivOnScreen({0, CRect(1920, 0, 3840, 1080)}));
    EXPECT_EQ(QX_GetWndId(w.mgr->m_F_p_Container(0)), 2201);
    EXPECT_EQ(QX_GetWndId(w.mgr->m_F_p_ScreenCtrl(0)), 2301);
    EXPECT_EQ(w.mgr->m_F_n_GetQuad(0), 8);
    EXPECT_FALSE(w.mgr->m_F_b_ShowDivOnScreen({10, CRect()}));

    // Closing the container of the focused view clears the focus.
    Pump(50);
    CWndDivView_Base *v = w.mgr->m_F_p_ScreenCtrl(0)->m_F_p_GetViewWnd(2);
    QTest::mouseClick(v->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), v);
    w.mgr->m_S_OnClose();
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), nullptr);
    // Both start at 0, so the expected -1 proves that the call writes them even for a closed
    // screen.
    int mode = 0, id = 0;
    w.mgr->m_S_GetDisplayModeAndID(0, &mode, &id);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(id, -1);
}

// The first double click shows the clicked cell's record in cell 0 of the one-cell layout, the
// second brings the old layout and its records back. No two records are equal, so one restored to
// the wrong cell is noticed.
TEST(CWndDivCtrl, DoubleClickZoomsACellAndBack)
{
    Wall w;
    stDef_WndViewChInfo recs[16];
    for (int i = 0; i < 16; ++i)
        recs[i] = {i, i + 100, 1};
    w.mgr->m_S_SetQuadData(-1, 4, recs);
    w.mgr->m_S_SetQuad(-1, 4);
    Pump(20);
    QTest::mouseDClick(w.view(5)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(w.ctrl()->m_F_n_GetQuad(), 0);
    EXPECT_EQ(w.info(0), recs[5]);
    EXPECT_TRUE(w.view(0)->isVisibleTo(&w.top));
    EXPECT_FALSE(w.view(1)->isVisibleTo(&w.top));
    EXPECT_EQ(w.view(0)->geometry(), QRect(0, 0, 640, 480));
    QTest::mouseDClick(w.view(0)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(w.ctrl()->m_F_n_GetQuad(), 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(w.info(i), recs[i]) << i;
    EXPECT_EQ(w.view(16)->m_F_p_Header()->m_F_n_Device(), -1);

    // A layout above the largest changes nothing; -1 keeps channels and re-places views.
    w.mgr->m_S_SetQuad(-1, 9);
    EXPECT_EQ(w.ctrl()->m_F_n_GetQuad(), 4);
    // Here -1 stands in the layout's place, while in the manager's calls above it selects the main
    // wall. Cell 5 is row 1, column 1 of the 4 x 4 grid, hence (160, 120) below.
    w.ctrl()->m_S_SetQuad(-1, false);
    EXPECT_EQ(w.info(7), recs[7]);
    EXPECT_EQ(w.view(5)->geometry(), QRect(160, 120, 160, 120));
}

TEST(CWndDivView, RightDragSwapsCellsFromThirtyPixels)
{
    Wall w;
    stDef_WndViewChInfo recs[4] = {{1, 1, 1}, {2, 2, 0}, {3, 3, 1}, {4, 4, 1}};
    w.mgr->m_S_SetQuadData(-1, 1, recs);
    w.mgr->m_S_SetQuad(-1, 1);
    w.ctrl()->m_F_p_GetFishEye(1, 0)->vm_nMode = 1;
    w.ctrl()->m_F_p_GetFishEye(1, 0)->vm_nSelWnd = 7;
    Pump(20);
    QWidget *d0 = w.view(0)->m_F_p_Display();
    const QPoint start(50, 50);
    // All three events go to d0 in its own coordinates, even when the end point lies over another
    // cell, just as a held button keeps the mouse with the widget it was pressed on.
    auto drag = [&](QPoint to) {
        QTest::mousePress(d0, Qt::RightButton, {}, start);
        QTest::mouseMove(d0, to);
        QTest::mouseRelease(d0, Qt::RightButton, {}, to);
    };
    // 29 pixels: a click.
    drag(start + QPoint(29, 0));
    EXPECT_EQ(w.ctrl()->m_nRButtonUp, 1);
    EXPECT_EQ(w.info(0), recs[0]);
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), w.view(0));
    // Onto cell 1 (to the right): both records and fisheye records swap, the target has focus.
    const QPoint overCell1 = d0->mapFrom(&w.top, QPoint(400, 100));
    // Layout 1 splits 640 x 480 into four 320 x 240 cells, so (400, 100) in the window falls in
    // column 1, row 0.
    drag(overCell1);
    EXPECT_EQ(w.ctrl()->m_nRButtonUp, 1);
    EXPECT_EQ(w.info(0), recs[1]);
    EXPECT_EQ(w.info(1), recs[0]);
    EXPECT_EQ(w.ctrl()->m_F_p_GetWndViewChInfo()[1], recs[0]);
    EXPECT_EQ(w.ctrl()->m_F_p_GetFishEye(1, 1)->vm_nSelWnd, 7);
    EXPECT_EQ(w.ctrl()->m_F_p_GetFishEye(1, 0)->vm_nSelWnd, 0);
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), w.view(1));
    EXPECT_TRUE(w.view(1)->m_F_b_IsFocus());
    EXPECT_FALSE(w.view(0)->m_F_b_IsFocus());
    EXPECT_EQ(w.ctrl()->m_F_n_FocusCell(), 1);
    // Outside the wall and within its own cell: nothing.
    drag(d0->mapFrom(&w.top, QPoint(700, 100)) + QPoint(0, 0));
    // 40 pixels each way is past the threshold, but the end point (90, 90) is still in the same
    // cell, so there is neither a swap nor a counted click.
    drag(start + QPoint(40, 40));
    EXPECT_EQ(w.info(0), recs[1]);
    EXPECT_EQ(w.info(1), recs[0]);
    EXPECT_EQ(w.ctrl()->m_nRButtonUp, 1);

    // The title bar gives the focus.
    QTest::mouseClick(w.view(3)->m_F_p_Header(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(w.mgr->m_F_p_GetFocusViewWnd(), w.view(3));
    EXPECT_EQ(w.ctrl()->m_F_n_FocusCell(), 3);
    EXPECT_EQ(w.view(3)->m_F_nGetStreamID(), 0);
}

TEST(CWndDivCtrl, FullScreenOnTheMonitorOfTheCentreAndBack)
{
    QWidget mainWnd;
    mainWnd.resize(300, 200);
    mainWnd.show();
    // Declaration order matters: parent is a child of mainWnd and must be destroyed first, or
    // mainWnd would try to delete a stack object. The manager, declared later, goes before both.
    QWidget parent(&mainWnd);
    parent.setGeometry(0, 0, 300, 200);
    parent.show();
    const CRect monitors[2] = {CRect(0, 0, 1000, 800), CRect(1000, 0, 2200, 900)};
    TManager mgr;
    ASSERT_TRUE(mgr.m_F_b_Init({&mainWnd, &parent, 1, 2, monitors, 0}));
    CWndDivCtrl_Base *c = mgr.m_F_p_MainCtrl();
    // The control returns to this rectangle on leaving full screen, where the call passes an empty
    // one.
    c->m_S_FullScreen(false, CRect(10, 10, 210, 160));
    EXPECT_EQ(c->geometry(), QRect(10, 10, 200, 150));
    mgr.m_S_FullScreen(-1, true, CRect());
    EXPECT_TRUE(mgr.m_F_b_IsFullScreen(-1));
    EXPECT_TRUE(c->isWindow());
    EXPECT_EQ(c->geometry(), QRect(0, 0, 1000, 800));
    EXPECT_FALSE(mainWnd.isVisible());
    // The cells follow the new size: an eighth of 1000 x 800 is 125 x 100, and cell 63 in row 7,
    // column 7 starts at (7 * 125, 7 * 100).
    EXPECT_EQ(c->m_F_p_GetViewWnd(63)->geometry(), QRect(875, 700, 125, 100));
    mgr.m_S_FullScreen(-1, false, CRect());
    EXPECT_FALSE(c->isWindow());
    EXPECT_EQ(c->parentWidget(), &parent);
    EXPECT_EQ(c->geometry(), QRect(10, 10, 200, 150));
    EXPECT_TRUE(mainWnd.isVisible());
    // Not in full screen, a close is ignored.
    EXPECT_TRUE(c->isVisible());
    c->close();
    EXPECT_TRUE(c->isVisible());
}

namespace
{
    // Builds a block whose header describes a w x h YV12 picture. The memory is sized by picLen,
    // not by w and h, so a test can let the header claim more than the block holds.
    std::vector<unsigned char> DecBlock(int w, int h, size_t picLen)
    {
        std::vector<unsigned char> buf(sizeof(stDef_VideoDecInfo) - 8 + picLen);
        auto *p = reinterpret_cast<stDef_VideoDecInfo *>(buf.data());
        QX_SetYV12Header(p->bmih);
        p->bmih.biWidth = w;
        p->bmih.biHeight = h;
        p->bmih.biSizeImage = DWORD(size_t(w) * h * 3 / 2);
        return buf;
    }
}

TEST(CWndDivDisplay, FisheyeCutAndScaleBeforeDewarping)
{
    QWidget parent;
    parent.resize(320, 240);
    auto *d = new TDisplay(&parent);
    ASSERT_TRUE(d->m_F_b_Init({nullptr, 0, 0}));
    d->resize(320, 240);
    stDef_FishEye fish{};
    fish.vm_nMode = 4;

    const int w = 2560, h = 1920;
    const size_t picLen = size_t(w) * h * 3 / 2;
    auto blk = DecBlock(w, h, picLen);
    auto *info = reinterpret_cast<stDef_VideoDecInfo *>(blk.data());
    unsigned char *pic = info->m_F_p_Picture();
    // Neighbouring luma bytes in a row differ by 7 modulo 256, so a cut that starts one column off
    // gives different bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pic[size_t(y) * w + x] = uint8_t((x * 7 + y * 3) & 0xFF);
    for (size_t i = size_t(w) * h; i < picLen; ++i)
        pic[i] = uint8_t(i * 13);
    d->m_S_DrawVideo(info, picLen, CRect(), &fish);
    // The height is already 1920, so cutting (2560 - 1920) / 2 = 320 columns from each side makes
    // the square without a scaler.
    EXPECT_FALSE(d->m_F_b_HasScaler());
    ASSERT_EQ(d->m_F_v_Square().size(), size_t(1920) * 1920 * 3 / 2);
    const unsigned char *sq = d->m_F_v_Square().data();
    for (int y : {0, 1, 977, 1919})
        EXPECT_EQ(std::memcmp(sq + size_t(y) * 1920, pic + size_t(y) * w + 320, 1920), 0) << y;
    // Chroma planes: from column 160 of each source plane.
    const size_t sY = size_t(w) * h, dY = size_t(1920) * 1920;
    // Chroma rows have half the width: 1280 bytes in the source, 960 in the square, with the cut
    // starting at 320 / 2 = 160. A chroma plane is a quarter of the luma size, so the second one
    // begins dY / 4 after the first.
    EXPECT_EQ(std::memcmp(sq + dY + 5 * 960, pic + sY + 5 * 1280 + 160, 960), 0);
    EXPECT_EQ(std::memcmp(sq + dY + dY / 4 + 9 * 960, pic + sY + sY / 4 + 9 * 1280 + 160, 960), 0);
    EXPECT_EQ(d->m_F_bmi_LastDrawn().biWidth, 1920);
    EXPECT_EQ(d->m_F_bmi_LastDrawn().biHeight, 1920);

    // Already square but too large: nothing is cut, so the square buffer is empty, and the scaler
    // brings it down to 1920 * 1920 * 3 / 2 = 5529600 bytes.
    const int s = 2992;
    auto blk2 = DecBlock(s, s, size_t(s) * s * 3 / 2);
    auto *info2 = reinterpret_cast<stDef_VideoDecInfo *>(blk2.data());
    d->m_S_DrawVideo(info2, size_t(s) * s * 3 / 2, CRect(), &fish);
    EXPECT_TRUE(d->m_F_b_HasScaler());
    EXPECT_TRUE(d->m_F_v_Square().empty());
    EXPECT_EQ(d->m_F_bmi_LastDrawn().biWidth, 1920);
    EXPECT_EQ(d->m_F_bmi_LastDrawn().biSizeImage, 5529600u);

    // Mode 1 draws the plain picture without a dewarp renderer.
    fish.vm_nMode = 1;
    d->m_S_DrawVideo(info2, size_t(s) * s * 3 / 2, CRect(), &fish);
    EXPECT_FALSE(d->m_F_b_HasDewarp());
    EXPECT_EQ(d->m_F_bmi_LastDrawn().biWidth, s);
}

// Sides and mapping length decide whether a picture is drawn. Odd sides are rounded before that
// check: 1921 x 1081 would need 3114901 bytes, more than the 3110400 given, while 1920 x 1080
// needs exactly that many.
TEST(CWndDivDisplay, BadHeadersReadNothingOutsideTheMapping)
{
    QWidget parent;
    parent.resize(160, 120);
    auto *d = new TDisplay(&parent);
    ASSERT_TRUE(d->m_F_b_Init({nullptr, 0, 0}));
    d->resize(160, 120);
    struct Case
    {
        long w, h;
        size_t picLen;
        int drawnW; // 0: nothing drawn
    } cases[] = {
        {1920, 1080, 1000, 0},           // more than the mapping
        {0, 1080, 4000000, 0},           // zero
        {-4, 8, 4000000, 0},             // negative width
        {1 << 30, 2, 4000000, 0},        // overflowing size
        {1921, 1081, 1920 * 1080 * 3 / 2, 1920}, // odd sides round down
        {64, 48, 64 * 48 * 3 / 2, 64},
    };
    for (const Case &c : cases)
    {
        // Only the sides are replaced afterwards, so biSizeImage stays at 6. The 64 x 48 case is
        // drawn all the same, so the needed size has to come from the sides.
        auto blk = DecBlock(2, 2, c.picLen);
        auto *info = reinterpret_cast<stDef_VideoDecInfo *>(blk.data());
        info->bmih.biWidth = c.w;
        info->bmih.biHeight = c.h;
        const BITMAPINFOHEADER before = d->m_F_bmi_LastDrawn();
        d->m_S_DrawVideo(info, c.picLen, CRect(), nullptr);
        const BITMAPINFOHEADER after = d->m_F_bmi_LastDrawn();
        if (c.drawnW == 0)
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.w << "x" << c.h;
        else
            EXPECT_EQ(d->m_F_bmi_LastDrawn().biWidth, c.drawnW);
    }
    d->m_S_DrawVideo(nullptr, 0, CRect(), nullptr);
}

TEST(CWndDivDisplay, StatusPictureAndOverlay)
{
    Wall w;
    CWndDivDisplay_Base *d = w.view(0)->m_F_p_Display();
    QImage status(8, 8, QImage::Format_RGB32);
    status.fill(Qt::green);
    d->m_S_DrawImage(&status);
    Pump(20);
    const QImage g = d->grab().toImage();
    EXPECT_EQ(QColor(g.pixel(g.width() / 2, g.height() / 2)), QColor(Qt::green));
    // The first call creates the overlay. The same text again must reuse it, and passing false
    // must neither remove it nor forget the text.
    d->m_S_SetOsdString(QStringLiteral("REC"), true);
    CTransparentWnd *osd = d->m_F_p_Osd();
    ASSERT_NE(osd, nullptr);
    EXPECT_EQ(osd->m_F_s_Text(), QStringLiteral("REC"));
    d->m_S_SetOsdString(QStringLiteral("REC"), true);
    EXPECT_EQ(d->m_F_p_Osd(), osd);
    d->m_S_SetOsdString(QStringLiteral("REC"), false);
    EXPECT_NE(d->m_F_p_Osd(), nullptr);
    EXPECT_EQ(d->m_F_s_OsdText(), QStringLiteral("REC"));
    // Hiding a cell clears its overlay; closing the window with an overlay is safe.
    w.mgr->m_S_SetQuad(-1, 4);
    w.mgr->m_S_SetQuad(-1, 8);
    EXPECT_EQ(d->m_F_s_OsdText(), QString());
    d->m_S_SetOsdString(QStringLiteral("REC"), true);
    w.top.close();
    Pump(10);
}

// The writer process of the end-to-end test: a 1920 x 1080 YV12 picture of the luma read
// from each input line, with a new time, into the block of device 3, channel 0.
TEST(CWndDivChild, Writer)
{
    // Without the variable, as in an ordinary run, the test would sit waiting on standard input.
    if (!std::getenv("QX_DIVWND_WRITER"))
        GTEST_SKIP() << "runs as the child of CWndDivWall.ChildPicturesReachOnlyTheirCell";
    CShmDecVideo_QX blk(3, 0, 0, false);
    stDef_VideoDecInfo *p = blk.m_F_p_GetWriteData();
    ASSERT_NE(p, nullptr);
    const int w = 1920, h = 1080;
    // The time has to change with each picture, because the reader draws nothing for a time it has
    // already drawn.
    uint64_t tm = 1000;
    std::string line;
    while (std::getline(std::cin, line))
    {
        const int y = std::atoi(line.c_str());
        // Header and pixels are written between the begin and end calls, and the new time is
        // handed over only when the picture is complete.
        blk.m_S_BeginPicture();
        QX_SetYV12Header(p->bmih);
        p->bmih.biWidth = w;
        p->bmih.biHeight = h;
        p->bmih.biSizeImage = DWORD(w * h * 3 / 2);
        unsigned char *pic = p->m_F_p_Picture();
        std::memset(pic, y, size_t(w) * h);
        // 128 is neutral chroma, so the picture is plain grey and its brightness depends on the
        // luma alone.
        std::memset(pic + size_t(w) * h, 128, size_t(w) * h / 2);
        blk.m_S_EndPicture(tm += 40);
        // endl flushes the line. The parent waits for this word on a pipe, and buffered text would
        // leave it waiting.
        std::cout << "ok" << std::endl;
    }
}

TEST(CWndDivWall, ChildPicturesReachOnlyTheirCell)
{
    QxTest::TempInstance inst;
    CShmDecVideo_QX blk(3, 0, 0, true);
    ASSERT_NE(blk.m_F_p_GetReadData(), nullptr);
    Wall w(1);
    // Only cell 0 asks for device 3, channel 0. Nobody writes for device 5 in cell 1, and cells 2
    // and 3 have empty records, so these three must stay black.
    stDef_WndViewChInfo recs[4] = {{3, 0, 0}, {5, 0, 1}, {}, {}};
    w.mgr->m_S_SetQuadData(-1, 1, recs);
    w.mgr->m_S_SetQuad(-1, 1);
    Pump(30);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_DIVWND_WRITER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CWndDivChild.Writer")});
    ASSERT_TRUE(child.waitForStarted(5000));

    QWidget *d0 = w.view(0)->m_F_p_Display();
    for (int y : {200, 60, 150})
    {
        child.write(QByteArray::number(y) + "\n");
        child.waitForBytesWritten(1000);
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ok") && t.elapsed() < 5000)
            if (child.waitForReadyRead(100))
                out += child.readAll();
        ASSERT_TRUE(out.contains("ok"));
        // Video-range luma runs from 16 to 235 and is stretched by 255 / 219: 200 becomes 214, 60
        // becomes 51 and 150 becomes 156. The comparison allows 3 either way.
        const int want = int(std::lround((y - 16) * 255.0 / 219.0));
        QElapsedTimer seen;
        seen.start();
        bool reached = false;
        QImage g;
        while (!reached && seen.elapsed() < 2000)
        {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            g = d0->grab().toImage();
            reached = std::abs(qRed(g.pixel(g.width() / 2, g.height() / 2)) - want) <= 3;
        }
        EXPECT_TRUE(reached) << "luma " << y;
        std::cout << "picture " << y << " shown after " << seen.elapsed() << " ms" << std::endl;
        // Kept ratio in a 4:3 cell: black bars above and below.
        EXPECT_EQ(g.pixel(g.width() / 2, 1) & 0xFFFFFF, 0u);
        EXPECT_EQ(g.pixel(g.width() / 2, g.height() - 2) & 0xFFFFFF, 0u);
        for (int i = 1; i < 4; ++i)
        {
            const QImage o = w.view(i)->m_F_p_Display()->grab().toImage();
            EXPECT_EQ(o.pixel(o.width() / 2, o.height() / 2) & 0xFFFFFF, 0u) << "cell " << i;
        }
    }
    // A stuck picture time draws nothing more.
    Pump(50);
    // After the pause for late redraws the count must stand still for 200 ms and equal 3, one draw
    // for each picture sent.
    const int drawn = w.view(0)->m_nDrawn.load();
    Pump(200);
    EXPECT_EQ(w.view(0)->m_nDrawn.load(), drawn);
    EXPECT_EQ(drawn, 3);
    // The writer's loop ends when its input does, so closing the channel lets the child exit.
    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(5000));

    // Render type 1 to 0: the shared thread stops, each control runs its own.
    EXPECT_TRUE(w.mgr->m_F_b_SharedThreadRuns());
    EXPECT_FALSE(w.ctrl()->m_F_b_OwnThreadRuns());
    w.mgr->m_S_SetRenderType(0);
    EXPECT_FALSE(w.mgr->m_F_b_SharedThreadRuns());
    EXPECT_TRUE(w.ctrl()->m_F_b_OwnThreadRuns());
    w.mgr->m_S_SetRenderType(0);
    EXPECT_TRUE(w.ctrl()->m_F_b_OwnThreadRuns());
    // The own thread draws the next picture after a forced redraw.
    w.view(0)->m_S_ForceDrawVidwo();
    // The block still holds the last picture with its old time, so only the forced redraw explains
    // another draw, and exactly one is expected.
    QElapsedTimer t;
    t.start();
    while (w.view(0)->m_nDrawn.load() == drawn && t.elapsed() < 2000)
        Pump(10);
    EXPECT_EQ(w.view(0)->m_nDrawn.load(), drawn + 1);
}
