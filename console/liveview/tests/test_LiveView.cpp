// The live area in a temporary instance: its own environment, system block, stream-request
// table, rings and picture blocks; the real decoder service for the moving picture.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "console/liveview/LiveRights.h"
#include "console/liveview/tests/LiveTestKit.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "platform/QxMessage.h"
#include "testkit/DecFeed.h"
#include "testkit/OutsideProgram.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace LiveViewTests;

TEST(LiveDivision, LayoutFitsTheEnabledCamerasInDeviceOrder)
{
    struct Case
    {
        std::vector<int> enabled;
        std::vector<int> disabled;
        int layout;
    };
    const Case cases[] = {
        {{}, {0, 1}, 0},                           // no camera: the single empty view
        {{0, 1, 2, 3, 4, 5, 6}, {}, 3},            // seven: 9 cells
        {{2, 9, 40, 63}, {0, 1, 3}, 1},            // four, with gaps and disabled ones: 4 cells
        {{0, 1, 2, 3, 4}, {}, 2},                  // five: 6 cells
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, 5}, // seventeen: 25 cells
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.enabled.size());
        Live live(SystemXml(c.enabled, c.disabled), 1, false);
        live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), c.layout);
        const int cells = CPreDef_Base::s_nDivWndCountArray[c.layout];
        for (int i = 0; i < cells; ++i)
        {
            const stDef_WndViewChInfo r = live.info(i);
            if (size_t(i) < c.enabled.size())
            {
                EXPECT_EQ(r.nDevice, c.enabled[size_t(i)]) << "cell " << i;
                EXPECT_EQ(r.nChannel, 0);
            }
            else
                EXPECT_EQ(r.nDevice, -1) << "cell " << i << " stays empty";
        }
        EXPECT_EQ(live.ctrl()->m_F_n_GetCameraCount(), int(c.enabled.size()));
    }
}

TEST(LiveDivision, StoredCellsWinAndEmptyStoredCellsStayEmpty)
{
    Live live(SystemXml({0, 1, 2, 3, 4, 5, 6}), 1, false);
    // Layout 3: cell 1 stored empty, cell 2 stored as device 20 channel 3 (keep ratio), cell 4
    // with only one of the two attributes (the camera list's entry shows).
    WriteFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml"),
              QStringLiteral("<root><Division><Div003>"
                             "<Ch001 Dev=\"-1\" DevCh=\"-1\"/><Ch002 Dev=\"20\" DevCh=\"3\"/><Ch004 Dev=\"9\"/>"
                             "</Div003></Division></root>"));
    live.env.m_F_p_GetSystemXML()->m_F_b_SetValue(QStringLiteral("/root/Device/D020/C003"),
                                                  QStringLiteral("ViewRatio"), LONG(0));
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 3);
    EXPECT_EQ(live.info(0).nDevice, 0);
    EXPECT_EQ(live.info(1).nDevice, -1);
    EXPECT_EQ(live.info(2), (stDef_WndViewChInfo{20, 3, 0}));
    EXPECT_EQ(live.info(3).nDevice, 3);
    EXPECT_EQ(live.info(4).nDevice, 4);
    EXPECT_EQ(live.info(6).nDevice, 6);
    EXPECT_EQ(live.info(7).nDevice, -1);
}

TEST(LiveDivision, EveryFocusSetPostsTheFocusMessage)
{
    Live live(SystemXml({3, 4}), 1, false);
    FocusSink sink; // in the test instance's runtime folder
    ASSERT_TRUE(sink.ep.IsValid());
    live.mgr->m_S_SetMainWndHandle(sink.ep.Handle());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_TRUE(QxTest::Await([&] { return sink.Count() > 0 && sink.Last() == std::make_pair(3, 0); }, 5000));
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 1);
    EXPECT_EQ(live.mgr->m_F_n_GetFocusStream(), 0) << "4 cells: main stream";

    // An empty cell: -1, -1; the same tile again posts again.
    size_t n = sink.Count();
    QTest::mouseClick(live.view(3)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QxTest::Await([&] { return sink.Count() == n + 1; }, 5000));
    EXPECT_EQ(sink.Last(), std::make_pair(-1, -1));
    QTest::mouseClick(live.view(3)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QxTest::Await([&] { return sink.Count() == n + 2; }, 5000));
    QTest::mouseClick(live.view(1)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QxTest::Await([&] { return sink.Count() == n + 3 && sink.Last() == std::make_pair(4, 0); }, 5000));
    int d = -2, c = -2;
    live.env.m_S_GettFocus(d, c);
    EXPECT_EQ(d, 4);
    EXPECT_EQ(c, 0);

    // Layout 4 asks for the sub stream.
    live.mgr->m_S_SetQuad(-1, 4);
    live.mgr->m_S_SetFocusViewWnd(live.view(0));
    EXPECT_EQ(live.mgr->m_F_n_GetFocusStream(), 1);
}

