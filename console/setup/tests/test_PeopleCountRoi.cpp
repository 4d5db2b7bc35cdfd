// The counting line and zone page against a simulated ORBX camera: the settings read (a short
// zone reply, weekdays Monday first), dragging over the overlay, the written zone in camera
// coordinates, the In/Out marks, bright and dimmed colours, messages hiding the overlay and
// replies that cannot be used.
#include "console/setup/CAISetup_PeopleCount.h"
#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "console/setup/CROIDisplayWnd.h"
#include "console/setup/CROIOverlayWnd.h"
#include "console/eventrules/ui/tests/IOBoxDlgDriver.h"
#include "testkit/SimOrbx.h"

#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "platform/QxInstance.h"
#include "peoplecount/CPeopleCollector.h"
#include "testkit/QxTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace PeopleCountRoiTests
{
using namespace IOBoxDlgDriver;

const QDateTime kNow(QDate(2024, 5, 6), QTime(14, 5, 0));

const char *const kCamera = "PeopleCounting0.Enable=yes\n"
                            "PeopleCounting0.ExitSensingZone=10,20,30,40,50,60,70\n"
                            "PeopleCounting0.DirectionDetectLine=160,24,160,120,160,216\n"
                            "PeopleCounting0.IsCounterSwapped=no\n"
                            "PeopleCounting1.Enable=no\n"
                            "PeopleCounting.Schedule.Weekdays=1111100\n";

// A click on a check box's indicator.
void Tick(QCheckBox *pl_pBox) { QTest::mouseClick(pl_pBox, Qt::LeftButton, {}, QPoint(6, pl_pBox->height() / 2)); }

struct Fixture
{
    QxTest::TempInstance inst;
    SimOrbx::Camera cam;
    std::unique_ptr<CEnvObj> env;
    std::unique_ptr<CAISetup_PeopleCount_ROI> page;
    std::function<QDateTime()> savedNow = CAISetup_PeopleCount::vs_fnNow;
    std::function<void(QWidget *, const QString &)> savedMsg = CAISetup_PeopleCount_ROI::vs_fnMessage;
    QStringList messages;
    std::vector<bool> overlayShownDuringMessage;

    void Start(const std::string &vl_sCamera = kCamera)
    {
        CAISetup_PeopleCount::vs_fnNow = [] { return kNow; };
        CAISetup_PeopleCount_ROI::vs_fnMessage = [this](QWidget *, const QString &vl_sText) {
            messages << vl_sText;
            CROIOverlayWnd *o = page ? page->m_F_p_Overlay() : nullptr;
            overlayShownDuringMessage.push_back(o && o->isVisible());
        };
        ASSERT_TRUE(cam.Start(vl_sCamera));
        std::filesystem::create_directories(QxInstance::ConfigDir());
        std::ofstream xml(QxInstance::ConfigDir() + "/system.xml");
        xml << "<root><Device><D000 DevType=\"0\" Model=\"Sim\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\""
            << CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("secret")).toStdString() << "\" HttpPort=\"" << cam.Port()
            << "\" MAC=\"00:11:22:33:44:00\"><C000 Name=\"Door\"/></D000>"
            << "<D001 DevType=\"0\" IP=\"127.0.0.1\" MAC=\"00:11:22:33:44:01\"/></Device></root>";
        xml.close();
        CSqliteDb db;
        ASSERT_TRUE(CPeopleCollector::s_F_b_OpenDb(db, QString::fromStdString(QxInstance::ConfigDir())));
        // Any Enable counts for this page; the second camera has no row of this hour.
        ASSERT_EQ(db.m_F_n_Exec("INSERT INTO PeopleCount VALUES (0,0,0,'2024/05/06',14,NULL,NULL,'00:11:22:33:44:00');"
                                "INSERT INTO PeopleCount VALUES (1,0,1,'2024/05/06',13,1,1,'00:11:22:33:44:01');"),
                  SQLITE_OK);
        env = std::make_unique<CEnvObj>();
        page = std::make_unique<CAISetup_PeopleCount_ROI>(env.get());
        page->resize(900, 560);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_EQ(page->m_F_p_Camera()->count(), 1);
        EXPECT_EQ(page->m_F_p_Camera()->itemText(0), QStringLiteral("C000"));
        EXPECT_EQ(page->m_F_p_Camera()->currentIndex(), -1);
    }
    void Choose()
    {
        ASSERT_TRUE(IOBoxDlgDriver::Choose(page->m_F_p_Camera(), QStringLiteral("C000")));
        ASSERT_EQ(page->m_F_n_Device(), 0);
    }
    ~Fixture()
    {
        page.reset();
        CAISetup_PeopleCount::vs_fnNow = savedNow;
        CAISetup_PeopleCount_ROI::vs_fnMessage = savedMsg;
    }
    QPoint Px(const QPointF &vl_pt) const
    {
        return PeopleCountRoi::s_F_pt_Pixel(vl_pt, page->m_F_p_Display()->width(), page->m_F_p_Display()->height());
    }
    // Pixels of the colour within the radius around a point of the display's picture.
    int Pixels(const QImage &vl_img, QPoint vl_pt, int vl_nRadius, QColor vl_clr) const
    {
        int n = 0;
        for (int y = vl_pt.y() - vl_nRadius; y <= vl_pt.y() + vl_nRadius; ++y)
            for (int x = vl_pt.x() - vl_nRadius; x <= vl_pt.x() + vl_nRadius; ++x)
                if (vl_img.valid(x, y) && QColor(vl_img.pixel(x, y)) == vl_clr)
                    ++n;
        return n;
    }
    QImage Picture() const
    {
        QImage img = page->m_F_p_Display()->grab().toImage();
        return img.scaled(page->m_F_p_Display()->size());
    }
};

