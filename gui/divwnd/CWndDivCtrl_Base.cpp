/*
 * Lays out a grid of camera views and keeps, for each layout, the cell rectangles, channel records
 * and fisheye records that belong to it. m_F_b_Init makes the views, m_F_n_CalculateDivisions
 * turns the widget's size into rectangles, and m_S_SetQuad then applies the current layout's
 * rectangles and records to the views, so rectangles have to be calculated first. Zoom, swap and
 * full screen all work by changing these records or sizes and placing the views again. With render
 * type 0 a thread of this object calls m_F_n_VideoRun, which reads the view pointers, so views are
 * deleted only after that thread has been told to close.
 */
#include "gui/divwnd/CWndDivCtrl_Base.h"

#include "base/CSFunc.h"
#include "global/env/CPreDef_Base.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <cstring>

// The caller's array must have room for all cells of the layout. A null array or a layout outside
// 0..8 leaves the output untouched.
void QX_CalDivLayout(int vl_nLayout, CRect vl_rcArea, CRect *pl_arrRect)
{
    if (!pl_arrRect || vl_nLayout < 0 || vl_nLayout > 8)
        return;
    // Side of the base grid per layout: layout 4 is a plain 4 x 4 grid of 16 cells. Layouts 2 and
    // 6 start from 3 x 3 and 8 x 8 grids like layouts 3 and 8, but merge some grid cells into
    // larger ones.
    static constexpr int vs_nGrid[9] = {1, 2, 3, 3, 4, 5, 8, 7, 8};
    if (vl_nLayout != 2 && vl_nLayout != 6)
    {
        CSFunc::s_S_CalWndRect(vs_nGrid[vl_nLayout], vs_nGrid[vl_nLayout], pl_arrRect, vl_rcArea);
        return;
    }
    const int nGrid = vs_nGrid[vl_nLayout];
    // 64 entries cover the 8 x 8 grid of layout 6; layout 2 fills only the first 9.
    CRect rcGrid[64];
    CSFunc::s_S_CalWndRect(nGrid, nGrid, rcGrid, vl_rcArea);
    const int nCells = CPreDef_Base::s_nDivWndCountArray[vl_nLayout];
    const int *pLT = vl_nLayout == 2 ? CPreDef_Base::s_nLeftTop6 : CPreDef_Base::s_nLeftTop32;
    const int *pRB = vl_nLayout == 2 ? CPreDef_Base::s_nRightBottom6 : CPreDef_Base::s_nRightBottom32;
    // A merged cell runs from the left top corner of one grid cell to the right bottom corner of
    // another. Where both tables name the same grid cell, the result is just that grid cell.
    for (int i = 0; i < nCells; ++i)
        pl_arrRect[i] = CRect(rcGrid[pLT[i]].left, rcGrid[pLT[i]].top, rcGrid[pRB[i]].right, rcGrid[pRB[i]].bottom);
}