// A layout without the focused camera: the focus is told again with the camera its tile now
// shows, so that the PTZ pad and live sound follow it without a click.
TEST(LiveDivision, ALayoutChangeTellsTheFocusedTilesNewCamera)
{
    Live live(SystemXml({3, 4, 5, 6}), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 1);
    std::vector<std::pair<int, int>> told;
    QObject::connect(live.mgr, &CWndDivManager_Live::sigFocus,
                     [&](int vl_nDevice, int vl_nChannel) { told.emplace_back(vl_nDevice, vl_nChannel); });
    live.mgr->m_S_SetFocusViewWnd(live.view(3));
    ASSERT_EQ(told.back(), std::make_pair(6, 0));
    live.mgr->m_S_SetQuad(-1, 0);
    ASSERT_GE(live.info(0).nDevice, 0);
    ASSERT_NE(live.info(0).nDevice, 6);
    EXPECT_EQ(told.back(), std::make_pair(live.info(0).nDevice, 0));
    EXPECT_EQ(live.mgr->m_F_p_GetFocusViewWnd(), live.view(0));
    // Back to four tiles: the focus follows its camera to its tile.
    const int shown = live.info(0).nDevice;
    live.mgr->m_S_SetQuad(-1, 1);
    EXPECT_EQ(told.back(), std::make_pair(shown, 0));
}

TEST(LiveDivision, AutoScanStepsThroughCamerasOrGroupsUntilTheUserChoosesALayout)
{
    Live live(SystemXml({2, 4, 6}), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    ctrl->m_S_SetAutoScan(1);
    EXPECT_EQ(ctrl->m_F_n_GetQuad(), 0);
    EXPECT_EQ(live.info(0).nDevice, 2);
    ASSERT_TRUE(AwaitGui([&] { return live.info(0).nDevice == 4; }, 5000));
    ASSERT_TRUE(AwaitGui([&] { return live.info(0).nDevice == 6; }, 5000));
    ASSERT_TRUE(AwaitGui([&] { return live.info(0).nDevice == 2; }, 5000)) << "wraps to the first camera";
    live.mgr->m_S_SetQuad(-1, 1);
    EXPECT_EQ(ctrl->m_F_n_GetAutoScanMs(), 0) << "a layout of the user stops the scan";

    // Group scan: the groups marked for it, in turn, shown as display mode 1.
    CXmlObj *sys = live.env.m_F_p_GetSystemXML();
    sys->m_F_b_SetValue(QStringLiteral("/root/Group"), QStringLiteral("AutoScan"), LONG(1));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G005"), QStringLiteral("DivType"), LONG(1));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G005"), QStringLiteral("AutoScan"), LONG(1));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G005/Ch002"), QStringLiteral("Dev"), LONG(6));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G007"), QStringLiteral("DivType"), LONG(3));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G010"), QStringLiteral("DivType"), LONG(0));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G010"), QStringLiteral("AutoScan"), LONG(1));
    sys->m_F_b_SetValue(QStringLiteral("/root/Group/G010/Ch000"), QStringLiteral("Dev"), LONG(4));
    ctrl->m_S_SetAutoScan(1);
    int mode = -1, id = -1;
    ctrl->m_S_GetDisplayModeAndID(&mode, &id);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(ctrl->m_F_n_GetQuad(), 1);
    EXPECT_EQ(live.info(2), (stDef_WndViewChInfo{6, 0, 1}));
    EXPECT_EQ(live.info(0).nDevice, -1);
    ASSERT_TRUE(AwaitGui([&] {
        ctrl->m_S_GetDisplayModeAndID(&mode, &id);
        return id == 10;
    }, 5000));
    EXPECT_EQ(ctrl->m_F_n_GetQuad(), 0);
    EXPECT_EQ(live.info(0).nDevice, 4);
    EXPECT_GT(ctrl->m_F_n_GetAutoScanMs(), 0) << "a group shown by the scan itself does not stop it";
    ASSERT_TRUE(AwaitGui([&] {
        ctrl->m_S_GetDisplayModeAndID(&mode, &id);
        return id == 5;
    }, 5000));
    ctrl->m_S_SetAutoScan(0);
    // A group leaves the division document's layout of the same index to the operator.
    CXmlObj *div = live.env.m_F_p_GetDivisionXML();
    EXPECT_NE(div->m_F_n_GetValueInt(QStringLiteral("/root/Division/Div001/Ch000"), QStringLiteral("Dev"), -9), -1);
}

