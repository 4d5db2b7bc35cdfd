/*
 * Paints a flat dark list without the style's help: drawRow fills each row and writes its cell
 * texts, then paintEvent, once the base class has drawn the rows, lays the grid lines over them.
 * The uniform row heights set in the constructor let paintEvent take row 0's height for the whole
 * page.
 */
#include "gui/list/CListCtrlEx2.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>

CListCtrlEx2::CListCtrlEx2(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The palette base matches the row colour, so the space below the last row blends in.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(vs_clrRow));
    setPalette(pal);
}

CListCtrlEx2::~CListCtrlEx2() = default;

// With height 20 and 3 rows the lines fall at -1, 19, 39 and 59: the last pixel of each row, plus
// one just above the viewport.
std::vector<int> CListCtrlEx2::s_F_v_LineYs(int vl_nRowHeight, int vl_nPerPage)
{
    std::vector<int> ys;
    for (int i = 0; i <= vl_nPerPage; ++i)
        ys.push_back(i * vl_nRowHeight - 1);
    return ys;
}

void CListCtrlEx2::drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const
{
    QTreeWidgetItem *pItem = itemFromIndex(vl_index);
    if (!pItem)
        return;
    pl_pDC->save();
    // Runs to the viewport's edge, so the strip right of the last column is dark too.
    pl_pDC->fillRect(QRect(0, vl_opt.rect.top(), std::max(viewport()->width(), vl_opt.rect.right() + 1),
                           vl_opt.rect.height()),
                     QColor(vs_clrRow));
    pl_pDC->setPen(Qt::white);
    for (int c = 0; c < columnCount(); ++c)
    {
        const QRect rc = visualRect(indexFromItem(pItem, c));
        if (!rc.isValid())
            continue;
        pl_pDC->drawText(rc, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), pItem->text(c));
    }
    pl_pDC->restore();
}

void CListCtrlEx2::paintEvent(QPaintEvent *pl_pEvent)
{
    QTreeWidget::paintEvent(pl_pEvent);
    if (topLevelItemCount() == 0)
        return;
    const QRect rcItem0 = visualItemRect(topLevelItem(0));
    const int nRowH = rcItem0.height();
    // Also guards the division below.
    if (nRowH <= 0)
        return;
    const int nPerPage = viewport()->height() / nRowH;
    // Row 0's bounds reach across every column.
    const int nRight = rcItem0.x() + rcItem0.width();
    QPainter dc(viewport());
    dc.setPen(QPen(QColor(vs_clrLine), 1));
    for (int y : s_F_v_LineYs(nRowH, nPerPage))
        dc.drawLine(0, y, nRight, y);
}