CWndDivCtrl_Base::CWndDivCtrl_Base(int vl_nMaxLayout, QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setObjectName(QStringLiteral("CWndDivCtrl_Base"));
    // The value indexes the nine-entry tables and arrays below, so anything outside 0..8 becomes
    // 8.
    if (vl_nMaxLayout < 0 || vl_nMaxLayout > 8)
        vl_nMaxLayout = 8;
    vm_nMaxLayout = vl_nMaxLayout;
    vm_nCurLayout = vl_nMaxLayout;
    // Views are counted for the largest allowed layout; smaller layouts use the first views and
    // leave the rest hidden.
    vm_nCellCount = CPreDef_Base::s_nDivWndCountArray[vl_nMaxLayout];
    for (int l = 0; l <= vl_nMaxLayout; ++l)
    {
        const int n = CPreDef_Base::s_nDivWndCountArray[l];
        // The vectors get their final size here and no other method of this class resizes them, so
        // the pointers returned by m_F_p_CellRects, m_F_p_GetWndViewChInfo and m_F_p_GetFishEye
        // stay valid while the control lives.
        vm_arrRect[l].assign(size_t(n), CRect());
        vm_arrChInfo[l].assign(size_t(n), stDef_WndViewChInfo{});
        vm_arrFish[l].assign(size_t(n), stDef_FishEye{});
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
}

CWndDivCtrl_Base::~CWndDivCtrl_Base()
{
    // The draw thread walks vm_pViews, so it is closed before the views are deleted.
    vm_thDraw.m_F_n_CloseThread(1000);
    for (int i = 0; i < vm_nCellCount && i < vs_nMaxViews; ++i)
        if (vm_pViews[i])
            vm_pViews[i]->m_S_DeleteSelf(&vm_pViews[i]);
}

// May be called again: parent and window id are set only the first time, while the views are
// rebuilt and the channel records emptied on each call. Fisheye records are not reset here.
bool CWndDivCtrl_Base::m_F_b_Init(stDef_WndDivCtrlInit vl_init)
{
    vm_pManager = vl_init.pManager;
    vm_pParent = vl_init.pParent;
    vm_pMainWnd = vl_init.pMainWnd;
    vm_bOption = vl_init.bOption;
    if (!vm_bCreated)
    {
        if (parentWidget() != vl_init.pParent)
            setParent(vl_init.pParent);
        setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVCTRL + int(vl_init.nIndex));
        // The wall has no area until its owner sizes it, calculates the rectangles and sets a
        // layout.
        setGeometry(0, 0, 0, 0);
        show();
        vm_bCreated = true;
    }
    // The draw thread must not see views go.
    vm_thDraw.m_F_n_CloseThread(1000);
    for (auto &pView : vm_pViews)
        if (pView)
            pView->m_S_DeleteSelf(&pView);
    if (vm_nCellCount > 0)
        m_S_CreateViews(vm_nCellCount);
    for (int i = 0; i < vm_nCellCount; ++i)
        if (vm_pViews[i])
            vm_pViews[i]->m_F_b_Init({vm_pManager, this, uint32_t(i), vl_init.bRenderType});
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        std::fill(vm_arrChInfo[l].begin(), vm_arrChInfo[l].end(), stDef_WndViewChInfo{});
    // Started last, because the thread begins to read the views at once and they must be
    // initialised by then.
    if (vl_init.bRenderType == 0 && !vm_thDraw.m_F_b_IsCreate())
        vm_thDraw.m_F_n_CreaetThread(&CWndDivCtrl_Base::s_F_n_DrawRun, this);
    return true;
}

// Only fills the rectangle tables, in the wall's own coordinates; no view moves until m_S_SetQuad
// runs.
void CWndDivCtrl_Base::m_F_n_CalculateDivisions()
{
    const CRect rcClient(0, 0, width(), height());
    for (int l = 0; l <= vm_nMaxLayout; ++l)
        QX_CalDivLayout(l, rcClient, vm_arrRect[l].data());
}

const CRect *CWndDivCtrl_Base::m_F_p_CellRects(int vl_nLayout) const
{
    if (vl_nLayout < 0 || vl_nLayout > vm_nMaxLayout)
        return nullptr;
    return vm_arrRect[vl_nLayout].data();
}

