// The live grid: layouts, groups, menu commands, title bars and cells, on pictures written
// into the environment as a device connection writes them.
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivHeader_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "browser/live/LiveStatusPictures.h"
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "snapshot/CSnapshotOne.h"
#include "testkit/QxGuiTest.h"
#include "testkit/QxTestKit.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>

namespace LiveGridTests
{
    using namespace nsLiveOcx;

    // Builds a Device fragment in which the number goes into the tag, the address and the camera
    // name: Devices(2) yields D000 with "Cam0" and D001 with "Cam1". A count of 0 gives an empty
    // Device element. Callers must wrap the result in a root element themselves.
    QString Devices(int vl_nCount, int vl_nFirst = 0)
    {
        QString x = QStringLiteral("<Device>");
        for (int d = vl_nFirst; d < vl_nFirst + vl_nCount; ++d)
            x += QString::asprintf("<D%03d IP=\"10.0.0.%d\"><C000 Enable=\"1\" Name=\"Cam%d\"/></D%03d>", d, d, d, d);
        return x + QStringLiteral("</Device>");
    }

    // A grid of its own in a window, on an environment with the given document.
    struct Grid
    {
        // Declared first so that it is destroyed last: the manager keeps working on a pointer to
        // this environment until it is gone.
        CEnvObj env;
        QWidget wnd;
        std::unique_ptr<CWndDivManager_Live> mgr;
        // Borrowed from the manager and not deleted here, so it is valid only while mgr lives.
        CWndDivCtrl_Live *ctrl = nullptr;

        // The defaults grant everything the tests ask for. Tests about missing rights pass their
        // own texts or call m_S_SetPrivilege later.
        explicit Grid(const QString &vl_sXml, const QString &vl_sPreview = QString(64, QLatin1Char('1')),
                      const QString &vl_sPrivilege = QStringLiteral("111111111"))
        {
            env.m_F_n_Init();
            s_S_SetStatusPictures(&env);
            env.m_F_p_GetSystemXML()->m_F_b_LoadXML(vl_sXml);
            wnd.resize(640, 480);
            mgr = std::make_unique<CWndDivManager_Live>(&env);
            mgr->m_F_b_Init({&wnd, &wnd, 1, 0, nullptr, 0});
            ctrl = mgr->m_F_p_MainLive();
            ctrl->m_S_SetPrivilege(vl_sPreview, vl_sPrivilege);
            ctrl->m_S_Place(CRect(0, 0, 640, 480));
            wnd.show();
        }
        ~Grid()
        {
            // Drawing is stopped before the manager is destroyed, and the manager goes before the
            // window and the environment it was given.
            mgr->m_S_StopDraw();
            mgr.reset();
        }
        CWndDivView_Live *View(int c) const { return ctrl->m_F_p_LiveView(c); }
    };

    // Writes a w x h picture of one grey value as a connection would, with a new time.
    void WritePicture(CEnvObj &env, int dev, int w, int h, uint8_t y, uint64_t tm)
    {
        auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(dev));
        // The sequence number is odd while the record is being changed and even once it is
        // complete. From 4 it goes to 5 here and to 6 at the end; setting the bit rather than
        // adding 1 keeps a number that is already odd as it is.
        rec->nSeq.Store(rec->nSeq.Load() | 1u);
        // The header takes the sizes as given, even negative or huge ones, so that tests can offer
        // a picture whose header doesn't match any real pixels.
        rec->bmih.biWidth = w;
        rec->bmih.biHeight = h;
        // Negative sizes count as zero here, which keeps the conversion to size_t from turning -4
        // into an enormous length.
        const size_t ySize = size_t(std::max(w, 0)) * size_t(std::max(h, 0));
        // A picture is a full brightness plane followed by colour data of half that size: 320 x
        // 240 takes 76800 + 38400 = 115200 bytes. A picture larger than the shared buffer gets its
        // header but no pixels, so nothing is written past the end.
        if (ySize * 3 / 2 <= size_t(env.m_F_p_GetShmDecVideo(dev)->m_F_n_GetPictureSize()))
        {
            std::memset(rec->m_F_p_Picture(), y, ySize);
            // 128 is the neutral colour value, which leaves a pure grey.
            std::memset(rec->m_F_p_Picture() + ySize, 128, ySize / 2);
        }
        // The time is stored before the sequence turns even, so whoever sees a complete record
        // also sees the time that belongs to it.
        rec->nTm.Store(tm);
        rec->nSeq.Store(rec->nSeq.Load() + 1);
    }

    // Makes a device look connected, with shared memory and figures for the title bar. The want
    // array has 64 entries, so dev must lie between 0 and 63. WritePicture is used on devices
    // prepared this way.
    void Connected(CEnvObj &env, int dev, int fps = 25, int kbps = 900)
    {
        bool want[64] = {};
        want[dev] = true;
        env.m_F_n_InitShm(want);
        nsBase::stDef_DeviceInfo *info = env.m_F_p_GetShmDevInfo(dev);
        nsOcx::s_S_SetConnState(info, nsOcx::emVal_StateVideo);
        nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(info);
        nsOcx::s_S_Store(st->nFps, int32_t(fps));
        nsOcx::s_S_Store(st->nBitrate, int32_t(kbps));
    }

    // One pixel is enough because WritePicture fills the whole picture with a single grey; the
    // middle also keeps clear of the title bars at the edges.
    QRgb Centre(QWidget *w) { return QxTest::ColourAt(QxTest::Grab(w), w->width() / 2, w->height() / 2); }
}

