#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QWidget>

class CTabToolCaptionWnd;
class CTabWnd;

// One pane of the tool box: bordered, with a caption bar, collapsible to its caption and
// made taller (edge kind 1) or wider (edge kind 3) by dragging its edge. Derived panes fill
// it through the three virtual operations.
class CTabToolWnd : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nCaptionSize = 25;
    static constexpr int vs_nEdgeChangedWidth = 20;
    static constexpr int vs_nMinToolWndSize = 5;
    static constexpr COLORREF vs_rgbBackground = RGB(30, 30, 30);
    static constexpr COLORREF vs_rgbBorder = RGB(0, 0, 0);

    explicit CTabToolWnd(QWidget *pl_pParent = nullptr);
    ~CTabToolWnd() override;

    // The pane is made in the page's tool box with the window rectangle (0, 0, right, bottom).
    void m_S_Create(CTabWnd *pl_pPage, const CRect &vl_rc, const QString &vl_sTitle, int vl_nCollapseKind,
                    int vl_nEdgeKind, int vl_nSetupBtn);
    void m_S_OnClickMinBtn();
    void m_S_OnClickRestoreBtn();

    virtual void m_S_CreateChildObj() {}
    virtual void m_S_OnClickSetupBtn() {}
    virtual void m_S_OnSizeChild() {}

    // Client rectangle: inside the 1-pixel border, origin (0, 0).
    CRect m_F_rc_Client() const { return CRect(0, 0, contentsRect().width(), contentsRect().height()); }
    CTabToolCaptionWnd *m_F_p_Caption() const { return m_pCaption; }
    CTabWnd *m_F_p_Page() const { return m_pPage; }
    bool m_F_b_IsMinimised() const { return m_nMinimised != 0; }
    bool m_F_b_IsResizing() const { return m_nResizing != 0; }

protected:
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;

private:
    QPoint m_F_pt_Client(QMouseEvent *pl_pEvent) const;
    void m_S_UpdatePage();

    int m_nSetupBtn = 0;
    int m_nMouseDown = 0;
    int m_nResizing = 0;
    int m_nMinimised = 0;
    int m_nEdgeKind = -1;
    int m_nCollapseKind = -1;
    CRect m_rcSaved;
    CTabWnd *m_pPage = nullptr;
    CTabToolCaptionWnd *m_pCaption = nullptr; // owned as a child
};
