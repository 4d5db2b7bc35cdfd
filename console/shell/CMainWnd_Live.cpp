// The live division area of the main window.
#include "console/shell/CMainWnd.h"

#include "base/CRect.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "global/shm/stDef_SystemInfo.h"

#include <QPalette>

#include <algorithm>

// Builds the black area for the live views and the division manager inside it, then keeps the
// manager placed, switched to full screen and redisplayed. Creation may be repeated: the area and
// the manager are made once, and a later call only restores the area's position. A manager that
// fails to initialise is deleted and its pointer cleared, so the other methods test for null. A
// full-screen request waits in a pending flag until a manager exists and the window is not
// minimised.
void CMainWnd::m_S_CreateDivManager()
{
    if (!vm_pDivArea)
    {
        vm_pDivArea = new QWidget(this);
        vm_pDivArea->setObjectName(QStringLiteral("DivArea"));
        QPalette pal = vm_pDivArea->palette();
        pal.setColor(QPalette::Window, Qt::black);
        vm_pDivArea->setPalette(pal);
        vm_pDivArea->setAutoFillBackground(true);
    }
    vm_pDivArea->setGeometry(300, 55, 1020 - 300, 760 - 55);
    vm_pDivArea->show();
    if (vm_pDivManager)
        return;
    // The monitor table as the constructor enumerated it.
    CRect monitors[vs_nMaxMonitors];
    int count = 0;
    if (vm_pSystem)
    {
        // The count comes from shared memory and is bounded here because it fills a fixed local
        // array.
        count = std::clamp(int(vm_pSystem->nMonitorCount.Load()), 0, vs_nMaxMonitors);
        for (int i = 0; i < count; ++i)
        {
            const stDef_ShmRect &r = vm_pSystem->rcMonitor[i];
            monitors[i] = CRect(r.left, r.top, r.right, r.bottom);
        }
    }
    vm_pDivManager = new CWndDivManager_Live(vm_pEnv);
    vm_pDivManager->m_S_SetMainWndHandle(m_F_h_GetHwnd());
    stDef_WndDivManagerInit init;
    init.pMainWnd = this;
    init.pParent = vm_pDivArea;
    init.bRenderType = vm_pSystem ? vm_pSystem->byRenderType : 1;
    init.nMonitors = count;
    // Points into that local array, so it is valid only until this method returns.
    init.pMonitors = count > 0 ? monitors : nullptr;
    init.bOption = 0;
    if (!vm_pDivManager->m_F_b_Init(init))
    {
        delete vm_pDivManager;
        vm_pDivManager = nullptr;
        return;
    }
    // The view menu's layout items run the main window's division command.
    if (CWndDivCtrl_Live *pLive = vm_pDivManager->m_F_p_MainLive())
        pLive->m_S_SetDivisionHook([this](int vl_nCode) { m_S_SetDivision(vl_nCode); });
    m_S_PlaceDivision();
    m_S_ApplyFullScreen();
}

void CMainWnd::m_S_ApplyFullScreen()
{
    if (!vm_bFullScreenPending || !vm_pDivManager || vm_bMinimised)
        return;
    // Cleared before the call, so one request switches to full screen once.
    vm_bFullScreenPending = false;
    vm_pDivManager->m_S_FullScreen(-1, true, CRect(300, 55, width(), height()));
}

void CMainWnd::m_S_PlaceDivision()
{
    if (vm_pDivManager && vm_pDivArea)
        vm_pDivManager->m_S_PlaceMain(vm_pDivArea->rect());
}

void CMainWnd::m_S_DestroyDivManager()
{
    // Its end stops the draw thread first.
    delete vm_pDivManager;
    vm_pDivManager = nullptr;
}

void CMainWnd::m_S_RedisplayDivision()
{
    if (vm_pDivManager)
        vm_pDivManager->m_S_SetDisplayModeAndID(-1, 0, 0);
}

uint32_t CMainWnd::m_F_n_DrawTick() const
{
    // Without a manager the result is 0.
    return vm_pDivManager ? vm_pDivManager->m_F_n_GetDrawTick() : 0;
}

QWidget *CMainWnd::m_F_p_DivArea() const { return vm_pDivArea; }
