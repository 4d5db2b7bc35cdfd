// The live wall's view menu and its commands, and the fisheye steering's deferred save, in a
// temporary instance; the snapshot record read back through the real log service.
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/tests/LiveTestKit.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "base/CSFunc.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "outside/Kvl_Database/CDatabaseRead_Event.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogDbFiles.h"
#include "testkit/OutsideProgram.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace LiveViewMenuTests
{
    using namespace LiveViewTests;

    // Every command item of the menu tree, by id, and the sub-menu titles.
    void Collect(QMenu *menu, std::map<int, QAction *> &items, std::vector<QAction *> &subs)
    {
        for (QAction *a : menu->actions())
        {
            if (a->menu())
            {
                subs.push_back(a);
                Collect(a->menu(), items, subs);
            }
            else if (a->data().isValid())
                items[a->data().toInt()] = a;
        }
    }

    // Triggers the item as a click would and lets the queued command run.
    bool Choose(CWndDivCtrl_Live *ctrl, int id)
    {
        std::map<int, QAction *> items;
        std::vector<QAction *> subs;
        Collect(ctrl->m_F_p_BuildMenu(), items, subs);
        auto it = items.find(id);
        if (it == items.end() || !it->second->isEnabled())
            return false;
        it->second->trigger();
        Pump(20);
        return true;
    }

    QString DivisionFile(Live &live)
    {
        return live.env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml");
    }

    // Closes the next modal dialog once it shows; remembers its title.
    struct ModalCloser
    {
        ModalCloser()
        {
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (QWidget *w = QApplication::activeModalWidget())
                {
                    title = w->windowTitle();
                    shown = true;
                    w->close();
                }
            });
            timer.start();
        }
        QTimer timer;
        bool shown = false;
        QString title;
    };

    QString Cams(int n)
    {
        QString s = QStringLiteral("<root><Device>");
        for (int d = 0; d < n; ++d)
            s += QString::asprintf("<D%03d><C000 Enable=\"1\" Name=\"Cam%d\"/></D%03d>", d, d, d);
        return s + QStringLiteral("</Device></root>");
    }
}

using namespace LiveViewMenuTests;