// A layout of 0 or more switches to it, or loads its records again if it is already current. A
// negative layout is a re-placing pass: views get the current rectangles while channels, fisheye
// modes and focus stay. A layout above the maximum is ignored.
void CWndDivCtrl_Base::m_S_SetQuad(int vl_nLayout, bool)
{
    if (vl_nLayout > vm_nMaxLayout)
        return;
    // Setting the same layout again must not touch vm_nPrevLayout: after 3 -> 0, a second call
    // with 0 still leaves 3 as the layout that a double click returns to.
    if (vl_nLayout >= 0 && vl_nLayout != vm_nCurLayout)
    {
        vm_nPrevLayout = vm_nCurLayout;
        vm_nCurLayout = vl_nLayout;
    }
    for (int i = 0; i < vm_nCellCount; ++i)
        if (vm_pViews[i])
            vm_pViews[i]->hide();
    // The focused channel has to be read before the loop below hands out new records, since after
    // that the view reports its new channel.
    stDef_WndViewChInfo stFocus;
    if (CWndDivView_Base *pFocus = vm_pManager ? vm_pManager->m_F_p_GetFocusViewWnd() : nullptr)
        pFocus->m_S_GetChInfo(&stFocus);
    const int nCells = CPreDef_Base::s_nDivWndCountArray[vm_nCurLayout];
    bool bFocusMoved = false;
    for (int i = 0; i < vm_nCellCount; ++i)
    {
        CWndDivView_Base *pView = vm_pViews[i];
        if (!pView)
            continue;
        // Views outside the layout lose their channel and stay hidden, even in a re-placing pass.
        if (i >= nCells)
        {
            pView->m_S_SetChInfo(stDef_WndViewChInfo{}, nullptr);
            continue;
        }
        stDef_WndViewChInfo &rec = vm_arrChInfo[vm_nCurLayout][size_t(i)];
        if (vl_nLayout >= 0)
        {
            stDef_FishEye &fish = vm_arrFish[vm_nCurLayout][size_t(i)];
            // Dewarping starts at mode 2, so a cell left in mode 3, for example, comes back in
            // mode 1 with the plain picture.
            if (fish.vm_nMode > 1)
                fish.vm_nMode = 1;
            pView->m_S_SetChInfo(rec, &fish);
        }
        // The focus follows its channel into the new layout; empty cells and a re-placing
        // pass leave it where it is.
        if (vl_nLayout >= 0 && stFocus.nDevice >= 0 && rec.nDevice == stFocus.nDevice &&
            rec.nChannel == stFocus.nChannel)
        {
            // There is no break after a match: if the channel sits in several cells, the last one
            // ends up with the focus.
            if (vm_pManager)
                vm_pManager->m_S_SetFocusViewWnd(pView);
            vm_nFocusCell = i;
            bFocusMoved = true;
        }
        pView->setGeometry(vm_arrRect[vm_nCurLayout][size_t(i)].ToQRect());
        pView->show();
    }
    // The focused camera is not in the new layout: the focused tile of this wall now shows
    // another camera (or went), and the focus is told again so that its followers (the PTZ
    // pad, live sound) take the tile's new camera.
    if (vl_nLayout >= 0 && !bFocusMoved && stFocus.nDevice >= 0 && vm_pManager)
    {
        CWndDivView_Base *pFocus = vm_pManager->m_F_p_GetFocusViewWnd();
        // Stays -1 when the focused view belongs to another wall; its focus is then left alone.
        int nCell = -1;
        for (int i = 0; i < vm_nCellCount && nCell < 0; ++i)
            if (pFocus && vm_pViews[i] == pFocus)
                nCell = i;
        if (nCell >= 0)
        {
            // The focused cell may not exist in a smaller layout: cell 12 in a layout of 4 cells
            // falls back to cell 0.
            if (nCell >= nCells)
                nCell = 0;
            if (nCell < vm_nCellCount && vm_pViews[nCell])
            {
                vm_nFocusCell = nCell;
                vm_pManager->m_S_SetFocusViewWnd(vm_pViews[nCell]);
            }
        }
    }
}

