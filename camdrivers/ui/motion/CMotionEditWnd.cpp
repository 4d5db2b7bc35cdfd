/*
 * Draws one numbered motion window frame over the video area and turns mouse drags into a new
 * position or size limited by that area. A press runs the hit test and fixes the drag mode until
 * the drag ends. Resizing is applied directly in the mouse move handler, while moving only stores
 * the pointer position there and lets a 100 ms timer apply it. Moves work with global points and
 * the rectangle saved at the press, resizes with the frame's own client points.
 */
#include "camdrivers/ui/motion/CMotionEditWnd.h"

#include "camdrivers/ui/motion/CMotionWndObj.h"
#include "gui/core/QxColor.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

// The order of the tests decides the corners. In a 100 x 80 frame, (96, 40) gives width since 96
// >= 95, (50, 77) gives height since 77 >= 75, (98, 78) gives width because the right edge comes
// first, and (3, 78) gives move because the left band comes before both.
int CMotionEditWnd::s_F_n_HitTest(int vl_nX, int vl_nY, int vl_nWidth, int vl_nHeight)
{
    if (vl_nX >= 0 && vl_nX <= vs_nEdge)
        return emHit_Move;
    if (vl_nX >= vl_nWidth - vs_nEdge && vl_nX <= vl_nWidth)
        return emHit_Width;
    if (vl_nY >= 0 && vl_nY <= vs_nEdge)
        return emHit_Move;
    if (vl_nY >= vl_nHeight - vs_nEdge && vl_nY <= vl_nHeight)
        return emHit_Height;
    return emHit_Move;
}

// The size stays as it was; only the corner is clamped. With a frame 100 wide at left 50, pressed
// at x 60 and dragged to x 300 in an area ending at 320, left becomes 50 + 300 - 60 = 290; 290 +
// 100 passes 320, so 220 is returned.
QPoint CMotionEditWnd::s_F_pt_MoveTo(const CRect &vl_rcDown, QPoint vl_ptDown, QPoint vl_ptCursor,
                                     const CRect &vl_rcArea)
{
    const LONG w = vl_rcDown.Width();
    const LONG h = vl_rcDown.Height();
    LONG left = std::max<LONG>(vl_rcDown.left + vl_ptCursor.x() - vl_ptDown.x(), vl_rcArea.left);
    if (left + w > vl_rcArea.right)
        left = vl_rcArea.right - w;
    LONG top = std::max<LONG>(vl_rcDown.top + vl_ptCursor.y() - vl_ptDown.y(), vl_rcArea.top);
    if (top + h > vl_rcArea.bottom)
        top = vl_rcArea.bottom - h;
    return QPoint(int(left), int(top));
}

// The client position of the dragged edge is itself the new size. Pressed at 98 and dragged to 120
// in a frame starting at 250 of an area ending at 320, the wish is 120 and the result 320 - 250 =
// 70. The distance is measured from the press point, so coming back to within 2 pixels of it gives
// 0 and the caller keeps the last size.
int CMotionEditWnd::s_F_n_ResizeTo(int vl_nCursor, int vl_nDown, int vl_nStart, int vl_nAreaEnd)
{
    if (std::abs(vl_nCursor - vl_nDown) < vs_nMinResize)
        return 0;
    const int size = std::max(vl_nCursor, 1);
    return std::max(1, std::min(size, vl_nAreaEnd - vl_nStart));
}

COLORREF CMotionEditWnd::s_F_clr_Look(int vl_nLook)
{
    switch (vl_nLook)
    {
    case 0:
        return RGB(0, 0, 255);
    case 1:
        return RGB(0, 128, 0);
    default:
        return RGB(255, 0, 255);
    }
}

CMotionEditWnd::CMotionEditWnd(CMotionWndObj *pl_pArea, int vl_nNumber, int vl_nLook)
    : QWidget(pl_pArea), vm_pArea(pl_pArea), vm_nNumber(vl_nNumber), vm_nLook(vl_nLook)
{
    setObjectName(QStringLiteral("MotionFrame%1").arg(vl_nNumber));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking, Qt sends move events only while a button is down, and the idle branch of
    // mouseMoveEvent could not show the resize cursors.
    setMouseTracking(true);
    vm_timerMove.setInterval(vs_nMoveMs);
    connect(&vm_timerMove, &QTimer::timeout, this, &CMotionEditWnd::m_S_OnMoveTimer);
    vm_timerDraw.setInterval(vs_nDrawMs);
    connect(&vm_timerDraw, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Runs for the frame's whole life, repainting it every 250 ms even when nothing about it
    // changed.
    vm_timerDraw.start();
}

CMotionEditWnd::~CMotionEditWnd() = default;

void CMotionEditWnd::m_S_SetLook(int vl_nLook)
{
    if (vm_nLook == vl_nLook)
        return;
    vm_nLook = vl_nLook;
    update();
}

void CMotionEditWnd::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Applies to everything painted below, number included: 80 / 255 is about 31 percent.
    p.setOpacity(vs_nAlpha / 255.0);
    const QColor look = QxColor(s_F_clr_Look(vm_nLook));
    const QRect rc = rect();
    // The pen is centred on the client edge: half of it falls outside.
    QPen pen(look, vs_nPenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rc).adjusted(0.5, 0.5, -0.5, -0.5));
    // A frame 10 pixels wide or high, or smaller, has no inside left after the inset, and the fill
    // is skipped.
    const QRect fill = rc.adjusted(vs_nFillInset, vs_nFillInset, -vs_nFillInset, -vs_nFillInset);
    if (fill.isValid())
        p.fillRect(fill, QxColor(vs_rgbFill));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(look);
    p.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine, QString::number(vm_nNumber + 1));
}

void CMotionEditWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pl_pEvent);
    const QPoint pt = pl_pEvent->position().toPoint();
    // Shows the selection at once without knowing the row's tick; the editor's m_S_SetLooks gives
    // a ticked window look 3 instead.
    m_S_SetLook(2);
    // Posted, as the frame's message to the video area.
    QMetaObject::invokeMethod(
        vm_pArea, [area = vm_pArea, n = vm_nNumber]() { area->m_S_OnFramePressed(n); }, Qt::QueuedConnection);
    const int hit = s_F_n_HitTest(pt.x(), pt.y(), width(), height());
    if (hit != emHit_Move)
    {
        vm_nDrag = emDrag_Resize;
        vm_nEdge = hit;
        // A client point is enough here, since resizing leaves the frame's top-left corner where
        // it is.
        vm_ptDown = pt;
        setCursor(hit == emHit_Width ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    else
    {
        vm_nDrag = emDrag_Move;
        // Global, because the frame moves under the pointer and client coordinates would shift
        // with it.
        vm_ptDown = pl_pEvent->globalPosition().toPoint();
        vm_rcDown = CRect(geometry());
        vm_ptCurrent = vm_ptDown;
        // Equal to the current point, so timer ticks do nothing until the pointer has really
        // moved.
        vm_ptApplied = vm_ptDown;
        setCursor(Qt::PointingHandCursor);
        vm_timerMove.start();
    }
    pl_pEvent->accept();
}

void CMotionEditWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    if (vm_nDrag == emDrag_Idle)
    {
        const int hit = s_F_n_HitTest(pt.x(), pt.y(), width(), height());
        setCursor(hit == emHit_Width    ? Qt::SizeHorCursor
                  : hit == emHit_Height ? Qt::SizeVerCursor
                                        : Qt::PointingHandCursor);
    }
    else if (vm_nDrag == emDrag_Move)
    {
        vm_ptCurrent = pl_pEvent->globalPosition().toPoint();
    }
    else if (vm_nEdge == emHit_Width)
    {
        const int w = s_F_n_ResizeTo(pt.x(), vm_ptDown.x(), x(), vm_pArea->width());
        if (w > 0)
        {
            resize(w, height());
            update();
        }
    }
    else
    {
        const int h = s_F_n_ResizeTo(pt.y(), vm_ptDown.y(), y(), vm_pArea->height());
        if (h > 0)
        {
            resize(width(), h);
            update();
        }
    }
    pl_pEvent->accept();
}

void CMotionEditWnd::m_S_OnMoveTimer()
{
    if (vm_ptCurrent == vm_ptApplied)
        return;
    vm_ptApplied = vm_ptCurrent;
    // The rectangle is in area pixels and the two points are global; that mix works because only
    // the difference of the points is used.
    const QPoint to = s_F_pt_MoveTo(vm_rcDown, vm_ptDown, vm_ptCurrent, CRect(0, 0, vm_pArea->width(), vm_pArea->height()));
    move(to);
}

// leaveEvent passes false: it gets here only for an idle frame or a resize, and the timer is
// started for moves alone.
void CMotionEditWnd::m_S_EndDrag(bool vl_bStopTimer)
{
    vm_ptDown = QPoint(-1, -1);
    vm_nDrag = emDrag_Idle;
    setCursor(Qt::ArrowCursor);
    if (vl_bStopTimer)
        vm_timerMove.stop();
}

void CMotionEditWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    // The last position the pointer reached is applied before the drag ends, so the frame
    // rests where it was let go.
    if (vm_nDrag == emDrag_Move)
        m_S_OnMoveTimer();
    m_S_EndDrag(true);
    pl_pEvent->accept();
}

void CMotionEditWnd::leaveEvent(QEvent *pl_pEvent)
{
    // A move keeps its timer: the grab keeps the events coming while the pointer is outside.
    if (vm_nDrag != emDrag_Move)
        m_S_EndDrag(false);
    QWidget::leaveEvent(pl_pEvent);
}
