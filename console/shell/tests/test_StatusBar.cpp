// The top bars: the status panel's texts and colours from the system block (painted pixels),
// its free-space rules, and the drag of the main window by its top strip.
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CMainWnd.h"
#include "console/shell/CWndStatusBar.h"
#include "console/shell/CWndTopRight.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "testkit/FakeSystemManager.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>
#include <cstring>
#include <string>
#include <fstream>
#include <memory>

namespace StatusBarTests
{
    class StatusBar : public ::testing::Test
    {
    protected:
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        std::unique_ptr<QxMsg::Endpoint> manager;
        std::unique_ptr<CMainWnd> wnd;

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(QxTest::OpenConsoleEnv(env, sys, manager));
            CConsoleAccount::s_S_WriteUser(sys, "admin", QString(13, u'1'), QString(64, u'1'));
            std::ofstream(QxInstance::ConfigDir() + "/system.xml") << "<root><System AutoLogin=\"0\"/></root>";
            wnd = std::make_unique<CMainWnd>(env.get());
            ASSERT_TRUE(wnd->m_F_b_Create(QString()));
        }

        CWndStatusBar *Bar() const { return wnd->m_F_p_TopRight()->m_F_p_StatusBar(); }

        void SetDisk(int d, const char16_t *root, BYTE lost)
        {
            std::memset(sys->disk[d].szPath, 0, sizeof sys->disk[d].szPath);
            std::memcpy(sys->disk[d].szPath, root, std::char_traits<char16_t>::length(root) * 2);
            sys->disk[d].byLost = lost;
        }
    };

    // Pixels of a colour in a rectangle of the painted bar; vl_nSlack allows for the edges of
    // smoothed glyphs (0: exactly that colour).
    int CountColour(const QImage &img, QRect rc, QColor clr, int vl_nSlack = 90)
    {
        int n = 0;
        for (int y = rc.top(); y <= rc.bottom() && y < img.height(); ++y)
            for (int x = rc.left(); x <= rc.right() && x < img.width(); ++x)
            {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - clr.red()) + std::abs(c.green() - clr.green()) +
                        std::abs(c.blue() - clr.blue()) <= vl_nSlack)
                    ++n;
            }
        return n;
    }

    const QRect kBarSchedule(5, 5, 135, 16);
    const QRect kBarAlarm(5, 21, 135, 19);
    const QRect kBarSpace(250, 21, 200, 19);
    const QColor kBarYellow(255, 255, 0), kBarRed(255, 0, 0), kBarGreen(0, 255, 0), kBarWhite(255, 255, 255);
}

using namespace StatusBarTests;

TEST_F(StatusBar, FreeSpaceLineRules)
{
    const struct
    {
        const char *what;
        uint64_t total, spare, free;
        int lostEntry;        // -1 none
        const char16_t *root; // of the lost entry
        int recError;         // flag index, -1 none
        QString text;
        QColor clr;
    } cases[] = {
        {"spare space", 4096, 2048, 3072, -1, u"", -1, "Free Space : 2.00 GB", kBarGreen},
        {"no spare, free left", 4096, 0, 1536, -1, u"", -1, "Free Space : 1.50 GB", kBarYellow},
        {"no disk", 0, 0, 0, -1, u"", -1, "Free Space N/A ", kBarRed},
        {"full disk", 4096, 0, 0, -1, u"", -1, "Free Space", kBarWhite},
        {"lost entry without a root", 4096, 2048, 3072, 25, u"", -1, "Free Space : 2.00 GB", kBarGreen},
        {"lost disk", 4096, 2048, 3072, 3, u"/srv/rec", -1, "Detect HDD error : 2.00 GB", kBarRed},
        {"readable disk", 4096, 2048, 3072, -1, u"/srv/rec", -1, "Free Space : 2.00 GB", kBarGreen},
        {"recording error 15329", 4096, 0, 1024, -1, u"", 0, "Detect HDD error : 1.00 GB", kBarRed},
        {"recording error 15330", 4096, 0, 1024, -1, u"", 1, "Detect HDD error : 1.00 GB", kBarRed},
        {"recording error 15331", 0, 0, 0, -1, u"", 2, "Detect HDD error N/A ", kBarRed},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::memset(sys->disk, 0, sizeof sys->disk);
        std::memset(sys->byRecError, 0, sizeof sys->byRecError);
        sys->qwTotalMB = c.total;
        sys->qwSpareMB = c.spare;
        sys->qwFreeMB = c.free;
        if (c.lostEntry >= 0)
            SetDisk(c.lostEntry, c.root, 1);
        else if (c.root[0])
            SetDisk(0, c.root, 0);
        if (c.recError >= 0)
            sys->byRecError[c.recError] = 1;
        // A lost flag other than 1 is no error.
        sys->disk[7].byLost = 2;
        SetDisk(8, u"/other", 2);
        const CWndStatusBar::stDef_SpaceLine line =
            CWndStatusBar::s_F_st_SpaceLine(sys, "Free Space", "Detect HDD error");
        EXPECT_EQ(line.sText, c.text);
        EXPECT_EQ(line.clr, c.clr);
    }
    EXPECT_EQ(CWndStatusBar::s_F_st_SpaceLine(nullptr, "F", "E").sText, "F N/A ");
}