using namespace LiveGridTests;

// Mode 0 puts camera k into cell k and takes the first layout with enough cells. Cells left over
// must hold device -1.
TEST(LiveGrid, ModeZeroPicksTheSmallestLayout)
{
    struct Case
    {
        // The counts sit around the limits: 4 cameras just fill layout 1, a fifth one forces
        // layout 2, and 6 still fit there. No camera at all gives layout 0 with its cell empty.
        int cameras, layout;
    } cases[] = {{0, 0}, {1, 0}, {4, 1}, {5, 2}, {6, 2}, {17, 5}, {64, 8}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.cameras);
        Grid g(QStringLiteral("<root>") + Devices(c.cameras) + QStringLiteral("</root>"));
        g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        EXPECT_EQ(g.ctrl->m_F_n_GetQuad(), c.layout);
        // The loop runs over the cells of the layout, not over the cameras, so the unused ones are
        // checked too: with 5 cameras in layout 2, cells 0 to 4 hold devices 0 to 4 and the rest
        // -1.
        const int cells = CPreDef_Base::s_nDivWndCountArray[c.layout];
        for (int k = 0; k < cells; ++k)
            EXPECT_EQ(g.ctrl->m_F_r_Cell(c.layout, k).nDevice, k < c.cameras ? k : -1) << k;
    }
}

TEST(LiveGrid, GroupsShowTheirLayoutAndCells)
{
    // Group 0 covers the ways a cell can be given: a plain camera, an explicit -1, a fisheye
    // camera with its own view, and a fourth cell that is not listed. Group 1 has no layout of its
    // own.
    Grid g(QStringLiteral("<root>") + Devices(8) +
           QStringLiteral("<Group><G000 DivType=\"1\"><Ch000 Dev=\"3\"/><Ch001 Dev=\"-1\"/><Ch002 Dev=\"7\" Mode=\"6\">"
                          "<Wnd000 PanTile=\"0.5,0.25,0\" Zoom=\"0.8\"/></Ch002></G000>"
                          "<G001 Name=\"no type\"><Ch000 Dev=\"2\"/></G001></Group></root>"));
    // The second argument is the mode, 1 for groups, and the third is the number of the group: 0
    // stands for G000.
    g.mgr->m_S_SetDisplayModeAndID(-1, 1, 0);
    EXPECT_EQ(g.ctrl->m_F_n_GetQuad(), 1);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 0).nDevice, 3);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 1).nDevice, -1);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 2).nDevice, 7);
    // Layout 1 has four cells but the group lists three. The missing Ch003 must read the same as
    // the explicit -1 of Ch001.
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 3).nDevice, -1);
    EXPECT_EQ(g.ctrl->m_F_r_Fish(1, 2).vm_nMode, 6);
    EXPECT_FLOAT_EQ(g.ctrl->m_F_r_Fish(1, 2).vm_fZoom[0], 0.8f);
    // The controller's table and the view in the window are separate places, so the view is asked
    // as well: the group has to reach what is really shown.
    stDef_WndViewChInfo shown;
    g.View(2)->m_S_GetChInfo(&shown);
    EXPECT_EQ(shown.nDevice, 7);

    // A group without "DivType" shows layout 0; a missing group leaves the cells empty.
    g.mgr->m_S_SetDisplayModeAndID(-1, 1, 1);
    EXPECT_EQ(g.ctrl->m_F_n_GetQuad(), 0);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(0, 0).nDevice, 2);
    g.mgr->m_S_SetDisplayModeAndID(-1, 1, 9);
    EXPECT_EQ(g.ctrl->m_F_n_GetQuad(), 0);
    // Device 2 from the group shown just before must not stay behind in the cell.
    EXPECT_EQ(g.ctrl->m_F_r_Cell(0, 0).nDevice, -1);

    // A system document without groups: empty cells, no crash.
    Grid none(QStringLiteral("<root>") + Devices(2) + QStringLiteral("</root>"));
    none.mgr->m_S_SetDisplayModeAndID(-1, 1, 0);
    EXPECT_EQ(none.ctrl->m_F_n_GetQuad(), 0);
    // The document does have cameras, but group mode must not fall back to filling cells from the
    // camera list as mode 0 does.
    EXPECT_EQ(none.ctrl->m_F_r_Cell(0, 0).nDevice, -1);
    // Other modes show layout 0.
    none.mgr->m_S_SetDisplayModeAndID(-1, 7, 0);
    EXPECT_EQ(none.ctrl->m_F_n_GetQuad(), 0);
}

