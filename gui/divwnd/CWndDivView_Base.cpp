/*
 * Runs one cell of a wall and its title bar: set-up, channel hand-over, focus and mouse input. A
 * click on the bar goes to the view, which first takes the focus at the manager and then tells the
 * control its cell number. Setting vm_nDrawnTm to 0 makes the draw thread treat the current
 * picture as new, which is how a move, a show or a channel change gets a redraw. A right-drag is
 * tracked in vm_ptPress from press to release.
 */
#include "gui/divwnd/CWndDivView_Base.h"

#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/core/QxColor.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

int QX_GetWndId(const QWidget *pl_pWnd)
{
    if (!pl_pWnd)
        return -1;
    const QVariant v = pl_pWnd->property(QX_WNDID_PROPERTY);
    return v.isValid() ? v.toInt() : -1;
}

// -- title bar --

CWndDivHeader_Base::CWndDivHeader_Base(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setObjectName(QStringLiteral("CWndDivHeader_Base"));
}

CWndDivHeader_Base::~CWndDivHeader_Base() = default;

bool CWndDivHeader_Base::m_F_b_Init(stDef_WndDivHeaderInit vl_init)
{
    vm_pView = vl_init.pView;
    if (vm_bCreated)
        return true;
    // setParent hides a widget, so show() has to follow it.
    if (vm_pView && parentWidget() != vm_pView)
        setParent(vm_pView);
    setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVHEADER + int(vl_init.nIndex));
    show();
    vm_bCreated = true;
    return true;
}

void CWndDivHeader_Base::m_S_SetChInfo(int vl_nDevice, int vl_nChannel)
{
    vm_nDevice = vl_nDevice;
    vm_nChannel = vl_nChannel;
    update();
}

void CWndDivHeader_Base::m_S_OnPaint(QPainter &vl_dc)
{
    vl_dc.fillRect(rect(), QxColor(vs_clrBack));
    // The white pen is left on the painter for a derived bar that draws its title after this call.
    vl_dc.setPen(Qt::white);
}

void CWndDivHeader_Base::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    m_S_OnPaint(dc);
}

void CWndDivHeader_Base::mousePressEvent(QMouseEvent *pl_pEvent)
{
    // The point (-1, -1) lies outside the surface; the view's base handler ignores it.
    if (pl_pEvent->button() == Qt::LeftButton && vm_pView && vm_pView->m_F_b_IsWindow())
        vm_pView->m_S_OnLButtonDown(QPoint(-1, -1));
    QWidget::mousePressEvent(pl_pEvent);
}

// -- cell view --

CWndDivView_Base::CWndDivView_Base(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setObjectName(QStringLiteral("CWndDivView_Base"));
}

CWndDivView_Base::~CWndDivView_Base()
{
    if (vm_pHeader)
        vm_pHeader->m_S_DeleteSelf(&vm_pHeader);
    if (vm_pDisplay)
        vm_pDisplay->m_S_DeleteSelf(&vm_pDisplay);
    // The flag covers a focus set on a created view, the second test one set before creation.
    // Either way the manager calls back into this view, which still works inside the destructor.
    if (vm_bFocus && vm_pManager && vm_pManager->m_F_b_IsWindow())
        vm_pManager->m_S_SetFocusViewWnd(nullptr);
    else if (vm_pManager && vm_pManager->m_F_p_GetFocusViewWnd() == this)
        vm_pManager->m_S_SetFocusViewWnd(nullptr);
}

bool CWndDivView_Base::m_F_b_Init(stDef_WndDivViewInit vl_init)
{
    vm_pManager = vl_init.pManager;
    vm_pCtrl = vl_init.pDivCtrl;
    vm_nIndex = int32_t(vl_init.nIndex);
    if (!vm_bCreated)
    {
        if (vm_pCtrl && parentWidget() != vm_pCtrl)
            setParent(vm_pCtrl);
        setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVVIEW + vm_nIndex);
        // show() can already deliver a resize, so a derived m_S_OnSize has to cope with a null
        // header and display.
        show();
        vm_bCreated = true;
    }
    // Title bar and surface are made anew on a repeated call, while the cell's window and id stay.
    if (vm_pHeader)
        vm_pHeader->m_S_DeleteSelf(&vm_pHeader);
    vm_pHeader = m_F_p_CreateHeader();
    if (vm_pHeader)
        vm_pHeader->m_F_b_Init({this, vl_init.nIndex});
    if (vm_pDisplay)
        vm_pDisplay->m_S_DeleteSelf(&vm_pDisplay);
    vm_pDisplay = m_F_p_CreateDisplay();
    if (vm_pDisplay)
        vm_pDisplay->m_F_b_Init({this, vl_init.nIndex, vl_init.bRenderType});
    // The new children missed the earlier resize, so the layout is run again for them.
    m_S_OnSize();
    return true;
}

