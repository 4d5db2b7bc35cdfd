#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

CDateTimeCtrlMouseWheel::CDateTimeCtrlMouseWheel(QWidget *pl_pParent) : QDateTimeEdit(pl_pParent)
{
    setCalendarPopup(true);
}

CDateTimeCtrlMouseWheel::~CDateTimeCtrlMouseWheel() = default;

void CDateTimeCtrlMouseWheel::wheelEvent(QWheelEvent *pl_pEvent)
{
    // One arrow key per wheel event: the field's own keyboard step, not the wheel's
    // acceleration.
    const int nDelta = pl_pEvent->angleDelta().y() != 0 ? pl_pEvent->angleDelta().y() : pl_pEvent->angleDelta().x();
    const Qt::Key key = nDelta > 0 ? Qt::Key_Up : Qt::Key_Down;
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    pl_pEvent->accept();
}

void CDateTimeCtrlMouseWheel::focusInEvent(QFocusEvent *pl_pEvent)
{
    OnNMSetfocus();
    QDateTimeEdit::focusInEvent(pl_pEvent);
}

void CDateTimeCtrlMouseWheel::OnNMSetfocus()
{
    if (vm_bCalStyleLocked)
        return;
    if (QCalendarWidget *pCal = calendarWidget())
    {
        pCal->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        pCal->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    }
}
