/*
 * Paints one block and turns mouse input on it into calls on the parent bar. Hovering picks a hit
 * zone, and a left press on an indexed block stores the screen x and takes the focus. Later moves
 * beyond a small threshold then report a screen x for an edge or a pixel step for the middle.
 * These handlers leave the block's geometry alone. The focus is one static pointer, so it is
 * shared by the blocks of different bars.
 */
#include "gui/schedule/CSchTimeStateWnd.h"

#include "gui/schedule/CSchTimeStateBar.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

CSchTimeStateWnd *CSchTimeStateWnd::pm_wndFocus = nullptr;

CSchTimeStateWnd::CSchTimeStateWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // Without tracking, moves arrive only while a button is held, and the zone could not be chosen
    // before the press.
    setMouseTracking(true);
}

CSchTimeStateWnd::~CSchTimeStateWnd()
{
    // The static pointer outlives the block; left set, the next focus change would call update()
    // on a deleted widget.
    if (pm_wndFocus == this)
        pm_wndFocus = nullptr;
}

int CSchTimeStateWnd::Create(const QRect &vl_rc, QWidget *pl_pParent, bool vl_bNotify)
{
    setParent(pl_pParent);
    setGeometry(vl_rc);
    // Without notify the block lets the pointer through to the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents, !vl_bNotify);
    // setParent hides a widget, even one that was visible before.
    show();
    return 1;
}

void CSchTimeStateWnd::m_S_SetInfo(int vl_nIndex, COLORREF vl_clr)
{
    m_nIndex = vl_nIndex;
    m_clr = vl_clr;
}

void CSchTimeStateWnd::m_S_SetFocusWnd(CSchTimeStateWnd *pl_pWnd)
{
    CSchTimeStateWnd *pOld = pm_wndFocus;
    pm_wndFocus = pl_pWnd;
    // update() only queues a repaint, so both blocks paint after the pointer has changed. Null
    // just clears the focus.
    if (pOld != nullptr)
        pOld->update();
    if (pl_pWnd != nullptr)
        pl_pWnd->update();
}

CSchTimeStateBar *CSchTimeStateWnd::m_F_p_Bar() const
{
    return qobject_cast<CSchTimeStateBar *>(parentWidget());
}

void CSchTimeStateWnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect rc = rect();
    p.fillRect(rc, QxColor(m_clr));
    if (rc.width() <= 8)
        return;
    // A raised frame: light top and left, dark bottom and right.
    p.setPen(Qt::white);
    p.drawLine(rc.topLeft(), rc.topRight());
    p.drawLine(rc.topLeft(), rc.bottomLeft());
    p.setPen(Qt::black);
    p.drawLine(rc.bottomLeft(), rc.bottomRight());
    p.drawLine(rc.topRight(), rc.bottomRight());
    if (pm_wndFocus == this)
    {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(QxColor(m_clr));
        p.drawRect(rc.adjusted(2, 2, -3, -3));
    }
}

void CSchTimeStateWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    if (m_nPressX == -1 || m_nIndex == -1)
    {
        // At width 20, x 0 to 3 is the left zone, 4 to 16 the middle and 17 to 19 the right. The
        // zone stays frozen during a drag, as this branch is then skipped.
        if (pt.x() > width() - vs_nEdge)
        {
            m_nHitZone = 1;
            setCursor(Qt::SplitHCursor);
        }
        else if (pt.x() >= vs_nEdge)
        {
            m_nHitZone = 0;
            setCursor(Qt::OpenHandCursor);
        }
        else
        {
            m_nHitZone = 2;
            setCursor(Qt::SplitHCursor);
        }
        return;
    }
    // Screen x is used because a local x would shift whenever the block itself moves under the
    // pointer.
    const int nScreenX = pl_pEvent->globalPosition().toPoint().x();
    CSchTimeStateBar *pBar = m_F_p_Bar();
    if (std::abs(nScreenX - m_nPressX) <= vs_nDragStep || pBar == nullptr)
        return;
    if (m_nHitZone == 1)
    {
        setCursor(Qt::SizeHorCursor);
        pBar->OnTSWWndSizingR(m_nIndex, nScreenX);
    }
    else if (m_nHitZone == 2)
    {
        setCursor(Qt::SizeHorCursor);
        pBar->OnTSWWndSizingL(m_nIndex, nScreenX);
    }
    else
    {
        const int nDx = nScreenX - m_nPressX;
        // The start follows the pointer, so steps add up: a press at 100, then 107 and 115,
        // reports 7 and 8.
        m_nPressX = nScreenX;
        pBar->OnTSWWndMove(m_nIndex, nDx);
    }
}

void CSchTimeStateWnd::m_S_Press(QMouseEvent *pl_pEvent)
{
    setCursor(Qt::ClosedHandCursor);
    CSchTimeStateBar *pBar = m_F_p_Bar();
    // m_nPressX stays -1 here, so later moves over this block only hover.
    if (m_nIndex == -1)
    {
        // The new-range block: the press is the bar's.
        if (pBar != nullptr)
        {
            const QPointF pt = pBar->mapFromGlobal(pl_pEvent->globalPosition());
            QMouseEvent ev(QEvent::MouseButtonPress, pt, pl_pEvent->globalPosition(), pl_pEvent->button(),
                           pl_pEvent->buttons(), pl_pEvent->modifiers());
            QCoreApplication::sendEvent(pBar, &ev);
        }
        return;
    }
    m_nPressX = pl_pEvent->globalPosition().toPoint().x();
    m_S_SetFocusWnd(this);
    if (pBar != nullptr)
        pBar->OnTSWLBtnDown(m_nIndex);
}

void CSchTimeStateWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pl_pEvent);
    m_S_Press(pl_pEvent);
    pl_pEvent->accept();
}

void CSchTimeStateWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    m_nPressX = -1;
    pl_pEvent->accept();
}

void CSchTimeStateWnd::mouseDoubleClickEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(pl_pEvent);
    m_S_Press(pl_pEvent);
    // Ends the drag that m_S_Press began, so moving before the second release does nothing.
    m_nPressX = -1;
    if (CSchTimeStateBar *pBar = m_F_p_Bar(); pBar != nullptr && m_nIndex != -1)
        pBar->m_S_PostOpenSettings();
    pl_pEvent->accept();
}

void CSchTimeStateWnd::leaveEvent(QEvent *pl_pEvent)
{
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(pl_pEvent);
}