TEST(LiveDivision, FisheyeViewOfTheSingleCellFollowsIntoTheLayoutAndIsSaved)
{
    Live live(SystemXml({0, 1, 2, 3}), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 1);
    // Camera 3 (cell 3) in the single view with a dewarp record.
    QTest::mouseDClick(live.view(3)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 0);
    ASSERT_EQ(live.info(0).nDevice, 3);
    stDef_FishEye *single = live.mgr->m_F_p_GetFishEye(-1, 0, 0);
    single->vm_nMode = 4;
    single->vm_fZoom[0] = 0.5f;
    live.mgr->m_S_SetQuad(-1, 1);
    const stDef_FishEye *cell3 = live.mgr->m_F_p_GetFishEye(-1, 1, 3);
    EXPECT_EQ(cell3->vm_nMode, 1) << "carried, then set back to 1 by the layout change";
    EXPECT_FLOAT_EQ(cell3->vm_fZoom[0], 0.5f);
    EXPECT_EQ(ctrl->m_F_n_GetSavePending(), 2000);
    const QString path = live.env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml");
    ASSERT_TRUE(AwaitGui([&] { return ctrl->m_F_n_GetSavePending() == 0; }, 6000));
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(path));
    EXPECT_EQ(saved.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div001/Ch003"), QStringLiteral("Dev"), -9), 3);
    EXPECT_EQ(saved.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div001/Ch003"), QStringLiteral("Mode"), -9), 1);
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/Division/Div001/Ch003/Wnd000"), QStringLiteral("Zoom")),
              QStringLiteral("0.500000"));
}

TEST(LiveDrawThread, TickStopsWithTheThreadAndMovesAgainAfter)
{
    for (uint8_t renderType : {uint8_t(1), uint8_t(0)})
    {
        SCOPED_TRACE(int(renderType));
        Live live(SystemXml({0}), renderType);
        SetRights(live.env, AllRights());
        live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        ASSERT_TRUE(live.mgr->m_F_b_DrawThreadRuns());
        uint32_t t0 = live.mgr->m_F_n_GetDrawTick();
        ASSERT_TRUE(AwaitGui([&] { return live.mgr->m_F_n_GetDrawTick() != t0; }, 5000));

        // Minimised or hidden, the passes go on and the tile keeps asking for its stream.
        live.top.showMinimized();
        t0 = live.mgr->m_F_n_GetDrawTick();
        ASSERT_TRUE(AwaitGui([&] { return live.mgr->m_F_n_GetDrawTick() != t0; }, 5000));
        live.top.hide();
        live.mgr->m_S_PlaceMain(QRect(0, 0, 600, 400));
        EXPECT_FALSE(live.top.isVisible()) << "placing the wall shows no window";
        t0 = live.mgr->m_F_n_GetDrawTick();
        ASSERT_TRUE(AwaitGui([&] { return live.mgr->m_F_n_GetDrawTick() != t0 && Viewer(live.env, 0, 0, 0) == 1; }, 5000));

        live.mgr->m_S_StopDrawThread();
        EXPECT_FALSE(live.mgr->m_F_b_DrawThreadRuns());
        const uint32_t stopped = live.mgr->m_F_n_GetDrawTick();
        // The thread has ended: nothing can stamp the tick any more.
        Pump(300);
        EXPECT_EQ(live.mgr->m_F_n_GetDrawTick(), stopped);

        live.mgr->m_S_StartDrawThread();
        EXPECT_TRUE(live.mgr->m_F_b_DrawThreadRuns());
        EXPECT_TRUE(AwaitGui([&] { return live.mgr->m_F_n_GetDrawTick() != stopped; }, 5000));
    }
}