// The command starts from one clicked cell but applies to its camera, so the change has to show up
// in the cell tables of other layouts, the camera list, the visible view and the system document.
TEST(LiveGrid, KeepRatioChangesTheCameraInEveryLayoutAndTheDocument)
{
    Grid g(QStringLiteral("<root>") + Devices(5) + QStringLiteral("</root>"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(g.ctrl->m_F_n_GetQuad(), 2);
    // Commands act on the clicked cell, so it must be set first. In mode 0 cell 3 holds device 3.
    g.ctrl->m_S_SetClickedCell(3);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdKeepRatio);
    for (int l : {0, 1, 2, 8})
        for (int c = 0; c < CPreDef_Base::s_nDivWndCountArray[l]; ++c)
        {
            const stDef_WndViewChInfo &r = g.ctrl->m_F_r_Cell(l, c);
            // The expected value follows the device in the cell, not the cell number. Cells with
            // other cameras and empty cells keep the value 1.
            EXPECT_EQ(r.bFitWindow, r.nDevice == 3 ? 0 : 1) << l << "/" << c;
        }
    EXPECT_EQ(g.ctrl->m_F_p_CameraList()[3].bFitWindow, 0);
    stDef_WndViewChInfo shown;
    g.View(3)->m_S_GetChInfo(&shown);
    EXPECT_EQ(shown.bFitWindow, 0) << "the shown cell changes in place";
    EXPECT_EQ(g.env.m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/Device/D003/C000"), QStringLiteral("ViewRatio")),
              QStringLiteral("0"));
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdFitWindow);
    // Checked in layout 8, which is not on screen, to show that the way back also reaches every
    // table and not just the visible one.
    EXPECT_EQ(g.ctrl->m_F_r_Cell(8, 3).bFitWindow, 1);
}

TEST(LiveGrid, NewGroupTextAndItsMirrorInTheDocument)
{
    // The existing numbers have a gap on purpose. The new group must become G004, one past the
    // highest, and not fill the free G001.
    Grid g(QStringLiteral("<root>") + Devices(3) +
           QStringLiteral("<Group><G000 DivType=\"0\"/><G003 DivType=\"1\"/></Group></root>"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(g.ctrl->m_F_n_GetQuad(), 1);
    // Cell 1 a fisheye view, cell 3 empty.
    stDef_FishEye &fish = g.ctrl->m_F_r_Fish(1, 1);
    fish.vm_nMode = 5;
    // The matrix is calculated for the mode set above, and the zoom is written afterwards so that
    // nothing the call sets can replace the 0.5.
    CDewarp::s_S_CalculateMatrix(&fish, 0, 0, 0, 0);
    fish.vm_fZoom[0] = 0.5f;
    // The process's number format must not leak into the text.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because the text setlocale returns may be overwritten by the next call,
    // which comes right below.
    const std::string saved = old ? old : "C";
    // setlocale returns null when the German locale is not installed. The test then runs on with
    // the old number format, and the flag lets a failure message say which case it was.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    QSignalSpy spy(g.ctrl, &CWndDivCtrl_Live::sigWebSocketCmd);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdAddGroup);
    // Restored before the first assertion: a failing ASSERT leaves the test at once and would
    // otherwise pass the comma format on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 0);
    const QString text = spy[0][1].toString();
    // The text starts with the layout, then lists device and mode for each cell: "1" is layout 1,
    // "000:0" is device 0 without dewarping, "001:5" is device 1 in mode 5. A fisheye cell adds
    // "#" and its view figures, beginning with the zoom.
    EXPECT_TRUE(text.startsWith(QStringLiteral("1,000:0,001:5#0.500000&"))) << text.toStdString();
    // The empty cell's -1 is padded to three characters including the sign, hence "-01".
    EXPECT_TRUE(text.endsWith(QStringLiteral(",002:0,-01:0"))) << text.toStdString();
    // Commas already separate the cells, so a zoom written as "0,500000" would break the text
    // apart.
    EXPECT_FALSE(text.contains(QLatin1String("0,5"))) << (comma ? "comma locale" : "no comma locale here");

    g.ctrl->m_S_AddGroupToXml();
    CXmlObj *xml = g.env.m_F_p_GetSystemXML();
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/Group/G004"), QStringLiteral("DivType")), QStringLiteral("1"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/Group/G004"), QStringLiteral("Name")), QStringLiteral("New Gruop"));
    // In the document the empty cell is a plain "-1", unlike the padded "-01" of the command text.
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/Group/G004/Ch003"), QStringLiteral("Dev")), QStringLiteral("-1"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/Group/G004/Ch001"), QStringLiteral("Mode")), QStringLiteral("5"));
    EXPECT_EQ(xml->m_F_s_GetValue(QStringLiteral("/root/Group/G004/Ch001/Wnd000"), QStringLiteral("Zoom")),
              QStringLiteral("0.500000"));
    // Shown again as a group, the cells come back.
    g.mgr->m_S_SetDisplayModeAndID(-1, 1, 4);
    // Reading G004 back through the normal group path shows that what was written can also be
    // loaded.
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 2).nDevice, 2);
    EXPECT_EQ(g.ctrl->m_F_r_Fish(1, 1).vm_nMode, 5);
}