// Without right 8 every item is greyed except the four sub-menu titles; with it every item
// can be chosen. The items follow the focused cell.
TEST(LiveViewMenu, RightEightGreysEveryItemButTheSubMenuTitles)
{
    Live live(Cams(3), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    live.view(0)->m_S_OnRButtonDown(QPoint(5, 5));
    for (const char16_t *priv : {u"1111111101111", u"1111111111111"})
    {
        SetRights(live.env, AllRights(), priv);
        const bool right = priv[8] == u'1';
        std::map<int, QAction *> items;
        std::vector<QAction *> subs;
        Collect(ctrl->m_F_p_BuildMenu(), items, subs);
        ASSERT_EQ(subs.size(), 4u) << "cameras, division, display ratio, title";
        for (QAction *a : subs)
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        // 3 cameras, 9 layouts, snapshot, ratio x2, full screen, remove, add group, reset, 4 titles.
        EXPECT_EQ(items.size(), 3u + 9 + 1 + 2 + 1 + 1 + 1 + 1 + 4);
        for (auto &[id, a] : items)
            EXPECT_EQ(a->isEnabled(), right) << id;
        EXPECT_TRUE(items.at(2000)->isChecked()) << "cell 0 shows camera 0";
        EXPECT_EQ(items.at(2000)->text(), QStringLiteral("C01   Cam0"));
        EXPECT_TRUE(items.at(2065 + ctrl->m_F_n_GetQuad())->isChecked());
        EXPECT_EQ(items.at(2066)->text(), QStringLiteral("4 Division"));
        EXPECT_EQ(items.count(2076), 0u) << "no ePTZ preset without a fisheye mode";
        if (!right)
        {
            EXPECT_FALSE(Choose(ctrl, 2077)) << "a greyed item cannot be chosen";
        }
    }
    // An empty cell offers neither snapshot, ratio nor remove.
    live.view(3)->m_S_OnRButtonDown(QPoint(5, 5));
    std::map<int, QAction *> items;
    std::vector<QAction *> subs;
    Collect(ctrl->m_F_p_BuildMenu(), items, subs);
    EXPECT_EQ(subs.size(), 3u);
    EXPECT_EQ(items.count(2075) + items.count(2078) + items.count(2080), 0u);
    // Ids without an item are ignored.
    ctrl->m_S_OnCommand(2064);
    ctrl->m_S_OnCommand(2074);
}

// Keep Ratio on camera 4 reaches every cell showing it in all nine layouts and system.xml.
TEST(LiveViewMenu, KeepRatioReachesEveryCellAndIsStored)
{
    QString div = QStringLiteral("<root><Division>");
    const std::pair<int, int> cells4[] = {{0, 0}, {1, 2}, {3, 7}, {8, 63}};
    for (auto [l, c] : cells4)
        div += QString::asprintf("<Div%03d><Ch%03d Dev=\"4\" DevCh=\"0\"/></Div%03d>", l, c, l);
    div += QStringLiteral("</Division></root>");
    Live live(Cams(8), 1, false);
    WriteFile(DivisionFile(live), div);
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 3);
    live.view(7)->m_S_OnRButtonDown(QPoint(5, 5));
    ASSERT_TRUE(Choose(ctrl, 2081));
    live.mgr->m_S_SetQuad(-1, 3);
    int seen = 0;
    for (int l = 0; l <= 8; ++l)
    {
        live.mgr->m_S_SetQuad(-1, l);
        const stDef_WndViewChInfo *recs = ctrl->m_F_p_GetWndViewChInfo();
        for (int c = 0; c < CPreDef_Base::s_nDivWndCountArray[l]; ++c)
        {
            seen += recs[c].nDevice == 4;
            if (recs[c].nDevice >= 0)
            {
                EXPECT_EQ(recs[c].bFitWindow, recs[c].nDevice == 4 ? 0 : 1) << l << " " << c;
            }
        }
    }
    EXPECT_GE(seen, 4);
    CXmlObj sys;
    ASSERT_TRUE(sys.m_F_b_LoadXMLFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml")));
    EXPECT_EQ(sys.m_F_n_GetValueInt(QStringLiteral("/root/Device/D004/C000"), QStringLiteral("ViewRatio"), -9), 0);
    EXPECT_EQ(sys.m_F_n_GetValueInt(QStringLiteral("/root/Device/D003/C000"), QStringLiteral("ViewRatio"), -9), -9);
    EXPECT_EQ(sys.m_F_s_GetValue(QStringLiteral("/root/Device/D004/C000"), QStringLiteral("Name")), QStringLiteral("Cam4"));
}

// Show camera, remove, reset, the layout items and the title flags.
TEST(LiveViewMenu, CellCommandsWriteTheDocuments)
{
    Live live(Cams(8), 1, false);
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    std::vector<int> codes;
    ctrl->m_S_SetDivisionHook([&codes](int code) { codes.push_back(code); });
    live.mgr->m_S_SetQuad(-1, 2);
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 2);

    // The camera the cell already shows: nothing changes, nothing is saved.
    live.view(1)->m_S_OnRButtonDown(QPoint(5, 5));
    ASSERT_TRUE(Choose(ctrl, 2001));
    EXPECT_EQ(ctrl->m_F_n_GetSavePending(), 0);
    // Another camera: the cell shows it and the deferred save starts.
    ASSERT_TRUE(Choose(ctrl, 2006));
    EXPECT_EQ(live.info(1).nDevice, 6);
    EXPECT_EQ(ctrl->m_F_n_GetSavePending(), 2000);
    ASSERT_TRUE(AwaitGui([&] { return ctrl->m_F_n_GetSavePending() == 0; }, 10000));
    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(DivisionFile(live)));
    EXPECT_EQ(saved.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div002/Ch001"), QStringLiteral("Dev"), -9), 6);

    // Remove: Dev -1 stored at once.
    ASSERT_TRUE(Choose(ctrl, 2078));
    EXPECT_EQ(live.info(1).nDevice, -1);
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(DivisionFile(live)));
    EXPECT_EQ(saved.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div002/Ch001"), QStringLiteral("Dev"), -9), -1);

    // Reset on layout 2 with eight cameras: the first six, and no Div002 element.
    ASSERT_TRUE(Choose(ctrl, 2079));
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(live.info(c).nDevice, c);
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(DivisionFile(live)));
    EXPECT_TRUE(saved.m_F_s_GetValue(QStringLiteral("/root/Division/Div002/Ch001"), QStringLiteral("Dev")).isEmpty());

    // Layout items go to the main window's division command with codes 8-16.
    ASSERT_TRUE(Choose(ctrl, 2065));
    ASSERT_TRUE(Choose(ctrl, 2073));
    EXPECT_EQ(codes, (std::vector<int>{8, 16}));

    // Title flags (all on by default): stored, and Overlap makes new bars of the other kind.
    EXPECT_TRUE(live.view(0)->m_F_b_Overlap());
    ASSERT_TRUE(Choose(ctrl, 2083));
    ASSERT_TRUE(Choose(ctrl, 2085));
    EXPECT_FALSE(ctrl->m_F_b_ShowFps());
    EXPECT_FALSE(ctrl->m_F_b_Overlap());
    EXPECT_FALSE(live.view(0)->m_F_b_Overlap());
    EXPECT_FALSE(live.view(0)->m_F_p_TopBar()->m_F_b_Overlap());
    CXmlObj sys;
    ASSERT_TRUE(sys.m_F_b_LoadXMLFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml")));
    EXPECT_EQ(sys.m_F_n_GetValueInt(QStringLiteral("/root/Title"), QStringLiteral("FPS"), -9), 0);
    EXPECT_EQ(sys.m_F_n_GetValueInt(QStringLiteral("/root/Title"), QStringLiteral("Overlap"), -9), 0);
}