TEST(LiveDrawThread, TilesLeftOutOfTheLayoutStopAskingForTheirStreams)
{
    Live live(SystemXml({0, 1, 2, 3}));
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 1);
    ASSERT_TRUE(AwaitGui([&] {
        for (int d = 0; d < 4; ++d)
            if (Viewer(live.env, d, 0, 0) != 1)
                return false;
        return true;
    }, 5000));
    // Back and forth while the draw thread steps the tiles; then the single view of camera 0.
    for (int i = 0; i < 20; ++i)
    {
        live.mgr->m_S_SetQuad(-1, i % 2 ? 1 : 0);
        Pump(5);
    }
    live.mgr->m_S_SetQuad(-1, 0);
    const uint32_t t0 = live.mgr->m_F_n_GetDrawTick();
    ASSERT_TRUE(AwaitGui([&] { return live.mgr->m_F_n_GetDrawTick() - t0 > 100; }, 5000));
    for (int d = 1; d < 4; ++d)
        EXPECT_EQ(Viewer(live.env, d, 0, 0), 0) << d;
    EXPECT_EQ(Viewer(live.env, 0, 0, 0), 1);

    // A layout change hides the tiles before it hands them their new cells; a pass that
    // counted a tile before the change may step it in between. It does not ask for its old
    // stream again (no later step of the left-out tile would clear the bit).
    live.mgr->m_S_StopDrawThread();
    live.mgr->m_S_SetQuad(-1, 1);
    live.ctrl()->m_F_n_VideoRun();
    ASSERT_EQ(Viewer(live.env, 2, 0, 0), 1);
    live.view(2)->hide();
    EXPECT_EQ(Viewer(live.env, 2, 0, 0), 0);
    EXPECT_EQ(live.view(2)->m_F_n_VideoRun(), 0);
    EXPECT_EQ(Viewer(live.env, 2, 0, 0), 0);
}

TEST(LiveRightsText, FailsClosedOnShortOrOddTexts)
{
    stDef_SystemInfo sys{};
    auto put = [&](const std::u16string &preview, const std::u16string &privilege) {
        std::memset(sys.szPreview, 0, sizeof sys.szPreview);
        std::memset(sys.szPrivilege, 0, sizeof sys.szPrivilege);
        std::memcpy(sys.szPreview, preview.data(), std::min(sizeof sys.szPreview, preview.size() * 2));
        std::memcpy(sys.szPrivilege, privilege.data(), std::min(sizeof sys.szPrivilege, privilege.size() * 2));
    };
    put(AllRights(5), u"1111111110111");
    EXPECT_TRUE(LiveRights::s_F_b_CanPreview(&sys, 0));
    EXPECT_TRUE(LiveRights::s_F_b_CanPreview(&sys, 63));
    EXPECT_FALSE(LiveRights::s_F_b_CanPreview(&sys, 5));
    EXPECT_FALSE(LiveRights::s_F_b_CanPreview(&sys, 64));
    EXPECT_FALSE(LiveRights::s_F_b_CanPreview(&sys, -1));
    EXPECT_TRUE(LiveRights::s_F_b_HasPrivilege(&sys, 8));
    EXPECT_FALSE(LiveRights::s_F_b_HasPrivilege(&sys, 9));
    EXPECT_FALSE(LiveRights::s_F_b_HasPrivilege(&sys, 13));
    EXPECT_FALSE(LiveRights::s_F_b_CanPreview(nullptr, 0));

    struct Bad
    {
        std::u16string preview, privilege;
    };
    const Bad bad[] = {
        {std::u16string(63, u'1'), u"111"},                     // short texts
        {std::u16string(64, u'2'), std::u16string(13, u'2')},   // characters other than 0/1
        {std::u16string(65, u'1'), std::u16string(14, u'1')},   // no terminator
        {u"", u""},                                              // nobody's rights
        {std::u16string(10, u'1') + u'\0' + std::u16string(53, u'1'), u"111111\0111111"},
    };
    for (const Bad &b : bad)
    {
        put(b.preview, b.privilege);
        for (int d : {0, 5, 9, 63})
            EXPECT_FALSE(LiveRights::s_F_b_CanPreview(&sys, d)) << d;
        for (int i : {0, 2, 12})
            EXPECT_FALSE(LiveRights::s_F_b_HasPrivilege(&sys, i)) << i;
    }
}

