#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QMouseEvent;
class QScrollBar;

// One page of the tool box: a tool-box child in which the panes are stacked (kinds 2, 3) or
// placed side by side (kinds 0, 1), and a scroll bar shown only when they do not fit the
// parent's client area. A container page (flag 1) has neither and only passes presses up.
class CTabWnd : public QWidget
{
    Q_OBJECT
public:
    struct stDef_ToolChildInfo
    {
        QPointer<QWidget> vm_pWnd; // the pane; not owned, skipped once gone
    };

    // Scroll codes as the scroll bar reports them.
    enum emDef_ScrollCode
    {
        SB_LINEUP = 0,
        SB_LINELEFT = 0,
        SB_LINEDOWN = 1,
        SB_LINERIGHT = 1,
        SB_PAGEUP = 2,
        SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_TOP = 6,
        SB_BOTTOM = 7,
        SB_ENDSCROLL = 8
    };

    static constexpr int vs_nScrollWidth = 18;
    static constexpr int vs_nTimerChangeSize = 1001;
    static constexpr int vs_nScrollBarId = 4010;
    static constexpr COLORREF vs_rgbBackground = RGB(30, 30, 30);
    static constexpr COLORREF vs_rgbScrollBar = RGB(55, 55, 55);

    explicit CTabWnd(QWidget *pl_pParent = nullptr);
    ~CTabWnd() override;

    void m_S_Create(QWidget *pl_pParent, int vl_nKind, int vl_nContainer, int vl_nUnused = 0);
    QWidget *m_F_p_ReturnToolBoxWnd() const { return m_pToolBox; }
    void m_S_SetToolToList(stDef_ToolChildInfo vl_info);
    void m_S_RemoveAllList();
    void m_S_ReSetToolPosition();
    // Lays out the scroll bar, the tool box and the panes (the panes call it after a change).
    void m_S_SetToolPosition();
    // The same after the page itself was resized.
    void m_S_ChangeChildSize();
    // A scroll message: vertical for kinds 2 and 3, horizontal for kinds 0 and 1.
    void m_S_OnScroll(int vl_nCode, int vl_nThumbPos);

    // Sends a mouse event to another widget with the point in its coordinates.
    static void s_S_ForwardMouse(QWidget *pl_pFrom, QWidget *pl_pTo, QMouseEvent *pl_pEvent);

    int m_F_n_Kind() const { return m_nKind; }
    bool m_F_b_IsContainer() const { return m_nContainer == 1; }
    int m_F_n_Offset() const { return m_nOffset; }
    int m_F_n_Range() const { return m_nRange; }
    int m_F_n_LastPos() const { return m_nLastPos; }
    QScrollBar *m_F_p_ScrollBar() const { return m_pScrollBar; }
    // Lay-outs run by the size timer so far.
    int m_F_n_SizeLayouts() const { return m_nSizeLayouts; }
    bool m_F_b_Created() const { return m_bCreated; }

signals:
    // The size timer laid the page out.
    void sig_SizeLaidOut();

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;

private:
    bool m_F_b_Vertical() const { return m_nKind == 2 || m_nKind == 3; }
    bool m_F_b_Horizontal() const { return m_nKind == 0 || m_nKind == 1; }
    void m_S_CreateScrollBar();
    int m_F_b_IsScrollBarShow();
    void m_S_SetScrollRange(int vl_nTotal);
    void m_S_ChangeToolSize();
    void m_S_SetScrollWindwos();
    void m_S_ScrollBox(int vl_nDx, int vl_nDy);
    void m_S_OnScrollAction(int vl_nAction);
    void m_S_OnTimer();

    QWidget *m_pParent = nullptr;
    QWidget *m_pToolBox = nullptr; // owned as a child
    std::vector<stDef_ToolChildInfo> m_listTool;
    QScrollBar *m_pScrollBar = nullptr; // owned as a child
    int m_nKind = -1;
    int m_nMouseDown = 0;
    int m_nContainer = 0;
    int m_nLastPos = 0;
    int m_nOffset = 0;
    int m_nRange = 0;
    bool m_bCreated = false;
    int m_nSizeLayouts = 0;
    QTimer m_timerSize;
};
