/*
 * Stacks the listed panes along one axis and scrolls them by moving the widgets themselves. Each
 * layout first decides whether the bar is needed, then sizes the tool box, places the panes as if
 * unscrolled and shifts them by m_nOffset. Scroll actions arrive through m_S_OnScrollAction,
 * become scroll codes and end in m_S_OnScroll, which moves the panes and records the result in
 * m_nLastPos (bar positions) and m_nOffset (pixels, negative once scrolled forward). Resizes reach
 * the same layout through a short timer. m_S_Create must come before any of this, and panes must
 * be listed to be placed.
 */
#include "gui/toolbox/CTabWnd.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace
{
// The palette colour alone paints nothing on a plain child widget; auto-fill makes Qt fill the
// background with it.
void SolidBackground(QWidget *pl_pWnd, COLORREF vl_clr)
{
    QPalette pal = pl_pWnd->palette();
    pal.setColor(QPalette::Window, QxColor(vl_clr));
    pl_pWnd->setPalette(pal);
    pl_pWnd->setAutoFillBackground(true);
}

// A pane's client size: its rectangle less its border (the contents margins).
QSize ClientSize(const QWidget *pl_pWnd)
{
    return pl_pWnd->contentsRect().size();
}
} // namespace

CTabWnd::CTabWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    m_timerSize.setSingleShot(true);
    m_timerSize.setInterval(50);
    connect(&m_timerSize, &QTimer::timeout, this, &CTabWnd::m_S_OnTimer);
}

CTabWnd::~CTabWnd() = default;

// The kind fixes the axis for good, as the scroll bar is created from it here. setParent hides the
// widget, so show() ends the set-up.
void CTabWnd::m_S_Create(QWidget *pl_pParent, int vl_nKind, int vl_nContainer, int)
{
    m_pParent = pl_pParent;
    m_nKind = vl_nKind;
    m_nContainer = vl_nContainer;
    setParent(pl_pParent);
    setObjectName(QStringLiteral("TabWnd"));
    SolidBackground(this, vs_rgbBackground);
    setGeometry(0, 0, 1020, 3000);
    m_bCreated = true;
    if (m_nContainer != 1)
    {
        m_pToolBox = new QWidget(this);
        m_pToolBox->setObjectName(QStringLiteral("TabWndToolBox"));
        SolidBackground(m_pToolBox, vs_rgbBackground);
        m_pToolBox->setGeometry(0, 0, 1020, 3000);
        m_S_CreateScrollBar();
    }
    show();
}

void CTabWnd::m_S_CreateScrollBar()
{
    Qt::Orientation orient;
    QRect rc;
    if (m_F_b_Horizontal())
    {
        orient = Qt::Horizontal;
        rc = CRect(5, 5, 500, 100).ToQRect();
    }
    else if (m_F_b_Vertical())
    {
        orient = Qt::Vertical;
        rc = CRect(5, 5, 100, 500).ToQRect();
    }
    else
        return;
    // Created after the tool box, so it is stacked above it. For other kinds the pointer stays
    // null, which the layout and m_S_OnScroll check.
    m_pScrollBar = new QScrollBar(orient, this);
    m_pScrollBar->setObjectName(QStringLiteral("TabWndScrollBar"));
    m_pScrollBar->setGeometry(rc);
    m_pScrollBar->setSingleStep(1);
    m_pScrollBar->setPageStep(1);
    m_pScrollBar->setRange(0, 0);
    QPalette pal = m_pScrollBar->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, QxColor(vs_rgbScrollBar));
    m_pScrollBar->setPalette(pal);
    connect(m_pScrollBar, &QAbstractSlider::actionTriggered, this, &CTabWnd::m_S_OnScrollAction);
}

// Only records the pane; nothing moves until the next layout, for example through
// m_S_ReSetToolPosition.
void CTabWnd::m_S_SetToolToList(stDef_ToolChildInfo vl_info)
{
    m_listTool.push_back(std::move(vl_info));
}

// Drops the references only: the pane widgets live on as children of their parent, at their last
// position.
void CTabWnd::m_S_RemoveAllList()
{
    m_listTool.clear();
}

void CTabWnd::m_S_ReSetToolPosition()
{
    m_S_SetToolPosition();
    update();
}

// Besides answering, this updates the scroll state, so it has to run before the panes are placed.
// In a parent 500 high, panes with client heights 300 and 250 add up to 550 and bring up the bar;
// a total of exactly 500 does not. When the bar goes, the offset is cleared so that the panes
// return to the start.
int CTabWnd::m_F_b_IsScrollBarShow()
{
    if (!m_bCreated || m_pScrollBar == nullptr || (!m_F_b_Vertical() && !m_F_b_Horizontal()))
        return 0;
    const QSize szParent = m_pParent != nullptr ? m_pParent->contentsRect().size() : size();
    const int nVisible = m_F_b_Vertical() ? szParent.height() : szParent.width();
    int nTotal = 0;
    for (const stDef_ToolChildInfo &info : m_listTool)
        if (info.vm_pWnd)
            nTotal += m_F_b_Vertical() ? ClientSize(info.vm_pWnd).height() : ClientSize(info.vm_pWnd).width();
    if (nTotal > nVisible)
    {
        m_pScrollBar->show();
        m_S_SetScrollRange(nTotal);
        return 1;
    }
    m_pScrollBar->hide();
    m_nOffset = 0;
    m_nRange = 0;
    return 0;
}

