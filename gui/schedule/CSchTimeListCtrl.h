#pragma once

#include "platform/WinTypes.h"

#include <QTreeWidget>

#include <cstdint>
#include <vector>

class CSchTimeStateBar;

// The weekly schedule list: a check box and a name in column 0 and a schedule bar in
// column 1 of every row, a 24-hour scale in the header of column 1. A check mark goes to
// every selected row; the bars' notifications are passed on.
class CSchTimeListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMsgCheck = 1125;  // WM_USER + 101
    static constexpr int vs_nMsgSelect = 1126; // WM_USER + 102

    explicit CSchTimeListCtrl(QWidget *pl_pParent = nullptr);
    ~CSchTimeListCtrl() override;

    // Selection mode of the bars of rows inserted from now on.
    void m_S_EnableSelAll(bool vl_bEnable) { m_bSelMode = vl_bEnable; }
    void m_S_ClearBuf();
    int m_F_n_GetCheckNum() const;
    // The range shared by every bar; with the selection mode off only a valid row sets it.
    void m_S_SetSelRange(int vl_nRow, uint64_t vl_nStart, uint64_t vl_nEnd);
    void m_S_GetSelRange(int vl_nRow, uint64_t &vl_nStart, uint64_t &vl_nEnd) const;
    void m_S_SetColor(int vl_nRow, int vl_nBlock, DWORD vl_clr);
    void m_S_GetColor(int vl_nRow, int vl_nBlock, DWORD &vl_clr) const;
    void m_S_ChangePosToTm(int vl_nX, uint64_t &vl_nTime) const;
    void m_S_SetWndItem();
    void m_S_DrawViewWnds();

    CSchTimeStateBar *m_F_p_Bar(int vl_nRow) const;
    int m_F_n_BarCount() const { return int(m_vBars.size()); }
    int m_F_n_SelectedRow() const { return m_nSelRow; }
    bool m_F_b_SelMode() const { return m_bSelMode; }

signals:
    // 1125: check marks changed (selection mode only).
    void sig_CheckChanged(qint64 vl_nWParam, qint64 vl_nLParam);
    // 1126: (block position or -1, row) for a selected, moved or resized block or a pressed
    // row; (-1, 0) when the shared range changed.
    void sig_Select(qint64 vl_nWParam, qint64 vl_nLParam);

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void scrollContentsBy(int vl_nDx, int vl_nDy) override;

private:
    class CHeader;
    void m_S_OnRowsInserted(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast);
    void m_S_OnRowsRemoved(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast);
    void m_S_OnItemChanged(QTreeWidgetItem *pl_pItem, int vl_nCol);

    bool m_bSelMode = true;
    int m_nSelRow = -1;
    std::vector<CSchTimeStateBar *> m_vBars; // in row order; the rows own their windows
    bool m_bInCheck = false;
};
