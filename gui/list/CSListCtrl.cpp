/*
 * Turns header clicks into sorts: OnHdnItemclick settles the column and direction, then hands
 * QxListSort a comparison that reads both back from the list, so they must be set before the sort
 * starts.
 */
#include "gui/list/CSListCtrl.h"

#include "gui/list/QxListSort.h"

#include <QHeaderView>

CSListCtrl::CSListCtrl(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CSListCtrl::OnHdnItemclick);
}

CSListCtrl::~CSListCtrl() = default;

int CSListCtrl::s_S_CompareFunc(QTreeWidgetItem *pl_p1, QTreeWidgetItem *pl_p2, const CSListCtrl *pl_pList)
{
    const int nCol = pl_pList->m_nSortColumn;
    const QString s1 = pl_p1->text(nCol), s2 = pl_p2->text(nCol);
    // Swapping the operands reverses the order yet leaves equal texts at 0, so ties keep their
    // places in both directions.
    return pl_pList->m_bSortAscending ? QxListSort::s_F_n_CompareText(s1, s2)
                                      : QxListSort::s_F_n_CompareText(s2, s1);
}

void CSListCtrl::OnHdnItemclick(int vl_nCol)
{
    if (vl_nCol < 0 || vl_nCol >= columnCount())
        return;
    // The column starts at -1, so the first click sorts ascending.
    if (vl_nCol != m_nSortColumn)
    {
        m_nSortColumn = vl_nCol;
        m_bSortAscending = true;
    }
    else
        m_bSortAscending = !m_bSortAscending;
    QxListSort::s_S_Sort(this, [this](QTreeWidgetItem *a, QTreeWidgetItem *b) { return s_S_CompareFunc(a, b, this); });
}
