#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

class CMotionWndObj;

// The frame of one camera motion window: a translucent child of the video area that the
// operator moves by its inside and resizes by its right or bottom edge. The frame only
// tells the video area that it was pressed; the editor reads its place when it sends an
// update. The arithmetic of the hit test, the move and the resize are plain functions.
class CMotionEditWnd : public QWidget
{
    Q_OBJECT
public:
    enum HitType
    {
        emHit_Move = 0,
        emHit_Width = 1,
        emHit_Height = 2
    };
    enum DragMode
    {
        emDrag_Idle = 0,
        emDrag_Move = 1,
        emDrag_Resize = 2
    };
    // Looks: 0 checked, 1 unchecked, 2 selected and unchecked, 3 selected and checked.
    static constexpr int vs_nEdge = 5;
    static constexpr int vs_nMinResize = 3;
    static constexpr int vs_nMoveTimerID = 1124;
    static constexpr int vs_nMoveMs = 100;
    static constexpr int vs_nDrawTimerID = 1125;
    static constexpr int vs_nDrawMs = 250;
    static constexpr int vs_nPenWidth = 7;
    static constexpr int vs_nFillInset = 5;
    static constexpr int vs_nAlpha = 80; // of 255
    static constexpr COLORREF vs_rgbFill = RGB(220, 220, 220);

    // Client point (x, y) of a w x h frame: the left and top bands move, the last pixels
    // before the right edge resize the width, those before the bottom the height; the right
    // edge is tested before the bottom one.
    static int s_F_n_HitTest(int vl_nX, int vl_nY, int vl_nWidth, int vl_nHeight);
    // Top-left of a frame of the down rectangle's size dragged from the down point to the
    // cursor, kept inside the area (all in one coordinate system).
    static QPoint s_F_pt_MoveTo(const CRect &vl_rcDown, QPoint vl_ptDown, QPoint vl_ptCursor, const CRect &vl_rcArea);
    // New width (or height) of a frame starting at vl_nStart while its edge is dragged to
    // the client position vl_nCursor from vl_nDown, up to the area's end; 0 when the drag
    // is too short to count.
    static int s_F_n_ResizeTo(int vl_nCursor, int vl_nDown, int vl_nStart, int vl_nAreaEnd);
    static COLORREF s_F_clr_Look(int vl_nLook);

    CMotionEditWnd(CMotionWndObj *pl_pArea, int vl_nNumber, int vl_nLook);
    ~CMotionEditWnd() override;

    int m_F_n_Number() const { return vm_nNumber; }
    int m_F_n_Look() const { return vm_nLook; }
    void m_S_SetLook(int vl_nLook);
    int m_F_n_DragMode() const { return vm_nDrag; }
    // The frame in video-area pixels (exclusive right and bottom).
    CRect m_F_rc_InArea() const { return CRect(geometry()); }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    void m_S_OnMoveTimer();
    void m_S_EndDrag(bool vl_bStopTimer);

    CMotionWndObj *vm_pArea = nullptr;
    int vm_nNumber = 0;
    int vm_nLook = 1;
    int vm_nDrag = emDrag_Idle;
    int vm_nEdge = emHit_Width;
    QPoint vm_ptDown{-1, -1};
    CRect vm_rcDown;
    QPoint vm_ptCurrent;
    QPoint vm_ptApplied;
    QTimer vm_timerMove;
    QTimer vm_timerDraw;
};
