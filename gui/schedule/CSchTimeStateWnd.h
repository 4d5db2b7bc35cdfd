#pragma once

#include "gui/core/QxColor.h"

#include <QWidget>

class CSchTimeStateBar;

// One block of a schedule bar: painted in its colour, moved by its middle and stretched by
// its edges; the bar does the arithmetic. Without notify the pointer goes through to the bar.
class CSchTimeStateWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nEdge = 4;     // pixels of an edge zone
    static constexpr int vs_nDragStep = 5; // pixels before a drag acts

    explicit CSchTimeStateWnd(QWidget *pl_pParent = nullptr);
    ~CSchTimeStateWnd() override;

    int Create(const QRect &vl_rc, QWidget *pl_pParent, bool vl_bNotify);
    void m_S_SetInfo(int vl_nIndex, COLORREF vl_clr);
    static void m_S_SetFocusWnd(CSchTimeStateWnd *pl_pWnd);
    static CSchTimeStateWnd *s_F_p_FocusWnd() { return pm_wndFocus; }

    int m_F_n_Index() const { return m_nIndex; }
    COLORREF m_F_clr_Colour() const { return m_clr; }
    int m_F_n_HitZone() const { return m_nHitZone; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    CSchTimeStateBar *m_F_p_Bar() const;
    void m_S_Press(QMouseEvent *pl_pEvent);

    static CSchTimeStateWnd *pm_wndFocus;
    int m_nIndex = -1;
    COLORREF m_clr = 0xFFFFFF;
    int m_nPressX = -1;
    int m_nHitZone = 0; // 0 middle, 1 right edge, 2 left edge
};
