#pragma once

#include "gui/core/QxColor.h"

#include <QHash>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

// A tree whose items can have their own text colour on a white text background; while
// flashing is on, coloured visible items alternate between yellow and red every 250 ms.
// Selected items keep the selection look.
class CTreeCtrlEx : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerID = 1110;
    static constexpr int vs_nPeriod = 250; // ms
    static constexpr COLORREF vs_clrYellow = RGB(255, 255, 0);
    static constexpr COLORREF vs_clrRed = RGB(255, 0, 0);
    static constexpr COLORREF vs_clrNearBlack = RGB(1, 1, 1);

    struct stDef_FontColor
    {
        COLORREF vm_clr = 0; // 0 is black
        bool vm_bFlash = false;
    };

    explicit CTreeCtrlEx(QWidget *pl_pParent = nullptr);
    ~CTreeCtrlEx() override;

    void m_S_ClearTextColor();
    void m_S_SetItemTextColor(QTreeWidgetItem *pl_pItem, COLORREF vl_clr, int vl_nRedraw);
    void m_S_SetFlashTimer(bool vl_bOn);
    // One tick of the flashing timer; other ids do nothing.
    void OnTimer(int vl_nID);

    bool m_F_b_Flashing() const { return m_bFlash; }
    bool m_F_b_TimerActive() const { return m_timer.isActive(); }
    int m_F_n_TimerInterval() const { return m_timer.interval(); }
    // The item's entry; false when it has none.
    bool m_F_b_GetEntry(QTreeWidgetItem *pl_pItem, stDef_FontColor &vl_entry) const;
    // Items at least partly inside the viewport, top to bottom.
    std::vector<QTreeWidgetItem *> m_F_v_VisibleItems() const;
    // Where the item's text is painted: its text rectangle (after its check box and icon)
    // reaching the right edge.
    QRect m_F_rc_ItemText(QTreeWidgetItem *pl_pItem) const;
    // The item's own font over the tree's.
    QFont m_F_font_Item(QTreeWidgetItem *pl_pItem) const;

protected:
    void drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const override;

private:
    void m_S_InvalidateText(QTreeWidgetItem *pl_pItem);
    void m_S_ForgetItem(QTreeWidgetItem *pl_pItem);

    QHash<QTreeWidgetItem *, stDef_FontColor> m_colors;
    bool m_bFlash = false;
    QTimer m_timer;
};