// Moves the wall between its parent and a frameless top-level window, hiding or showing the host
// window in step. The monitor is looked up first, while the wall is still at its old place.
void CWndDivCtrl_Base::m_S_FullScreen(bool vl_bOn, CRect vl_rc)
{
    // The monitor holding the centre of the wall.
    const QPoint ptCentre = mapToGlobal(QPoint(width() / 2, height() / 2));
    CRect rcMonitor;
    bool bFound = false;
    if (vm_pManager)
    {
        int nCount = 0;
        CRect *pRects = nullptr;
        vm_pManager->m_S_GetMultiScreen(&nCount, &pRects);
        for (int i = 0; pRects && i < nCount && !bFound; ++i)
            if (pRects[i].PtInRect(ptCentre.x(), ptCentre.y()))
            {
                rcMonitor = pRects[i];
                bFound = true;
            }
    }
    // A non-empty rectangle is remembered for the way back, whether switching on or off; an empty
    // one keeps the earlier value.
    if (!vl_rc.IsRectEmpty())
        vm_rcRestore = vl_rc;
    QWidget *pHide = vm_pMainWnd ? vm_pMainWnd.data() : vm_pParent.data();
    if (vl_bOn)
    {
        vm_bFullScreen = 1;
        if (!bFound)
        {
            const QScreen *pScreen = QGuiApplication::primaryScreen();
            const QSize sz = pScreen ? pScreen->size() : QSize(0, 0);
            rcMonitor = CRect(0, 0, sz.width(), sz.height());
        }
        // As a child the wall would vanish together with its hidden host, so it is detached. A
        // wall without a parent is already top-level and skips this. Qt hides a widget when its
        // parent changes, hence the show() that follows.
        if (parentWidget())
            setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        setGeometry(rcMonitor.ToQRect());
        show();
    }
    else
    {
        vm_bFullScreen = 0;
        CRect rc = vm_rcRestore;
        // With no remembered rectangle the wall fills its parent.
        if (rc.IsRectEmpty() && vm_pParent)
            rc = CRect(0, 0, vm_pParent->width(), vm_pParent->height());
        if (parentWidget() != vm_pParent.data())
            setParent(vm_pParent.data(), Qt::Widget);
        setGeometry(rc.ToQRect());
        show();
    }
    if (pHide && pHide != this)
        pHide->setVisible(!vl_bOn);
    // The size has changed, so the rectangles are renewed before the views are placed; -1 keeps
    // channels and focus.
    m_F_n_CalculateDivisions();
    m_S_SetQuad(-1, false);
}

void CWndDivCtrl_Base::m_S_SetDisplayModeAndID(int vl_nMode, int vl_nId, bool)
{
    vm_nDisplayMode = vl_nMode;
    vm_nDisplayId = vl_nId;
}

void CWndDivCtrl_Base::m_S_GetDisplayModeAndID(int *pl_pMode, int *pl_pId) const
{
    if (pl_pMode)
        *pl_pMode = vm_nDisplayMode;
    if (pl_pId)
        *pl_pId = vm_nDisplayId;
}