// The painted panel: monitoring labels yellow only while their bytes are set, the space line
// in its colour, and a recording error turning it red at the next tick of the running timer.
TEST_F(StatusBar, PaintedPanelFollowsTheBlock)
{
    CWndStatusBar *bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 3, 460, 44));
    sys->qwTotalMB = 4096;
    sys->qwSpareMB = 2048;
    sys->dwKbps = 1234;
    const struct
    {
        BYTE schedule, alarm;
    } cases[] = {{1, 0}, {0, 1}, {0, 0}, {1, 1}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(int(c.schedule) * 10 + c.alarm);
        sys->byScheduleMonitor = c.schedule;
        sys->byAlarmMonitor = c.alarm;
        bar->m_S_DrawStatus();
        const QImage img = bar->grab().toImage();
        EXPECT_EQ(CountColour(img, kBarSchedule, kBarYellow) > 0, c.schedule != 0);
        EXPECT_EQ(CountColour(img, kBarAlarm, kBarYellow) > 0, c.alarm != 0);
        EXPECT_GT(CountColour(img, kBarSpace, kBarGreen), 0);
        EXPECT_EQ(CountColour(img, kBarSpace, kBarRed), 0);
        // The bit rate in green at its place, the date in white.
        EXPECT_GT(CountColour(img, QRect(355, 5, 100, 16), kBarGreen), 0);
        EXPECT_GT(CountColour(img, QRect(145, 5, 100, 16), kBarWhite), 0);
    }
    // Both bytes 0: the left column is plain black.
    sys->byScheduleMonitor = 0;
    sys->byAlarmMonitor = 0;
    bar->m_S_DrawStatus();
    QImage img = bar->grab().toImage();
    EXPECT_EQ(CountColour(img, QRect(5, 5, 135, 35), QColor(Qt::black), 0), 135 * 35);

    // A lost entry without a root: no error. A recording-error flag: red by the timer.
    sys->disk[4].byLost = 1;
    bar->m_S_DrawStatus();
    EXPECT_EQ(CountColour(bar->grab().toImage(), kBarSpace, kBarRed), 0);
    sys->byRecError[1] = 1;
    ASSERT_TRUE(QxTest::Await([&] {
        QCoreApplication::processEvents();
        const QImage now = bar->grab().toImage();
        return CountColour(now, kBarSpace, kBarRed) > 0 && CountColour(now, kBarSpace, kBarGreen) == 0;
    }, 10000));
}

// A press on a top bar and a move drag the main window (drag mode 1); the press point is
// handed over in the main window's coordinates.
TEST_F(StatusBar, TopStripDragsTheWindow)
{
    wnd->m_S_SetWndState(CMainWnd::emVal_Restore);
    wnd->showNormal();
    wnd->setGeometry(100, 100, 1020, 760);
    QCoreApplication::processEvents();
    ASSERT_FALSE(wnd->isMaximized());
    for (QWidget *bar : {wnd->m_F_p_TopBar(), wnd->m_F_p_StatusBars(),
                         static_cast<QWidget *>(wnd->m_F_p_TopRight()->m_F_p_StatusBar()), wnd->m_F_p_MenuBar()})
    {
        SCOPED_TRACE(bar->objectName().toStdString());
        const QPoint start = wnd->pos();
        const QPoint local(8, 8);
        auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
            QMouseEvent e(t, QPointF(p), QPointF(bar->mapToGlobal(p)), b, held, Qt::NoModifier);
            QApplication::sendEvent(bar, &e);
        };
        send(QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, local + QPoint(30, 12), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, local + QPoint(30, 12), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(wnd->pos(), start + QPoint(30, 12));
        // A move without the press moves nothing.
        send(QEvent::MouseMove, local + QPoint(60, 60), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(wnd->pos(), start + QPoint(30, 12));
    }
}
