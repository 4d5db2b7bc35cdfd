/*
 * Drives a calendar, a date-time field and a label with synthetic input and checks what they
 * signal, store or paint. Wheel and ClickDay build the input, send it to the widget and call Pump
 * before the caller looks at the result. The calendar tests count sig_Notify through a QSignalSpy,
 * the date-time tests read the field and the accepted flag of the wheel event, and the label test
 * counts pixels in a grabbed picture.
 */
#include "gui/date/CDateTimeCtrlMouseWheel.h"
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"
#include "gui/static/CStaticEx.h"

#include "gui/tests/ListFixtures.h"
#include "testkit/QxGuiTest.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace ListFixtures;

namespace
{
// True when the widget took the wheel event (an ignored one goes on to the parent).
bool Wheel(QWidget *pl_pWnd, int vl_nDelta, bool vl_bHorizontal = false)
{
    // The event can live on the stack because sendEvent delivers it before returning, which also
    // lets its accepted flag be read afterwards.
    const QPointF pt(pl_pWnd->width() / 2.0, pl_pWnd->height() / 2.0);
    const QPoint angle = vl_bHorizontal ? QPoint(vl_nDelta, 0) : QPoint(0, vl_nDelta);
    QWheelEvent ev(pt, pl_pWnd->mapToGlobal(pt), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                   false);
    QApplication::sendEvent(pl_pWnd, &ev);
    Pump();
    return ev.isAccepted();
}

// Clicks the cell of a day of the shown month.
void ClickDay(CMonthCalCtrlNoMouseWheel &cal, int vl_nDay)
{
    auto *pView = cal.findChild<QTableView *>();
    ASSERT_NE(pView, nullptr);
    QAbstractItemModel *pModel = pView->model();
    // Row 0 of the calendar's model holds the day names, so the search starts below it.
    for (int r = 1; r < pModel->rowCount(); ++r)
        for (int c = 0; c < pModel->columnCount(); ++c)
        {
            const QModelIndex ix = pModel->index(r, c);
            // The grid also shows days of the neighbouring months. A number above 20 in rows 1 and
            // 2 belongs to the month before, one below 10 from row 4 on to the month after: a 30
            // in row 1 and a 5 in row 6 are both passed over.
            const bool bThisMonth = !(r <= 2 && vl_nDay > 20) && !(r >= 4 && vl_nDay < 10);
            if (bThisMonth && pModel->data(ix).toInt() == vl_nDay)
            {
                QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, pView->visualRect(ix).center());
                Pump();
                return;
            }
        }
    // FAIL and ASSERT_NE leave this helper alone; the calling test runs on.
    FAIL() << "no cell for day " << vl_nDay;
}
} // namespace

TEST(MonthCalCtrl, OneNotificationPerNewDay)
{
    QWidget parent;
    auto *pCal = new CMonthCalCtrlNoMouseWheel(&parent);
    pCal->SetDlgCtrlID(1450);
    pCal->setSelectedDate(QDate(2026, 3, 1));
    pCal->setGeometry(0, 0, 320, 220);
    QSignalSpy spy(pCal, &CMonthCalCtrlNoMouseWheel::sig_Notify);
    Show(&parent, QSize(340, 240));
    // Drops whatever was emitted while the calendar was set up and shown, so the counts below
    // start with the clicks.
    spy.clear();

    ClickDay(*pCal, 15);
    ClickDay(*pCal, 15);
    ASSERT_EQ(spy.count(), 1) << "the same day twice";
    EXPECT_EQ(spy[0][0].value<QObject *>(), &parent) << "placed without m_S_Create: the parent";
    EXPECT_EQ(spy[0][1].toInt(), 1450);
    EXPECT_EQ(spy[0][2].toInt(), CMonthCalCtrlNoMouseWheel::vs_nNotifyDay);
    EXPECT_EQ(pCal->m_F_dt_LastDate(), QDate(2026, 3, 15));
    ClickDay(*pCal, 16);
    EXPECT_EQ(spy.count(), 2);

    // The wheel changes neither the month nor the selection.
    auto *pView = pCal->findChild<QTableView *>();
    // The turns add up to 240, not zero, so steps could not cancel out and leave March shown by
    // chance.
    for (int d : {120, -120, 240})
    {
        Wheel(pView->viewport(), d);
        Wheel(pCal, d);
    }
    EXPECT_EQ(pCal->monthShown(), 3);
    EXPECT_EQ(pCal->yearShown(), 2026);
    EXPECT_EQ(pCal->selectedDate(), QDate(2026, 3, 16));
    EXPECT_EQ(spy.count(), 2);
}