void CTabWnd::m_S_SetScrollRange(int vl_nTotal)
{
    // A total of 800 pixels gives (800 + 50) / 10 = 85 as the last position.
    const int nMax = (vl_nTotal + 50) / 10; // one position is 10 pixels
    const QSignalBlocker block(m_pScrollBar);
    m_pScrollBar->setRange(1, nMax);
    // Reads m_nRange before it is overwritten: zero means the bar was not in use, so there is no
    // position to restore. The 0 used then is raised by the bar to its minimum of 1.
    const int nPos = (m_nRange != 0 && m_nOffset != 0) ? m_nLastPos : 0;
    m_nRange = nMax;
    m_pScrollBar->setValue(nPos);
}

void CTabWnd::m_S_ChangeChildSize()
{
    m_S_SetToolPosition();
}

void CTabWnd::m_S_SetToolPosition()
{
    if (!m_bCreated || m_pToolBox == nullptr)
        return;
    // The bar takes its strip out of the tool box: on a vertical page 300 wide it covers 282 to
    // 300 and leaves the box 282.
    const CRect rcC(contentsRect());
    CRect rcBox = rcC;
    if (m_F_b_IsScrollBarShow() == 1)
    {
        if (m_F_b_Vertical())
        {
            m_pScrollBar->setGeometry(CRect(rcC.right - vs_nScrollWidth, rcC.top, rcC.right, rcC.bottom).ToQRect());
            rcBox.right -= vs_nScrollWidth;
        }
        else
        {
            m_pScrollBar->setGeometry(CRect(rcC.left, rcC.bottom - vs_nScrollWidth, rcC.right, rcC.bottom).ToQRect());
            rcBox.bottom -= vs_nScrollWidth;
        }
    }
    else if (m_pScrollBar != nullptr)
        m_pScrollBar->setGeometry(0, 0, 0, 0);
    m_pToolBox->setGeometry(rcBox.ToQRect());
    // The order matters: m_S_ChangeToolSize puts the panes at their unscrolled places, and the
    // offset is then applied once. Shifting without placing first would add the whole offset again
    // at every layout.
    m_S_ChangeToolSize();
    m_S_SetScrollWindwos();
}

void CTabWnd::m_S_ChangeToolSize()
{
    const CRect rcBox(m_pToolBox->contentsRect());
    if (m_F_b_Vertical())
    {
        int nY = rcBox.top;
        for (const stDef_ToolChildInfo &info : m_listTool)
        {
            if (!info.vm_pWnd)
                continue;
            // ClientSize leaves the border out, so adding it back keeps the pane's own height; a
            // collapsed or dragged pane keeps the size it chose. The width gets the same 2, making
            // the client area as wide as the box.
            const int nH = ClientSize(info.vm_pWnd).height() + 2; // the pane's border
            info.vm_pWnd->setGeometry(rcBox.left, nY, rcBox.Width() + 2, nH);
            nY += nH;
        }
    }
    else if (m_F_b_Horizontal())
    {
        // Side by side from the left, each its own width, all as high as the box.
        int nX = rcBox.left;
        for (const stDef_ToolChildInfo &info : m_listTool)
        {
            if (!info.vm_pWnd)
                continue;
            const int nW = ClientSize(info.vm_pWnd).width() + 2;
            info.vm_pWnd->setGeometry(nX, rcBox.top, nW, rcBox.Height() + 2);
            nX += nW;
        }
    }
}

void CTabWnd::m_S_SetScrollWindwos()
{
    if (m_F_b_Vertical())
        m_S_ScrollBox(0, m_nOffset);
    else if (m_F_b_Horizontal())
        m_S_ScrollBox(m_nOffset, 0);
}

