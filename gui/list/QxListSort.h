/*
 * Sorts the item pointers outside the tree, then takes the rows out and adds the same items back
 * in the new order. Removal loses the selection and the current row, so both are noted first and
 * restored last.
 */
#pragma once

#include <QString>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

// Reorders the rows of a flat list by a comparison, keeping selection and the current row.
namespace QxListSort
{
    // Negative, 0 or positive, as strcmp.
    using CompareFn = std::function<int(QTreeWidgetItem *, QTreeWidgetItem *)>;

    // The locale-aware, case-sensitive text comparison of the lists.
    inline int s_F_n_CompareText(const QString &vl_a, const QString &vl_b)
    {
        return QString::localeAwareCompare(vl_a, vl_b);
    }

    inline void s_S_Sort(QTreeWidget *pl_pTree, const CompareFn &vl_cmp)
    {
        const int n = pl_pTree->topLevelItemCount();
        if (n < 2)
            return;
        QTreeWidgetItem *pCurrent = pl_pTree->currentItem();
        std::vector<QTreeWidgetItem *> rows;
        std::vector<QTreeWidgetItem *> selected;
        rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
        {
            QTreeWidgetItem *pItem = pl_pTree->topLevelItem(i);
            rows.push_back(pItem);
            if (pItem->isSelected())
                selected.push_back(pItem);
        }
        // Stable, so rows that compare equal keep their present order.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](QTreeWidgetItem *a, QTreeWidgetItem *b) { return vl_cmp(a, b) < 0; });
        // Listeners on the tree see none of the passing selection and current-item changes.
        const bool bSignals = pl_pTree->blockSignals(true);
        // Going backwards keeps the remaining indexes valid; taking an item releases it without
        // deleting it.
        for (int i = n - 1; i >= 0; --i)
            pl_pTree->takeTopLevelItem(i);
        QList<QTreeWidgetItem *> list(rows.begin(), rows.end());
        pl_pTree->addTopLevelItems(list);
        for (QTreeWidgetItem *pItem : selected)
            pItem->setSelected(true);
        // NoUpdate moves the current item without touching the selection just restored.
        if (pCurrent)
            pl_pTree->setCurrentItem(pCurrent, 0, QItemSelectionModel::NoUpdate);
        pl_pTree->blockSignals(bSignals);
    }
}