TEST(MonthCalCtrl, CreateNamesTheReceiver)
{
    QWidget parent, other;
    CMonthCalCtrlNoMouseWheel cal;
    QSignalSpy spy(&cal, &CMonthCalCtrlNoMouseWheel::sig_Notify);
    cal.m_S_SendNotify(1124);
    EXPECT_EQ(spy.count(), 0) << "no parent, no receiver";
    cal.m_S_Create(&parent, 1008);
    EXPECT_EQ(cal.parentWidget(), &parent);
    // A date set by code notifies just as a click does, now with the parent and number given to
    // m_S_Create.
    cal.setSelectedDate(QDate(2026, 5, 2));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QObject *>(), &parent);
    EXPECT_EQ(spy[0][1].toInt(), 1008);
    cal.setParent(nullptr); // the window owns nothing else here
}

TEST(DateTimeCtrl, WheelStepsTheSelectedField)
{
    CDateTimeCtrlMouseWheel dt;
    dt.setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    dt.setDateTime(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0)));
    Show(&dt, QSize(200, 28));
    dt.setFocus();
    // The wheel steps the current section: one turn up takes 10 to 11, two turns down take it to
    // 9, with no carry into the date.
    dt.setCurrentSection(QDateTimeEdit::HourSection);
    Wheel(&dt, 120); // away from the user
    EXPECT_EQ(dt.time().hour(), 11);
    EXPECT_EQ(dt.time().minute(), 30);
    Wheel(&dt, -120);
    Wheel(&dt, -120);
    EXPECT_EQ(dt.time().hour(), 9);
    EXPECT_EQ(dt.date(), QDate(2026, 3, 14));

    dt.OnNMSetfocus();
    ASSERT_NE(dt.calendarWidget(), nullptr);
    EXPECT_EQ(dt.calendarWidget()->verticalHeaderFormat(), QCalendarWidget::ISOWeekNumbers);
    EXPECT_EQ(dt.calendarWidget()->horizontalHeaderFormat(), QCalendarWidget::ShortDayNames);
    // With the lock set, OnNMSetfocus leaves the calendar's headers alone, so the week column
    // switched off here stays off.
    dt.vm_bCalStyleLocked = true;
    dt.calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dt.OnNMSetfocus();
    EXPECT_EQ(dt.calendarWidget()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
}

// Wheels the field does not step on are left to its parent (ignored; Qt hands an ignored
// wheel to the parent): over the field without the focus (the wheel does not take it), a
// horizontal wheel, a scroll event without a turn.
TEST(DateTimeCtrl, WheelWithoutFocusOrTurnIsLeftToTheParent)
{
    QWidget parent;
    auto *other = new QLineEdit(&parent);
    auto *dt = new CDateTimeCtrlMouseWheel(&parent);
    other->setGeometry(0, 0, 200, 28);
    dt->setGeometry(0, 40, 200, 28);
    dt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    dt->setDateTime(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0)));
    Show(&parent, QSize(220, 80));
    other->setFocus();
    Pump();
    ASSERT_TRUE(other->hasFocus());
    dt->setCurrentSection(QDateTimeEdit::HourSection);

    EXPECT_FALSE(Wheel(dt, 120)) << "left to the parent";
    EXPECT_EQ(dt->time().hour(), 10) << "no focus: no step";
    EXPECT_EQ(dt->focusPolicy(), Qt::StrongFocus) << "the wheel does not take the focus";

    dt->setFocus();
    Pump();
    ASSERT_TRUE(dt->hasFocus());
    // Focus arriving can move the current section, so the hour is chosen again before the turns
    // that follow.
    dt->setCurrentSection(QDateTimeEdit::HourSection);
    EXPECT_FALSE(Wheel(dt, 120, true));
    EXPECT_FALSE(Wheel(dt, 0));
    EXPECT_EQ(dt->time().hour(), 10) << "horizontal and zero turns do not step";
    EXPECT_TRUE(Wheel(dt, -120));
    EXPECT_EQ(dt->time().hour(), 9) << "with the focus the vertical wheel steps";
}

TEST(StaticEx, WhiteTextFromNine)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    // Grey 90 is neither black nor white, so the pixels counted below come from the text: some
    // white from x = 9 on, none in columns 0 to 8.
    pal.setColor(QPalette::Window, QColor(90, 90, 90));
    host.setPalette(pal);
    auto *pStatic = new CStaticEx(QStringLiteral("WWWW"), &host);
    pStatic->setGeometry(0, 0, 120, 24);
    Show(&host, QSize(120, 24));
    const QImage img = QxTest::Grab(&host);
    EXPECT_GT(QxTest::CountColour(img, QRect(9, 0, 60, 24), qRgb(255, 255, 255), 40), 0);
    EXPECT_EQ(QxTest::CountColour(img, QRect(0, 0, 9, 24), qRgb(255, 255, 255), 40), 0);
    EXPECT_EQ(QxTest::CountColour(img, img.rect(), qRgb(0, 0, 0), 40), 0) << "no black text";
}
