#pragma once

#include "gui/divwnd/stDef_WndViewChInfo.h"
#include "gui/core/QxColor.h"

#include <QPoint>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

class CWndDivManager_Base;
class CWndDivCtrl_Base;
class CWndDivDisplay_Base;
class CWndDivView_Base;
class QPainter;

struct stDef_WndDivViewInit
{
    CWndDivManager_Base *pManager = nullptr;
    CWndDivCtrl_Base *pDivCtrl = nullptr;
    uint32_t nIndex = 0; // cell number
    uint8_t bRenderType = 0;
};

struct stDef_WndDivHeaderInit
{
    CWndDivView_Base *pView = nullptr;
    uint32_t nIndex = 0;
};

// The title bar of a cell: a click gives its view the focus.
class CWndDivHeader_Base : public QWidget
{
    Q_OBJECT
public:
    static constexpr COLORREF vs_clrBack = RGB(115, 150, 190);

    explicit CWndDivHeader_Base(QWidget *pl_pParent = nullptr);
    ~CWndDivHeader_Base() override;

    virtual bool m_F_b_Init(stDef_WndDivHeaderInit vl_init);
    virtual void m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf) = 0;
    virtual void m_S_SetChInfo(int vl_nDevice, int vl_nChannel);
    // Paints the bar; the derived bars draw the title over the base's background.
    virtual void m_S_OnPaint(QPainter &vl_dc);

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    int m_F_n_Device() const { return vm_nDevice; }
    int m_F_n_Channel() const { return vm_nChannel; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;

    CWndDivView_Base *vm_pView = nullptr;
    int32_t vm_nDevice = -1;
    int32_t vm_nChannel = -1;
    bool vm_bCreated = false;
};

// One cell of a video wall: a title bar and a drawing surface, the cell's channel and
// fisheye record, focus, double-click zoom and right-drag between cells. The draw thread
// calls m_F_n_VideoRun; the lock guards the channel record, the fisheye pointer and the
// surface's dewarp renderer.
class CWndDivView_Base : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nDragPixels = 30;

    explicit CWndDivView_Base(QWidget *pl_pParent = nullptr);
    ~CWndDivView_Base() override;

    virtual CWndDivHeader_Base *m_F_p_CreateHeader() = 0;
    virtual CWndDivDisplay_Base *m_F_p_CreateDisplay() = 0;
    virtual bool m_F_b_Init(stDef_WndDivViewInit vl_init);
    virtual void m_S_DeleteSelf(CWndDivView_Base **pl_pSelf) = 0;
    virtual void m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish);
    // One drawing step on the draw thread: 1 when a new picture was drawn, else 0. It reads
    // the cell's block and, when its picture time differs from the drawn one, stores the
    // time and hands the picture to the surface's m_S_DrawVideo.
    virtual int m_F_n_VideoRun() = 0;
    virtual void m_S_OnPaint(QPainter &vl_dc) = 0;
    virtual void m_S_OnSize() = 0;
    virtual void m_S_OnMove();
    virtual void m_S_OnLButtonDown(QPoint vl_pt);
    virtual void m_S_OnLButtonUp() {}
    virtual void m_S_OnLButtonDblClk();
    virtual void m_S_OnRButtonDown(QPoint vl_pt);
    virtual void m_S_OnRButtonUp(QPoint vl_pt);
    virtual void m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt) { (void)vl_nDelta, (void)vl_pt; }
    virtual void m_S_OnMouseMove(QPoint vl_pt);
    virtual void m_S_OnMouseLeave() {}
    virtual stDef_FishEye *m_F_p_GetFishEye(int *pl_p1, int *pl_p2);
    virtual int m_F_nGetStreamID() { return 0; }

    void m_S_GetChInfo(stDef_WndViewChInfo *pl_pInfo);
    int m_F_n_GetDisplayCh() const { return vm_nIndex; }
    void m_S_SetFocus(bool vl_bFocus) { vm_bFocus = vl_bFocus; }
    bool m_F_b_IsFocus() const { return vm_bFocus; }
    void m_S_ForceDrawVidwo() { vm_nDrawnTm.store(0); }
    void m_S_SetRenderType(uint8_t vl_nType);

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    CWndDivDisplay_Base *m_F_p_Display() const { return vm_pDisplay; }
    CWndDivHeader_Base *m_F_p_Header() const { return vm_pHeader; }
    CWndDivCtrl_Base *m_F_p_Ctrl() const { return vm_pCtrl; }
    std::recursive_mutex &m_F_cs_Lock() { return vm_cs; }
    uint64_t m_F_n_DrawnTm() const { return vm_nDrawnTm.load(); }

protected:
    void OnShowWindow(bool vl_bShow);
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void showEvent(QShowEvent *pl_pEvent) override;
    void hideEvent(QHideEvent *pl_pEvent) override;

    CWndDivManager_Base *vm_pManager = nullptr;
    CWndDivCtrl_Base *vm_pCtrl = nullptr;
    CWndDivHeader_Base *vm_pHeader = nullptr;
    CWndDivDisplay_Base *vm_pDisplay = nullptr;
    stDef_WndViewChInfo vm_chInfo;
    stDef_FishEye *vm_pFish = nullptr;
    int32_t vm_nIndex = -1;
    bool vm_bFocus = false;
    QPoint vm_ptPress;
    std::atomic<uint64_t> vm_nDrawnTm{0};
    std::recursive_mutex vm_cs;
    bool vm_bCreated = false;
};
