#pragma once

#include <QTreeWidget>

// A plain report list that sorts its rows by a column's texts when that column's header is
// clicked: ascending first, then alternating on repeated clicks of the same column.
class CSListCtrl : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CSListCtrl(QWidget *pl_pParent = nullptr);
    ~CSListCtrl() override;

    void OnHdnItemclick(int vl_nCol);
    // The sort's comparison of two rows by the sort column's texts.
    static int s_S_CompareFunc(QTreeWidgetItem *pl_p1, QTreeWidgetItem *pl_p2, const CSListCtrl *pl_pList);

    int m_F_n_SortColumn() const { return m_nSortColumn; }
    bool m_F_b_SortAscending() const { return m_bSortAscending; }

private:
    int m_nSortColumn = -1;
    bool m_bSortAscending = false;
};
