/*
 * Rebuilds a bar's mouse events as events of the main window. The caller keeps the pressed flag: a
 * left press sets it, a left release clears it and moves are dropped while it is unset, so the
 * three calls for one bar must share one flag.
 */
#include "console/shell/ShellBarMouse.h"

#include "console/shell/CMainWnd.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace ShellBarMouseImpl
{
    void Send(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, QEvent::Type vl_type)
    {
        if (!pl_pMain)
            return;
        // mapTo needs the main window to be a parent of the bar, directly or further up.
        const QPointF local = pl_pBar->mapTo(pl_pMain, pl_pEvent->position().toPoint());
        QMouseEvent e(vl_type, local, pl_pEvent->globalPosition(), pl_pEvent->button(), pl_pEvent->buttons(),
                      pl_pEvent->modifiers());
        QCoreApplication::sendEvent(pl_pMain, &e);
    }
}

void ShellBarMouse::s_S_Press(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool &vl_bPressed)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    vl_bPressed = true;
    ShellBarMouseImpl::Send(pl_pBar, pl_pMain, pl_pEvent, QEvent::MouseButtonPress);
    // The bar keeps the pointer until the release: its moves carry the drag.
    if (pl_pMain && QWidget::mouseGrabber() == pl_pMain)
        pl_pMain->releaseMouse();
}

void ShellBarMouse::s_S_Move(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool vl_bPressed)
{
    if (!vl_bPressed || !pl_pMain)
        return;
    // Set before the move is sent, so the main window's handler already finds the mode.
    pl_pMain->m_S_SetDragMode(1);
    ShellBarMouseImpl::Send(pl_pBar, pl_pMain, pl_pEvent, QEvent::MouseMove);
}

void ShellBarMouse::s_S_Release(QWidget *pl_pBar, CMainWnd *pl_pMain, QMouseEvent *pl_pEvent, bool &vl_bPressed)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    // Cleared before sending, so a move that arrives while the main window handles the release is
    // dropped.
    vl_bPressed = false;
    ShellBarMouseImpl::Send(pl_pBar, pl_pMain, pl_pEvent, QEvent::MouseButtonRelease);
}
