/*
 * Declares the wall widget and the record that starts it. The base class does the layout, focus,
 * zoom and threading work on protected arrays, while a derived class supplies the concrete views
 * and the way the control is deleted. The GUI side changes the layout and the draw thread reads
 * it, which is why the current layout is atomic; the view pointers are plain and must change only
 * while the thread is stopped.
 */
#pragma once

#include "base/CStdThread.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <vector>

class CWndDivManager_Base;
class CWndDivView_Base;

struct stDef_WndDivCtrlInit
{
    CWndDivManager_Base *pManager = nullptr;
    QWidget *pParent = nullptr;
    QWidget *pMainWnd = nullptr; // hidden during full screen; null: the parent
    uint32_t nIndex = 0;         // screen number: 0 main, 1..10 extra monitors
    uint8_t bRenderType = 0;     // 0: this control runs its own draw thread
    uint8_t bOption = 0;
};

// The video wall of one screen: up to 64 cell views in layouts 0..8 with a channel and a
// fisheye record per cell and layout, full screen, zoom, swap and its own draw thread.
class CWndDivCtrl_Base : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMaxViews = 64;

    explicit CWndDivCtrl_Base(int vl_nMaxLayout, QWidget *pl_pParent = nullptr);
    ~CWndDivCtrl_Base() override;

    // Called by m_F_b_Init after the old views are gone; it is expected to fill vm_pViews from
    // slot 0. The base class skips slots left null.
    virtual void m_S_CreateViews(int vl_nCount) = 0;
    virtual bool m_F_b_Init(stDef_WndDivCtrlInit vl_init);
    virtual void m_S_DeleteSelf(CWndDivCtrl_Base **pl_pSelf) = 0;
    virtual void m_S_SetQuad(int vl_nLayout, bool vl_bFlag);
    virtual void m_S_FullScreen(bool vl_bOn, CRect vl_rc);
    virtual void m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool vl_bFlag);
    virtual void m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen);
    virtual int m_F_n_VideoRun();
    virtual void m_S_OnMove();
    // The cell stored here is what m_S_ChangeView later takes as the start of a drag.
    virtual void m_S_OnLButtonDown(int vl_nCell) { vm_nFocusCell = vl_nCell; }
    virtual void m_S_OnLButtonDblClk(int vl_nCell);
    virtual void m_S_OnRButtonDown(int vl_nCell) { vm_nFocusCell = vl_nCell; }
    virtual void m_S_OnRButtonUp() {}
    virtual void m_S_SetQuadData(int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo);

    int m_F_n_GetQuad() const { return vm_nCurLayout; }
    bool m_F_b_IsFullScreen() const { return vm_bFullScreen != 0; }
    // Call after each size change, followed by m_S_SetQuad(-1, ...) to move the views.
    void m_F_n_CalculateDivisions();
    void m_S_GetDisplayModeAndID(int *pl_pMode, int *pl_pId) const;
    CWndDivView_Base *m_F_p_GetViewWnd(int vl_nCell) const;
    void m_S_SetRenderType(uint8_t vl_nType);
    QWidget *m_F_p_GetMainWnd() const { return vm_pMainWnd; }
    stDef_WndViewChInfo *m_F_p_GetWndViewChInfo();
    stDef_FishEye *m_F_p_GetFishEye(int vl_nLayout, int vl_nCell);
    static unsigned long s_F_n_DrawRun(void *pl_pCtrl);

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    int m_F_n_CellCount() const { return vm_nCellCount; }
    int m_F_n_FocusCell() const { return vm_nFocusCell; }
    const CRect *m_F_p_CellRects(int vl_nLayout) const;
    CRect m_F_rc_Restore() const { return vm_rcRestore; }
    bool m_F_b_OwnThreadRuns() { return vm_thDraw.m_F_b_IsCreate(); }
    CWndDivManager_Base *m_F_p_Manager() const { return vm_pManager; }
    // Stops the own draw thread; derived classes call it before their parts go.
    void m_S_StopDraw() { vm_thDraw.m_F_n_CloseThread(1000); }

protected:
    void closeEvent(QCloseEvent *pl_pEvent) override;

    // One vector per layout, each with as many entries as that layout has cells; layouts above
    // vm_nMaxLayout stay empty.
    std::vector<CRect> vm_arrRect[9];
    CWndDivManager_Base *vm_pManager = nullptr;
    // QPointer turns null when the widget is destroyed, so full screen and close can test for a
    // host that has gone.
    QPointer<QWidget> vm_pParent;
    QPointer<QWidget> vm_pMainWnd;
    CWndDivView_Base *vm_pViews[vs_nMaxViews] = {};
    std::vector<stDef_WndViewChInfo> vm_arrChInfo[9];
    std::vector<stDef_FishEye> vm_arrFish[9];
    // Cell count of the largest allowed layout, not of the current one.
    int32_t vm_nCellCount = 0;
    int32_t vm_nMaxLayout = 8;
    // -1 until a cell is clicked or m_S_SetQuad moves the focus.
    int32_t vm_nFocusCell = -1;
    // The layout that a double click in layout 0 returns to.
    int32_t vm_nPrevLayout = 0;
    std::atomic<int32_t> vm_nCurLayout{8};
    uint8_t vm_bFullScreen = 0;
    int32_t vm_nDisplayMode = -1, vm_nDisplayId = 0;
    CRect vm_rcRestore;
    CStdThread vm_thDraw;
    uint8_t vm_bOption = 0;
    bool vm_bCreated = false;
};