// Swaps the dragged view's channel and fisheye record with those of the view under the drop point,
// in the current layout only. vm_nFocusCell must be the cell of pl_pView, which holds when the
// drag began with m_S_OnLButtonDown.
void CWndDivCtrl_Base::m_S_ChangeView(CWndDivView_Base *pl_pView, QPoint vl_ptScreen)
{
    if (!pl_pView)
        return;
    CWndDivView_Base *pTarget = nullptr;
    int nB = -1;
    for (int i = 0; i < vm_nCellCount; ++i)
    {
        CWndDivView_Base *pView = vm_pViews[i];
        if (!pView)
            continue;
        // Shown cells come first in the array, so the first hidden view ends the search.
        if (!pView->isVisible())
            break;
        if (QRect(pView->mapToGlobal(QPoint(0, 0)), pView->size()).contains(vl_ptScreen))
        {
            pTarget = pView;
            nB = i;
            break;
        }
    }
    const int nCells = CPreDef_Base::s_nDivWndCountArray[vm_nCurLayout];
    const int nA = vm_nFocusCell;
    // A drop outside the cells, on the dragged view itself or without a valid focus cell changes
    // nothing.
    if (!pTarget || nA < 0 || nA >= nCells || nB >= nCells || pTarget == pl_pView)
        return;
    std::vector<stDef_FishEye> &fish = vm_arrFish[vm_nCurLayout];
    std::vector<stDef_WndViewChInfo> &rec = vm_arrChInfo[vm_nCurLayout];
    // Both sides are copied before either is written, otherwise the second half of the swap would
    // read values already replaced. A view without a fisheye record contributes an empty one.
    stDef_FishEye fishDragged{}, fishTarget{};
    if (const stDef_FishEye *p = pl_pView->m_F_p_GetFishEye(nullptr, nullptr))
        std::memcpy(&fishDragged, p, sizeof fishDragged);
    if (const stDef_FishEye *p = pTarget->m_F_p_GetFishEye(nullptr, nullptr))
        std::memcpy(&fishTarget, p, sizeof fishTarget);
    stDef_WndViewChInfo stDragged, stTarget;
    pl_pView->m_S_GetChInfo(&stDragged);
    pTarget->m_S_GetChInfo(&stTarget);

    rec[size_t(nA)] = stTarget;
    pl_pView->m_S_SetChInfo(rec[size_t(nA)], &fish[size_t(nA)]);
    fish[size_t(nA)] = fishTarget;
    pl_pView->update();

    rec[size_t(nB)] = stDragged;
    pTarget->m_S_SetChInfo(rec[size_t(nB)], &fish[size_t(nB)]);
    fish[size_t(nB)] = fishDragged;
    pTarget->update();

    if (vm_pManager)
        vm_pManager->m_S_SetFocusViewWnd(pTarget);
    // The focus goes with the dragged camera: dragging cell 2 onto cell 5 exchanges records 2 and
    // 5 and leaves cell 5 focused.
    vm_nFocusCell = nB;
}

int CWndDivCtrl_Base::m_F_n_VideoRun()
{
    // The layout is atomic and read once, so a switch on the GUI thread cannot change the cell
    // count in the middle of a pass.
    const int nLayout = vm_nCurLayout;
    const int nCells = CPreDef_Base::s_nDivWndCountArray[nLayout];
    int nSum = 0;
    for (int i = 0; i < nCells && i < vm_nCellCount; ++i)
        if (CWndDivView_Base *pView = vm_pViews[i]; pView && pView->m_F_b_IsWindow())
            nSum += pView->m_F_n_VideoRun();
    return nSum;
}

void CWndDivCtrl_Base::m_S_OnMove()
{
    const int nCells = CPreDef_Base::s_nDivWndCountArray[vm_nCurLayout];
    for (int i = 0; i < nCells && i < vm_nCellCount; ++i)
        if (CWndDivView_Base *pView = vm_pViews[i]; pView && pView->m_F_b_IsWindow())
            pView->m_S_OnMove();
}

// Toggles zoom. In layout 4 a double click on cell 5 copies its records into the single cell of
// layout 0 and switches there, which stores 4 as the previous layout; the next double click goes
// back to 4.
void CWndDivCtrl_Base::m_S_OnLButtonDblClk(int vl_nCell)
{
    if (vm_nCurLayout == 0)
    {
        m_S_SetQuad(vm_nPrevLayout, false);
        return;
    }
    if (vl_nCell < 0 || vl_nCell >= CPreDef_Base::s_nDivWndCountArray[vm_nCurLayout])
        return;
    vm_arrChInfo[0][0] = vm_arrChInfo[vm_nCurLayout][size_t(vl_nCell)];
    vm_arrFish[0][0] = vm_arrFish[vm_nCurLayout][size_t(vl_nCell)];
    if (vm_arrFish[0][0].vm_nMode > 1)
        vm_arrFish[0][0].vm_nMode = 1;
    m_S_SetQuad(0, false);
}

