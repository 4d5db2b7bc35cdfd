#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QPoint>
#include <QTimer>
#include <QWidget>

class QPainter;

// Hit-test result over a motion window (the left and top edges do not resize).
enum MouseMoveType
{
    emDef_MouseRight = 1,
    emDef_MouseBottom = 3,
    emDef_MouseInside = 4
};

// One motion window of the editor: moved by dragging its inside, resized by its right or
// bottom edge. It paints nothing itself; the editor draws it through m_S_Draw.
class CMotionWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMoveTimerMs = 100;
    static constexpr COLORREF vs_rgbSelected = RGB(255, 255, 0);
    static constexpr COLORREF vs_rgbChecked = RGB(0, 0, 255);
    static constexpr COLORREF vs_rgbBorder = RGB(0, 128, 0);
    static constexpr COLORREF vs_rgbFillRed = RGB(255, 0, 0);
    static constexpr COLORREF vs_rgbFillGreen = RGB(0, 255, 0);
    static constexpr int vs_nAlpha = 100; // of 255

    CMotionWnd();
    ~CMotionWnd() override;

    // Makes the window on the rectangle (parent client coordinates) with the id; returns 1.
    int Create(const CRect &vl_rc, QWidget *pl_pParent, unsigned vl_nID);
    bool m_F_b_HasWindow() const { return m_bCreated; }
    unsigned m_F_n_ID() const { return m_nID; }

    void m_S_SetColour(bool vl_b) { m_bRGB = vl_b; }
    void m_S_SetSel(bool vl_b) { m_bSel = vl_b; }
    void m_S_SetChk(bool vl_b) { m_bChk = vl_b; }
    bool m_F_b_Colour() const { return m_bRGB; }
    bool m_F_b_Sel() const { return m_bSel; }
    bool m_F_b_Chk() const { return m_bChk; }

    // Paints this motion window, translucent, into the parent's canvas.
    void m_S_Draw(QPainter *pl_pDC) const;
    void m_S_GetWndRect() {}
    int m_F_n_Mode() const { return m_nMode; }

signals:
    // The motion window was pressed (to the editor).
    void sig_LBtnDown(unsigned vl_nID);

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    int m_F_nGetMouseType(QPoint vl_pt) const;
    CRect m_F_rc_ScreenRect() const;
    CRect m_F_rc_ParentScreenRect() const;
    void m_S_OnMoveTimer();

    unsigned m_nID = 0;
    bool m_bRGB = false;
    bool m_bSel = false;
    bool m_bChk = false;
    QPoint m_ptPress{-1, -1};
    int m_nMode = 0; // 0 none, 2 moving, 3 resizing
    int m_nEdge = 0; // 2 right, 4 bottom
    CRect m_rcPress;
    int m_nPressW = 0;
    int m_nPressH = 0;
    QPoint m_ptCurrent;
    QPoint m_ptLast;
    bool m_bCreated = false;
    QTimer m_timerMove;
};
