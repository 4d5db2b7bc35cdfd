// The live tiles' title bars, alarm texts and people counts in a temporary instance.
#include "console/liveview/CLivePeopleCount.h"
#include "console/liveview/CWndDivHeader_Live.h"
#include "console/liveview/tests/LiveTestKit.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "testkit/QxGuiTest.h"

#include <QDateTime>
#include <QTest>

#include <sqlite3.h>

namespace LiveTitleTests
{
    using namespace LiveViewTests;

    const char *const kSchema =
        "CREATE TABLE IF NOT EXISTS PeopleCount (DeviceNumber INTEGER NOT NULL, CounterIndex INTEGER NOT NULL, "
        "Enable INTEGER NOT NULL DEFAULT 0, Date TEXT NOT NULL, TimeHour INTEGER NOT NULL, InCount INTEGER, "
        "OutCount INTEGER, MAC TEXT NOT NULL, PRIMARY KEY (MAC, CounterIndex, Date, TimeHour));";
    const char *const kMac = "00:11:22:33:44:55";

    QString Day(const QDate &d)
    {
        return QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day());
    }

    // Rows of one camera: (counter, enable, date, hour, in, out).
    struct Row
    {
        int counter, enable;
        QString date;
        int hour, in, out;
    };
    void MakeDb(const QString &path, const std::vector<Row> &rows, const char *mac = kMac)
    {
        CSqliteDb db;
        ASSERT_TRUE(db.m_F_b_OpenForWrite(path.toStdString(), kSchema));
        for (const Row &r : rows)
        {
            CSqliteStmt st = db.m_F_o_Prepare("INSERT INTO PeopleCount (DeviceNumber, CounterIndex, Enable, Date, "
                                              "TimeHour, InCount, OutCount, MAC) VALUES (0, ?, ?, ?, ?, ?, ?, ?)");
            st.m_S_Bind(1, r.counter);
            st.m_S_Bind(2, r.enable);
            st.m_S_BindText(3, r.date.toStdU16String());
            st.m_S_Bind(4, r.hour);
            st.m_S_Bind(5, r.in);
            st.m_S_Bind(6, r.out);
            st.m_S_BindText8(7, mac);
            ASSERT_EQ(st.m_F_n_Step(), SQLITE_DONE);
        }
    }

    QString TitleXml(int overlap, const QString &extra = QString())
    {
        return QString::asprintf("<root><Title Overlap=\"%d\" Name=\"1\" FPS=\"1\" Bitrate=\"1\"/><Device>"
                                 "<D000 MAC=\"%s\"><C000 Enable=\"1\" Name=\"Gate\"/></D000>"
                                 "<D001><C000 Enable=\"1\"/></D001></Device>",
                                 overlap, kMac) +
               extra + QStringLiteral("</root>");
    }

    // A streaming ring for device d (status word 2, 25 pictures a second, 512 kbit/s).
    std::unique_ptr<CShmEncVideo_QX> StreamingRing(CEnvObj &env, int d)
    {
        std::unique_ptr<CShmEncVideo_QX> ring(env.m_F_p_NewShmEncVideo(d, 0, 0, true));
        if (ring && ring->m_F_p_GetData())
        {
            ring->m_F_p_GetData()->nStatus = 2;
            reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(ring->m_F_p_GetData()) + 308)->store(25);
            reinterpret_cast<std::atomic<int32_t> *>(reinterpret_cast<char *>(ring->m_F_p_GetData()) + 312)->store(512);
        }
        return ring;
    }

    bool NoBoxShown()
    {
        if (QApplication::activeModalWidget())
            return false;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return false;
        return true;
    }
}

using namespace LiveTitleTests;