TEST(LiveTile, NoPreviewRightShowsThePreviewErrorPictureAndAsksForNothing)
{
    Live live(SystemXml({4, 5}), 1, false);
    SetRights(live.env, AllRights(5));
    // Both cameras stream (rings in status 2).
    std::unique_ptr<CShmEncVideo_QX> r4(live.env.m_F_p_NewShmEncVideo(4, 0, 0, true));
    std::unique_ptr<CShmEncVideo_QX> r5(live.env.m_F_p_NewShmEncVideo(5, 0, 0, true));
    ASSERT_TRUE(r4->m_F_p_GetData() && r5->m_F_p_GetData());
    r4->m_F_p_GetData()->nStatus = 2;
    r5->m_F_p_GetData()->nStatus = 2;
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 1);
    for (int i = 0; i < 3; ++i)
        live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(live.view(0)->m_F_n_GetState(), 2);
    EXPECT_EQ(live.view(1)->m_F_n_GetState(), CWndDivView_Live::vs_nStateNoRight);
    EXPECT_EQ(live.view(1)->m_F_p_Display()->m_F_p_StatusImage(), live.env.m_S_GetConnectStatusBmp(3));
    ASSERT_NE(live.env.m_S_GetConnectStatusBmp(3), nullptr);
    EXPECT_FALSE(live.env.m_S_GetConnectStatusBmp(3)->isNull()) << "the skin's picture is there";
    EXPECT_EQ(Viewer(live.env, 4, 0, 0), 1);
    EXPECT_EQ(Viewer(live.env, 5, 0, 0), 0);
    EXPECT_EQ(Viewer(live.env, 5, 0, 1), 0);
    // The picture is painted over the tile's surface.
    Pump(50);
    const QImage shot = QxTest::Grab(live.view(1)->m_F_p_Display());
    QImage expect = live.env.m_S_GetConnectStatusBmp(3)->scaled(shot.size()).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(QxTest::SameColour(QxTest::ColourAt(shot, shot.width() / 2, shot.height() / 2),
                                   QxTest::ColourAt(expect, shot.width() / 2, shot.height() / 2), 40));

    // The right comes back with a new cell record (as at a new login): the stream is asked for.
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(live.view(1)->m_F_n_GetState(), 2);
    EXPECT_EQ(Viewer(live.env, 5, 0, 0), 1);

    // Rights that are not a proper text grant nothing.
    SetRights(live.env, std::u16string(63, u'1'));
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(live.view(0)->m_F_n_GetState(), CWndDivView_Live::vs_nStateNoRight);
    EXPECT_EQ(Viewer(live.env, 4, 0, 0), 0) << "the bit of the stream in use is cleared";
}

TEST(LiveTile, StatesFollowTheRingAndEachShowsItsPicture)
{
    Live live(SystemXml({0, 1}), 1, false);
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivView_Live *v = live.view(0);
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(v->m_F_n_GetState(), CWndDivView_Live::vs_nStateNoRing) << "no ring yet";
    EXPECT_EQ(v->m_F_p_Display()->m_F_p_StatusImage(), live.env.m_S_GetConnectStatusBmp(5));
    EXPECT_EQ(live.view(2)->m_F_n_GetState(), CWndDivView_Live::vs_nStateNone) << "empty cell";
    EXPECT_EQ(live.view(2)->m_F_p_Display()->m_F_p_StatusImage(), live.env.m_S_GetConnectStatusBmp(0));

    std::unique_ptr<CShmEncVideo_QX> ring(live.env.m_F_p_NewShmEncVideo(0, 0, 0, true));
    ASSERT_TRUE(ring->m_F_p_GetData());
    for (int st : {1, 4, 6, 7, 5, 1})
    {
        ring->m_F_p_GetData()->nStatus = st;
        live.ctrl()->m_F_n_VideoRun();
        EXPECT_EQ(v->m_F_n_GetState(), st);
        EXPECT_EQ(v->m_F_p_Display()->m_F_p_StatusImage(), live.env.m_S_GetConnectStatusBmp(st)) << st;
        EXPECT_EQ(v->m_F_n_GetFrameRate(), -1);
    }
    // An unknown status word draws no picture and harms nothing.
    ring->m_F_p_GetData()->nStatus = 12345;
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(v->m_F_n_GetState(), 12345);

    // Streaming without a picture block yet: nothing drawn; the counters come from the ring.
    ring->m_F_p_GetData()->nStatus = 2;
    reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(ring->m_F_p_GetData()) + 308)->store(25);
    reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(ring->m_F_p_GetData()) + 312)->store(512);
    EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 0);
    EXPECT_TRUE(v->m_F_b_IsStreaming());
    EXPECT_EQ(v->m_F_n_GetFrameRate(), 25);
    EXPECT_EQ(v->m_F_n_GetBitrate(), 512);

    // Switching the cell to another camera clears the old stream's bit; the next step sets
    // the new one's.
    EXPECT_EQ(Viewer(live.env, 0, 0, 0), 1);
    stDef_WndViewChInfo recs[4] = {{1, 0, 1}, {}, {}, {}};
    live.mgr->m_S_SetQuadData(-1, 1, recs);
    live.mgr->m_S_SetQuad(-1, 1);
    // Cell 1 showed camera 1 before: on its change it clears camera 1's bit, which tile 0
    // sets again on its next step.
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(Viewer(live.env, 0, 0, 0), 0);
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(Viewer(live.env, 1, 0, 0), 1);
}

