/*
 * Hosts the tool box's tab control and passes mouse input on to the main window. A left press
 * decides between edge drag and inner drag, reports the mode through the callback and is then
 * forwarded; moves and the release follow the same way. m_S_Create has to run before the show and
 * hide methods have any effect, because the tab control is made there and not in the constructor.
 */
#include "console/liveview/toolbox/CWndMiddleLeft.h"

#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "global/env/CEnvObj.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabWnd.h"

#include <QMouseEvent>

CWndMiddleLeft::CWndMiddleLeft(CEnvObj *pl_pEnv, QWidget *pl_pMainWnd, std::function<void(int)> vl_fnSetDragMode)
    : QWidget(pl_pMainWnd), vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pEnv ? pl_pEnv->m_F_p_GetSystemXML() : nullptr),
      vm_pMainWnd(pl_pMainWnd), vm_fnSetDragMode(std::move(vl_fnSetDragMode))
{
    setObjectName(QStringLiteral("Wnd_MiddleLeft"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(vs_clrBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
}

// The tool box goes before the panel's own window.
CWndMiddleLeft::~CWndMiddleLeft()
{
    // Qt would delete child widgets only in the QWidget destructor, after this class's members are
    // gone; the reset puts the tab control's end ahead of both.
    vm_pTabCtrl.reset();
}

void CWndMiddleLeft::m_S_Create(const QRect &vl_rc)
{
    setGeometry(vl_rc);
    show();
    vm_pTabCtrl = std::make_unique<CTabCtrlOO_LIve>(vm_pEnv);
    vm_pTabCtrl->m_S_Create(this, 3, 1, 25);
    vm_pTabCtrl->m_S_SetPanel(this);
    vm_pTabCtrl->m_S_Init();
    // The resize events of the calls above came before the tab control existed and passed it by,
    // so it gets its first size here.
    vm_pTabCtrl->setGeometry(0, 0, std::max(0, width() - vs_nTabStrip), height());
}

void CWndMiddleLeft::m_S_ShowToolBox()
{
    if (!vm_pTabCtrl || !vm_pTabCtrl->m_F_p_Container() || !vm_pTabCtrl->m_F_p_Container()->m_F_b_Created())
        return;
    vm_pTabCtrl->m_F_p_Container()->show();
    for (int b = 0; b < 3; ++b)
        if (CTabBtn *pBtn = vm_pTabCtrl->m_F_p_Btn(b))
            pBtn->show();
}

void CWndMiddleLeft::m_S_HideToolBox()
{
    if (!vm_pTabCtrl || !vm_pTabCtrl->m_F_p_Container() || !vm_pTabCtrl->m_F_p_Container()->m_F_b_Created())
        return;
    vm_pTabCtrl->m_F_p_Container()->hide();
    for (int b = 0; b < 3; ++b)
        if (CTabBtn *pBtn = vm_pTabCtrl->m_F_p_Btn(b))
            pBtn->hide();
}

bool CWndMiddleLeft::m_F_b_InEdgeBand(const QPoint &vl_pt) const
{
    // At a width of 300 the band starts at x = 281, since 300 - 280 is 20 and no longer below the
    // limit. A point beyond the right edge gives a negative difference and counts as inside.
    return width() - vl_pt.x() < vs_nEdgeBand;
}

void CWndMiddleLeft::m_S_SetDragMode(int vl_nMode)
{
    if (vm_fnSetDragMode)
        vm_fnSetDragMode(vl_nMode);
}

void CWndMiddleLeft::m_S_Forward(QMouseEvent *pl_pEvent)
{
    CTabWnd::s_S_ForwardMouse(this, vm_pMainWnd, pl_pEvent);
}

void CWndMiddleLeft::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(pl_pEvent);
    // The press holds the mouse (Qt grabs it until the release).
    vm_nButtonDown = 1;
    // Cleared on each press, so a press outside the band never inherits the edge drag of an
    // earlier one.
    vm_nEdgeDrag = 0;
    if (m_F_b_InEdgeBand(pl_pEvent->position().toPoint()))
    {
        vm_nEdgeDrag = 1;
        m_S_SetDragMode(2);
    }
    else
    {
        // The main window takes the mouse on the forwarded press, so the moves that follow go
        // to it and not through this panel: the drag mode for them is set now.
        m_S_SetDragMode(1);
    }
    m_S_Forward(pl_pEvent);
    pl_pEvent->accept();
}

void CWndMiddleLeft::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    setCursor(m_F_b_InEdgeBand(pl_pEvent->position().toPoint()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
    // The mode follows where the press began, not where the pointer is now: an edge drag stays
    // mode 2 after the pointer has left the band.
    if (vm_nButtonDown != 0 && (pl_pEvent->buttons() & Qt::LeftButton))
        m_S_SetDragMode(vm_nEdgeDrag != 0 ? 2 : 1);
    m_S_Forward(pl_pEvent);
    pl_pEvent->accept();
}

void CWndMiddleLeft::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    vm_nButtonDown = 0;
    vm_nEdgeDrag = 0;
    m_S_Forward(pl_pEvent);
    pl_pEvent->accept();
}

void CWndMiddleLeft::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // Resizes can arrive before m_S_Create has made the control. The width is kept at 0 or more
    // for panels narrower than the strip.
    if (vm_pTabCtrl)
        vm_pTabCtrl->setGeometry(0, 0, std::max(0, width() - vs_nTabStrip), height());
}