TEST(LiveTitleText, FiguresLettersAndIndicators)
{
    EXPECT_EQ(CWndDivHeader_Live::s_F_s_Figures(25, 512), QStringLiteral("FPS:25   Bitrate:0512Kbps"));
    EXPECT_EQ(CWndDivHeader_Live::s_F_s_Figures(25, -1), QStringLiteral("FPS:25"));
    EXPECT_EQ(CWndDivHeader_Live::s_F_s_Figures(-1, 64), QStringLiteral("Bitrate:0064Kbps"));
    EXPECT_EQ(CWndDivHeader_Live::s_F_s_Figures(-1, -1), QString());
    struct Case
    {
        uint8_t now, event, type;
        const char *letter;
    };
    const Case cases[] = {{0, 1, 1, ""}, {1, 0, 1, "R"}, {1, 0, 2, "M"}, {1, 0, 3, "D"},
                          {1, 1, 2, "E"}, {1, 1, 0, "E"}, {1, 0, 9, ""}, {1, 0, 0, ""}};
    for (const Case &c : cases)
        EXPECT_EQ(CWndDivHeader_Live::s_F_s_RecordLetter(
                      CWndDivHeader_Live::s_F_n_RecordIndicator(c.now, c.event, c.type)),
                  QString::fromLatin1(c.letter))
            << int(c.now) << int(c.event) << int(c.type);
}

