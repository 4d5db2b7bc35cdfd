/*
 * Builds the main wall and the walls on extra monitors, routes calls to them by screen number and
 * polls them for new pictures on one shared thread. The draw step reads the control pointers
 * without a lock, so the thread is stopped before a control is deleted and started again once the
 * new one is set up. The setters and getters find their control through m_F_p_Ctrl. The focused
 * view is kept here, and closing windows and dying views hand it back.
 */
#include "gui/divwnd/CWndDivManager_Base.h"

#include "gui/divwnd/CWndDivCtrl_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

// -- container --

CWndDivContainer_Base::CWndDivContainer_Base() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("CWndDivContainer_Base"));
    setWindowTitle(QStringLiteral("CWndDivContainer_Base"));
}

CWndDivContainer_Base::~CWndDivContainer_Base() = default;

bool CWndDivContainer_Base::m_F_b_Init(stDef_WndDivContainerInit vl_init)
{
    vm_pManager = vl_init.pManager;
    vm_pCtrl = vl_init.pDivCtrl;
    vm_nIndex = vl_init.nIndex;
    if (!vm_bCreated)
    {
        // The index is the screen number plus one, so screen 0 gets id 2201.
        setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVCONTAINER + int(vm_nIndex));
        show();
        vm_bCreated = true;
    }
    // The maximise waits in the event queue because m_F_b_ShowDivOnScreen sets the geometry after
    // this call. Run at once, it would come before the window lies on its monitor.
    if (!isMaximized())
        QMetaObject::invokeMethod(this, [this] { showMaximized(); }, Qt::QueuedConnection);
    return true;
}

void CWndDivContainer_Base::m_S_DeleteSelf(CWndDivContainer_Base **pl_pSelf)
{
    // The owner's slot is emptied first, so code that runs during the delete finds null there. The
    // object must come from new.
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

void CWndDivContainer_Base::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // show() in m_F_b_Init can raise a resize before the control's own Init, hence the test for a
    // created control.
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
        vm_pCtrl->m_S_FullScreen(false, CRect());
}

void CWndDivContainer_Base::closeEvent(QCloseEvent *pl_pEvent)
{
    if (vm_pCtrl && vm_pCtrl->m_F_b_IsWindow())
    {
        // The focus is given up when this wall's focus cell holds the focused view; a focus on
        // another wall stays.
        const int nCell = vm_pCtrl->m_F_n_FocusCell();
        if (vm_pManager && nCell >= 0 && nCell < vm_pCtrl->m_F_n_CellCount() &&
            vm_pCtrl->m_F_p_GetViewWnd(nCell) == vm_pManager->m_F_p_GetFocusViewWnd())
            vm_pManager->m_S_SetFocusViewWnd(nullptr);
        vm_pCtrl->m_S_SetDisplayModeAndID(-1, -1, false);
    }
    QWidget::closeEvent(pl_pEvent);
}

// -- manager --

CWndDivManager_Base::CWndDivManager_Base() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("CWndDivManager_Base"));
}

CWndDivManager_Base::~CWndDivManager_Base()
{
    vm_thDraw.m_F_n_CloseThread(10000);
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_S_DeleteSelf(&vm_pMainCtrl);
    // The control goes before the container it was set up with. If it is a Qt child of that
    // container, deleting the container first would delete it too and leave its slot dangling.
    for (int i = 0; i < vs_nMaxScreens; ++i)
    {
        if (vm_pScreenCtrls[i])
            vm_pScreenCtrls[i]->m_S_DeleteSelf(&vm_pScreenCtrls[i]);
        if (vm_pContainers[i])
            vm_pContainers[i]->m_S_DeleteSelf(&vm_pContainers[i]);
    }
}

