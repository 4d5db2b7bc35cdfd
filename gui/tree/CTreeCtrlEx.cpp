/*
 * Keeps a text colour per item in a hash keyed by the item's address and paints it over the row
 * that the base class has drawn. While flashing is on, a timer tick changes the stored colours of
 * the visible items and schedules repaints of their text, and drawRow then reads the entries back.
 * Repainting and drawing use the same text rectangle, so they cover the same pixels. The keys are
 * plain pointers, so entries are dropped while their items are being removed from the model.
 */
#include "gui/tree/CTreeCtrlEx.h"

#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>

CTreeCtrlEx::CTreeCtrlEx(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // OnTimer starts the timer again after its work, so a slow tick delays the next one instead of
    // piling up.
    m_timer.setSingleShot(true);
    m_timer.setInterval(vs_nPeriod);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(vs_nTimerID); });
    // A removed item's entry goes with it: a later item made at the same address must not
    // inherit its colour.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast) {
                // The signal comes before the removal, while the rows can still be turned into
                // items.
                for (int r = vl_nFirst; r <= vl_nLast; ++r)
                    m_S_ForgetItem(itemFromIndex(model()->index(r, 0, vl_parent)));
            });
}

// The signal names only the top rows of a removed branch, so the items below them are reached by
// recursion.
void CTreeCtrlEx::m_S_ForgetItem(QTreeWidgetItem *pl_pItem)
{
    if (!pl_pItem)
        return;
    m_colors.remove(pl_pItem);
    for (int i = 0; i < pl_pItem->childCount(); ++i)
        m_S_ForgetItem(pl_pItem->child(i));
}

CTreeCtrlEx::~CTreeCtrlEx()
{
    m_timer.stop();
    m_colors.clear();
}

// Schedules no repaint: colours already on screen stay until their rows are next drawn.
void CTreeCtrlEx::m_S_ClearTextColor()
{
    m_colors.clear();
}

bool CTreeCtrlEx::m_F_b_GetEntry(QTreeWidgetItem *pl_pItem, stDef_FontColor &vl_entry) const
{
    auto it = m_colors.constFind(pl_pItem);
    if (it == m_colors.constEnd())
        return false;
    vl_entry = *it;
    return true;
}

void CTreeCtrlEx::m_S_SetItemTextColor(QTreeWidgetItem *pl_pItem, COLORREF vl_clr, int vl_nRedraw)
{
    if (!pl_pItem)
        return;
    stDef_FontColor entry;
    // A plain 0 would be passed over by OnTimer, which leaves black entries without the flash flag
    // alone, and with vl_nRedraw other than 1 the old colour could stay on screen.
    if (m_bFlash && vl_clr == 0)
        entry = {vs_clrNearBlack, false}; // the next tick turns it black and repaints
    else
        entry = {vl_clr, vl_clr != 0};
    // Replaces an earlier entry. An item set to 0 keeps an entry, which draws the same black as
    // having none.
    m_colors.insert(pl_pItem, entry);
    if (vl_nRedraw == 1)
        m_S_InvalidateText(pl_pItem);
}

void CTreeCtrlEx::m_S_SetFlashTimer(bool vl_bOn)
{
    if (vl_bOn)
    {
        m_timer.start();
        m_bFlash = true;
        return;
    }
    m_timer.stop();
    m_bFlash = false;
    for (QTreeWidgetItem *pItem : m_F_v_VisibleItems())
    {
        auto it = m_colors.find(pItem);
        if (it == m_colors.end() || it->vm_clr == 0)
            continue;
        // The flash flag is kept, so a flagged item starts again with yellow when flashing is
        // switched back on.
        it->vm_clr = 0;
        m_S_InvalidateText(pItem);
    }
}

void CTreeCtrlEx::OnTimer(int vl_nID)
{
    if (vl_nID != vs_nTimerID)
        return;
    m_timer.stop();
    for (QTreeWidgetItem *pItem : m_F_v_VisibleItems())
    {
        auto it = m_colors.find(pItem);
        if (it == m_colors.end())
            continue;
        // A flagged blue item turns yellow, then red, then yellow again. An unflagged one is set
        // to black once and skipped on later ticks, which saves the repaint.
        if (it->vm_bFlash)
            it->vm_clr = it->vm_clr == vs_clrYellow ? vs_clrRed : vs_clrYellow;
        else if (it->vm_clr != 0)
            it->vm_clr = 0;
        else
            continue;
        m_S_InvalidateText(pItem);
    }
    m_timer.start();
}