// A fisheye tile dragged right and released: the new PanTile is in division.xml once the
// save delay has passed on the injected clock, and written only once.
TEST(LiveViewMenu, FisheyeDragIsSavedOnceAfterTheDelay)
{
    Live live(Cams(1), 1, false);
    SetRights(live.env, AllRights());
    std::unique_ptr<CShmEncVideo_QX> ring(live.env.m_F_p_NewShmEncVideo(0, 0, 0, true));
    std::unique_ptr<CShmDecVideo_QX> blk(live.env.m_F_p_NewShmDecVideo(0, 0, 0, true));
    ASSERT_TRUE(ring->m_F_p_GetData() && blk->m_F_p_GetWriteData());
    ring->m_F_p_GetData()->nStatus = 2;
    {
        stDef_VideoDecInfo *p = blk->m_F_p_GetWriteData();
        blk->m_S_BeginPicture();
        p->stFishEye = stDef_FishEye{};
        p->stFishEye.vm_nMode = 2; // one dewarped view
        CDewarp::s_S_CalculateMatrix(&p->stFishEye, 0, 0, 0, 0);
        p->bmih.biWidth = 320;
        p->bmih.biHeight = 320;
        p->bmih.biSizeImage = 320 * 320 * 3 / 2;
        std::memset(p->m_F_p_Picture(), 100, 320 * 320 * 3 / 2);
        blk->m_S_EndPicture(100);
    }
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    CWndDivView_Live *v = live.view(0);
    ASSERT_EQ(ctrl->m_F_n_VideoRun(), 1);
    stDef_FishEye *fish = live.mgr->m_F_p_GetFishEye(-1, 0, 0);
    ASSERT_EQ(fish->vm_nMode, 2);
    uint64_t now = 1000;
    ctrl->m_S_SetSaveClock([&now] { return now; });
    const int savesBefore = ctrl->m_F_n_DivisionSaves();
    XMFLOAT4X4 before = fish->vm_matrix[0];

    v->m_S_OnLButtonDown(QPoint(100, 100));
    for (int x = 110; x <= 150; x += 10)
        v->m_S_OnMouseMove(QPoint(x, 100));
    v->m_S_OnLButtonUp();
    EXPECT_NE(std::memcmp(&before, &fish->vm_matrix[0], sizeof before), 0) << "the view turned";
    EXPECT_EQ(ctrl->m_F_n_GetSavePending(), 2000);
    now = 2999;
    ctrl->m_S_PollDeferredSave();
    EXPECT_EQ(ctrl->m_F_n_DivisionSaves(), savesBefore) << "not before 2 s";
    now = 3000;
    ctrl->m_S_PollDeferredSave();
    EXPECT_EQ(ctrl->m_F_n_DivisionSaves(), savesBefore + 1);
    now = 9000;
    ctrl->m_S_PollDeferredSave();
    Pump(50);
    EXPECT_EQ(ctrl->m_F_n_DivisionSaves(), savesBefore + 1) << "only once";

    CXmlObj saved;
    ASSERT_TRUE(saved.m_F_b_LoadXMLFile(DivisionFile(live)));
    XMFLOAT4X4 m = fish->vm_matrix[0];
    float angles[3] = {0, 0, 0};
    CDewarp::s_S_CodecMatrix(&m, angles, true);
    EXPECT_EQ(saved.m_F_s_GetValue(QStringLiteral("/root/Division/Div000/Ch000/Wnd000"), QStringLiteral("PanTile")),
              QString::asprintf("%f,%f,%f", double(angles[0]), double(angles[1]), double(angles[2])));
    EXPECT_EQ(saved.m_F_n_GetValueInt(QStringLiteral("/root/Division/Div000/Ch000"), QStringLiteral("Mode"), -9), 2);

    // The ePTZ preset puts the view back and saves the cell at once.
    live.view(0)->m_S_OnRButtonDown(QPoint(5, 5));
    ASSERT_TRUE(Choose(ctrl, 2076));
    EXPECT_EQ(std::memcmp(&before, &fish->vm_matrix[0], sizeof before), 0);
    EXPECT_EQ(ctrl->m_F_n_DivisionSaves(), savesBefore + 2);

    // A wheel step zooms the view and starts the deferred save again.
    const float zoom = fish->vm_fZoom[0];
    v->m_S_OnMouseWheel(120, QPoint(100, 100));
    EXPECT_NE(fish->vm_fZoom[0], zoom);
    EXPECT_EQ(ctrl->m_F_n_GetSavePending(), 2000);
    now += 2000;
    ctrl->m_S_PollDeferredSave();
    EXPECT_EQ(ctrl->m_F_n_DivisionSaves(), savesBefore + 3);
}

