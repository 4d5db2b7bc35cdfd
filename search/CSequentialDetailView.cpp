/*
 * Shows the record under the mouse in a floating tool window that can be dragged by its client
 * area. The picture goes through vm_render onto the attached surface in m_S_Redraw, while
 * paintEvent adds just the time text, so a change of record or size has to come through
 * m_S_Redraw. A drag is a press, paced moves and a release, which share vm_ptLast, vm_nLastMove
 * and vm_byTracking.
 */
#include "search/CSequentialDetailView.h"

#include "base/CSFunc.h"
#include "gui/render/CDrawSurface.h"
#include "search/CSequentialViewCtrl.h"
#include "search/SearchRecord.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <chrono>

CSequentialDetailView::CSequentialDetailView(CSequentialViewCtrl *pl_pCtrl, QWidget *pl_pOwner)
    : QWidget(pl_pOwner, Qt::Tool), vm_pCtrl(pl_pCtrl)
{
    setObjectName(QStringLiteral("SequentialDetailView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(320, 240);
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    // A steady clock, so a change of the system time cannot stall the drag or upset its pacing.
    vm_fnClock = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    m_S_Redraw();
}

CSequentialDetailView::~CSequentialDetailView() = default;

// An owner of 1000 x 800 at 0,0 has its centre at 499,399, so a 320 x 240 frame goes to 340,280.
// An empty available area means no limit.
QRect CSequentialDetailView::s_F_rc_Centred(const QRect &vl_rcOwner, const QSize &vl_size, const QRect &vl_rcAvail)
{
    QRect r(QPoint(0, 0), vl_size);
    r.moveCenter(vl_rcOwner.center());
    if (vl_rcAvail.isEmpty())
        return r;
    // Right and bottom first: a window larger than the area keeps its top left corner on it.
    if (r.right() > vl_rcAvail.right())
        r.moveRight(vl_rcAvail.right());
    if (r.bottom() > vl_rcAvail.bottom())
        r.moveBottom(vl_rcAvail.bottom());
    if (r.left() < vl_rcAvail.left())
        r.moveLeft(vl_rcAvail.left());
    if (r.top() < vl_rcAvail.top())
        r.moveTop(vl_rcAvail.top());
    return r;
}

void CSequentialDetailView::m_S_PlaceOver(const QWidget *pl_pOwner)
{
    if (!pl_pOwner)
        return;
    const QWidget *top = pl_pOwner->window();
    QScreen *screen = top->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    // The frame's own size once the window system gave it one; the client size before.
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    move(s_F_rc_Centred(top->frameGeometry(), frame, avail).topLeft());
}

void CSequentialDetailView::m_S_Redraw()
{
    SearchRecord::s_S_Draw(vm_render, vm_pSurface, vm_pCtrl ? vm_pCtrl->m_F_p_Hover() : nullptr, CRect());
    update();
}

void CSequentialDetailView::paintEvent(QPaintEvent *)
{
    const CMemManage *pRec = vm_pCtrl ? vm_pCtrl->m_F_p_Hover() : nullptr;
    if (!pRec)
        return;
    QPainter p(this);
    SearchRecord::s_S_DrawTime(p, QPoint(5, 5 + p.fontMetrics().ascent()),
                               SearchMath::s_F_s_Clock(SearchRecord::s_F_n_Time(*pRec), vm_pCtrl->m_F_p_Zone()));
}

void CSequentialDetailView::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_Redraw();
}

void CSequentialDetailView::moveEvent(QMoveEvent *pl_pEvent)
{
    QWidget::moveEvent(pl_pEvent);
    update();
}

void CSequentialDetailView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        grabMouse();
        vm_byTracking = 1;
        vm_ptLast = pl_pEvent->globalPosition().toPoint();
        vm_nLastMove = vm_fnClock();
    }
}

void CSequentialDetailView::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byTracking || pl_pEvent->buttons() != Qt::LeftButton)
        return;
    // A move that comes 30 ms or less after the last accepted one, or after the press, is dropped.
    // vm_ptLast stays as it was, so the distance is not lost: dropped moves of 4 and 3 pixels
    // before one of 5 give a single shift of 12.
    const uint64_t now = vm_fnClock();
    if (now - vm_nLastMove <= 30)
        return;
    vm_nLastMove = now;
    m_S_Shift(pl_pEvent->globalPosition().toPoint());
}

void CSequentialDetailView::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_byTracking || pl_pEvent->button() != Qt::LeftButton)
        return;
    // No pacing here: the release applies what dropped moves left over, so the window ends where
    // the cursor does.
    m_S_Shift(pl_pEvent->globalPosition().toPoint());
    vm_byTracking = 0;
    releaseMouse();
}

void CSequentialDetailView::m_S_Shift(const QPoint &vl_ptGlobal)
{
    // Global coordinates are needed, since the window moves under the cursor and positions
    // relative to it would change with the shift.
    const QPoint d = vl_ptGlobal - vm_ptLast;
    vm_ptLast = vl_ptGlobal;
    if (!d.isNull())
        move(pos() + d);
}