std::vector<QTreeWidgetItem *> CTreeCtrlEx::m_F_v_VisibleItems() const
{
    std::vector<QTreeWidgetItem *> items;
    const QRect rcView = viewport()->rect();
    // The iterator also walks through collapsed branches, so each item's ancestors are checked
    // below; a single collapsed or hidden one rules the item out.
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrlEx *>(this)); *it; ++it)
    {
        QTreeWidgetItem *pItem = *it;
        bool bShown = !pItem->isHidden();
        for (QTreeWidgetItem *p = pItem->parent(); bShown && p; p = p->parent())
            bShown = p->isExpanded() && !p->isHidden();
        if (bShown && visualItemRect(pItem).intersects(rcView))
            items.push_back(pItem);
    }
    return items;
}

QFont CTreeCtrlEx::m_F_font_Item(QTreeWidgetItem *pl_pItem) const
{
    const QVariant v = pl_pItem->data(0, Qt::FontRole);
    // resolve takes what the item's font leaves unset from the tree's font: an item that only sets
    // bold keeps the tree's family and size.
    return v.isValid() ? v.value<QFont>().resolve(font()) : font();
}

QRect CTreeCtrlEx::m_F_rc_ItemText(QTreeWidgetItem *pl_pItem) const
{
    const QRect rcItem = visualItemRect(pl_pItem);
    if (!rcItem.isValid())
        return rcItem;
    // The text part only: the check box and the icon before it keep their own look.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = rcItem;
    opt.index = indexFromItem(pl_pItem);
    // The style needs the check box and icon flags to know how far right the text starts.
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = pl_pItem->text(0);
    opt.font = m_F_font_Item(pl_pItem);
    opt.fontMetrics = QFontMetrics(opt.font);
    const QVariant vCheck = pl_pItem->data(0, Qt::CheckStateRole);
    if (vCheck.isValid())
    {
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = vCheck.value<Qt::CheckState>();
    }
    const QIcon icon = pl_pItem->icon(0);
    if (!icon.isNull())
    {
        opt.features |= QStyleOptionViewItem::HasDecoration;
        opt.icon = icon;
        // An icon may be smaller than its slot: one 16 pixels wide in a slot of 24 must count as
        // 16, or the text would be expected 8 pixels too far right.
        const QSize szActual = icon.actualSize(opt.decorationSize);
        opt.decorationSize = QSize(std::min(opt.decorationSize.width(), szActual.width()),
                                   std::min(opt.decorationSize.height(), szActual.height()));
    }
    const QWidget *pWidget = this;
    QRect rc = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, pWidget);
    rc.setTop(rcItem.top());
    rc.setBottom(rcItem.bottom());
    // Stretches the rectangle to the viewport's last pixel column, x = 299 at a width of 300, so a
    // text longer than the style's rectangle is covered too.
    rc.setRight(std::max(rc.right(), viewport()->width() - 1));
    return rc;
}

void CTreeCtrlEx::m_S_InvalidateText(QTreeWidgetItem *pl_pItem)
{
    const QRect rc = m_F_rc_ItemText(pl_pItem);
    if (rc.isValid())
        viewport()->update(rc);
}

void CTreeCtrlEx::drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const
{
    // The base class goes first: its text is then covered with white and drawn again in the item's
    // colour, while the check box and icon stay.
    QTreeWidget::drawRow(pl_pDC, vl_opt, vl_index);
    QTreeWidgetItem *pItem = itemFromIndex(vl_index);
    if (!pItem || pItem->isSelected())
        return; // the selection keeps its own look
    const QRect rcText = m_F_rc_ItemText(pItem);
    if (!rcText.isValid())
        return;
    stDef_FontColor entry;
    const COLORREF clr = m_F_b_GetEntry(pItem, entry) ? entry.vm_clr : 0;
    // The same painter goes on to draw other rows, so its font and pen have to be restored.
    pl_pDC->save();
    pl_pDC->fillRect(rcText, Qt::white);
    pl_pDC->setFont(m_F_font_Item(pItem));
    pl_pDC->setPen(QxColor(clr));
    pl_pDC->drawText(rcText.adjusted(2, 1, 0, 0), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine),
                     pItem->text(0));
    pl_pDC->restore();
}