TEST(LiveTile, DrawsOnlyANewPictureTimeAndNothingBeyondTheBlock)
{
    Live live(SystemXml({0}), 1, false);
    SetRights(live.env, AllRights());
    std::unique_ptr<CShmEncVideo_QX> ring(live.env.m_F_p_NewShmEncVideo(0, 0, 0, true));
    std::unique_ptr<CShmDecVideo_QX> blk(live.env.m_F_p_NewShmDecVideo(0, 0, 0, true));
    ASSERT_TRUE(ring->m_F_p_GetData() && blk->m_F_p_GetWriteData());
    ring->m_F_p_GetData()->nStatus = 2;
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(live.ctrl()->m_F_n_GetQuad(), 0);
    CWndDivView_Live *v = live.view(0);

    auto put = [&](int w, int h, DWORD sizeImage, uint64_t tm, uint8_t luma) {
        stDef_VideoDecInfo *p = blk->m_F_p_GetWriteData();
        blk->m_S_BeginPicture();
        p->bmih.biWidth = w;
        p->bmih.biHeight = h;
        p->bmih.biSizeImage = sizeImage;
        const size_t n = std::min(size_t(sizeImage), size_t(blk->m_F_n_GetPicAreaSize()));
        std::memset(p->m_F_p_Picture(), luma, n);
        if (size_t(w) * h * 3 / 2 <= n && w > 0 && h > 0)
            std::memset(p->m_F_p_Picture() + size_t(w) * h, 128, size_t(w) * h / 2);
        blk->m_S_EndPicture(tm);
    };
    put(320, 240, 320 * 240 * 3 / 2, 100, 200);
    EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 1);
    EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 0) << "the same picture time draws nothing";
    EXPECT_EQ(v->m_F_p_Display()->m_F_p_StatusImage(), nullptr) << "video replaced the status picture";
    int w = 0, h = 0;
    v->m_F_p_GetFishEye(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // Records that claim more than the block holds: nothing is read past the mapping, nothing
    // drawn, nothing crashes; a good picture draws again after them.
    const int area = blk->m_F_n_GetPicAreaSize();
    struct Bad
    {
        int w, h;
        DWORD size;
    };
    const Bad bad[] = {{16000, 16000, 0xFFFFFFFFu}, {4000, 4000, DWORD(area)}, {-320, 240, 0}, {0x7FFFFFFF, 2, 100},
                       {8000, 4000, DWORD(area) + 4096}};
    uint64_t tm = 200;
    for (const Bad &b : bad)
    {
        put(b.w, b.h, b.size, ++tm, 30);
        EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 0) << b.w << "x" << b.h;
    }
    put(320, 240, 320 * 240 * 3 / 2, ++tm, 60);
    EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 1);
}

TEST(LiveTile, BlocksSmallerThanTheirNameSaysAreNotOpened)
{
    Live live(SystemXml({0}), 1, false);
    SetRights(live.env, AllRights());
    // Blocks of the stream's names, made too small by another program.
    CShareMem ring, pic;
    ASSERT_TRUE(ring.m_F_n_OpenShareMem(CShmEncVideo_QX::s_F_s_ShmName(0, 0, 0), 64, true));
    ASSERT_TRUE(pic.m_F_n_OpenShareMem(CShmDecVideo_QX::s_F_s_ShmName(0, 0, 0), 700, true));
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(live.ctrl()->m_F_n_VideoRun(), 0);
    EXPECT_EQ(live.view(0)->m_F_n_GetState(), CWndDivView_Live::vs_nStateNoRing);
}