// Only stores the records; the views take them at the next m_S_SetQuad with a layout of 0 or more.
// A negative layout means the current one. pl_pInfo must hold one record per cell; null keeps the
// channels but still resets the fisheye records.
void CWndDivCtrl_Base::m_S_SetQuadData(int vl_nLayout, const stDef_WndViewChInfo *pl_pInfo)
{
    if (vl_nLayout < 0)
        vl_nLayout = vm_nCurLayout;
    if (vl_nLayout > vm_nMaxLayout)
        return;
    const size_t nCells = size_t(CPreDef_Base::s_nDivWndCountArray[vl_nLayout]);
    if (pl_pInfo && vm_arrChInfo[vl_nLayout].size() == nCells)
        std::copy(pl_pInfo, pl_pInfo + nCells, vm_arrChInfo[vl_nLayout].begin());
    std::fill(vm_arrFish[vl_nLayout].begin(), vm_arrFish[vl_nLayout].end(), stDef_FishEye{});
}

// A negative cell asks for the focused view. The result is null when the index is out of range or
// the slot is empty.
CWndDivView_Base *CWndDivCtrl_Base::m_F_p_GetViewWnd(int vl_nCell) const
{
    if (vl_nCell < 0)
        return vm_nFocusCell >= 0 && vm_nFocusCell < vm_nCellCount ? vm_pViews[vm_nFocusCell] : nullptr;
    return vl_nCell < vm_nCellCount ? vm_pViews[vl_nCell] : nullptr;
}

// Type 0 makes this control draw by its own thread. With another type that thread is closed first,
// and m_F_n_VideoRun then runs only when called from outside.
void CWndDivCtrl_Base::m_S_SetRenderType(uint8_t vl_nType)
{
    if (vl_nType != 0)
        vm_thDraw.m_F_n_CloseThread(1000);
    else if (!vm_thDraw.m_F_b_IsCreate())
        vm_thDraw.m_F_n_CreaetThread(&CWndDivCtrl_Base::s_F_n_DrawRun, this);
    for (int i = 0; i < vm_nCellCount; ++i)
        if (CWndDivView_Base *pView = vm_pViews[i]; pView && pView->m_F_b_IsWindow() && pView->m_F_p_Display() &&
                                                    pView->m_F_p_Display()->m_F_b_IsWindow())
            pView->m_F_p_Display()->m_S_SetRenderType(vl_nType);
}

// Points at the records of the layout current at the time of the call; after a switch it still
// refers to the old layout.
stDef_WndViewChInfo *CWndDivCtrl_Base::m_F_p_GetWndViewChInfo()
{
    return vm_arrChInfo[vm_nCurLayout].data();
}

stDef_FishEye *CWndDivCtrl_Base::m_F_p_GetFishEye(int vl_nLayout, int vl_nCell)
{
    if (vl_nLayout < 0 || vl_nLayout > 7 || vl_nLayout > vm_nMaxLayout)
        return nullptr;
    if (vl_nCell < 0 || vl_nCell >= CPreDef_Base::s_nDivWndCountArray[vl_nLayout])
        return nullptr;
    return &vm_arrFish[vl_nLayout][size_t(vl_nCell)];
}

// Thread entry. The pointer must be the CWndDivCtrl_Base pointer given at thread creation, since a
// void pointer has to be cast back to the same type. The result is 10 when the views' results add
// up to less than 1, otherwise 0.
unsigned long CWndDivCtrl_Base::s_F_n_DrawRun(void *pl_pCtrl)
{
    auto *pCtrl = static_cast<CWndDivCtrl_Base *>(pl_pCtrl);
    return pCtrl->m_F_n_VideoRun() < 1 ? 10 : 0;
}

void CWndDivCtrl_Base::closeEvent(QCloseEvent *pl_pEvent)
{
    // Embedded in its host, the wall refuses to close on its own.
    if (!vm_bFullScreen)
    {
        pl_pEvent->ignore();
        return;
    }
    // In full screen the host is hidden, so closing the wall is passed on to it. The queued call
    // runs after this handler has returned.
    if (QWidget *pWnd = vm_pMainWnd ? vm_pMainWnd.data() : vm_pParent.data())
        QMetaObject::invokeMethod(pWnd, "close", Qt::QueuedConnection);
    pl_pEvent->accept();
}
