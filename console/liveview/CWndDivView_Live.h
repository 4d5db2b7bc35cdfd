#pragma once

#include "console/liveview/CWndDivHeader_Live.h"
#include "gui/divwnd/CWndDivDisplay_Base.h"
#include "gui/divwnd/CWndDivView_Base.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CEnvObj;
class CShmEncVideo_QX;
class CShmDecVideo_QX;
class CWndDivView_Live;

// The drawing surface of a live tile.
class CWndDivDisplay_Live : public CWndDivDisplay_Base
{
    Q_OBJECT
public:
    CWndDivDisplay_Live(CEnvObj *pl_pEnv, CWndDivView_Live *pl_pView);
    ~CWndDivDisplay_Live() override;

    bool m_F_b_Init(stDef_WndDivDisplayInit vl_init) override;
    void m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf) override;
    void m_S_SetChInfo(stDef_WndViewChInfo vl_info) override;
    // True when the camera dewarps the tile's stream itself (device part's fisheye mode of
    // the stream above 1).
    bool m_F_b_CheckFisheye() override;
    // The status picture from the draw thread: stored at once, painted on the window thread.
    void m_S_PostImage(const QImage *pl_pImg);

private:
    CEnvObj *vm_pEnv = nullptr;
    CWndDivView_Live *vm_pLive = nullptr;
};

// One live tile: asks for its camera's stream (the viewer bit of the stream-request table),
// follows the stream's state in the encoded ring and draws each new picture of the decoded
// block; a status picture stands in while there is no video. Never decodes.
class CWndDivView_Live : public CWndDivView_Base
{
    Q_OBJECT
public:
    // Tile states: 0 no camera, 3 no preview right, 5 no ring, else the ring's status word
    // (2 streaming); 8 until the first step after a change.
    static constexpr int vs_nStateNone = 0;
    static constexpr int vs_nStateStreaming = 2;
    static constexpr int vs_nStateNoRight = 3;
    static constexpr int vs_nStateNoRing = 5;
    static constexpr int vs_nStateChanged = 8;
    static constexpr int vs_nTimerDrag = 1280;
    static constexpr QRgb vs_clrFocus = 0xFF00FF00;  // RGB(0, 255, 0)
    static constexpr QRgb vs_clrFrame = 0xFF808080;  // RGB(128, 128, 128)

    CWndDivView_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CWndDivView_Live() override;

    // The live tile makes its own title bars.
    CWndDivHeader_Base *m_F_p_CreateHeader() override { return nullptr; }
    CWndDivDisplay_Base *m_F_p_CreateDisplay() override;
    void m_S_DeleteSelf(CWndDivView_Base **pl_pSelf) override;
    void m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish) override;
    // The run step on the draw thread: 1 when it drew a new picture, else 0.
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
    // The decoded picture's size (0 without an open block) and the cell's fisheye record.
    stDef_FishEye *m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight) override;
    // The wanted stream: 1 (sub) when the wall shows more than 4 cells, else 0.
    int m_F_nGetStreamID() override { return vm_nWantStream.load(); }

    void m_S_DrawFrame(QPainter &vl_dc);
    void m_S_MoveChildren();
    // The channel's first active alarm as the display's text (title timer).
    void m_S_UpdateAlarmOsd();
    // The alarm text of alarm index 0-19 of the tile's channel (empty for none).
    QString m_F_s_AlarmText(int vl_nIndex);
    // Replaces both title bars with bars of the overlap kind and places them.
    void m_S_CreateHeaders(bool vl_bOverlap);
    void m_S_DeleteHeaders();
    // Top bar (2, 2)-(w - 2, 20), bottom bar (2, h - 20)-(w - 2, h - 2).
    void m_S_MoveHeaders();
    // The bars' contents from the tile's figures (title timer).
    void m_S_UpdateTitle(bool vl_bName, bool vl_bFps, bool vl_bBitrate);
    // The camera's people counts of today (run step, while streaming): a look-up only.
    void m_S_ReadPeopleCount();
    // Writes the snapshot record of the tile's camera into the event log and copies the
    // tile's decoded picture record (head and picture) into vl_vCopy: its size, 0 without a
    // camera or an open picture block.
    size_t m_F_n_LogSnapshot(std::vector<unsigned char> &vl_vCopy);
    CWndDivHeader_Live *m_F_p_TopBar() const { return vm_pTop; }
    CWndDivHeader_Live *m_F_p_BottomBar() const { return vm_pBottom; }
    bool m_F_b_Overlap() const { return vm_bOverlap; }
    stDef_PeopleCounts m_F_st_Counts() const;

    // What the run step holds.
    int m_F_n_GetState() const { return vm_nState.load(); }
    bool m_F_b_IsAllowed() const { return vm_bAllowed.load(); }
    bool m_F_b_IsStreaming() const { return vm_bStreaming.load(); }
    int m_F_n_GetFrameRate() const { return vm_nFrameRate.load(); }
    int m_F_n_GetBitrate() const { return vm_nBitrate.load(); }
    // Pictures drawn since the tile was made.
    uint64_t m_F_n_GetDrawnCount() const { return vm_nDrawnCount.load(std::memory_order_relaxed); }
    // Device, channel and stream in use (-1 before the first step).
    void m_S_GetInUse(int *pl_pDevice, int *pl_pChannel, int *pl_pStream) const;
    CRect m_F_rc_GetZoom() const { return vm_rcZoom; }
    CEnvObj *m_F_p_Env() const { return vm_pEnv; }
    void setVisible(bool vl_bVisible) override;

protected:
    void hideEvent(QHideEvent *pl_pEvent) override;
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    void m_S_ClearViewerBit();
    void m_S_ReleaseBlocks();
    void m_S_DrawStatus(int vl_nState);
    void m_S_ZoomClamp(int vl_nW, int vl_nH);
    void m_S_OnDragTimer();
    bool m_F_b_ReadAllowed(int vl_nDevice);

    CEnvObj *vm_pEnv = nullptr;
    // in use by the run step (draw thread)
    std::atomic<int> vm_nDevice{-1}, vm_nChannel{-1}, vm_nStream{1};
    uint8_t vm_bFit = 1;
    std::atomic<int> vm_nWantStream{1};
    std::atomic<bool> vm_bAllowed{true};
    std::atomic<int> vm_nState{vs_nStateChanged};
    std::atomic<bool> vm_bStreaming{false};
    bool vm_bFishTaken = false;
    std::atomic<int> vm_nFrameRate{-1}, vm_nBitrate{-1};
    CShmEncVideo_QX *vm_pEnc = nullptr;
    CShmDecVideo_QX *vm_pDec = nullptr;
    std::vector<unsigned char> vm_vPicture; // the picture copied out of the block
    std::atomic<int> vm_nPicW{0}, vm_nPicH{0};
    std::atomic<uint64_t> vm_nDrawnCount{0};
    std::atomic<bool> vm_bLeftOut{false}; // hidden by the wall's layout
    bool vm_bOverlap = false;
    CWndDivHeader_Live *vm_pTop = nullptr, *vm_pBottom = nullptr;
    // people counts: written by the run step, copied by the title timer
    mutable std::mutex vm_mtxCounts;
    stDef_PeopleCounts vm_counts;
    QString vm_sMac, vm_sCountDb; // set with the cell (window thread), read by the run step
    // mouse
    bool vm_bEntered = false, vm_bRPressed = false;
    QPoint vm_ptDragStart{-1, -1}, vm_ptLast{-1, -1}, vm_ptCur{-1, -1};
    CRect vm_rcZoom, vm_rcDragStart;
    QTimer vm_tmDrag;
};