TEST(LiveGrid, MenuCommandsAreGreyedWithoutTheRight)
{
    // The ninth character of the privilege text decides. Eight ones and a final 0 grey the
    // commands out, and a text too short to have a ninth character counts as no right.
    struct Case
    {
        QString privilege;
        bool enabled;
    } cases[] = {{QStringLiteral("000000001"), true}, {QStringLiteral("111111110"), false},
                 {QStringLiteral("1111"), false}, {QString(), false}};
    for (const Case &c : cases)
    {
        Grid g(QStringLiteral("<root>") + Devices(2) + QStringLiteral("</root>"), QString(64, QLatin1Char('1')), c.privilege);
        g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        g.ctrl->m_S_SetClickedCell(0);
        // The caller owns the menu it gets, so each round deletes its own.
        std::unique_ptr<QMenu> menu(g.ctrl->m_F_p_BuildMenu());
        int commands = 0;
        // Walks submenus by calling itself, which is why it is a std::function and not a plain
        // auto lambda. Submenu entries and separators are neither counted nor checked.
        std::function<void(QMenu *)> walk = [&](QMenu *m) {
            for (QAction *a : m->actions())
            {
                if (a->menu())
                    walk(a->menu());
                else if (!a->isSeparator())
                {
                    ++commands;
                    EXPECT_EQ(a->isEnabled(), c.enabled) << a->text().toStdString();
                }
            }
        };
        walk(menu.get());
        // A lower bound of 22 commands, so that an empty or half-built menu can't pass just
        // because the walk found nothing to check.
        EXPECT_GE(commands, 2 + 9 + 1 + 2 + 1 + 1 + 2 + 4);
    }
}

TEST(LiveGrid, FocusIsReportedToTheOwner)
{
    Grid g(QStringLiteral("<root>") + Devices(4) + QStringLiteral("</root>"));
    QSignalSpy spy(g.mgr.get(), &CWndDivManager_Live::sigFocus);
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    // Choosing a layout already reports a focus, on device 0, before any click. The later checks
    // therefore look at the last signal and not at a fixed count.
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last()[0].toInt(), 0);
    // A real click on the picture widget of cell 2, so the whole path from the mouse event to the
    // manager's signal is tested. The signal carries the device and then the channel.
    QTest::mouseClick(g.View(2)->m_F_p_Display(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(spy.last()[0].toInt(), 2);
    EXPECT_EQ(spy.last()[1].toInt(), 0);
    // Started at -1 so that values left unset would fail the checks below.
    int dev = -1, ch = -1;
    g.env.m_S_GettFocus(dev, ch);
    EXPECT_EQ(dev, 2) << "the environment's focus follows the click";
    EXPECT_EQ(ch, 0);
}

// Full screen with overlapped titles: the bars are made again at the new size.
TEST(LiveGrid, FullScreenRebuildsOverlappedBars)
{
    Grid g(QStringLiteral("<root>") + Devices(1) + QStringLiteral("</root>"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    // The document has no Title element, so this also confirms that overlapped titles are the
    // default the test depends on.
    ASSERT_TRUE(g.ctrl->m_F_b_Overlap());
    // A QPointer turns null when the bar is deleted. That shows a real rebuild, where a plain
    // pointer could not tell an old bar from a new one.
    QPointer<CWndDivHeader_Live> before = g.View(0)->m_F_p_Bar(0);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdFullScreen);
    EXPECT_TRUE(g.ctrl->m_F_b_IsFullScreen());
    EXPECT_TRUE(QxTest::Await(
        [&] {
            QApplication::processEvents();
            // The old bar must be gone and a new one must fit the resized cell, 4 pixels narrower
            // than the view.
            return before.isNull() && g.View(0)->m_F_p_Bar(0) &&
                   g.View(0)->m_F_p_Bar(0)->width() == g.View(0)->width() - 4;
        },
        10000));
    // The same command switches full screen off again.
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdFullScreen);
    EXPECT_FALSE(g.ctrl->m_F_b_IsFullScreen());
}

TEST(LiveGrid, CellsShowStatePicturesAndVideo)
{
    Grid g(QStringLiteral("<root>") + Devices(3) + QStringLiteral("</root>"));
    // Devices 0 and 1 get memory for pictures. Device 2 only goes through connection states and is
    // sent no picture.
    Connected(g.env, 0);
    Connected(g.env, 1);
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    // States 2 and 3 are left out here: 2 is running video and 3 is the missing preview right, and
    // both are tested further down.
    for (int s : {0, 1, 4, 5, 6, 7})
    {
        nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(2), s);
        EXPECT_TRUE(QxTest::Await([&] { return g.View(2)->m_F_n_GetState() == s; }, 10000)) << s;
        EXPECT_TRUE(QxTest::Await([&] { return g.View(2)->m_F_p_Display()->m_F_p_StatusImage() ==
                                               g.env.m_S_GetConnectStatusBmp(s); }, 10000)) << s;
    }
    // Device 1 may not be previewed: a short preview text allows device 0 alone.
    g.ctrl->m_S_SetPrivilege(QStringLiteral("1"), QStringLiteral("111111111"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(0), 2);
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(1), 2);
    // The device without the right shows picture 3 though its connection runs.
    EXPECT_TRUE(QxTest::Await([&] { return g.View(1)->m_F_n_GetState() == 3; }, 10000));
    WritePicture(g.env, 0, 320, 240, 235, 1000);
    // The refused device gets the same picture as the allowed one. By the time device 0 has drawn
    // two pictures, device 1 must still report a width of 0.
    WritePicture(g.env, 1, 320, 240, 235, 1000);
    ASSERT_TRUE(QxTest::Await([&] { return g.View(0)->m_F_n_PicWidth() == 320; }, 10000));
    EXPECT_TRUE(QxTest::Await([&] { return qGray(Centre(g.View(0)->m_F_p_Display())) > 200; }, 10000));
    // Same size as before, so only the new time and the content can bring about the change. The
    // limits of 200 and 60 lie far apart and leave room for the colour conversion.
    WritePicture(g.env, 0, 320, 240, 20, 2000);
    EXPECT_TRUE(QxTest::Await([&] { return qGray(Centre(g.View(0)->m_F_p_Display())) < 60; }, 10000));
    EXPECT_EQ(g.View(1)->m_F_n_PicWidth(), 0);
    EXPECT_EQ(g.View(0)->m_F_n_GetFps(), 25);

    // Bogus sizes are not drawn and break nothing; the next good picture is.
    for (auto [w, h] : {std::pair{-4, 240}, {320, 0}, {100000, 100000}, {8192, 8192}})
    {
        // The low byte of the width gives each bogus picture its own time: -4 gives 3252, 320
        // gives 3064, 100000 gives 3160 and 8192 gives 3000. All stay below the 9000 of the good
        // picture that follows.
        WritePicture(g.env, 0, w, h, 235, 3000 + uint64_t(w & 0xFF));
        // A rejected picture leaves nothing to wait for, so the cell simply gets some time to look
        // at it.
        QTest::qWait(50);
    }
    // A size not used before, so that the width of 160 can only come from this picture.
    WritePicture(g.env, 0, 160, 120, 235, 9000);
    EXPECT_TRUE(QxTest::Await([&] { return g.View(0)->m_F_n_PicWidth() == 160; }, 10000));
}