void CTabWnd::m_S_ScrollBox(int vl_nDx, int vl_nDy)
{
    if (m_pToolBox == nullptr || (vl_nDx == 0 && vl_nDy == 0))
        return;
    // Moves are relative and reach every direct child of the tool box, whether listed or not; the
    // panes' own children travel with them.
    for (QWidget *pChild : m_pToolBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        pChild->move(pChild->pos() + QPoint(vl_nDx, vl_nDy));
    m_pToolBox->update();
}

// Works out the new bar position from the code, then moves the panes by the difference. m_nLastPos
// and m_nOffset change only when the move is accepted, so the next layout can reproduce it.
void CTabWnd::m_S_OnScroll(int vl_nCode, int vl_nThumbPos)
{
    if (m_pScrollBar == nullptr)
        return;
    const int nMin = m_pScrollBar->minimum();
    const int nMax = m_pScrollBar->maximum();
    const int nPos = m_pScrollBar->value();
    int nNew = nPos;
    bool bHandled = false;
    switch (vl_nCode)
    {
    case SB_LINEUP:
        bHandled = nPos != nMin;
        nNew = std::max(nPos - 2, nMin);
        break;
    case SB_LINEDOWN:
        bHandled = nPos != nMax;
        nNew = std::min(nPos + 2, nMax);
        break;
    case SB_PAGEUP:
        bHandled = nPos != nMin;
        nNew = std::max(nPos, nMin);
        break;
    case SB_PAGEDOWN:
        bHandled = nPos != nMax;
        nNew = std::min(nPos, nMax);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The thumb only gives a direction, compared with the last accepted position. With the bar
        // and m_nLastPos at 7, a thumb at 30 leads to 9, not to 30.
        bHandled = !(nPos == nMax && vl_nThumbPos > nMax);
        nNew = m_nLastPos <= vl_nThumbPos ? nPos + 2 : nPos - 2;
        break;
    case SB_TOP:
        bHandled = true;
        nNew = nMin;
        break;
    case SB_BOTTOM:
        bHandled = true;
        nNew = nMax;
        break;
    default:
        break;
    }
    // A target must lie above 0, below the maximum and less than 5 positions away. With a maximum
    // of 85, a line down from 83 gives 85 and is refused, so the panes stay put.
    if (!bHandled || std::abs(nPos - nNew) >= 5 || nNew <= 0 || nNew >= nMax)
        return;
    // Scrolling forward moves the panes back: from 7 to 9 is (7 - 9) * 10 = -20 pixels.
    const int nStep = (nPos - nNew) * 10;
    if (m_F_b_Vertical())
        m_S_ScrollBox(0, nStep);
    else
        m_S_ScrollBox(nStep, 0);
    {
        const QSignalBlocker block(m_pScrollBar);
        m_pScrollBar->setValue(nNew);
    }
    m_nLastPos = nNew;
    m_nOffset += nStep;
}

void CTabWnd::m_S_OnScrollAction(int vl_nAction)
{
    int nCode = -1;
    switch (vl_nAction)
    {
    case QAbstractSlider::SliderSingleStepSub:
        nCode = SB_LINEUP;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        nCode = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        nCode = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        nCode = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderToMinimum:
        nCode = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        nCode = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        nCode = SB_THUMBTRACK;
        break;
    default:
        break;
    }
    // Qt emits actionTriggered with the slider position already moved but the value still old, and
    // commits the slider position afterwards. Hence the thumb is read here, and putting the slider
    // back on the value below makes Qt commit the position m_S_OnScroll settled on.
    const int nThumb = m_pScrollBar->sliderPosition();
    if (nCode >= 0)
        m_S_OnScroll(nCode, nThumb);
    // The bar shows the position chosen here, not the one it computed itself.
    m_pScrollBar->setSliderPosition(m_pScrollBar->value());
}

void CTabWnd::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    if (m_pToolBox != nullptr)
        m_timerSize.start(); // a burst of sizes lays out once, 50 ms after the last
}

// The layout resizes the tool box and the bar but not the page, so it does not start the timer
// again. The signal comes after the layout, when the panes are in place.
void CTabWnd::m_S_OnTimer()
{
    ++m_nSizeLayouts;
    m_S_ChangeChildSize();
    emit sig_SizeLaidOut();
}

// The point goes through global coordinates, so the widgets need not be parent and child.
// sendEvent delivers before it returns, which lets the copy live on the stack.
void CTabWnd::s_S_ForwardMouse(QWidget *pl_pFrom, QWidget *pl_pTo, QMouseEvent *pl_pEvent)
{
    if (pl_pTo == nullptr)
        return;
    const QPointF pt = pl_pTo->mapFromGlobal(pl_pFrom->mapToGlobal(pl_pEvent->position()));
    QMouseEvent ev(pl_pEvent->type(), pt, pl_pEvent->globalPosition(), pl_pEvent->button(), pl_pEvent->buttons(),
                   pl_pEvent->modifiers());
    QCoreApplication::sendEvent(pl_pTo, &ev);
}

void CTabWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        m_nMouseDown = 1;
        s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    }
    // The base handler marks the event as ignored, which would make Qt pass it on to the parent;
    // accepting it afterwards keeps the parent from getting the press a second time.
    QWidget::mousePressEvent(pl_pEvent);
    pl_pEvent->accept();
}

void CTabWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        // Cleared before the release is forwarded, so moves that follow are no longer passed up.
        m_nMouseDown = 0;
        s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    }
    QWidget::mouseReleaseEvent(pl_pEvent);
    pl_pEvent->accept();
}

void CTabWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // Only moves between a left press and its release go up, giving the parent a complete drag.
    if (m_nMouseDown != 0)
        s_S_ForwardMouse(this, m_pParent, pl_pEvent);
    QWidget::mouseMoveEvent(pl_pEvent);
    pl_pEvent->accept();
}