bool CWndDivManager_Base::m_F_b_Init(stDef_WndDivManagerInit vl_init)
{
    vm_pParent = vl_init.pParent;
    vm_nRenderType = vl_init.bRenderType;
    // A count of 0 or less, or a null list, selects the system's screens. A given list is copied
    // and cut to ten, so 14 monitors leave 10.
    if (vl_init.nMonitors > 0 && vl_init.pMonitors)
    {
        vm_nMonitors = std::min(vl_init.nMonitors, int32_t(vs_nMaxScreens));
        for (int i = 0; i < vm_nMonitors; ++i)
            vm_rcMonitors[i] = vl_init.pMonitors[i];
    }
    else
    {
        vm_nMonitors = 0;
        for (const QScreen *pScreen : QGuiApplication::screens())
        {
            if (vm_nMonitors >= vs_nMaxScreens)
                break;
            vm_rcMonitors[vm_nMonitors++] = CRect(pScreen->geometry());
        }
    }
    if (!vm_bCreated)
    {
        if (vm_pParent)
            setParent(vm_pParent);
        setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVMANAGER);
        hide();
        vm_bCreated = true;
    }
    // The shared thread must not see the main control go.
    vm_thDraw.m_F_n_CloseThread(1000);
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_S_DeleteSelf(&vm_pMainCtrl);
    vm_pMainCtrl = m_F_p_CreateDivCtrl();
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_F_b_Init({this, vm_pParent, vl_init.pMainWnd, 0, vm_nRenderType, vl_init.bOption});
    // Cell 0 of the new wall takes the focus. A view that dies with the focus clears vm_pFocusView
    // in its destructor, so no dead view is called here.
    m_S_SetFocusViewWnd(vm_pMainCtrl && vm_pMainCtrl->m_F_n_CellCount() > 0 ? vm_pMainCtrl->m_F_p_GetViewWnd(0)
                                                                          : nullptr);
    // The start comes last so that the first step meets a finished control.
    if (vm_nRenderType >= 1 && !vm_thDraw.m_F_b_IsCreate())
        vm_thDraw.m_F_n_CreaetThread(&CWndDivManager_Base::s_F_n_DrawRun, this);
    return true;
}

bool CWndDivManager_Base::m_F_b_ShowDivOnScreen(stDef_ShowDivOnScreen vl_screen)
{
    const int n = vl_screen.nScreen;
    if (n < 0 || n >= vs_nMaxScreens)
        return false;
    // The shared thread must not see the old control go.
    const bool bRuns = vm_thDraw.m_F_b_IsCreate();
    if (bRuns)
        vm_thDraw.m_F_n_CloseThread(1000);
    if (vm_pScreenCtrls[n])
        vm_pScreenCtrls[n]->m_S_DeleteSelf(&vm_pScreenCtrls[n]);
    if (vm_pContainers[n])
        vm_pContainers[n]->m_S_DeleteSelf(&vm_pContainers[n]);
    // Both objects are made before either is initialised, because each is told of the other.
    // Without a control the container still opens.
    vm_pContainers[n] = new CWndDivContainer_Base;
    vm_pScreenCtrls[n] = m_F_p_CreateDivCtrl();
    vm_pContainers[n]->m_F_b_Init({this, vm_pScreenCtrls[n], uint32_t(n + 1)});
    if (vm_pScreenCtrls[n])
        vm_pScreenCtrls[n]->m_F_b_Init({this, vm_pContainers[n], nullptr, uint32_t(n + 1), vm_nRenderType, 0});
    vm_pContainers[n]->setGeometry(vl_screen.rcScreen.ToQRect());
    if (bRuns)
        vm_thDraw.m_F_n_CreaetThread(&CWndDivManager_Base::s_F_n_DrawRun, this);
    return true;
}

void CWndDivManager_Base::m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView)
{
    if (pl_pView == vm_pFocusView)
        return;
    // The old view is still called here, so a view has to give up the focus before it is gone.
    if (vm_pFocusView && vm_pFocusView->m_F_b_IsWindow())
    {
        vm_pFocusView->m_S_SetFocus(false);
        vm_pFocusView->update();
    }
    if (pl_pView && pl_pView->m_F_b_IsWindow())
    {
        pl_pView->m_S_SetFocus(true);
        pl_pView->update();
    }
    // A view not yet created is stored too, though its own flag is not set. The view's destructor
    // therefore tests this pointer as well as the flag.
    vm_pFocusView = pl_pView;
}

// Maps -1 to the main control and 0..9 to the extra ones. A number such as 10, or a screen without
// a wall, gives null, so callers test the result.
CWndDivCtrl_Base *CWndDivManager_Base::m_F_p_Ctrl(int vl_nScreen) const
{
    if (vl_nScreen == -1)
        return vm_pMainCtrl;
    if (vl_nScreen < 0 || vl_nScreen >= vs_nMaxScreens)
        return nullptr;
    return vm_pScreenCtrls[vl_nScreen];
}

CWndDivCtrl_Base *CWndDivManager_Base::m_F_p_ScreenCtrl(int vl_nScreen) const
{
    return m_F_p_Ctrl(vl_nScreen);
}

CWndDivContainer_Base *CWndDivManager_Base::m_F_p_Container(int vl_nScreen) const
{
    return vl_nScreen >= 0 && vl_nScreen < vs_nMaxScreens ? vm_pContainers[vl_nScreen] : nullptr;
}