TEST(LiveGrid, TitleBars)
{
    struct Case
    {
        int fps, kbps;
        const char *text;
    } cases[] = {{25, -1, "FPS:25"}, {7, 512, "FPS:07   Bitrate:0512Kbps"}, {-1, 96, "Bitrate:0096Kbps"}, {-1, -1, ""}};
    // A negative figure is left out together with its label. FPS is padded to two digits and the
    // bitrate to four, so 7 and 512 become "07" and "0512", with three spaces between the parts.
    for (const Case &c : cases)
        EXPECT_EQ(CWndDivHeader_Live::s_F_s_Figures(c.fps, c.kbps), QString::fromLatin1(c.text));

    Grid g(QStringLiteral("<root><Title Overlap=\"0\" Bitrate=\"0\"/>") + Devices(1) + QStringLiteral("</root>"));
    Connected(g.env, 0, 25, 900);
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(0), 2);
    EXPECT_FALSE(g.ctrl->m_F_b_Overlap());
    EXPECT_FALSE(g.ctrl->m_F_b_ShowBitrate());
    CWndDivView_Live *v = g.View(0);
    ASSERT_TRUE(QxTest::Await([&] { return v->m_F_n_GetState() == 2 && v->m_F_n_GetFps() == 25; }, 10000));
    // Called directly instead of waiting for the timer, so the texts are up to date at the next
    // line.
    g.ctrl->m_S_OnTitleTimer();
    // The device does report 900 Kbps, but the document switches the bitrate off, so the text
    // stops after the frame rate.
    EXPECT_EQ(v->m_F_p_Bar(1)->m_F_s_LeftText(), QStringLiteral("FPS:25"));
    // The number in the title counts from 1: device 0 is "C01".
    EXPECT_EQ(v->m_F_p_Bar(0)->m_F_s_LeftText(), QStringLiteral("C01 Cam0"));

    // Record letters: code 4 whatever the mode, else the mode.
    nsBase::stDef_DeviceInfo *dev = g.env.m_F_p_GetShmDevInfo(0);
    struct Rec
    {
        // No recording gives no letter whatever the type, the second flag turns type 2 from "M"
        // into "E", and an unknown type such as 9 shows nothing.
        uint8_t now, type, second;
        const char *letter;
    } recs[] = {{0, 1, 0, ""}, {1, 1, 0, "R"}, {1, 2, 0, "M"}, {1, 3, 0, "D"}, {1, 4, 0, "E"}, {1, 2, 1, "E"}, {1, 9, 0, ""}};
    for (const Rec &r : recs)
    {
        dev->byRecordNow = r.now;
        dev->byRecordType = r.type;
        nsOcx::s_F_p_OcxState(dev)->bySecondFlag = r.second;
        g.ctrl->m_S_OnTitleTimer();
        EXPECT_EQ(v->m_F_p_Bar(0)->m_F_s_RecordLetter(), QString::fromLatin1(r.letter)) << int(r.type) << int(r.second);
    }

    // Without overlap the bars are solid blue-grey strips beside the picture; with it,
    // translucent black over the picture.
    WritePicture(g.env, 0, 320, 240, 235, 5000);
    ASSERT_TRUE(QxTest::Await([&] { return v->m_F_n_PicWidth() == 320; }, 10000));
    // Samples a point 10 pixels from the right edge and 10 down, halfway into the 20 pixel strip
    // and away from the text on the left.
    auto barPixel = [&] {
        const QImage img = QxTest::Grab(v);
        return QxTest::ColourAt(img, v->width() - 10, 10);
    };
    EXPECT_TRUE(QxTest::Await([&] { return QxTest::SameColour(barPixel(), qRgb(115, 150, 190), 3); }, 10000));
    // The picture starts below the 20 pixel strip; with overlap it moves up to 2.
    EXPECT_EQ(v->m_F_p_Display()->y(), 20);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdOverlap);
    EXPECT_TRUE(v->m_F_p_Bar(0)->m_F_b_Overlap());
    EXPECT_EQ(v->m_F_p_Display()->y(), 2);
    EXPECT_TRUE(QxTest::Await(
        [&] {
            // The brightness alone doesn't tell the two looks apart: the solid strip has a grey
            // value of about 144, inside the allowed range. Its red and blue differ by 75 though,
            // while black over a grey picture keeps them nearly equal. White under 140/255 black
            // comes to about 115.
            const QRgb p = barPixel();
            // Light picture under 140/255 black: darker than the picture, lighter than black.
            return qGray(p) > 40 && qGray(p) < 160 && std::abs(qRed(p) - qBlue(p)) < 20;
        },
        10000))
        << std::hex << barPixel();
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdOverlap);
    EXPECT_TRUE(QxTest::Await([&] { return QxTest::SameColour(barPixel(), qRgb(115, 150, 190), 3); }, 10000));
}

