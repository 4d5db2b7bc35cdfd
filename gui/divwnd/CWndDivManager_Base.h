/*
 * Declares the manager of the walls, the window that carries an extra wall and the records that
 * set them up. A derived manager supplies the controls through m_F_p_CreateDivCtrl, and the
 * manager owns them and the containers through raw pointers. A container merely borrows its
 * manager and its control. Both classes need m_F_b_Init after construction, and m_F_b_IsWindow
 * tells whether it has run.
 */
#pragma once

#include "base/CStdThread.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class CWndDivCtrl_Base;
class CWndDivView_Base;
class CWndDivManager_Base;

struct stDef_WndDivManagerInit
{
    QWidget *pMainWnd = nullptr;
    QWidget *pParent = nullptr;
    uint8_t bRenderType = 1;
    int32_t nMonitors = 0;          // 0: the system's monitors
    // Must hold nMonitors entries, of which at most ten are read. They are copied during Init, so
    // the array may go afterwards.
    const CRect *pMonitors = nullptr;
    // Reaches the main control; extra walls are set up with 0.
    uint8_t bOption = 0;
};

struct stDef_ShowDivOnScreen
{
    int32_t nScreen = 0; // 0..9
    CRect rcScreen;
};

struct stDef_WndDivContainerInit
{
    CWndDivManager_Base *pManager = nullptr;
    CWndDivCtrl_Base *pDivCtrl = nullptr;
    // Screen number plus one, as 0 belongs to the main wall.
    uint32_t nIndex = 0;
};

// Top-level window of a wall on an extra monitor; opens maximised.
class CWndDivContainer_Base : public QWidget
{
    Q_OBJECT
public:
    CWndDivContainer_Base();
    ~CWndDivContainer_Base() override;

    virtual bool m_F_b_Init(stDef_WndDivContainerInit vl_init);
    virtual void m_S_DeleteSelf(CWndDivContainer_Base **pl_pSelf);

    // Stays true after the window is closed, since closing doesn't reset the flag.
    bool m_F_b_IsWindow() const { return vm_bCreated; }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void closeEvent(QCloseEvent *pl_pEvent) override;

    CWndDivManager_Base *vm_pManager = nullptr;
    CWndDivCtrl_Base *vm_pCtrl = nullptr;
    uint32_t vm_nIndex = 0;
    bool vm_bCreated = false;
};

// Ties the walls of a program together: the main wall and up to 10 walls on extra
// monitors, the monitor list, the one focused view, the render type and the shared draw
// thread (render type not 0). Screen -1 is the main wall, 0..9 the extra ones.
class CWndDivManager_Base : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMaxScreens = 10;

    CWndDivManager_Base();
    ~CWndDivManager_Base() override;

    // Called for the main wall in Init and for an extra wall in m_F_b_ShowDivOnScreen, not in the
    // constructor, where a pure virtual can't be reached. The manager deletes the result through
    // its m_S_DeleteSelf.
    virtual CWndDivCtrl_Base *m_F_p_CreateDivCtrl() = 0;
    virtual bool m_F_b_Init(stDef_WndDivManagerInit vl_init);
    virtual bool m_F_b_ShowDivOnScreen(stDef_ShowDivOnScreen vl_screen);
    virtual void m_S_SetFocusViewWnd(CWndDivView_Base *pl_pView);
    virtual void m_S_SetDisplayModeAndID(int vl_nScreen, int vl_nMode, int vl_nId);

    void m_S_SetQuad(int vl_nScreen, int vl_nLayout);
    int m_F_n_GetQuad(int vl_nScreen) const;
    void m_S_FullScreen(int vl_nScreen, bool vl_bOn, CRect vl_rc);
    bool m_F_b_IsFullScreen(int vl_nScreen) const;
    void m_S_GetDisplayModeAndID(int vl_nScreen, int *pl_pMode, int *pl_pId) const;
    void m_S_SetQuadData(int vl_nScreen, int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo);
    stDef_WndViewChInfo *m_F_p_GetWndViewChInfo(int vl_nScreen) const;
    stDef_FishEye *m_F_p_GetFishEye(int vl_nScreen, int vl_nLayout, int vl_nCell) const;

    CWndDivView_Base *m_F_p_GetFocusViewWnd() const { return vm_pFocusView; }
    void m_S_GetMultiScreen(int *pl_pCount, CRect **pl_ppRects);
    void m_S_OnMove();
    void m_S_OnClose();
    void m_S_SetRenderType(uint8_t vl_nType);
    static unsigned long s_F_n_DrawRun(void *pl_pManager);

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    uint8_t m_F_n_RenderType() const { return vm_nRenderType; }
    bool m_F_b_SharedThreadRuns() { return vm_thDraw.m_F_b_IsCreate(); }
    CWndDivCtrl_Base *m_F_p_MainCtrl() const { return vm_pMainCtrl; }
    CWndDivCtrl_Base *m_F_p_ScreenCtrl(int vl_nScreen) const;
    CWndDivContainer_Base *m_F_p_Container(int vl_nScreen) const;
    // Stops the shared draw thread; derived managers call it before their parts go.
    void m_S_StopDraw() { vm_thDraw.m_F_n_CloseThread(10000); }

protected:
    CWndDivCtrl_Base *m_F_p_Ctrl(int vl_nScreen) const;

    QWidget *vm_pParent = nullptr;
    // Entry n here and entry n of vm_pScreenCtrls form one wall and are replaced together.
    CWndDivContainer_Base *vm_pContainers[vs_nMaxScreens] = {};
    CWndDivCtrl_Base *vm_pMainCtrl = nullptr;
    CWndDivCtrl_Base *vm_pScreenCtrls[vs_nMaxScreens] = {};
    // Borrowed, and null when no view has the focus.
    CWndDivView_Base *vm_pFocusView = nullptr;
    CStdThread vm_thDraw;
    uint8_t vm_nRenderType = 1;
    // Stays within 0..10, the size of vm_rcMonitors.
    int32_t vm_nMonitors = 0;
    CRect vm_rcMonitors[vs_nMaxScreens];
    bool vm_bCreated = false;
};