void CWndDivManager_Base::m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId)
{
    if (CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen))
        p->m_S_SetDisplayModeAndID(vl_nMode, vl_nId, false);
}

void CWndDivManager_Base::m_S_SetQuad(int vl_nScreen, int vl_nLayout)
{
    if (CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen))
        p->m_S_SetQuad(vl_nLayout, false);
}

int CWndDivManager_Base::m_F_n_GetQuad(int vl_nScreen) const
{
    const CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen);
    return p ? p->m_F_n_GetQuad() : -1;
}

void CWndDivManager_Base::m_S_FullScreen(int vl_nScreen, bool vl_bOn, CRect vl_rc)
{
    if (CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen))
        p->m_S_FullScreen(vl_bOn, vl_rc);
}

bool CWndDivManager_Base::m_F_b_IsFullScreen(int vl_nScreen) const
{
    const CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen);
    return p ? p->m_F_b_IsFullScreen() : false;
}

void CWndDivManager_Base::m_S_GetDisplayModeAndID(int vl_nScreen, int *pl_pMode, int *pl_pId) const
{
    // Without a control the two outputs stay as the caller left them.
    if (const CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen))
        p->m_S_GetDisplayModeAndID(pl_pMode, pl_pId);
}

void CWndDivManager_Base::m_S_SetQuadData(int vl_nScreen, int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo)
{
    if (CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen))
        p->m_S_SetQuadData(vl_nLayout, pl_pInfo);
}

stDef_WndViewChInfo *CWndDivManager_Base::m_F_p_GetWndViewChInfo(int vl_nScreen) const
{
    CWndDivCtrl_Base *p = m_F_p_Ctrl(vl_nScreen);
    return p ? p->m_F_p_GetWndViewChInfo() : nullptr;
}

stDef_FishEye *CWndDivManager_Base::m_F_p_GetFishEye(int vl_nScreen, int vl_nLayout, int vl_nCell) const
{
    if (vl_nScreen != -1 || !vm_pMainCtrl)
        return nullptr;
    return vm_pMainCtrl->m_F_p_GetFishEye(vl_nLayout, vl_nCell);
}

void CWndDivManager_Base::m_S_GetMultiScreen(int *pl_pCount, CRect **pl_ppRects)
{
    if (pl_pCount)
        *pl_pCount = vm_nMonitors;
    // This hands out the manager's own array, not a copy; the first vm_nMonitors entries count,
    // and the next m_F_b_Init rewrites them.
    if (pl_ppRects)
        *pl_ppRects = vm_rcMonitors;
}

void CWndDivManager_Base::m_S_OnMove()
{
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_S_OnMove();
}

void CWndDivManager_Base::m_S_OnClose()
{
    for (CWndDivContainer_Base *p : vm_pContainers)
        if (p && p->m_F_b_IsWindow())
            p->close();
}

void CWndDivManager_Base::m_S_SetRenderType(uint8_t vl_nType)
{
    if (vl_nType == vm_nRenderType)
        return;
    vm_nRenderType = vl_nType;
    // Type 0 stops the thread before the controls hear of the change. Going from 1 to 2 keeps a
    // running thread.
    if (vl_nType == 0)
        vm_thDraw.m_F_n_CloseThread(1000);
    else if (!vm_thDraw.m_F_b_IsCreate())
        vm_thDraw.m_F_n_CreaetThread(&CWndDivManager_Base::s_F_n_DrawRun, this);
    if (vm_pMainCtrl)
        vm_pMainCtrl->m_S_SetRenderType(vl_nType);
    for (CWndDivCtrl_Base *p : vm_pScreenCtrls)
        if (p && p->m_F_b_IsWindow())
            p->m_S_SetRenderType(vl_nType);
}

// One draw step over the main wall and the extra ones, run on the shared thread. It adds up what
// their m_F_n_VideoRun calls return: a sum of 0 gives 10, a sum of 3 gives 0.
unsigned long CWndDivManager_Base::s_F_n_DrawRun(void *pl_pManager)
{
    auto *pMgr = static_cast<CWndDivManager_Base *>(pl_pManager);
    int nSum = 0;
    if (pMgr->vm_pMainCtrl && pMgr->vm_pMainCtrl->m_F_b_IsWindow())
        nSum += pMgr->vm_pMainCtrl->m_F_n_VideoRun();
    for (CWndDivCtrl_Base *p : pMgr->vm_pScreenCtrls)
        if (p && p->m_F_b_IsWindow())
            nSum += p->m_F_n_VideoRun();
    return nSum < 1 ? 10 : 0;
}