TEST(LiveGrid, DigitalZoomSteps)
{
    // A picture of 400 x 400 in a cell of 200 x 200, so the steps come out as whole numbers. An
    // empty rectangle stands for "not zoomed".
    const int w = 400, h = 400, cw = 200, ch = 200;
    // Wheel back on a cell that is not zoomed does nothing.
    EXPECT_TRUE(CWndDivView_Live::s_F_rc_ZoomStep(CRect(), w, h, false, QPoint(100, 100), cw, ch).IsRectEmpty());
    CRect r;
    int steps = 0;
    for (; steps < 100; ++steps)
    {
        // Each step starts from the result of the last one, and the loop ends when a step changes
        // nothing. The bound of 100 ends the test even if that doesn't happen.
        const CRect next = CWndDivView_Live::s_F_rc_ZoomStep(r, w, h, true, QPoint(100, 100), cw, ch);
        if (next == r)
            break;
        r = next;
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, w);
    }
    // Each step takes a fortieth from each side: from 400 down to at most a twentieth (20).
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 20);
    // A step takes 10 pixels from each side, 20 in all: (400 - 20) / 20 = 19.
    EXPECT_EQ(steps, 19);
    // Zooming at a corner keeps the rectangle inside the picture.
    const CRect corner = CWndDivView_Live::s_F_rc_ZoomStep(CRect(), w, h, true, QPoint(0, 0), cw, ch);
    EXPECT_EQ(corner.left, 0);
    EXPECT_EQ(corner.top, 0);
    // Back out: the zoom ends once the rectangle covers the picture.
    for (int i = 0; i < 100 && !r.IsRectEmpty(); ++i)
        r = CWndDivView_Live::s_F_rc_ZoomStep(r, w, h, false, QPoint(100, 100), cw, ch);
    // The end of the zoom is an empty rectangle again, not one of 400 x 400.
    EXPECT_TRUE(r.IsRectEmpty());
}

