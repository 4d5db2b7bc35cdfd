/*
 * Shows one frame of a strip according to the mouse state and sends the mouse events on to the
 * parent. The handlers choose a frame, falling back to the normal one when the strip is too short,
 * and then call m_S_Forward.
 */
#include "gui/slider/CBitWnd.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

CBitWnd::CBitWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setMouseTracking(true);
}

CBitWnd::~CBitWnd() = default;

void CBitWnd::m_S_SetFrames(std::unique_ptr<CBitItem> vl_pFrames)
{
    m_pOwned = std::move(vl_pFrames);
    m_pFrames = m_pOwned.get();
    update();
}

// The caller must keep the strip alive while it is shown.
void CBitWnd::m_S_SetFramesShared(const CBitItem *pl_pFrames)
{
    m_pOwned.reset();
    m_pFrames = pl_pFrames;
    update();
}

// Without a cursor of its own the window shows its parent's.
void CBitWnd::m_S_SetCursor(const std::optional<QCursor> &vl_cursor)
{
    if (vl_cursor)
        setCursor(*vl_cursor);
    else
        unsetCursor();
}

void CBitWnd::paintEvent(QPaintEvent *)
{
    if (m_pFrames == nullptr)
        return;
    QPainter dc(this);
    m_pFrames->m_S_DrawFrame(&dc, m_nFrame);
}

void CBitWnd::m_S_SetFrame(int vl_nFrame)
{
    m_nFrame = vl_nFrame;
    update();
}

void CBitWnd::m_S_Forward(QMouseEvent *pl_pEvent)
{
    QWidget *pParent = parentWidget();
    if (!m_bForward || pParent == nullptr)
        return;
    // The parent expects its own coordinates: x = 5 in a thumb placed at 90 becomes 95. The scene
    // and global positions stay as they were.
    const QPointF pt = mapToParent(pl_pEvent->position());
    QMouseEvent ev(pl_pEvent->type(), pt, pl_pEvent->scenePosition(), pl_pEvent->globalPosition(),
                   pl_pEvent->button(), pl_pEvent->buttons(), pl_pEvent->modifiers());
    QApplication::sendEvent(pParent, &ev);
}

void CBitWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // Only the first move after entering picks a frame; leaveEvent rearms it. With a button held
    // the current frame stays.
    if (!m_bTracking)
    {
        // The hover time is 1 ms: the first move is the hover.
        m_bTracking = true;
        if (pl_pEvent->buttons() == Qt::NoButton)
            m_S_SetFrame(m_pFrames != nullptr && m_pFrames->vm_nFrameCount >= 2 ? vs_nHover : vs_nNormal);
    }
    m_S_Forward(pl_pEvent);
}

void CBitWnd::leaveEvent(QEvent *pl_pEvent)
{
    m_bTracking = false;
    m_S_SetFrame(vs_nNormal);
    QWidget::leaveEvent(pl_pEvent);
}

void CBitWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    m_S_SetFrame(m_pFrames != nullptr && m_pFrames->vm_nFrameCount >= 3 ? vs_nPressed : vs_nNormal);
    m_S_Forward(pl_pEvent);
}

void CBitWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    // A release returns to hover, not normal, and needs two frames where a press needs three.
    m_S_SetFrame(m_pFrames != nullptr && m_pFrames->vm_nFrameCount > 1 ? vs_nHover : vs_nNormal);
    m_S_Forward(pl_pEvent);
}
