#include "console/setup/CROIOverlayWnd.h"

#include "console/setup/CAISetup_PeopleCount_ROI.h"
#include "console/setup/CROIDisplayWnd.h"

#include <QMouseEvent>
#include <QPainter>

CROIOverlayWnd::CROIOverlayWnd(CROIDisplayWnd *pl_pDisplay) : QWidget(pl_pDisplay), vm_pDisplay(pl_pDisplay)
{
    // Nothing of its own is painted but the drawing: the picture below shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setMouseTracking(true);
    hide();
}

CROIOverlayWnd::~CROIOverlayWnd() = default;

void CROIOverlayWnd::m_S_FollowDisplay()
{
    if (!vm_pPage || !vm_pDisplay)
        return;
    if (geometry() != vm_pDisplay->rect())
        setGeometry(vm_pDisplay->rect());
    raise();
}

void CROIOverlayWnd::m_S_Redraw()
{
    if (!vm_pPage || !vm_pDisplay || vm_pDisplay->rect().isEmpty())
        return;
    m_S_FollowDisplay();
    update();
}

void CROIOverlayWnd::paintEvent(QPaintEvent *)
{
    if (!vm_pPage || !vm_pDisplay || vm_pDisplay->rect().isEmpty())
        return;
    QPainter dc(this);
    vm_pPage->m_S_DrawROI(&dc);
}

void CROIOverlayWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    CROIDisplayWnd::s_S_MousePress(vm_pPage, this, pl_pEvent);
    // Taken here: the display below must not handle it a second time.
    pl_pEvent->accept();
}

void CROIOverlayWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    CROIDisplayWnd::s_S_MouseMove(vm_pPage, this, pl_pEvent);
    // Taken here: the display below must not handle it a second time.
    pl_pEvent->accept();
}

void CROIOverlayWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    CROIDisplayWnd::s_S_MouseRelease(vm_pPage, this, pl_pEvent);
    // Taken here: the display below must not handle it a second time.
    pl_pEvent->accept();
}