TEST(PeopleCountRoi, ReadsSettingsAndDragsOverTheOverlay)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Start());
    ASSERT_NO_FATAL_FAILURE(f.Choose());
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join(QLatin1Char('|')).toStdString();
    CAISetup_PeopleCount_ROI &p = *f.page;
    EXPECT_TRUE(p.m_F_p_On()->isChecked());
    EXPECT_FALSE(p.m_F_p_Swap()->isChecked());
    // Seven numbers: corner 3 takes the new x and keeps its old y.
    const PeopleCountRoi::stDef_Geometry &g = p.m_F_r_Geometry();
    EXPECT_EQ(g.ptZone[0], QPointF(10 / 320.0, 20 / 240.0));
    EXPECT_EQ(g.ptZone[2], QPointF(50 / 320.0, 60 / 240.0));
    EXPECT_EQ(g.ptZone[3], QPointF(70 / 320.0, 0.2));
    EXPECT_EQ(g.ptLine[0], QPointF(0.5, 0.1));
    EXPECT_EQ(g.ptLine[2], QPointF(0.5, 0.9));
    // "1111100": Monday to Friday, Monday first.
    const bool want[7] = {false, true, true, true, true, true, false}; // Sunday first
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(p.m_F_p_Week(d)->isChecked(), want[d]) << d;

    // The overlay covers the display, on top of it.
    CROIOverlayWnd *o = p.m_F_p_Overlay();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->isVisible());
    EXPECT_EQ(o->geometry(), p.m_F_p_Display()->rect());

    // A line point dragged out of the zone with the mouse widens it.
    const QPoint from = f.Px(g.ptLine[2]);
    QTest::mousePress(o, Qt::LeftButton, {}, from);
    EXPECT_EQ(p.vm_nDragIndex, 6);
    QTest::mouseMove(o, QPoint(p.m_F_p_Display()->width() - 10, from.y()));
    QTest::mouseRelease(o, Qt::LeftButton, {}, QPoint(p.m_F_p_Display()->width() - 10, from.y()));
    EXPECT_EQ(p.vm_nDragIndex, -1);
    const double fx = double(p.m_F_p_Display()->width() - 10) / p.m_F_p_Display()->width();
    EXPECT_DOUBLE_EQ(g.ptLine[2].x(), fx);
    EXPECT_DOUBLE_EQ(g.ptZone[2].x(), fx);
    EXPECT_DOUBLE_EQ(g.ptZone[3].x(), fx);

    // A press near both a corner and a line point takes the corner.
    p.m_F_r_Geometry().ptLine[0] = QPointF(g.ptZone[0].x() + 3.0 / p.m_F_p_Display()->width(), g.ptZone[0].y());
    QTest::mousePress(o, Qt::LeftButton, {}, f.Px(g.ptZone[0]) + QPoint(1, 1));
    EXPECT_EQ(p.vm_nDragIndex, 0);
    QTest::mouseRelease(o, Qt::LeftButton, {}, f.Px(g.ptZone[0]) + QPoint(1, 1));

    // Update ROI sends camera coordinates, truncated: 0.999 gives 319.
    p.m_F_r_Geometry().ptZone[2] = QPointF(0.999, 0.999);
    Click(p.m_F_p_UpdateRoi());
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.messages.last(), QStringLiteral("Successful update"));
    // The overlay is hidden while a message is open, and shown again after it.
    EXPECT_FALSE(f.overlayShownDuringMessage.back());
    EXPECT_TRUE(o->isVisible());
    const std::string log = f.cam.Log();
    EXPECT_NE(log.find("PeopleCounting0.ExitSensingZone=" + std::to_string(int(g.ptZone[0].x() * 320)) + ","),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(",319,239,"), std::string::npos) << log;
    EXPECT_NE(log.find("PeopleCounting0.Enable=yes&PeopleCounting0.IsCounterSwapped=no"), std::string::npos) << log;
    EXPECT_NE(f.cam.Config().find("PeopleCounting0.DirectionDetectLine="), std::string::npos);

    // Weekdays go Monday first.
    Tick(p.m_F_p_Week(6)); // Saturday on
    Tick(p.m_F_p_Week(1)); // Monday off
    Click(p.m_F_p_UpdateWeek());
    EXPECT_EQ(f.messages.last(), QStringLiteral("Successful update"));
    EXPECT_NE(f.cam.Config().find("PeopleCounting.Schedule.Weekdays=0111110"), std::string::npos) << f.cam.Config();
}

