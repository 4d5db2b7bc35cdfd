#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>

CDateTimeCtrlMouseWheel::CDateTimeCtrlMouseWheel(QWidget *pl_pParent) : QDateTimeEdit(pl_pParent)
{
    setCalendarPopup(true);
    // The wheel does not take the focus: a wheel over the field without it scrolls the parent.
    setFocusPolicy(Qt::StrongFocus);
}

CDateTimeCtrlMouseWheel::~CDateTimeCtrlMouseWheel() = default;

void CDateTimeCtrlMouseWheel::wheelEvent(QWheelEvent *pl_pEvent)
{
    // The field steps only on the vertical wheel while it has the focus; a wheel over it
    // without the focus, a horizontal wheel and a scroll-phase event without a turn (touch
    // pads) go on to the parent.
    const int nDelta = pl_pEvent->angleDelta().y();
    if (!hasFocus() || nDelta == 0)
    {
        pl_pEvent->ignore();
        return;
    }
    // One arrow key per wheel event: the field's own keyboard step, not the wheel's
    // acceleration.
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
