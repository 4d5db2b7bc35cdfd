#pragma once

#include "base/CRect.h"
#include "platform/WinTypes.h"

#include <QBasicTimer>
#include <QImage>
#include <QWidget>

#include <cstdint>

class CSequentialViewCtrl;
class CSequentialSearchDlg;

// The small pop-up that shows the time under the mouse over the time bar.
class CToolTip : public QWidget
{
    Q_OBJECT
public:
    explicit CToolTip(QWidget *pl_pOwner = nullptr);
    const QString &m_F_s_Text() const { return vm_sText; }
    // Sets the text and fits the window to it (not moved); false when the text is the same.
    bool m_F_b_SetText(const QString &vl_sText);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    QString vm_sText;
    QColor vm_clrBack{255, 255, 255};
    QColor vm_clrText{0, 0, 0};
};

// The bar above the sequential search grid: the whole range over its width, the current
// search as a band, and a dragged stretch that becomes the dialog's two selected times.
class CTimeBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerTip = 1000;
    static constexpr int vs_nTimerDrag = 1001;
    static constexpr int vs_nTimerMs = 40;

    explicit CTimeBar(QWidget *pl_pParent = nullptr);
    ~CTimeBar() override;

    virtual bool m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID);
    // The owner sets the whole range directly; the search range through the setter.
    void m_S_SetWholeRange(uint64_t vl_nA, uint64_t vl_nB);
    void m_S_SetSearchRange(uint64_t vl_nA, uint64_t vl_nB);
    void m_S_ClearSelection();
    void m_S_SetSelectionPixels(int vl_nLeft, int vl_nRight);
    void m_S_SetOwner(CSequentialSearchDlg *pl_pDlg, CSequentialViewCtrl *pl_pCtrl, TIME_ZONE_INFORMATION *pl_pZone);

    const uint64_t *m_F_p_Times() const { return vm_arrTime; }
    const CRect &m_F_rc_Selection() const { return vm_rcSel; }
    const CRect &m_F_rc_Band() const { return vm_rcBand; }
    CToolTip *m_F_p_ToolTip() { return &vm_tip; }
    int m_F_n_Anchor() const { return vm_nAnchor; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    int m_F_n_Clamp(int vl_nX) const;
    void m_S_Drag(int vl_nX);
    void m_S_UpdateTip();

    int vm_nAnchor = -1;
    int vm_nHover = 0;
    CRect vm_rcSel;
    QColor vm_clrSel{0, 255, 0};
    CRect vm_rcBand;
    CToolTip vm_tip;
    BYTE vm_byTracking = 0;
    uint64_t vm_arrTime[4] = {~0ull, ~0ull, ~0ull, ~0ull}; // whole start, end; search start, end
    QImage vm_imgBack;
    QImage vm_imgBand;
    TIME_ZONE_INFORMATION *vm_pZone = nullptr;
    CSequentialSearchDlg *vm_pDlg = nullptr;
    CSequentialViewCtrl *vm_pCtrl = nullptr;
    QBasicTimer vm_timerTip;
    QBasicTimer vm_timerDrag;
};