TEST(LiveTile, FrameIsGreenWithTheFocusAndGreyWithout)
{
    Live live(SystemXml({0, 1}), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    Pump(50);
    const QImage focused = QxTest::Grab(live.view(0)), other = QxTest::Grab(live.view(1));
    for (QPoint pt : {QPoint(0, 0), QPoint(1, 1), QPoint(focused.width() - 1, focused.height() / 2)})
    {
        EXPECT_EQ(QxTest::ColourAt(focused, pt.x(), pt.y()), qRgb(0, 255, 0));
        EXPECT_EQ(QxTest::ColourAt(other, pt.x(), pt.y()), qRgb(128, 128, 128));
    }
    QTest::mouseClick(live.view(1)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(5, 5));
    Pump(50);
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(live.view(1)), 1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(QxTest::ColourAt(QxTest::Grab(live.view(0)), 1, 1), qRgb(128, 128, 128));
}

namespace LiveViewTests
{
    // A simulated camera: the clip into the stream's ring at 25 pictures a second.
    struct Feeder
    {
        Feeder(CEnvObj &env, int d, const DecFeed::Clip &clip, uint64_t t0)
        {
            ring.reset(env.m_F_p_NewShmEncVideo(d, 0, 0, true));
            if (!ring || !ring->m_F_p_GetData())
                return;
            DecFeed::Start(*ring, "H264");
            th = std::thread([this, &clip, t0] {
                for (uint64_t n = 0; !stop; ++n)
                {
                    DecFeed::Add(*ring, clip, size_t(n % clip.units.size()), t0 + n * 40);
                    last = t0 + n * 40;
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        }
        ~Feeder()
        {
            stop = true;
            if (th.joinable())
                th.join();
        }
        std::unique_ptr<CShmEncVideo_QX> ring;
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> last{0}; // the time of the last frame put in
        std::thread th;
    };
}

TEST(LiveTile, ShowsTheDecoderServicesMovingPicture)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    Live live(SystemXml({0}), 1);
    QxTest::TempDir dir;
    const DecFeed::Clip clip = DecFeed::Make(dir.Path(), "H264", 320, 240, 50, 10);
    ASSERT_TRUE(clip.Ok());
    SetRights(live.env, AllRights());
    const uint64_t t0 = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
    Feeder feeder(live.env, 0, clip, t0);
    ASSERT_TRUE(feeder.ring && feeder.ring->m_F_p_GetData());
    QxTest::OutsideProgram decoder;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("decoder.err");
    ASSERT_EQ(decoder.Start(QxTest::BesideTest("Kiv_DecoderService"), {}, opt), 0) << decoder.Failure();

    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivView_Live *v = live.view(0);
    // The tile asks (viewer bit), the service decodes, the tile draws.
    ASSERT_TRUE(AwaitGui([&] { return v->m_F_n_GetState() == 2 && v->m_F_n_DrawnTm() != 0; }, 15000))
        << "state " << v->m_F_n_GetState() << " bit " << int(Viewer(live.env, 0, 0, 0));
    EXPECT_EQ(Viewer(live.env, 0, 0, 0) & 1, 1);
    QWidget *display = v->m_F_p_Display();
    const QImage first = QxTest::Grab(display);
    const uint64_t tmFirst = v->m_F_n_DrawnTm();
    ASSERT_TRUE(AwaitGui([&] {
        if (v->m_F_n_DrawnTm() < tmFirst + 400)
            return false;
        return QxTest::Grab(display) != first;
    }, 15000)) << "the picture moves";
    const QImage later = QxTest::Grab(display);
    // Video, not a status picture: the test pattern's colours fill the surface.
    std::set<QRgb> colours;
    for (int y = 0; y < later.height(); y += 7)
        for (int x = 0; x < later.width(); x += 7)
            colours.insert(QxTest::ColourAt(later, x, y));
    EXPECT_GT(colours.size(), 20u);
    EXPECT_EQ(v->m_F_p_Display()->m_F_p_StatusImage(), nullptr);
}

namespace LiveViewTests
{
    void Wheel(QWidget *w, QPoint at, int delta)
    {
        QWheelEvent ev(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &ev);
    }

    // Waits until the tile has drawn the picture of the frame of time tm (the decoder service
    // passes each frame's time on with its picture); the tile draws under its lock.
    bool AwaitDrawn(CWndDivView_Live *v, uint64_t tm, int ms)
    {
        return AwaitGui([&] {
            std::lock_guard<std::recursive_mutex> lk(v->m_F_cs_Lock());
            return v->m_F_n_DrawnTm() == tm;
        }, ms);
    }
}

// Digital zoom on the decoder service's 1920 x 1080 picture: wheel-ups at the centre take
// 1/40 off each side; wheel-downs give it back and, on the whole picture, end the zoom. Then
// Keep Ratio puts black bars above and below the picture.
TEST(LiveTile, WheelZoomsTheDecodedPictureAndKeepRatioLetterboxesIt)
{
    QX_REQUIRE_TOOLS("ffmpeg");
    Live live(SystemXml({0}), 1);
    QxTest::TempDir dir;
    const DecFeed::Clip clip = DecFeed::Make(dir.Path(), "H264", 1920, 1080, 25, 10);
    ASSERT_TRUE(clip.Ok());
    SetRights(live.env, AllRights());
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    auto feeder = std::make_unique<Feeder>(live.env, 0, clip, t0);
    ASSERT_TRUE(feeder->ring && feeder->ring->m_F_p_GetData());
    QxTest::OutsideProgram decoder;
    QxTest::OutsideProgram::Options opt;
    opt.stderrFile = dir.Path("decoder.err");
    ASSERT_EQ(decoder.Start(QxTest::BesideTest("Kiv_DecoderService"), {}, opt), 0) << decoder.Failure();
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivView_Live *v = live.view(0);
    int w = 0, h = 0;
    ASSERT_TRUE(AwaitGui([&] {
        v->m_F_p_GetFishEye(&w, &h);
        return v->m_F_n_GetState() == 2 && v->m_F_n_DrawnTm() != 0 && w == 1920;
    }, 30000)) << "state " << v->m_F_n_GetState() << " width " << w;
    ASSERT_EQ(h, 1080);
    // A still picture from here on: the last one stays in the block. The decoder may still
    // be working through the frames before it.
    feeder->stop = true;
    feeder->th.join();
    const uint64_t last = feeder->last;
    feeder.reset();
    ASSERT_TRUE(AwaitDrawn(v, last, 60000)) << "drawn " << v->m_F_n_DrawnTm() << ", last put in " << last;
    QWidget *display = v->m_F_p_Display();
    const QImage whole = QxTest::Grab(display);
    const QPoint centre(display->width() / 2, display->height() / 2);
    v->m_S_OnMouseMove(centre); // the pointer enters the tile

    Wheel(display, centre, 120);
    EXPECT_EQ(v->m_F_rc_GetZoom(), CRect(48, 27, 1872, 1053));
    Wheel(display, centre, 120);
    EXPECT_EQ(v->m_F_rc_GetZoom(), CRect(96, 54, 1824, 1026));
    EXPECT_EQ(v->m_F_rc_GetZoom().Width(), 1728);
    EXPECT_EQ(v->m_F_rc_GetZoom().Height(), 972);
    ASSERT_TRUE(AwaitGui([&] { return QxTest::Grab(display) != whole; }, 30000)) << "the zoomed picture is drawn";
    // Off-centre steps stay inside the picture.
    for (int i = 0; i < 30; ++i)
        Wheel(display, QPoint(display->width() - 3, 3), 120);
    const CRect rc = v->m_F_rc_GetZoom();
    EXPECT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= 1920 && rc.bottom <= 1080 && rc.Width() > 0);
    for (int i = 0; i < 60 && !v->m_F_rc_GetZoom().IsRectEmpty(); ++i)
        Wheel(display, centre, -120);
    EXPECT_TRUE(v->m_F_rc_GetZoom().IsRectEmpty()) << "a wheel-down on the whole picture ends the zoom";
    ASSERT_TRUE(AwaitGui([&] { return QxTest::Grab(display) == whole; }, 30000))
        << "the unzoomed picture again (drawn " << v->m_F_n_DrawnTm() << ", last put in " << last << ")";

    // Keep Ratio: 16:9 in a 4:3 tile leaves black rows above and below.
    auto barred = [&] {
        const QImage img = QxTest::Grab(display);
        for (int x = 10; x < img.width() - 10; x += 25)
            if (QxTest::ColourAt(img, x, 3) != qRgb(0, 0, 0) || QxTest::ColourAt(img, x, img.height() - 4) != qRgb(0, 0, 0))
                return false;
        return true;
    };
    EXPECT_FALSE(barred()) << "fit to the tile before";
    v->m_S_OnRButtonDown(centre); // the menu is for the cell clicked
    live.ctrl()->m_F_p_BuildMenu();
    live.ctrl()->m_S_OnCommand(CWndDivCtrl_Live::vs_nCmdKeepRatio);
    EXPECT_TRUE(AwaitGui(barred, 30000));
    EXPECT_EQ(live.info(0).bFitWindow, 0);
}
