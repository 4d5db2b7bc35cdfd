#pragma once

#include "gui/core/QxColor.h"

#include <QTreeWidget>

#include <cstdint>
#include <vector>

class CRecordTimeStateBar;
class QPushButton;

// The recordings of one day: a check box and a name in column 0 and a record bar in column 1
// of every row, an hour scale with "+" and "-" in the header and one selected time span
// shared by all bars. Times are ms since the start of the day.
class CRecordTimeListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    enum SEL_TIME_TYPE
    {
        SEL_START = 0,
        SEL_END = 1
    };
    static constexpr int vs_nMsgRowState = 1125; // WM_USER + 101
    static constexpr int vs_nMsgSelTime = 1126;  // WM_USER + 102
    static constexpr int vs_nIdPlus = 2000;
    static constexpr int vs_nIdMinus = 2001;
    static constexpr int vs_nRoleLastCheck = Qt::UserRole + 1; // check state last reported

    explicit CRecordTimeListCtrl(QWidget *pl_pParent = nullptr);
    ~CRecordTimeListCtrl() override;

    // The clock hour of every hour of the day (23, 24 or 25 of them); null keeps them.
    void m_S_SetHours(const std::vector<unsigned> *pl_pLabels);
    int m_F_n_GetHours() const { return int(m_vLabels.size()); }
    int64_t m_F_n_GetMaxRange() const { return int64_t(m_vLabels.size()) * 3600000; }
    uint64_t m_F_n_DayLength() const { return m_nDayLength; }
    const std::vector<unsigned> &m_F_v_Labels() const { return m_vLabels; }
    void m_S_ClearBuf();
    int m_F_n_GetCheckNum() const;
    void m_S_SetSelRange(uint64_t vl_nStart, uint64_t vl_nEnd);
    void m_S_GetSelRange(uint64_t &vl_nStart, uint64_t &vl_nEnd) const;
    bool m_F_b_IsSecondTime(SEL_TIME_TYPE vl_nType) const;
    // Time under x (list coordinates) on the column of the bars.
    void m_S_ChangePosToTm(int vl_nX, uint64_t &vl_nTime) const;
    void m_S_SetWndItem();
    void m_S_DrawViewWnds();
    void m_S_IncreaseWidth();
    void m_S_DecreaseWidth();
    void m_S_EnableToolTipCtrl();

    CRecordTimeStateBar *m_F_p_Bar(int vl_nRow) const;
    int m_F_n_BarCount() const { return int(m_vBars.size()); }
    int m_F_n_CellWidth() const { return m_nCellWidth; }
    int m_F_n_SelectedRow() const { return m_nSelRow; }
    QPushButton *m_F_p_Plus() const { return m_pPlus; }
    QPushButton *m_F_p_Minus() const { return m_pMinus; }

    // Used by the bars.
    uint64_t m_F_n_Anchor() const { return m_nAnchor; }
    void m_S_SetAnchor(uint64_t vl_nAnchor) { m_nAnchor = vl_nAnchor; }
    void m_S_SetSelFromBar(uint64_t vl_nStart, uint64_t vl_nEnd);
    // A bar changed the selection (its 1126 to the list).
    void OnTSBSelTime();

signals:
    // 1125 to the parent: a row's state changed (1, item data) or (0, 0).
    void sig_RowState(qint64 vl_nWParam, qint64 vl_nLParam);
    // 1126 to the parent: (0, row) for a press on a row, (-1, 0) when the selection changed.
    void sig_SelTime(qint64 vl_nWParam, qint64 vl_nLParam);

protected:
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void scrollContentsBy(int vl_nDx, int vl_nDy) override;

private:
    class CHeader;
    void m_S_OnRowsInserted(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast);
    void m_S_OnRowsRemoved(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast);
    void m_S_OnItemChanged(QTreeWidgetItem *pl_pItem, int vl_nCol);
    void m_S_ApplyWidth();

    std::vector<CRecordTimeStateBar *> m_vBars; // in row order; owned through the rows
    uint64_t m_nSelStart = 0;
    uint64_t m_nSelEnd = 0;
    uint64_t m_nAnchor = ~uint64_t(0);
    int m_nSelRow = -1;
    std::vector<unsigned> m_vLabels;
    uint64_t m_nDayLength = 86400000;
    QPushButton *m_pPlus = nullptr;
    QPushButton *m_pMinus = nullptr;
    int m_nCellWidth = 6;
    CHeader *m_pHeader = nullptr;
    bool m_bInCheck = false;
    bool m_bToolTips = false;
};
