/*
 * Wraps the Qt calendar so that wheel events are swallowed and a changed day is reported through
 * one signal. The selection, click and activation signals all meet in OnSelChange, which compares
 * the day with m_dtLast before m_S_SendNotify picks the receiver. Bold days work in two steps:
 * m_F_n_GetMonthRange tells how many months the grid covers, and m_F_b_SetDayState accepts exactly
 * that many masks.
 */
#include "gui/date/CMonthCalCtrlNoMouseWheel.h"

#include <QTextCharFormat>
#include <QWheelEvent>

CMonthCalCtrlNoMouseWheel::CMonthCalCtrlNoMouseWheel(QWidget *pl_pParent) : QCalendarWidget(pl_pParent)
{
    // The month view reacts to the wheel inside its own children.
    for (QWidget *pChild : findChildren<QWidget *>())
        pChild->installEventFilter(this);
    connect(this, &QCalendarWidget::selectionChanged, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
    // A click on the day already selected changes no selection, yet it must still report the first
    // choice while m_dtLast is unset.
    connect(this, &QCalendarWidget::clicked, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
    connect(this, &QCalendarWidget::activated, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
}

CMonthCalCtrlNoMouseWheel::~CMonthCalCtrlNoMouseWheel() = default;

bool CMonthCalCtrlNoMouseWheel::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::Wheel)
    {
        pl_pEvent->accept();
        // Returning true keeps the event from the child, which would otherwise turn the month.
        return true;
    }
    return QCalendarWidget::eventFilter(pl_pObj, pl_pEvent);
}

void CMonthCalCtrlNoMouseWheel::wheelEvent(QWheelEvent *pl_pEvent)
{
    pl_pEvent->accept();
}

void CMonthCalCtrlNoMouseWheel::m_S_Create(QWidget *pl_pParent, int vl_nID)
{
    m_pNotifyWnd = pl_pParent;
    m_nNotifyID = vl_nID;
    m_nCtrlID = vl_nID;
    setParent(pl_pParent);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGeometry(0, 0, 0, 0);
    // setParent hides the widget, so it has to be shown again.
    show();
}

void CMonthCalCtrlNoMouseWheel::m_S_SendNotify(int vl_nCode)
{
    QObject *pReceiver = m_pNotifyWnd;
    int nID = m_nNotifyID;
    // The QPointer turns null when the stored window is destroyed, and the current parent then
    // takes over.
    if (!pReceiver)
    {
        pReceiver = parentWidget();
        nID = m_nCtrlID;
        if (!pReceiver)
            return;
    }
    emit sig_Notify(pReceiver, nID, vl_nCode, this);
}

void CMonthCalCtrlNoMouseWheel::OnSelChange()
{
    const QDate dt = selectedDate();
    if (dt == m_dtLast)
        return;
    // Stored before the signal goes out, so a slot that leads back here with the same day does not
    // notify twice.
    m_dtLast = dt;
    m_S_SendNotify(vs_nNotifyDay);
}

int CMonthCalCtrlNoMouseWheel::m_F_n_GetMonthRange(QDate &vl_dtFirst) const
{
    // Six weeks from the start of the week holding the 1st; a month starting on the first
    // column is shown from the week before.
    const QDate first(yearShown(), monthShown(), 1);
    // With weeks starting on Monday, a 1st on a Thursday gives (4 - 1 + 7) % 7 = 3 days of lead.
    int lead = (first.dayOfWeek() - int(firstDayOfWeek()) + 7) % 7;
    if (lead == 0)
        lead = 7;
    vl_dtFirst = first.addDays(-lead);
    const QDate last = vl_dtFirst.addDays(41);
    // A grid from 29 December to 8 February gives 12 + 2 - 12 + 1 = 3 months.
    return (last.year() - vl_dtFirst.year()) * 12 + last.month() - vl_dtFirst.month() + 1;
}

bool CMonthCalCtrlNoMouseWheel::m_F_b_SetDayState(int vl_nMonths, const uint32_t *pl_pStates)
{
    QDate first;
    if (!pl_pStates || vl_nMonths != m_F_n_GetMonthRange(first))
        return false;
    // The old marks go only after the count has been accepted, so a refused call leaves them
    // standing.
    for (const QDate &d : m_vBold)
        setDateTextFormat(d, QTextCharFormat());
    m_vBold.clear();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The first mask belongs to the month of the grid's first day, which is usually the month
    // before the one shown. A mask of 5 marks days 1 and 3.
    QDate month(first.year(), first.month(), 1);
    for (int i = 0; i < vl_nMonths; ++i, month = month.addMonths(1))
        for (int d = 1; d <= month.daysInMonth() && d <= 31; ++d)
            if (pl_pStates[i] & (1u << (d - 1)))
            {
                const QDate day(month.year(), month.month(), d);
                setDateTextFormat(day, bold);
                m_vBold.push_back(day);
            }
    return true;
}