// Strips: steel-blue bars, the picture 40 pixels shorter. Overlap: the picture fills the tile
// and shows through the bars wherever they have no text.
TEST(LiveTitleBars, StripsOrSeeThroughBarsOverThePicture)
{
    for (int overlap : {0, 1})
    {
        Live live(TitleXml(overlap), 1, false);
        SetRights(live.env, AllRights());
        live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
        CWndDivView_Live *v = live.view(0);
        ASSERT_NE(v->m_F_p_TopBar(), nullptr);
        ASSERT_NE(v->m_F_p_BottomBar(), nullptr);
        EXPECT_EQ(v->m_F_b_Overlap(), overlap == 1);
        QWidget *display = v->m_F_p_Display();
        const int h = v->height(), w = v->width();
        EXPECT_EQ(display->height(), overlap ? h - 4 : h - 40) << overlap;
        EXPECT_EQ(v->m_F_p_TopBar()->geometry(), QRect(2, 2, w - 4, 18));
        EXPECT_EQ(v->m_F_p_BottomBar()->geometry(), QRect(2, h - 20, w - 4, 18));
        EXPECT_EQ(v->m_F_p_TopBar()->m_F_s_Name(), QStringLiteral("Gate"));

        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(qRgb(200, 0, 0));
        static_cast<CWndDivDisplay_Base *>(display)->m_S_DrawImage(&red);
        Pump(50);
        const QImage img = QxTest::Grab(v);
        // Right end of the top bar and middle of the bottom bar carry no text.
        const QRgb expect = overlap ? qRgb(200, 0, 0) : qRgb(115, 150, 190);
        EXPECT_EQ(QxTest::ColourAt(img, w - 6, 10), expect) << overlap;
        EXPECT_EQ(QxTest::ColourAt(img, w - 6, h - 10), expect) << overlap;
        EXPECT_EQ(QxTest::ColourAt(img, w / 2, h / 2), qRgb(200, 0, 0));

        // A click on a bar focuses its tile.
        QTest::mouseClick(live.view(2)->m_F_p_BottomBar(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(live.ctrl()->m_F_n_FocusCell(), 2);
    }
}

// The 900 ms refresh fills both bars: name, recording letter, figures and counts.
TEST(LiveTitleBars, RefreshShowsNameLetterFiguresAndCounts)
{
    Live live(TitleXml(0), 1, false);
    SetRights(live.env, AllRights());
    QxTest::TempDir dir;
    const QDate today = QDate::currentDate();
    std::vector<Row> rows;
    // Counter 1 only, in every hour of today and tomorrow (the hour may turn during the test).
    for (const QDate &d : {today, today.addDays(1)})
        for (int hour = 0; hour < 24; ++hour)
            rows.push_back({1, 1, Day(d), hour, 1, 2});
    MakeDb(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("PeopleCount.db"), rows);
    CShmDev_QX *dev = live.env.m_F_p_GetShmDevInfo(0, true);
    ASSERT_NE(dev, nullptr);
    dev->m_F_p_GetData()->byRecordNow = 1;
    dev->m_F_p_GetData()->byEventForced = 1;
    dev->m_F_p_GetData()->byRecordType = 2;
    auto ring = StreamingRing(live.env, 0);
    ASSERT_TRUE(ring && ring->m_F_p_GetData());
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivView_Live *v = live.view(0);
    // The counts arrive from the cache's worker; the run step only looks them up.
    ASSERT_TRUE(AwaitGui([&] {
        live.ctrl()->m_F_n_VideoRun();
        return v->m_F_st_Counts().bPresent[1] == 1;
    }, 20000));
    v->m_S_UpdateTitle(true, true, false);
    EXPECT_EQ(v->m_F_p_TopBar()->m_F_sl_Pieces(), (QStringList{QStringLiteral("C01 Gate"), QStringLiteral("E")}));
    const stDef_PeopleCounts counts = v->m_F_st_Counts();
    EXPECT_EQ(counts.bPresent[0], 0);
    EXPECT_EQ(counts.nIn[1], 24);
    EXPECT_EQ(counts.nOut[1], 48);
    EXPECT_EQ(v->m_F_p_BottomBar()->m_F_sl_Pieces(),
              (QStringList{QStringLiteral("FPS:25"), QStringLiteral("   In[1]:"), QStringLiteral("24"),
                           QStringLiteral(" Out[1]:"), QStringLiteral("48")}));
    // Without the name flag the top bar keeps only its letter; not recording: no letter.
    dev->m_F_p_GetData()->byRecordNow = 0;
    v->m_S_UpdateTitle(false, false, true);
    EXPECT_EQ(v->m_F_p_TopBar()->m_F_sl_Pieces(), QStringList());
    EXPECT_EQ(v->m_F_p_BottomBar()->m_F_sl_Pieces().value(0), QStringLiteral("Bitrate:0512Kbps"));
    // The bars are painted with their texts (outlined in near-black, not see-through black).
    const QImage bottom = QxTest::Grab(v->m_F_p_BottomBar());
    bool outline = false;
    for (int x = 0; x < bottom.width() && !outline; ++x)
        for (int y = 0; y < bottom.height() && !outline; ++y)
            outline = QxTest::ColourAt(bottom, x, y) == qRgb(1, 1, 1);
    EXPECT_TRUE(outline);
}

// Turning Overlap on and going full screen makes new bars 100 ms after the switch.
TEST(LiveTitleBars, FullScreenWithOverlapRebuildsTheBars)
{
    Live live(TitleXml(1), 1, false);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivCtrl_Live *ctrl = live.ctrl();
    QPointer<CWndDivHeader_Live> old = live.view(0)->m_F_p_TopBar();
    ctrl->m_S_FullScreen(true, CRect(0, 0, 640, 480));
    EXPECT_TRUE(old.isNull()) << "deleted before the switch";
    EXPECT_EQ(live.view(0)->m_F_p_TopBar(), nullptr);
    ASSERT_TRUE(AwaitGui([&] { return live.view(0)->m_F_p_TopBar() != nullptr; }, 5000));
    EXPECT_TRUE(live.view(0)->m_F_p_TopBar()->m_F_b_Overlap());
    ctrl->m_S_FullScreen(false, CRect());
}

TEST(LivePeopleCount, QueryTakesTheHourForPresenceAndTheDayForSums)
{
    QxTest::TempDir dir;
    const QString path = QString::fromStdString(dir.Path("PeopleCount.db"));
    MakeDb(path, {{0, 1, "2026/03/04", 9, 5, 1},
                  {0, 1, "2026/03/04", 10, 7, 2},
                  {1, 0, "2026/03/04", 10, 9, 9},   // counter 1 not enabled
                  {1, 1, "2026/03/04", 11, 4, 4},   // another hour
                  {0, 1, "2026/03/05", 10, 100, 100}});
    MakeDb(path, {{0, 1, "2026/03/04", 10, 50, 50}}, "other");
    CSqliteDb db;
    ASSERT_TRUE(db.m_F_b_Open(path.toStdString(), CSqliteDb::OpenReadOnly));
    const stDef_PeopleCounts r = CLivePeopleCount::s_F_st_Query(db, QString::fromLatin1(kMac), "2026/03/04", 10);
    EXPECT_EQ(r.bPresent[0], 1);
    EXPECT_EQ(r.nIn[0], 12);
    EXPECT_EQ(r.nOut[0], 3);
    EXPECT_EQ(r.bPresent[1], 0);
    EXPECT_EQ(r.nIn[1], -1);
    // Quotes in a MAC are data, not query text.
    const stDef_PeopleCounts q = CLivePeopleCount::s_F_st_Query(db, "x' OR '1'='1", "2026/03/04", 10);
    EXPECT_EQ(q, stDef_PeopleCounts{});
}

// The cache asks once per camera and hour and again after its refresh age; the caller never
// waits for the database.
TEST(LivePeopleCount, CachePerCameraAndHourWithInjectedClock)
{
    QxTest::TempDir dir;
    const QString path = QString::fromStdString(dir.Path("PeopleCount.db"));
    MakeDb(path, {{0, 1, "2026/03/04", 10, 5, 1}, {0, 1, "2026/03/04", 11, 6, 1}});
    std::atomic<int> hour{10};
    std::atomic<uint64_t> ms{1000};
    CLivePeopleCount cache({[&](QString &d, int &h) { d = QStringLiteral("2026/03/04"), h = hour.load(); },
                            [&] { return ms.load(); }});
    EXPECT_EQ(cache.m_F_st_Get(path, kMac), stDef_PeopleCounts{}) << "nothing known yet";
    ASSERT_TRUE(cache.m_F_b_WaitIdle(20000));
    EXPECT_EQ(cache.m_F_st_Get(path, kMac).nIn[0], 11);
    cache.m_F_st_Get(path, kMac);
    ASSERT_TRUE(cache.m_F_b_WaitIdle(20000));
    EXPECT_EQ(cache.m_F_n_Queries(), 1u);
    hour = 11; // a new hour asks again
    cache.m_F_st_Get(path, kMac);
    ASSERT_TRUE(cache.m_F_b_WaitIdle(20000));
    EXPECT_EQ(cache.m_F_n_Queries(), 2u);
    ms += CLivePeopleCount::vs_nRefreshMs; // and so does age
    cache.m_F_st_Get(path, kMac);
    ASSERT_TRUE(cache.m_F_b_WaitIdle(20000));
    EXPECT_EQ(cache.m_F_n_Queries(), 3u);
}

// A missing database and one locked by a writer give no counters, no box and no wait; the
// file is not created.
TEST(LivePeopleCount, MissingOrLockedDatabaseShowsNoCounts)
{
    QxTest::TempDir dir;
    const QString missing = QString::fromStdString(dir.Path("none/PeopleCount.db"));
    CLivePeopleCount cache({[](QString &d, int &h) { d = QStringLiteral("2026/03/04"), h = 10; }, nullptr});
    EXPECT_EQ(cache.m_F_st_Get(missing, kMac), stDef_PeopleCounts{});
    ASSERT_TRUE(cache.m_F_b_WaitIdle(20000));
    EXPECT_EQ(cache.m_F_st_Get(missing, kMac), stDef_PeopleCounts{});
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(NoBoxShown());

    const QString locked = QString::fromStdString(dir.Path("PeopleCount.db"));
    MakeDb(locked, {{0, 1, "2026/03/04", 10, 5, 1}});
    CSqliteDb writer;
    ASSERT_TRUE(writer.m_F_b_Open(locked.toStdString(), CSqliteDb::OpenReadWrite));
    ASSERT_EQ(writer.m_F_n_Exec("PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;"), SQLITE_OK);
    EXPECT_EQ(cache.m_F_st_Get(locked, kMac), stDef_PeopleCounts{});
    // The read waits for the lock (seconds of SQLite's busy time-out); the caller did not.
    EXPECT_FALSE(cache.m_F_b_WaitIdle(0)) << "the caller waited for the locked read";
    ASSERT_TRUE(cache.m_F_b_WaitIdle(30000));
    EXPECT_EQ(cache.m_F_st_Get(locked, kMac).bPresent[0], 0);
    writer.m_F_n_Exec("COMMIT;");
    EXPECT_TRUE(NoBoxShown());
}

// The alarm texts by the table: 17 and 18 skipped, the lost disk's path, the input's and the
// HTTP notify's own names; odd numbers in the blocks fall back to the plain texts.
TEST(LiveAlarmText, TableNamesAndOddInput)
{
    const QString events = QStringLiteral("<root><D000><C000 SetCount=\"2\"><Set000 HttpNotifyEventID=\"3\" "
                                          "HttpNotifyEventName=\"Door hook\"/><Set001 HttpNotifyEventID=\"4\" "
                                          "HttpNotifyEventName=\"Gate hook\"/></C000></D000></root>");
    Live live(TitleXml(0), 1, false);
    WriteFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("event.xml"), events);
    WriteFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("iobox.xml"),
              QStringLiteral("<root><IOBox><I002 DI003=\"Back door\"/></IOBox></root>"));
    SetRights(live.env, AllRights());
    CShmDev_QX *dev = live.env.m_F_p_GetShmDevInfo(0, true);
    ASSERT_NE(dev, nullptr);
    nsBase::stDef_DeviceInfo *info = dev->m_F_p_GetData();
    auto ring = StreamingRing(live.env, 0);
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    CWndDivView_Live *v = live.view(0);
    live.ctrl()->m_F_n_VideoRun();
    ASSERT_EQ(v->m_F_n_GetState(), 2);

    auto osd = [&] {
        v->m_S_UpdateAlarmOsd();
        return v->m_F_p_Display()->m_F_s_OsdText();
    };
    auto only = [&](int i) {
        for (int k = 0; k < 21; ++k)
            info->chInfo[0].nDisplayCount[k] = k == i ? 1 : 0;
    };
    EXPECT_EQ(osd(), QString());
    only(0);
    info->chInfo[0].nDisplayCount[2] = 1;
    EXPECT_EQ(osd(), QStringLiteral("Motion Alarm"));
    only(2);
    EXPECT_EQ(osd(), QStringLiteral("DI Alarm_1"));
    only(17);
    info->chInfo[0].nDisplayCount[18] = 1;
    EXPECT_EQ(osd(), QString()) << "17 and 18 are not shown";
    only(11);
    EXPECT_EQ(osd(), QStringLiteral("HDD S.M.A.R.T"));

    // HDD error: the first disk with a path and no size, cut before its first "\".
    stDef_SystemInfo *sys = live.env.m_F_p_GetShmSystem(false)->m_F_p_GetData();
    auto disk = [&](int i, const std::u16string &path, uint64_t total) {
        std::memset(sys->disk[i].szPath, 0, sizeof sys->disk[i].szPath);
        std::memcpy(sys->disk[i].szPath, path.data(), path.size() * 2);
        sys->disk[i].qwTotalMB = total;
    };
    only(5);
    disk(0, u"D:\\rec", 1000);
    disk(1, u"E:\\rec\\x", 0);
    EXPECT_EQ(osd(), QStringLiteral("HDD Error Alarm:E:"));
    disk(1, u"/mnt/disk2", 0); // no "\": the whole path
    EXPECT_EQ(osd(), QStringLiteral("HDD Error Alarm:/mnt/disk2"));
    disk(1, std::u16string(260, u'x'), 0); // no terminating zero: bounded
    EXPECT_EQ(osd().size(), QStringLiteral("HDD Error Alarm:").size() + 260);

    // External input: its name, or the plain text for a module that has none (500).
    only(16);
    info->nDisplayDev = 2;
    info->nDisplayInput = 3;
    EXPECT_EQ(osd(), QStringLiteral("Back door"));
    info->nDisplayDev = 500;
    EXPECT_EQ(osd(), QStringLiteral("External Device Digital Input Alarm"));
    info->nDisplayDev = -7;
    EXPECT_EQ(osd(), QStringLiteral("External Device Digital Input Alarm"));

    // HTTP notify: the set whose id matches gives the name.
    only(19);
    info->chInfo[0].nNotifyDev = 0;
    info->chInfo[0].nNotifyCh = 0;
    info->chInfo[0].nNotifyEvent = 4;
    EXPECT_EQ(osd(), QStringLiteral("Gate hook"));
    info->chInfo[0].nNotifyEvent = 9;
    EXPECT_EQ(osd(), QStringLiteral("Http Notify Event"));
    EXPECT_TRUE(NoBoxShown());

    // Not streaming: the text goes.
    ring->m_F_p_GetData()->nStatus = 5;
    live.ctrl()->m_F_n_VideoRun();
    EXPECT_EQ(osd(), QString());
}