TEST(LiveGrid, SingleCellDewarpGoesWithItsCamera)
{
    Grid g(QStringLiteral("<root>") + Devices(3) + QStringLiteral("</root>"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(g.ctrl->m_F_n_GetQuad(), 1);
    // Camera 2 alone in the single cell, dewarped.
    g.ctrl->m_S_SetClickedCell(2);
    // A double click shows the camera of that cell alone in layout 0.
    g.ctrl->m_S_OnLButtonDblClk(2);
    ASSERT_EQ(g.ctrl->m_F_n_GetQuad(), 0);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(0, 0).nDevice, 2);
    // A reference into the controller's own table, so the changes below count as made in the cell
    // itself.
    stDef_FishEye &one = g.ctrl->m_F_r_Fish(0, 0);
    one.vm_nMode = 6;
    one.vm_fZoom[3] = 0.7f;
    // The layout number is added to the command: this is layout 1.
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdLayout + 1);
    EXPECT_EQ(g.ctrl->m_F_n_GetQuad(), 1);
    // The view made in the single cell must follow camera 2 to its cell in the larger layout, and
    // the neighbour in cell 0 must stay without dewarping.
    EXPECT_FLOAT_EQ(g.ctrl->m_F_r_Fish(1, 2).vm_fZoom[3], 0.7f);
    EXPECT_EQ(g.ctrl->m_F_r_Fish(1, 0).vm_nMode, 0);

    // Removing a camera empties the cell; choosing camera 0 for it fills it again.
    g.ctrl->m_S_SetClickedCell(2);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdRemove);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 2).nDevice, -1);
    // The fisheye record is cleared together with the camera, so the next camera put here does not
    // inherit its mode.
    EXPECT_EQ(g.ctrl->m_F_r_Fish(1, 2).vm_nMode, 0);
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdCamera + 0);
    EXPECT_EQ(g.ctrl->m_F_r_Cell(1, 2).nDevice, 0);
    // Reset puts the camera list back in order.
    g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdReset);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(g.ctrl->m_F_r_Cell(1, c).nDevice, c < 3 ? c : -1);
}

// The page's "title" command: hidden titles are overlapped and empty; shown again as before.
TEST(LiveGrid, TitleHidingRestoresTheOptions)
{
    // Overlap and FPS are off while name and bitrate keep their default of on. With this mixture,
    // restoring cannot pass by simply switching everything on.
    Grid g(QStringLiteral("<root><Title Overlap=\"0\" FPS=\"0\"/>") + Devices(1) + QStringLiteral("</root>"));
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    g.mgr->m_S_SetTitleShow(false);
    EXPECT_TRUE(g.ctrl->m_F_b_Overlap());
    EXPECT_FALSE(g.ctrl->m_F_b_ShowName());
    EXPECT_FALSE(g.ctrl->m_F_b_ShowBitrate());
    EXPECT_TRUE(g.View(0)->m_F_p_Bar(0)->m_F_b_Overlap()) << "the bars are rebuilt";
    EXPECT_TRUE(g.View(0)->m_F_p_Bar(0)->m_F_s_LeftText().isEmpty());
    g.mgr->m_S_SetTitleShow(true);
    EXPECT_FALSE(g.ctrl->m_F_b_Overlap());
    EXPECT_TRUE(g.ctrl->m_F_b_ShowName());
    // Must stay off as the document says; showing the titles again brings back the earlier
    // options, not the defaults.
    EXPECT_FALSE(g.ctrl->m_F_b_ShowFps());
    EXPECT_TRUE(g.ctrl->m_F_b_ShowBitrate());
    EXPECT_FALSE(g.View(0)->m_F_p_Bar(0)->m_F_b_Overlap());
    EXPECT_EQ(g.View(0)->m_F_p_Bar(0)->m_F_s_LeftText(), QStringLiteral("C01 Cam0"));
}

