/*
 * Turns mouse events into drags of the counting page's points. The three static handlers hold the
 * logic and keep the drag state on the page, so the preview and the overlay on top of it act on
 * the same drag. Positions are taken in window coordinates, which agree because the overlay covers
 * the display exactly.
 */
#include "console/setup/CROIDisplayWnd.h"

#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "console/setup/CROIOverlayWnd.h"

#include <QMouseEvent>

CROIDisplayWnd::CROIDisplayWnd(CEnvObj *pl_pEnv, QWidget *pl_pParent) : CSetupPreview(pl_pEnv, pl_pParent)
{
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not appear on hovering.
    setMouseTracking(true);
}

CROIDisplayWnd::~CROIDisplayWnd() = default;

void CROIDisplayWnd::s_S_MousePress(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *pl_pWnd, QMouseEvent *pl_pEvent)
{
    if (!pl_pPage || pl_pEvent->button() != Qt::LeftButton)
        return;
    const int i = pl_pPage->m_F_n_HitTest(pl_pEvent->position().toPoint());
    // A miss stores the negative result, so no point is selected.
    pl_pPage->vm_nDragIndex = i;
    if (i >= 0)
    {
        pl_pPage->vm_bDragging = true;
        // Qt keeps the pressed widget as the grabber until release.
        (void)pl_pWnd;
    }
}

void CROIDisplayWnd::s_S_MouseMove(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *pl_pWnd, QMouseEvent *pl_pEvent)
{
    if (!pl_pPage)
        return;
    const QPoint pt = pl_pEvent->position().toPoint();
    if (pl_pPage->vm_bDragging && pl_pPage->vm_nDragIndex >= 0)
        pl_pPage->m_S_DragTo(pt);
    // Tested after the drag step, so the cursor follows the moved point; an active drag keeps the
    // hand even when the pointer is off the point.
    pl_pWnd->setCursor(pl_pPage->m_F_n_HitTest(pt) >= 0 || pl_pPage->vm_bDragging ? Qt::PointingHandCursor
                                                                                   : Qt::ArrowCursor);
}

void CROIDisplayWnd::s_S_MouseRelease(CAISetup_PeopleCount_ROI *pl_pPage, QWidget *, QMouseEvent *)
{
    if (!pl_pPage || !pl_pPage->vm_bDragging)
        return;
    // Cleared before the redraw, so the repaint it requests runs with the drag already over.
    pl_pPage->vm_bDragging = false;
    pl_pPage->vm_nDragIndex = -1;
    if (CROIOverlayWnd *o = pl_pPage->m_F_p_Overlay())
        o->m_S_Redraw();
}

void CROIDisplayWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    s_S_MousePress(vm_pPage, this, pl_pEvent);
    CSetupPreview::mousePressEvent(pl_pEvent);
}

void CROIDisplayWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    s_S_MouseMove(vm_pPage, this, pl_pEvent);
    CSetupPreview::mouseMoveEvent(pl_pEvent);
}

void CROIDisplayWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    s_S_MouseRelease(vm_pPage, this, pl_pEvent);
    CSetupPreview::mouseReleaseEvent(pl_pEvent);
}
