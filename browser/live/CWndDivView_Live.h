#pragma once

#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <vector>

class CEnvObj;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

namespace nsLiveOcx
{
    class CWndDivHeader_Live;
    class CWndDivView_Live;

    // The drawing surface of a live cell: the base's, with state pictures posted from the
    // draw thread and painted on the window thread.
    class CWndDivDisplay_Live : public CWndDivDisplay_Base
    {
        Q_OBJECT
    public:
        explicit CWndDivDisplay_Live(CWndDivView_Live *pl_pView);
        void m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf) override;
        void m_S_DrawImage(const QImage *pl_pImg) override;
    };

    // One cell of the live grid: follows its device's connection state and picture record in
    // the environment, shows a state picture while no video runs and hands every new picture
    // to its surface; digital zoom and pan on ordinary cameras, dewarping by mouse on
    // fisheye cameras, and two title bars.
    class CWndDivView_Live : public CWndDivView_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nStateUnknown = 8;
        static constexpr int vs_nTimerPan = 1280;
        static constexpr int vs_nTimerRedraw = 1290;
        static constexpr int vs_nBarHeight = 18;

        CWndDivView_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
        ~CWndDivView_Live() override;

        CWndDivHeader_Base *m_F_p_CreateHeader() override { return nullptr; }
        CWndDivDisplay_Base *m_F_p_CreateDisplay() override;
        void m_S_DeleteSelf(CWndDivView_Base **pl_pSelf) override;
        void m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish) override;
        int m_F_n_VideoRun() override;
        // A copy of the cell's current picture record (head and picture) for the snapshot
        // dialog, taken while the writer leaves the record alone; its size, 0 without a picture.
        size_t m_F_n_CopyPicture(std::vector<unsigned char> &vl_vCopy) const;
        void m_S_OnPaint(QPainter &vl_dc) override;
        void m_S_OnSize() override;
        void m_S_OnMove() override;
        void m_S_OnLButtonDown(QPoint vl_pt) override;
        void m_S_OnLButtonUp() override;
        void m_S_OnLButtonDblClk() override;
        void m_S_OnRButtonUp(QPoint vl_pt) override;
        void m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt) override;
        void m_S_OnMouseMove(QPoint vl_pt) override;
        void m_S_OnMouseLeave() override;
        stDef_FishEye *m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight) override;

        // The grid loaded its cells anew: the next step starts again from "not known" and takes
        // the connection's fisheye parameters with its next picture.
        void m_S_ForgetPicture();
        // Every 900 ms from the grid.
        void m_S_SetTitleOption(bool vl_bName, bool vl_bFps, bool vl_bBitrate);
        // Deletes and makes both bars again, overlapped or not.
        void m_S_ApplyTitleOverlap(bool vl_bOverlap);

        int m_F_n_GetState() const { return vm_nLastState.load(); }
        bool m_F_b_PreviewAllowed() const { return vm_bAllowed.load(); }
        int m_F_n_GetFps() const { return vm_nFps.load(); }
        int m_F_n_GetBitrate() const { return vm_nBitrate.load(); }
        CRect m_F_rc_GetZoom();
        void m_S_SetZoom(CRect vl_rc);
        int m_F_n_PicWidth() const { return vm_nPicW.load(); }
        // Pictures handed to the surface since the cell was made.
        uint64_t m_F_n_GetDrawnCount() const { return vm_nDrawn.load(std::memory_order_relaxed); }
        int m_F_n_PicHeight() const { return vm_nPicH.load(); }
        CWndDivHeader_Live *m_F_p_Bar(int vl_nPos) const { return vl_nPos == 0 ? vm_pTop : vm_pBottom; }
        bool m_F_b_Overlap() const { return vm_bOverlap; }
        bool m_F_b_PanRuns() const { return vm_tmPan.isActive(); }
        // The record code the top bar shows: 0 none, 1..4.
        static int s_F_n_RecordCode(const nsBase::stDef_DeviceInfo *pl_pDev, bool vl_bShown, bool vl_bVideo);
        // One wheel step of the digital zoom on a w x h picture in a cw x ch area; the new rectangle.
        static CRect s_F_rc_ZoomStep(CRect vl_rc, int vl_nW, int vl_nH, bool vl_bIn, QPoint vl_ptCell, int vl_nCW,
                                     int vl_nCH);
        static CRect s_F_rc_Clamp(CRect vl_rc, int vl_nW, int vl_nH);

    private:
        void m_S_PlaceBars();
        void m_S_DeleteBars();
        bool m_F_b_ReadAllowed(int vl_nDevice) const;
        void m_S_OnPanTimer();
        void m_S_DrawFrame(QPainter &vl_dc);
        QWidget *m_F_p_Area() { return vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this; }

        CEnvObj *vm_pEnv = nullptr;
        // draw thread, under the view lock
        stDef_WndViewChInfo vm_lastCh{-2, -2, 2};
        bool vm_bLastLarge = false;
        bool vm_bLarge = false;
        std::atomic<int> vm_nLastState{vs_nStateUnknown};
        std::vector<unsigned char> vm_vCopy;
        std::atomic<bool> vm_bAllowed{false};
        std::atomic<bool> vm_bVideo{false};
        std::atomic<int> vm_nFps{-1}, vm_nBitrate{-1};
        std::atomic<int> vm_nPicW{0}, vm_nPicH{0};
        std::atomic<uint64_t> vm_nDrawn{0};
        bool vm_bFishTaken = false;
        const stDef_FishEye *vm_pFishSeen = nullptr;
        CRect vm_rcZoom, vm_rcPanStart;
        // window thread
        QPoint vm_ptPanStart{-1, -1}, vm_ptPanCur{-1, -1}, vm_ptPanLast{-1, -1}, vm_ptFish{-1, -1};
        bool vm_bEntered = false;
        bool vm_bOverlap = false;
        CWndDivHeader_Live *vm_pTop = nullptr;
        CWndDivHeader_Live *vm_pBottom = nullptr;
        QTimer vm_tmPan, vm_tmRedraw;
    };
}