// Panning a zoomed cell drags the picture with the mouse; a fisheye cell's wheel and drag
// change its own view record, which later pictures leave alone.
TEST(LiveGrid, PanAndFisheyeByMouse)
{
    Grid g(QStringLiteral("<root>") + Devices(1) + QStringLiteral("</root>"));
    Connected(g.env, 0);
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(0), 2);
    CWndDivView_Live *v = g.View(0);
    WritePicture(g.env, 0, 400, 400, 128, 1000);
    ASSERT_TRUE(QxTest::Await([&] { return v->m_F_n_PicWidth() == 400; }, 10000));
    // The middle quarter of the picture: a zoomed cell is what makes the drag below a pan.
    v->m_S_SetZoom(CRect(100, 100, 300, 300));
    const int cw = v->m_F_p_Display()->width();
    v->m_S_OnLButtonDown(QPoint(100, 100));
    EXPECT_TRUE(v->m_F_b_PanRuns());
    v->m_S_OnMouseMove(QPoint(100 + cw / 10, 100)); // the mouse goes right: the picture follows
    // The zoom rectangle changes a little after the mouse move rather than within the call, so the
    // test waits with the event loop running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->m_F_rc_GetZoom().left != 100; }, 5000));
    const CRect panned = v->m_F_rc_GetZoom();
    EXPECT_LT(panned.left, 100);
    // A pan moves the rectangle without scaling it, and a purely horizontal drag leaves the top
    // alone.
    EXPECT_EQ(panned.Width(), 200);
    EXPECT_EQ(panned.top, 100);
    v->m_S_OnLButtonUp();
    EXPECT_FALSE(v->m_F_b_PanRuns());
    // An empty rectangle ends the zoom before the fisheye part begins.
    v->m_S_SetZoom(CRect());

    // A fisheye camera: the connection's record says mode 2.
    auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(g.env.m_F_p_GetShmDecVideoData(0));
    stDef_FishEye conn{};
    conn.vm_nMode = 2;
    CDewarp::s_S_CalculateMatrix(&conn, 0, 0, 0, 0);
    // Written into the connection's record, as opposed to the cell's own one that the mouse
    // changes later.
    rec->stFishEye = conn;
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0); // the cell takes the record with its next picture
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(0), 2);
    WritePicture(g.env, 0, 400, 400, 128, 2000);
    stDef_FishEye *fish = g.ctrl->m_F_p_LiveView(0)->m_F_p_GetFishEye(nullptr, nullptr);
    // The size is the same as that of the first picture, so mode 2 is the sign that the
    // connection's record has arrived in the cell.
    ASSERT_TRUE(QxTest::Await([&] { return fish && fish->vm_nMode == 2 && v->m_F_n_PicWidth() == 400; }, 10000));
    const float zoom0 = fish->vm_fZoom[0];
    // 120 is one notch of a usual mouse wheel.
    v->m_S_OnMouseWheel(120, QPoint(10, 10));
    EXPECT_NE(fish->vm_fZoom[0], zoom0);
    // Copied before the drag, because fish points to the live record and would show only the new
    // matrix afterwards.
    const XMFLOAT4X4 before = fish->vm_matrix[0];
    v->m_S_OnLButtonDown(QPoint(50, 50));
    v->m_S_OnMouseMove(QPoint(60, 50));
    v->m_S_OnLButtonUp();
    EXPECT_NE(std::memcmp(&before, &fish->vm_matrix[0], sizeof before), 0) << "the drag pans the view";
    // A copy of the whole record, to be compared byte by byte once another picture has come in.
    const stDef_FishEye mine = *fish;
    WritePicture(g.env, 0, 400, 400, 120, 3000);
    ASSERT_TRUE(QxTest::Await([&] { return v->m_F_n_GetDrawnCount() > 0 && rec->nTm.Load() == 3000; }, 10000));
    // Nothing visible should change here, so the cell is given time to go wrong before the
    // comparison.
    QTest::qWait(100);
    EXPECT_EQ(std::memcmp(&mine, fish, sizeof mine), 0) << "a later picture keeps the cell's own view";
}

// Snapshot (2075) shows the clicked cell's picture in the one-picture dialog; a cell without a
// picture or without a camera shows the dialog without one.
TEST(LiveGrid, SnapshotShowsTheClickedCellsPicture)
{
    Grid g(QStringLiteral("<root>") + Devices(2) + QStringLiteral("</root>"));
    Connected(g.env, 1);
    g.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    ASSERT_EQ(g.ctrl->m_F_n_GetQuad(), 1);
    nsOcx::s_S_SetConnState(g.env.m_F_p_GetShmDevInfo(1), 2);
    WritePicture(g.env, 1, 64, 48, 200, 1000);
    ASSERT_TRUE(QxTest::Await([&] { return g.View(1)->m_F_n_PicWidth() == 64; }, 10000));

    struct Case
    {
        // Cell 1 has a picture, cell 0 has a camera that sent none, and cell 2 is empty because
        // two cameras share a layout of four cells.
        int cell;
        bool picture;
    } cases[] = {{1, true}, {0, false}, {2, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.cell);
        bool shown = false, picture = false;
        QImage img;
        // The command returns only once the dialog is closed, so a timer running inside the
        // dialog's own event loop has to inspect and close it. It must be started before the
        // command.
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && QString::fromLatin1(w->metaObject()->className()) == QLatin1String("CSnapshotOne"))
                {
                    shown = true;
                    // The cast relies on the class name compared just above.
                    auto *dlg = static_cast<CSnapshotOne *>(w);
                    picture = dlg->m_F_b_HasPicture();
                    if (picture)
                        img = QxTest::Grab(dlg->m_F_p_PicWnd());
                    // Without this the command below would not return. The picture is grabbed
                    // first, while the dialog is still visible.
                    dlg->reject();
                    t.stop();
                }
        });
        t.start(50);
        g.ctrl->m_S_SetClickedCell(c.cell);
        g.ctrl->m_S_OnCommand(CWndDivCtrl_Live::emVal_CmdSnapshot);
        EXPECT_TRUE(shown) << "the dialog was shown";
        EXPECT_EQ(picture, c.picture);
        if (c.picture)
        {
            ASSERT_FALSE(img.isNull());
            const QRgb px = img.pixel(img.width() / 2, img.height() / 2);
            // The tolerance leaves room for the conversion from video to screen values: stretching
            // the video range turns 200 into about 214.
            EXPECT_NEAR(qGray(px), 200, 24) << "the grey picture of camera 2";
        }
    }
}
