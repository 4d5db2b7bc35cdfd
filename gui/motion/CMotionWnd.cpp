/*
 * Moves and resizes a child window with the left button. A press hit-tests the point and sets
 * m_nMode; while resizing, a mouse move applies the new size at once, but while moving it only
 * records the pointer, and the timer sets the position. Both are limited by the parent's screen
 * rectangle. Release ends either mode and stops the timer. m_S_Draw works apart from this,
 * painting the window from its geometry and flags.
 */
#include "gui/motion/CMotionWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

CMotionWnd::CMotionWnd()
{
    // Without tracking, moves with no button down would not arrive and the hover cursor could not
    // change.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    m_timerMove.setInterval(vs_nMoveTimerMs);
    connect(&m_timerMove, &QTimer::timeout, this, &CMotionWnd::m_S_OnMoveTimer);
    hide();
}

CMotionWnd::~CMotionWnd() = default;

int CMotionWnd::Create(const CRect &vl_rc, QWidget *pl_pParent, unsigned vl_nID)
{
    m_nID = vl_nID;
    // setParent() hides the widget, so show() has to follow.
    if (parentWidget() != pl_pParent)
        setParent(pl_pParent);
    setGeometry(vl_rc.ToQRect());
    m_bCreated = true;
    show();
    return 1;
}

// The tests run in order, so the left and right strips both beat the bottom one: at 100 x 60, (2,
// 58) is inside, (98, 58) right and (50, 58) bottom.
int CMotionWnd::m_F_nGetMouseType(QPoint vl_pt) const
{
    const int w = width();
    const int h = height();
    if (vl_pt.x() >= 0 && vl_pt.x() <= 3)
        return emDef_MouseInside;
    if (vl_pt.x() >= w - 3 && vl_pt.x() <= w)
        return emDef_MouseRight;
    if (vl_pt.y() >= 0 && vl_pt.y() <= 3)
        return emDef_MouseInside;
    if (vl_pt.y() >= h - 3 && vl_pt.y() <= h)
        return emDef_MouseBottom;
    return emDef_MouseInside;
}

CRect CMotionWnd::m_F_rc_ScreenRect() const
{
    const QPoint pt = mapToGlobal(QPoint(0, 0));
    return CRect(pt.x(), pt.y(), pt.x() + width(), pt.y() + height());
}

CRect CMotionWnd::m_F_rc_ParentScreenRect() const
{
    const QWidget *pParent = parentWidget();
    if (pParent == nullptr)
        return CRect();
    const QPoint pt = pParent->mapToGlobal(QPoint(0, 0));
    return CRect(pt.x(), pt.y(), pt.x() + pParent->width(), pt.y() + pParent->height());
}

void CMotionWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pl_pEvent);
    const QPoint pt = pl_pEvent->position().toPoint();
    emit sig_LBtnDown(m_nID);
    m_rcPress = m_F_rc_ScreenRect();
    m_nPressW = m_rcPress.Width();
    m_nPressH = m_rcPress.Height();
    const int nType = m_F_nGetMouseType(pt);
    if (nType == emDef_MouseRight || nType == emDef_MouseBottom)
    {
        m_nMode = 3;
        m_nEdge = nType == emDef_MouseRight ? 2 : 4;
        // Widget coordinates here, global ones for a move: resizing leaves the top-left corner
        // still, whereas a move shifts the widget's own origin.
        m_ptPress = pt;
        setCursor(nType == emDef_MouseRight ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    else
    {
        m_ptPress = mapToGlobal(pt);
        m_ptCurrent = m_ptPress;
        m_ptLast = m_ptPress;
        m_nMode = 2;
        setCursor(Qt::ClosedHandCursor);
        m_timerMove.start();
    }
    pl_pEvent->accept();
}

void CMotionWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    if (m_nMode == 0)
    {
        const int nType = m_F_nGetMouseType(pt);
        setCursor(nType == emDef_MouseRight    ? Qt::SizeHorCursor
                  : nType == emDef_MouseBottom ? Qt::SizeVerCursor
                                               : Qt::OpenHandCursor);
        update();
    }
    else if (m_nMode == 2)
    {
        m_ptCurrent = mapToGlobal(pt);
        update();
    }
    else if (m_nMode == 3)
    {
        const CRect rcR = m_F_rc_ScreenRect();
        const CRect rcP = m_F_rc_ParentScreenRect();
        if (m_nEdge == 2)
        {
            if (std::abs(pt.x() - m_ptPress.x()) < 3)
                return;
            // The left edge stays put, so the pointer's x is the new width. The inner max keeps
            // clamp's upper bound from falling below 1, which would be undefined.
            const int nW = std::clamp<LONG>(pt.x(), 1, std::max<LONG>(1, rcP.right - rcR.left));
            resize(nW, m_nPressH);
        }
        else
        {
            if (std::abs(pt.y() - m_ptPress.y()) < 3)
                return;
            const int nH = std::clamp<LONG>(pt.y(), 1, std::max<LONG>(1, rcP.bottom - rcR.top));
            resize(m_nPressW, nH);
        }
        raise();
        update();
    }
    pl_pEvent->accept();
}

void CMotionWnd::m_S_OnMoveTimer()
{
    if (m_ptCurrent == m_ptLast)
        return;
    m_ptLast = m_ptCurrent;
    const CRect rcP = m_F_rc_ParentScreenRect();
    // The pointer's travel is added to the window's place at the press: left 300, pressed at 320,
    // now at 350 gives 330.
    LONG nLeft = m_rcPress.left - m_ptPress.x() + m_ptCurrent.x();
    LONG nTop = m_rcPress.top - m_ptPress.y() + m_ptCurrent.y();
    nLeft = std::max(nLeft, rcP.left);
    nTop = std::max(nTop, rcP.top);
    // Checked after left and top, so a window larger than the parent lines up with its right and
    // bottom edges.
    if (nLeft + m_nPressW > rcP.right)
        nLeft = rcP.right - m_nPressW;
    if (nTop + m_nPressH > rcP.bottom)
        nTop = rcP.bottom - m_nPressH;
    // setGeometry() takes parent coordinates, hence the subtraction.
    setGeometry(nLeft - rcP.left, nTop - rcP.top, m_nPressW, m_nPressH);
    raise();
    show();
}

void CMotionWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    m_ptPress = QPoint(-1, -1);
    m_nMode = 0;
    setCursor(Qt::ArrowCursor);
    m_timerMove.stop();
    pl_pEvent->accept();
}

void CMotionWnd::m_S_Draw(QPainter *pl_pDC) const
{
    if (pl_pDC == nullptr || width() <= 0 || height() <= 0)
        return;
    const QRect rc = geometry();
    // Border and fill are painted opaque into an image first, so the opacity applies once to the
    // finished picture and the border does not show through the fill.
    QImage img(rc.size(), QImage::Format_ARGB32_Premultiplied);
    const COLORREF clrBorder = m_bSel ? vs_rgbSelected : m_bChk ? vs_rgbChecked : vs_rgbBorder;
    img.fill(QxColor(clrBorder));
    {
        QPainter p(&img);
        const QRect rcIn = img.rect().adjusted(3, 3, -3, -3);
        // Below 7 pixels in either direction nothing is left inside the border, and the whole area
        // keeps the border colour.
        if (rcIn.isValid())
            p.fillRect(rcIn, QxColor(m_bRGB ? vs_rgbFillRed : vs_rgbFillGreen));
    }
    pl_pDC->save();
    pl_pDC->setOpacity(vs_nAlpha / 255.0);
    pl_pDC->drawImage(rc.topLeft(), img);
    pl_pDC->restore();
}