void CWndDivView_Base::m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish)
{
    // The lock spans the whole change, so a draw step that takes it sees the record and the
    // fisheye pointer of the same channel.
    std::lock_guard<std::recursive_mutex> lk(vm_cs);
    vm_nDrawnTm.store(0);
    if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow())
        vm_pDisplay->m_S_SetChInfo(vl_info);
    if (vm_pHeader && vm_pHeader->m_F_b_IsWindow())
        vm_pHeader->m_S_SetChInfo(vl_info.nDevice, vl_info.nChannel);
    vm_chInfo = vl_info;
    // Only the pointer is kept, so the record has to outlive its use in this view.
    vm_pFish = pl_pFish;
}

void CWndDivView_Base::m_S_GetChInfo(stDef_WndViewChInfo *pl_pInfo)
{
    if (!pl_pInfo)
        return;
    std::lock_guard<std::recursive_mutex> lk(vm_cs);
    *pl_pInfo = vm_chInfo;
}

// The base leaves both outputs unwritten.
stDef_FishEye *CWndDivView_Base::m_F_p_GetFishEye(int *, int *)
{
    return vm_pFish;
}

void CWndDivView_Base::m_S_SetRenderType(uint8_t vl_nType)
{
    if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow())
        vm_pDisplay->m_S_SetRenderType(vl_nType);
}

void CWndDivView_Base::m_S_OnMove()
{
    if (vm_pDisplay && vm_pDisplay->m_F_b_HasOsd())
        vm_pDisplay->m_S_Move();
    vm_nDrawnTm.store(0);
}

// Showing and hiding do the same work, hence the unnamed parameter.
void CWndDivView_Base::OnShowWindow(bool)
{
    // While the top-level window closes nothing new is made on it.
    if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow() && vm_pDisplay->m_F_b_HasOsd() && window()->isVisible())
        vm_pDisplay->m_S_SetOsdString(QString(), false);
    vm_nDrawnTm.store(0);
}

void CWndDivView_Base::showEvent(QShowEvent *pl_pEvent)
{
    QWidget::showEvent(pl_pEvent);
    OnShowWindow(true);
}

void CWndDivView_Base::hideEvent(QHideEvent *pl_pEvent)
{
    QWidget::hideEvent(pl_pEvent);
    OnShowWindow(false);
}

void CWndDivView_Base::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    m_S_OnPaint(dc);
}

void CWndDivView_Base::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_OnSize();
}

void CWndDivView_Base::m_S_OnLButtonDown(QPoint)
{
    // The focus moves before the control is told, so the control's handler already finds this view
    // focused.
    if (vm_pManager && vm_pManager->m_F_b_IsWindow())
        vm_pManager->m_S_SetFocusViewWnd(this);
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
        vm_pCtrl->m_S_OnLButtonDown(vm_nIndex);
}

void CWndDivView_Base::m_S_OnLButtonDblClk()
{
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
        vm_pCtrl->m_S_OnLButtonDblClk(vm_nIndex);
}

void CWndDivView_Base::m_S_OnRButtonDown(QPoint vl_pt)
{
    if (vm_pManager && vm_pManager->m_F_b_IsWindow())
        vm_pManager->m_S_SetFocusViewWnd(this);
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
        vm_pCtrl->m_S_OnRButtonDown(vm_nIndex);
    // Remembers where the press began; m_S_OnMouseMove measures the drag from here.
    vm_ptPress = vl_pt;
}

void CWndDivView_Base::m_S_OnMouseMove(QPoint vl_pt)
{
    if (vm_ptPress.isNull())
        return;
    const double dx = vl_pt.x() - vm_ptPress.x(), dy = vl_pt.y() - vm_ptPress.y();
    // A null point marks a drag from here on. A move by (18, 24) is 30 pixels and counts; (20, 20)
    // is about 28 and stays a click.
    if (std::sqrt(dx * dx + dy * dy) >= vs_nDragPixels)
        vm_ptPress = QPoint(0, 0);
}

void CWndDivView_Base::m_S_OnRButtonUp(QPoint vl_pt)
{
    // After a drag, the release matters if it lies inside the wall but outside this cell; the
    // control then gets this view and the drop point.
    if (vm_ptPress.isNull())
    {
        if (!vm_pCtrl || !vm_pCtrl->m_F_b_IsWindow())
            return;
        // Points come in the surface's coordinates.
        const QWidget *pFrom = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
        const QPoint ptScreen = pFrom->mapToGlobal(vl_pt);
        // Both rectangles are in screen coordinates so that they can be tested against the same
        // point.
        const QRect rcCtrl(vm_pCtrl->mapToGlobal(QPoint(0, 0)), vm_pCtrl->size());
        const QRect rcSelf(mapToGlobal(QPoint(0, 0)), size());
        if (rcCtrl.contains(ptScreen) && !rcSelf.contains(ptScreen))
            vm_pCtrl->m_S_ChangeView(this, ptScreen);
        return;
    }
    // Without a drag the release is a plain right click.
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
        vm_pCtrl->m_S_OnRButtonUp();
}
