#pragma once

#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <vector>

class CEnvObj;
class CPlaybackDecVideo;

namespace nsPlayerOcx
{
    class CWndDivView_PB;

    // The drawing surface of a player cell: the base's; status pictures handed over on the
    // draw thread are painted on the window thread.
    class CWndDivDisplay_PB : public CWndDivDisplay_Base
    {
        Q_OBJECT
    public:
        explicit CWndDivDisplay_PB(CWndDivView_PB *pl_pView);
        void m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf) override;
        void m_S_DrawImage(const QImage *pl_pImg) override;
    };

    // One player cell: finds the playback picture of its channel among the player's slots,
    // draws each new picture, shows status picture 8 (no camera, no picture yet) or 3 (the
    // recorder failed), a focus frame, digital zoom and pan by mouse, fisheye steering.
    class CWndDivView_PB : public CWndDivView_Base
    {
        Q_OBJECT
    public:
        static constexpr int vs_nTimerPan = 1280;
        static constexpr int vs_nTimerRedraw = 1290;
        enum emDef_Cursor : int
        {
            emVal_Arrow = 0,
            emVal_Panning = 1,
            emVal_Zoomed = 2,
            emVal_RightDrag = 3,
            emVal_FishDrag = 4,
            emVal_Fish = 5,
        };

        CWndDivView_PB(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
        ~CWndDivView_PB() override;

        CWndDivHeader_Base *m_F_p_CreateHeader() override;
        CWndDivDisplay_Base *m_F_p_CreateDisplay() override;
        bool m_F_b_Init(stDef_WndDivViewInit vl_init) override;
        void m_S_DeleteSelf(CWndDivView_Base **pl_pSelf) override;
        void m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish) override;
        int m_F_n_VideoRun() override;
        void m_S_OnPaint(QPainter &vl_dc) override;
        void m_S_OnSize() override;
        void m_S_OnMove() override;
        void m_S_OnLButtonDown(QPoint vl_pt) override;
        void m_S_OnLButtonUp() override;
        void m_S_OnLButtonDblClk() override;
        void m_S_OnRButtonDown(QPoint vl_pt) override;
        void m_S_OnRButtonUp(QPoint vl_pt) override;
        void m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt) override;
        void m_S_OnMouseMove(QPoint vl_pt) override;
        void m_S_OnMouseLeave() override;
        stDef_FishEye *m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight) override;

        // Places the title over the top of the cell.
        void m_S_PlaceHeader();
        CPlaybackDecVideo *m_F_p_Buffer() const { return vm_pBuffer.load(); }
        CRect m_F_rc_GetZoom();
        int m_F_n_Cursor() const { return vm_nCursor; }
        int m_F_n_PicWidth() const { return vm_nPicW.load(); }
        int m_F_n_PicHeight() const { return vm_nPicH.load(); }
        uint64_t m_F_n_DrawnCount() const { return vm_nDrawn.load(std::memory_order_relaxed); }
        bool m_F_b_PanRuns() const { return vm_tmPan.isActive(); }

    private:
        CPlaybackDecVideo *m_F_p_FindBuffer(int vl_nChannel) const;
        void m_S_DrawStatus(CPlaybackDecVideo *pl_pBuf);
        void m_S_SetCursorMode(int vl_nMode);
        void m_S_OnPanTimer();
        bool m_F_b_Fish() const;

        CEnvObj *vm_pEnv = nullptr;
        // draw thread, under the view lock
        stDef_WndViewChInfo vm_lastCh;
        std::atomic<CPlaybackDecVideo *> vm_pBuffer{nullptr};
        std::vector<unsigned char> vm_vCopy;
        const stDef_FishEye *vm_pFishSeen = nullptr;
        bool vm_bFishTaken = false;
        bool vm_bLostShown = false; // the lost-connection picture is on the display
        std::atomic<int> vm_nPicW{0}, vm_nPicH{0};
        std::atomic<uint64_t> vm_nDrawn{0};
        CRect vm_rcZoom, vm_rcZoomStart;
        // window thread
        bool vm_bMouseInside = false;
        QPoint vm_ptStart{-1, -1}, vm_ptLast{-1, -1}, vm_ptCur{-1, -1};
        bool vm_bRButton = false;
        int vm_nCursor = emVal_Arrow;
        QTimer vm_tmPan, vm_tmRedraw;
    };
}