TEST(PeopleCountRoi, MarksAndColoursOnThePicture)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Start());
    ASSERT_NO_FATAL_FAILURE(f.Choose());
    CAISetup_PeopleCount_ROI &p = *f.page;
    // A vertical line from top to bottom through the middle.
    PeopleCountRoi::stDef_Geometry &g = p.m_F_r_Geometry();
    g = PeopleCountRoi::stDef_Geometry();
    p.m_F_p_Overlay()->m_S_Redraw();
    const QPoint mid = f.Px(g.ptLine[1]);
    const QColor bright(0, 0, 255), dimmed(0, 0, 180);
    QImage img;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        img = f.Picture();
        return f.Pixels(img, mid - QPoint(80, 0), 34, bright) > 0;
    }, 10000));
    // "Out" has more ink than "In": In stands 80 px left of the line, Out 80 px right.
    const int left = f.Pixels(img, mid - QPoint(80, 0), 26, bright);
    const int right = f.Pixels(img, mid + QPoint(80, 0), 26, bright);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, left);
    // The circles of radius 32 cross the horizontal through point 1.
    EXPECT_GT(f.Pixels(img, mid - QPoint(80 + 32, 0), 2, bright), 0);
    EXPECT_GT(f.Pixels(img, mid + QPoint(80 + 32, 0), 2, bright), 0);
    // The zone's edge in bright yellow.
    const QPoint edge = (f.Px(g.ptZone[0]) + f.Px(g.ptZone[1])) / 2;
    EXPECT_GT(f.Pixels(img, edge, 2, QColor(255, 255, 0)), 0);

    // SWAP exchanges the sides.
    Tick(p.m_F_p_Swap());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        img = f.Picture();
        return f.Pixels(img, mid - QPoint(80, 0), 26, bright) > f.Pixels(img, mid + QPoint(80, 0), 26, bright);
    }, 10000));

    // Counting off dims the drawing.
    Tick(p.m_F_p_On());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        img = f.Picture();
        return f.Pixels(img, edge, 2, QColor(180, 180, 0)) > 0;
    }, 10000));
    EXPECT_EQ(f.Pixels(img, edge, 2, QColor(255, 255, 0)), 0);
    EXPECT_GT(f.Pixels(img, mid + QPoint(80 + 32, 0), 2, dimmed), 0);

    // Leaving the page hides the overlay and leaves no camera chosen.
    p.hide();
    EXPECT_FALSE(p.m_F_p_Overlay()->isVisible());
    EXPECT_EQ(p.m_F_n_Device(), -1);
    p.show();
    EXPECT_EQ(p.m_F_p_Camera()->currentIndex(), -1);
}

TEST(PeopleCountRoi, UnusableRepliesShowAMessage)
{
    if (!SimOrbx::Available())
        QX_SKIP_MISSING() << "python3 or simorbx.py missing";
    Fixture f;
    // Enable neither yes nor no: nothing else is read.
    ASSERT_NO_FATAL_FAILURE(f.Start("PeopleCounting0.Enable=maybe\nPeopleCounting0.ExitSensingZone=1,2,3,4,5,6,7,8\n"));
    ASSERT_NO_FATAL_FAILURE(f.Choose());
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.messages[0], QStringLiteral("Get PeopleCounting.Enable Failed"));
    EXPECT_EQ(f.page->m_F_r_Geometry().ptZone[0], QPointF(0.2, 0.2));
    EXPECT_EQ(f.cam.Log().find("ExitSensingZone"), std::string::npos);

    // A camera that is gone: "Connect Failed" once when reading, and on writing.
    f.cam.Stop();
    f.page->m_F_p_Counter()->setCurrentIndex(1);
    f.page->m_S_LoadCameraSetting();
    ASSERT_EQ(f.messages.size(), 2);
    EXPECT_EQ(f.messages[1], QStringLiteral("Connect Failed"));
    Click(f.page->m_F_p_UpdateRoi());
    ASSERT_EQ(f.messages.size(), 3);
    EXPECT_EQ(f.messages[2], QStringLiteral("Connect Failed"));
}
} // namespace PeopleCountRoiTests