// Snapshot on device 7: one event-log record of type 18 from "C007" lasting 1000 ms, read
// back through the log service, and the snapshot dialog (closed here) even without a picture.
TEST(LiveViewMenu, SnapshotWritesOneEventRecordAndOpensTheDialog)
{
    if (!std::ifstream(QxTest::BesideTest("Kiv_DatabaseService")))
        QX_SKIP_MISSING() << "Kiv_DatabaseService missing";
    Live live(SystemXml({7}), 1, false);
    SetRights(live.env, AllRights());
    QxTest::OutsideProgram logService;
    ASSERT_GE(logService.Start(QxTest::BesideTest("Kiv_DatabaseService"), {}, {}), 0);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    ASSERT_EQ(live.info(0).nDevice, 7);
    live.view(0)->m_S_OnRButtonDown(QPoint(5, 5));
    ModalCloser closer;
    const uint64_t t0 = CSFunc::s_F_n_GetCurTm();
    ASSERT_TRUE(Choose(ctrl, 2075));
    EXPECT_TRUE(closer.shown);

    const QString config = live.env.m_F_sz_GetConfigFolder();
    struct Rec
    {
        uint64_t start, end;
        int type;
        std::string source;
    };
    std::vector<Rec> got;
    ASSERT_TRUE(QxTest::Await([&] {
        CDatabaseRead_Event reader(QStringList{config});
        reader.m_S_Search(0, UINT64_MAX, -1, CDatabaseRead_Event::vs_nKindCamera, -3, -1, 1000, true);
        got.clear();
        for (auto pos = reader.m_F_p_GetFitLogHeadPos(); pos;)
        {
            const auto *p = reader.m_F_p_GetFitLogNext(pos);
            got.push_back({p->u64StartTime, p->u64EndTime, p->nLogType,
                           std::string(p->szSource, strnlen(p->szSource, sizeof p->szSource))});
        }
        return !got.empty();
    }, 30000));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, QxLogDb::EventCodeToName(18)) << "the reader gives the event-name number";
    EXPECT_EQ(got[0].source, "C007");
    EXPECT_EQ(got[0].end, got[0].start + 1000);
    EXPECT_GE(got[0].start, t0);
    // The type as written.
    CSqliteDb db;
    ASSERT_TRUE(db.m_F_b_Open(QxLogDb::FilePath(config, QxLogDb::kEventFile), CSqliteDb::OpenReadOnly));
    CSqliteStmt st = db.m_F_o_Prepare("SELECT Code, Source FROM EventLog");
    ASSERT_EQ(st.m_F_n_Step(), SQLITE_ROW);
    EXPECT_EQ(st.m_F_n_Column(0), 18);
    EXPECT_EQ(st.m_F_s_ColumnText(1), u"C007");
    EXPECT_EQ(st.m_F_n_Step(), SQLITE_DONE);
}