// A stored device or channel outside 0..63 (a cell of division.xml, of a group, or records
// handed in by the main window) shows an empty cell: no "C100000" title over it.
TEST(LiveTitleBars, OutOfRangeDeviceShowsAnEmptyCell)
{
    Live live(TitleXml(0, QStringLiteral("<Group><G000 Name=\"G\" DivType=\"1\"><Ch000 Dev=\"99999\"/>"
                                         "<Ch001 Dev=\"1\"/></G000></Group>")),
              1, false);
    SetRights(live.env, AllRights());
    WriteFile(live.env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml"),
              QStringLiteral("<root><Division><Div001><Ch000 Dev=\"99999\" DevCh=\"0\"/>"
                             "<Ch001 Dev=\"0\" DevCh=\"70\"/><Ch002 Dev=\"1\" DevCh=\"0\"/></Div001></Division></root>"));
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    live.mgr->m_S_SetQuad(-1, 1);
    auto empty = [&](int cell) {
        live.view(cell)->m_S_UpdateTitle(true, true, true);
        const stDef_WndViewChInfo r = live.info(cell);
        return r.nDevice == -1 && r.nChannel == -1 && live.view(cell)->m_F_p_TopBar()->m_F_sl_Pieces().isEmpty();
    };
    EXPECT_TRUE(empty(0)) << live.view(0)->m_F_p_TopBar()->m_F_sl_Pieces().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(empty(1));
    EXPECT_EQ(live.info(2).nDevice, 1);
    live.view(2)->m_S_UpdateTitle(true, true, true);
    EXPECT_TRUE(live.view(2)->m_F_p_TopBar()->m_F_sl_Pieces().value(0).startsWith(QStringLiteral("C02")));

    live.mgr->m_S_SetDisplayModeAndID(-1, 1, 0);
    EXPECT_TRUE(empty(0));
    EXPECT_EQ(live.info(1).nDevice, 1);

    stDef_WndViewChInfo recs[64];
    recs[0] = {99999, 0, 1};
    recs[1] = {0, 0, 1};
    live.mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
    live.mgr->m_S_SetQuadData(-1, 1, recs);
    live.mgr->m_S_SetQuad(-1, 1);
    EXPECT_TRUE(empty(0));
    EXPECT_EQ(live.info(1).nDevice, 0);
}
