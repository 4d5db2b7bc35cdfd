#pragma once

#include "base/CRect.h"

#include <QTreeWidget>

// A dark report list: white text on dark grey rows, grey lines under the rows of a page, no
// horizontal scroll bar. Selected rows look like the others.
class CListCtrlEx2 : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr QRgb vs_clrRow = qRgb(50, 50, 50);
    static constexpr QRgb vs_clrLine = qRgb(128, 128, 128);

    explicit CListCtrlEx2(QWidget *pl_pParent = nullptr);
    ~CListCtrlEx2() override;

    // The y of each row line for a row height and the rows of a page: i x height - 1 for
    // i = 0 .. rows per page.
    static std::vector<int> s_F_v_LineYs(int vl_nRowHeight, int vl_nPerPage);

protected:
    void drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const override;
    void paintEvent(QPaintEvent *pl_pEvent) override;
};
