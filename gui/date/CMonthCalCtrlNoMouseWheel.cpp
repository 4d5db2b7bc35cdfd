#include "gui/date/CMonthCalCtrlNoMouseWheel.h"

#include <QWheelEvent>

CMonthCalCtrlNoMouseWheel::CMonthCalCtrlNoMouseWheel(QWidget *pl_pParent) : QCalendarWidget(pl_pParent)
{
    // The month view reacts to the wheel inside its own children.
    for (QWidget *pChild : findChildren<QWidget *>())
        pChild->installEventFilter(this);
    connect(this, &QCalendarWidget::selectionChanged, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
    connect(this, &QCalendarWidget::clicked, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
    connect(this, &QCalendarWidget::activated, this, &CMonthCalCtrlNoMouseWheel::OnSelChange);
}

CMonthCalCtrlNoMouseWheel::~CMonthCalCtrlNoMouseWheel() = default;

bool CMonthCalCtrlNoMouseWheel::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::Wheel)
    {
        pl_pEvent->accept();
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
    show();
}

void CMonthCalCtrlNoMouseWheel::m_S_SendNotify(int vl_nCode)
{
    QObject *pReceiver = m_pNotifyWnd;
    int nID = m_nNotifyID;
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
    m_dtLast = dt;
    m_S_SendNotify(vs_nNotifyDay);
}