// Add New Divition Group hands the shown layout to the main window's group pane.
TEST(LiveViewMenu, AddGroupHandsTheLayoutToTheGroupPane)
{
    Live live(Cams(3), 1, false);
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    ASSERT_EQ(ctrl->m_F_n_GetQuad(), 1);
    // Without a pane in the main window the command does nothing.
    live.view(0)->m_S_OnRButtonDown(QPoint(5, 5));
    ASSERT_TRUE(Choose(ctrl, 2086));
    CXmlObj *sys = live.env.m_F_p_GetSystemXML();
    EXPECT_EQ(sys->m_F_n_GetValueInt(QStringLiteral("/root/Group/G000"), QStringLiteral("DivType"), -1), -1);

    auto *pane = new CTabToolWnd_DivisionGroup(&live.env, sys, nullptr, live.env.m_F_p_GetShmSystem(false));
    pane->m_S_Create(nullptr, CRect(0, 0, 300, 300), QStringLiteral("Division Group"), 3, 1, 0);
    pane->setParent(&live.top); // the tool box lies in the main window
    ASSERT_TRUE(Choose(ctrl, 2086));
    EXPECT_EQ(sys->m_F_n_GetValueInt(QStringLiteral("/root/Group/G000"), QStringLiteral("DivType"), -1), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(sys->m_F_n_GetValueInt(QString::asprintf("/root/Group/G000/Ch%03d", c), QStringLiteral("Dev"), -9), c);
    delete pane;
}

// A camera name of any length: the "Show Live Camera" items are cut to half the screen, so the
// sub-menu beside the root menu fits on it; short names stay whole.
TEST(LiveViewMenu, LongCameraNameIsElidedToTheScreen)
{
    const QString longName(10000, QLatin1Char('W'));
    Live live(QStringLiteral("<root><Device><D000><C000 Enable=\"1\" Name=\"%1\"/></D000>"
                             "<D001><C000 Enable=\"1\" Name=\"Yard\"/></D001></Device></root>")
                  .arg(longName),
              1, false);
    SetRights(live.env, AllRights());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    live.view(0)->m_S_OnRButtonDown(QPoint(5, 5));
    std::map<int, QAction *> items;
    std::vector<QAction *> subs;
    QMenu *root = ctrl->m_F_p_BuildMenu();
    Collect(root, items, subs);
    ASSERT_FALSE(subs.empty());
    QMenu *cams = subs.front()->menu();
    const QRect screen = ctrl->screen()->availableGeometry();
    const QString text = items.at(2000)->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("C01   WWW"))) << text.left(20).toStdString();
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << "cut with an ellipsis";
    EXPECT_LE(QFontMetrics(cams->font()).horizontalAdvance(text), screen.width() / 2);
    EXPECT_EQ(items.at(2001)->text(), QStringLiteral("C02   Yard"));
    // Shown, the sub-menu and the root menu beside it fit on the screen.
    root->popup(screen.topLeft());
    cams->popup(screen.topLeft() + QPoint(root->sizeHint().width(), 0));
    Pump(50);
    EXPECT_LT(cams->width(), screen.width() / 2 + 100);
    EXPECT_LE(root->width() + cams->width(), screen.width());
    cams->close();
    root->close();
    // Choosing the cut item still shows that camera.
    live.view(1)->m_S_OnRButtonDown(QPoint(5, 5));
    ASSERT_TRUE(Choose(ctrl, 2000));
    EXPECT_EQ(live.info(1).nDevice, 0);
}
