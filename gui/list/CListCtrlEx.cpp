/*
 * Implements a multi-column list with per-cell check boxes, colours and alignment on top of a tree
 * widget that is used flat. Rows inserted here own a vector of cell records parallel to the
 * columns, and inserting or deleting a column must change the header records, the tree's columns
 * and these vectors together. Text is stored twice: the tree item's copy is drawn, the cell's copy
 * is sorted. Header box clicks arrive through sig_CheckAll and set a whole column, while clicks on
 * row boxes are found by geometry in mousePressEvent. Notifications about checks are queued, so
 * receivers run after the event that caused them.
 */
#include "gui/list/CListCtrlEx.h"

#include "gui/list/QxListSort.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

// A row made by InsertItem: it owns one cell record per column.
class CListCtrlEx::CItem : public QTreeWidgetItem
{
public:
    // The type number marks rows that carry cells. It is what permits the static_cast to CItem
    // elsewhere; a plain tree item is treated as a row without cells.
    static constexpr int vs_nType = QTreeWidgetItem::UserType + 126;
    CItem() : QTreeWidgetItem(vs_nType) {}
    std::vector<stDef_ItemColumnData> vm_cells;
};

namespace
{
    // Rows of a list with check boxes are tall enough for the 13-pixel box and a margin.
    class CRowHeightDelegate : public QStyledItemDelegate
    {
    public:
        // Holds a pointer to the list's flag, not a copy, so a style set after construction still
        // affects later size hints.
        CRowHeightDelegate(const bool *pl_pBoxes, QObject *pl_pParent) : QStyledItemDelegate(pl_pParent), m_pBoxes(pl_pBoxes) {}
        QSize sizeHint(const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const override
        {
            QSize sz = QStyledItemDelegate::sizeHint(vl_opt, vl_index);
            // 17 leaves two pixels above and below a 13-pixel box.
            if (*m_pBoxes)
                sz.setHeight(std::max(sz.height(), 17));
            return sz;
        }

    private:
        const bool *m_pBoxes;
    };
}

CListCtrlEx::CListCtrlEx(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    // The view does not take ownership of a delegate; the parent argument is what gets it deleted.
    setItemDelegate(new CRowHeightDelegate(&m_bCheckBoxStyle, this));
    m_pHeader = new CHeaderCtrlEx(this);
    setHeader(m_pHeader);
    setColumnCount(0);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false); // this also makes the sections unclickable
    m_pHeader->setSectionsClickable(true);
    connect(m_pHeader, &QHeaderView::sectionClicked, this, &CListCtrlEx::OnColumnClick);
    connect(m_pHeader, &CHeaderCtrlEx::sig_CheckAll, this,
            [this](int nCol, int nState) { OnChangeAllCheckBoxStatus(WPARAM(nCol), LPARAM(nState)); });
}

CListCtrlEx::~CListCtrlEx()
{
    // Rows and header boxes are removed while the list and its header are still whole, before the
    // base destructor takes the widgets down.
    DeleteAllItems();
    m_pHeader->m_S_DeleteAllColumn();
}

CListCtrlEx::CItem *CListCtrlEx::m_F_p_Item(int vl_nItem) const
{
    if (vl_nItem < 0 || vl_nItem >= topLevelItemCount())
        return nullptr;
    QTreeWidgetItem *pItem = topLevelItem(vl_nItem);
    // Null stands for both a bad index and a row of another type, so callers need just one test
    // before using cells.
    return pItem && pItem->type() == CItem::vs_nType ? static_cast<CItem *>(pItem) : nullptr;
}

std::vector<CListCtrlEx::stDef_ItemColumnData> *CListCtrlEx::m_F_p_Cells(int vl_nItem) const
{
    CItem *pItem = m_F_p_Item(vl_nItem);
    // The pointer stays good only while the row exists; pointers to single cells also end when a
    // column is added or removed.
    return pItem ? &pItem->vm_cells : nullptr;
}

const CListCtrlEx::stDef_ItemColumnData *CListCtrlEx::m_F_p_Cell(int vl_nItem, int vl_nCol) const
{
    const std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || vl_nCol < 0 || vl_nCol >= int(pCells->size()))
        return nullptr;
    return &(*pCells)[size_t(vl_nCol)];
}

QString CListCtrlEx::GetItemText(int vl_nItem, int vl_nCol) const
{
    if (vl_nItem < 0 || vl_nItem >= topLevelItemCount() || vl_nCol < 0 || vl_nCol >= columnCount())
        return QString();
    // Reads the tree item's copy, so rows without cells have a text here as well.
    return topLevelItem(vl_nItem)->text(vl_nCol);
}

DWORD CListCtrlEx::SetExtendedStyle(DWORD vl_nStyle)
{
    // The flag is only switched on here: a later style without the bit is stored and returned as
    // the old style next time, but leaves the flag set.
    if (vl_nStyle & vs_nExCheckBoxes)
        m_bCheckBoxStyle = true;
    const DWORD nOld = m_nExStyle;
    m_nExStyle = vl_nStyle;
    return nOld;
}

int CListCtrlEx::m_F_n_InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat, int vl_nWidth,
                                    int vl_nCheck)
{
    const int nCount = columnCount();
    // An index at or past the end is accepted and lands at the end: with three columns, asking for
    // 1 returns -1 and asking for 7 returns 3.
    if (vl_nCol < nCount) // columns are only appended
        return -1;
    CHeaderCtrlEx::stDef_HeaderColumnData rec;
    rec.vm_nColumn = nCount;
    rec.vm_sText = vl_sHeading;
    rec.vm_nFormat = vl_nFormat;
    rec.vm_nCheckState = vl_nCheck ? 0 : -1;
    rec.vm_bCreatePending = vl_nCheck != 0;
    rec.vm_bEnable = vl_nCheck != 0;
    // The record takes the number of the section that setColumnCount is about to create, which
    // keeps vector position and column index equal.
    m_pHeader->m_S_SetHeaderColumnData(rec);

    setColumnCount(nCount + 1);
    headerItem()->setText(nCount, vl_sHeading);
    if (vl_nWidth >= 0)
        setColumnWidth(nCount, vl_nWidth);
    // Needs the record, the section and its width to be in place, since it compares the heading
    // with the current width.
    m_S_FitHeading(nCount);
    // Rows that exist already get a record for the new column.
    stDef_ItemColumnData cell;
    cell.vm_nCheckState = rec.vm_nCheckState;
    cell.vm_bCheckEnable = rec.vm_bEnable;
    // Only the added cell takes the value of cell; the existing ones keep their contents.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(i))
            pCells->resize(size_t(nCount + 1), cell);
    return nCount;
}

int CListCtrlEx::InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat, int vl_nWidth,
                              int vl_nSubItem, bool vl_bCheckBox)
{
    (void)vl_nSubItem;
    return m_F_n_InsertColumn(vl_nCol, vl_sHeading, vl_nFormat, vl_nWidth, vl_bCheckBox ? 1 : 0);
}

int CListCtrlEx::InsertColumn(int vl_nCol, const QString &vl_sHeading, int vl_nFormat, int vl_nWidth,
                              int vl_nSubItem)
{
    (void)vl_nSubItem;
    // The box depends on the style at this moment, so SetExtendedStyle must be called before the
    // first column is inserted. Later columns get one only through the overload with vl_bCheckBox.
    const bool bBox = m_bCheckBoxStyle && vl_nCol == 0 && columnCount() == 0;
    return m_F_n_InsertColumn(vl_nCol, vl_sHeading, vl_nFormat, vl_nWidth, bBox ? 1 : 0);
}

int CListCtrlEx::m_F_n_InsertItem(int vl_nItem, const QString &vl_sText)
{
    // A list without columns has no record to take the text.
    if (vl_nItem < 0 || columnCount() == 0)
        return -1;
    // A position past the end appends: 99 in a list of five rows gives index 5.
    const int nIndex = std::min(vl_nItem, topLevelItemCount());
    auto *pItem = new CItem;
    pItem->vm_cells.resize(size_t(columnCount()));
    pItem->vm_cells[0].vm_sText = vl_sText;
    for (int c = 0; c < columnCount(); ++c)
    {
        stDef_ItemColumnData &cell = pItem->vm_cells[size_t(c)];
        // New rows take over the header's present state, so a row inserted while the header box is
        // checked starts checked. Columns without a box yield -1, which marks the cell as having
        // none.
        cell.vm_nCheckState = m_pHeader->m_F_n_GetHeaderColumnCheckBoxState(c);
        cell.vm_bCheckEnable = m_pHeader->m_F_b_GetColumnCheckBoxEnable(c);
    }
    pItem->setText(0, vl_sText);
    // The row is filled before it is inserted, so the view never meets it with missing cells. From
    // here on the tree owns it.
    insertTopLevelItem(nIndex, pItem);
    return nIndex;
}

int CListCtrlEx::InsertItem(int vl_nItem, const QString &vl_sText, int vl_nImage)
{
    (void)vl_nImage; // the rows draw no images
    return m_F_n_InsertItem(vl_nItem, vl_sText);
}

int CListCtrlEx::InsertItem(int vl_nItem, const QString &vl_sText)
{
    return m_F_n_InsertItem(vl_nItem, vl_sText);
}

BOOL CListCtrlEx::SetItemText(int vl_nItem, int vl_nCol, const QString &vl_sText)
{
    if (vl_nItem < 0 || vl_nItem >= topLevelItemCount() || vl_nCol < 0 || vl_nCol >= columnCount())
        return 0;
    // Both copies must be written: drawing reads the tree item and sorting reads the cell. A row
    // without cells just gets the first and still counts as success.
    topLevelItem(vl_nItem)->setText(vl_nCol, vl_sText);
    if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem))
        if (vl_nCol < int(pCells->size()))
            (*pCells)[size_t(vl_nCol)].vm_sText = vl_sText;
    return 1;
}

BOOL CListCtrlEx::SetItemText(int vl_nItem, int vl_nCol, bool vl_bCheck, const QString &vl_sText)
{
    if (!SetItemText(vl_nItem, vl_nCol, vl_sText))
        return 0;
    // The text has been set by now; the check is dropped silently where the cell has no box, and
    // the result is still 1.
    if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem))
        if (vl_nCol < int(pCells->size()) && (*pCells)[size_t(vl_nCol)].vm_nCheckState != -1)
            (*pCells)[size_t(vl_nCol)].vm_nCheckState = vl_bCheck ? 1 : 0;
    return 1;
}

BOOL CListCtrlEx::SetItemData(int vl_nItem, uint64_t vl_nData)
{
    // Row data lives in the first cell, so the row must be one made by InsertItem and the list
    // must have at least one column.
    std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || pCells->empty())
        return 0;
    (*pCells)[0].vm_nItemData = vl_nData;
    return 1;
}

uint64_t CListCtrlEx::GetItemData(int vl_nItem) const
{
    const stDef_ItemColumnData *pCell = m_F_p_Cell(vl_nItem, 0);
    // 0 is also the answer for a missing row, so it cannot be told from a stored 0.
    return pCell ? pCell->vm_nItemData : 0;
}

BOOL CListCtrlEx::DeleteItem(int vl_nItem)
{
    if (vl_nItem < 0 || vl_nItem >= topLevelItemCount())
        return 0;
    // Taking the item out first ends the tree's ownership, which makes the delete ours to do.
    delete takeTopLevelItem(vl_nItem); // the row's cells go with it
    return 1;
}

BOOL CListCtrlEx::DeleteAllItems()
{
    // Going from last to first keeps the remaining indexes valid while rows disappear.
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        DeleteItem(i);
    clear();
    return 1;
}

BOOL CListCtrlEx::DeleteColumn(int vl_nCol)
{
    const int nCount = columnCount();
    if (vl_nCol < 0 || vl_nCol >= nCount)
        return 0;
    m_pHeader->m_S_DeleteHeaderColumnData(vl_nCol);
    // Later columns move left: texts, captions and widths.
    QTreeWidgetItem *pHead = headerItem();
    // setColumnCount can only drop columns at the end, so contents are shifted first. Deleting
    // column 1 of 4 copies 2 to 1 and 3 to 2, then drops the last. Ascending order matters, as
    // each source must be read before it is overwritten.
    for (int c = vl_nCol; c + 1 < nCount; ++c)
    {
        pHead->setText(c, pHead->text(c + 1));
        setColumnWidth(c, columnWidth(c + 1));
    }
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        QTreeWidgetItem *pItem = topLevelItem(i);
        for (int c = vl_nCol; c + 1 < nCount; ++c)
            pItem->setText(c, pItem->text(c + 1));
        // The cell vector needs no shifting loop, because erasing one element moves the later ones
        // down.
        if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(i))
            if (vl_nCol < int(pCells->size()))
                pCells->erase(pCells->begin() + vl_nCol);
    }
    setColumnCount(nCount - 1);
    // The sort column follows its contents: sorted by 3, deleting 1 makes it 2. Deleting the
    // sorted column itself resets it to -1, so the next header click sorts ascending.
    if (m_nSortColumn == vl_nCol)
        m_nSortColumn = -1;
    else if (m_nSortColumn > vl_nCol)
        --m_nSortColumn;
    return 1;
}

BOOL CListCtrlEx::SetCheck(int vl_nItem, int vl_nCol, bool vl_bCheck)
{
    std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || vl_nCol < 0 || vl_nCol >= int(pCells->size()))
        return 0;
    stDef_ItemColumnData &cell = (*pCells)[size_t(vl_nCol)];
    // A cell without a box refuses the change, so -1 is never turned into a real state here. No
    // signal is sent; sig_CellCheck comes from mouse clicks.
    if (cell.vm_nCheckState == -1)
        return 0;
    cell.vm_nCheckState = vl_bCheck ? 1 : 0;
    return 1;
}

bool CListCtrlEx::GetCheck(int vl_nItem, int vl_nCol) const
{
    const stDef_ItemColumnData *pCell = m_F_p_Cell(vl_nItem, vl_nCol);
    // A missing cell and a cell without a box both read as unchecked.
    return pCell && pCell->vm_nCheckState == 1;
}

BOOL CListCtrlEx::GetSubItemRect(int vl_nItem, int vl_nCol, int vl_nArea, CRect &vl_rc) const
{
    (void)vl_nArea;
    if (vl_nItem < 0 || vl_nItem >= topLevelItemCount() || vl_nCol < 0 || vl_nCol >= columnCount())
        return 0;
    const QRect rc = visualRect(indexFromItem(topLevelItem(vl_nItem), vl_nCol));
    // A column of width 0 has no valid rectangle. Callers treat the 0 returned as nothing to draw
    // or hit, and vl_rc is left untouched.
    if (!rc.isValid())
        return 0;
    vl_rc = CRect(rc);
    return 1;
}

void CListCtrlEx::m_S_SetSortCommand(QObject *pl_pWnd, int vl_nMsg)
{
    // While a target and a message other than -1 are set, header clicks are forwarded and the list
    // does not sort itself.
    m_pSortWnd = pl_pWnd;
    m_nSortMsg = vl_nMsg;
}

void CListCtrlEx::m_S_SetItemColor(int vl_nItem, COLORREF vl_clr, bool vl_bRedraw)
{
    // The row colour is kept in the first cell. The value 0 means no colour of its own and is
    // drawn as white, so black cannot be chosen this way.
    std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || pCells->empty())
        return;
    (*pCells)[0].vm_clrItem = vl_clr;
    if (vl_bRedraw)
        viewport()->update(visualItemRect(topLevelItem(vl_nItem)));
}

void CListCtrlEx::m_S_SetSubItemColor(int vl_nItem, int vl_nCol, COLORREF vl_clr, bool vl_bRedraw)
{
    // As with the row colour, 0 means none; the row's colour then shows through.
    std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || vl_nCol < 0 || vl_nCol >= int(pCells->size()))
        return;
    (*pCells)[size_t(vl_nCol)].vm_clrSubItem = vl_clr;
    CRect rc;
    if (vl_bRedraw && GetSubItemRect(vl_nItem, vl_nCol, 0, rc))
        viewport()->update(rc.ToQRect());
}

void CListCtrlEx::m_S_SetSubItemFont(int vl_nItem, int vl_nCol, bool vl_bCenter, COLORREF vl_clrText)
{
    // Unlike the two background colours, a text colour of 0 has no special meaning and is passed
    // to the pen as it is.
    std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(vl_nItem);
    if (!pCells || vl_nCol < 0 || vl_nCol >= int(pCells->size()))
        return;
    (*pCells)[size_t(vl_nCol)].vm_bCenter = vl_bCenter;
    (*pCells)[size_t(vl_nCol)].vm_clrText = vl_clrText;
}

void CListCtrlEx::m_S_SetColumnText(int vl_nCol, QString vl_sText)
{
    if (vl_nCol < 0)
        return;
    // The caption is held by both the header item and the header's record. The record is the one
    // painted and measured, so it must be updated before the width is fitted.
    if (vl_nCol < columnCount())
        headerItem()->setText(vl_nCol, vl_sText);
    m_pHeader->m_S_SetColumnText(vl_nCol, std::move(vl_sText));
    m_S_FitHeading(vl_nCol);
    m_pHeader->viewport()->update();
}

void CListCtrlEx::m_S_FitHeading(int vl_nCol)
{
    // A shown column is never narrower than its heading; a column of width 0 stays hidden.
    const CHeaderCtrlEx::stDef_HeaderColumnData *pRec = m_pHeader->m_F_p_Record(vl_nCol);
    if (!pRec || (pRec->vm_nFormat & 3) == 3 || columnWidth(vl_nCol) <= 0 || pRec->vm_sText.isEmpty())
        return;
    // Uses the margins of s_F_n_TextRect: a heading 60 pixels wide needs 70, or 86 with a box. The
    // column is only ever widened.
    const int nNeed = fontMetrics().horizontalAdvance(pRec->vm_sText) + (pRec->vm_nCheckState != -1 ? 26 : 10);
    if (columnWidth(vl_nCol) < nNeed)
        setColumnWidth(vl_nCol, nNeed);
}

int CListCtrlEx::m_F_n_FitColumn(int vl_nCol)
{
    if (vl_nCol < 0 || vl_nCol >= columnCount())
        return 0;
    const QFontMetrics fm(font());
    // The margins of s_F_n_TextRect plus one pixel of slack.
    const auto need = [&](const QString &vl_sText, bool vl_bBox) {
        return fm.horizontalAdvance(vl_sText) + (vl_bBox ? 26 : 10) + 1;
    };
    // Starting from the current width means the column never shrinks. Unlike m_S_FitHeading, this
    // makes a column of width 0 visible.
    int nWidth = columnWidth(vl_nCol);
    if (const CHeaderCtrlEx::stDef_HeaderColumnData *pRec = m_pHeader->m_F_p_Record(vl_nCol))
        if ((pRec->vm_nFormat & 3) != 3)
            nWidth = std::max(nWidth, need(pRec->vm_sText, pRec->vm_nCheckState != -1));
    for (int i = 0; i < topLevelItemCount(); ++i)
    {
        const stDef_ItemColumnData *pCell = m_F_p_Cell(i, vl_nCol);
        // A text 50 pixels wide asks for 61, or 77 with a box. Rows without cells count as having
        // no box.
        nWidth = std::max(nWidth, need(topLevelItem(i)->text(vl_nCol), pCell && pCell->vm_nCheckState != -1));
    }
    setColumnWidth(vl_nCol, nWidth);
    return nWidth;
}

void CListCtrlEx::m_S_SetColumnCheckBoxEnable(int vl_nCol, bool vl_bEnable)
{
    if (vl_nCol < 0)
        return;
    // The header is changed as well as the existing cells because rows inserted later copy their
    // enabled state from it. Check states stay as they are.
    m_pHeader->m_S_SetColumnCheckBoxEnable(vl_nCol, vl_bEnable);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(i))
            if (vl_nCol < int(pCells->size()))
                (*pCells)[size_t(vl_nCol)].vm_bCheckEnable = vl_bEnable;
    m_pHeader->viewport()->update();
    m_S_InvalidateColumn(vl_nCol);
}

void CListCtrlEx::m_S_InvalidateColumn(int vl_nCol)
{
    CRect rcFirst, rcLast;
    const int nLast = topLevelItemCount() - 1;
    // One rectangle from the top of the first row to the bottom of the last covers the column. An
    // empty list or a hidden column leaves nothing to repaint.
    if (nLast < 0 || !GetSubItemRect(0, vl_nCol, 0, rcFirst) || !GetSubItemRect(nLast, vl_nCol, 0, rcLast))
        return;
    viewport()->update(CRect(rcFirst.left, rcFirst.top, rcFirst.right, rcLast.bottom).ToQRect());
}

void CListCtrlEx::OnColumnClick(int vl_nCol)
{
    if (m_pSortWnd && m_nSortMsg != -1)
    {
        // The forwarded case returns before m_nSortColumn and m_bSortAscending change, so the
        // list's own sort state stays as it was.
        emit sig_SortCommand(m_pSortWnd, m_nSortMsg, vl_nCol);
        return;
    }
    // A new column starts ascending; clicking the same one again reverses the direction.
    m_bSortAscending = vl_nCol != m_nSortColumn ? true : !m_bSortAscending;
    m_nSortColumn = vl_nCol;
    const bool bAsc = m_bSortAscending;
    // Rows are compared by their cells' full texts; rows without cells compare as empty.
    auto key = [vl_nCol](QTreeWidgetItem *pItem) {
        if (pItem->type() != CItem::vs_nType)
            return QString();
        const auto &cells = static_cast<CItem *>(pItem)->vm_cells;
        return vl_nCol >= 0 && vl_nCol < int(cells.size()) ? cells[size_t(vl_nCol)].vm_sText : QString();
    };
    QxListSort::s_S_Sort(this, [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        // Descending order uses the same comparison with the two keys swapped.
        return bAsc ? QxListSort::s_F_n_CompareText(key(a), key(b)) : QxListSort::s_F_n_CompareText(key(b), key(a));
    });
}

LRESULT CListCtrlEx::OnChangeAllCheckBoxStatus(WPARAM vl_nCol, LPARAM vl_nState)
{
    const int nCol = int(vl_nCol), nState = int(vl_nState);
    // All rows are updated before the signal is posted, so a receiver finds the whole column in
    // its new state. Cells with a disabled box are set too.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (std::vector<stDef_ItemColumnData> *pCells = m_F_p_Cells(i))
            if (nCol >= 0 && nCol < int(pCells->size()))
                (*pCells)[size_t(nCol)].vm_nCheckState = nState;
    // The signal passes a pointer and is delivered later, so the data must outlive this call; a
    // local variable would be gone by then. The member holds the values of the latest change.
    m_stCheckAll.vm_nColumn = nCol;
    m_stCheckAll.vm_nState = nState;
    QMetaObject::invokeMethod(
        this, [this] { emit sig_CheckAll(this, &m_stCheckAll); }, Qt::QueuedConnection);
    m_S_InvalidateColumn(nCol);
    return 0;
}

void CListCtrlEx::drawRow(QPainter *pl_pDC, const QStyleOptionViewItem &vl_opt, const QModelIndex &vl_index) const
{
    QTreeWidgetItem *pItem = itemFromIndex(vl_index);
    // The base drawing is not used, so a row of another type stays blank.
    if (!pItem || pItem->type() != CItem::vs_nType)
        return;
    const auto &cells = static_cast<CItem *>(pItem)->vm_cells;
    const int nItem = indexOfTopLevelItem(pItem);
    const int nCols = std::min(columnCount(), int(cells.size()));
    // The band reaches the viewport's right edge even when the columns end earlier, so row and
    // selection colours fill the whole line. The + 1 is there because QRect::right() is the last
    // pixel inside.
    const QRect rcRow(0, vl_opt.rect.top(), std::max(viewport()->width(), vl_opt.rect.right() + 1),
                      vl_opt.rect.height());

    pl_pDC->save();
    // Backgrounds are layered: row colour, then cell colours, then the selection over both. Texts
    // and boxes come last and stay visible on a selected row.
    const COLORREF clrRow = cells.empty() ? 0 : cells[0].vm_clrItem;
    pl_pDC->fillRect(rcRow, clrRow == 0 ? QColor(Qt::white) : QxColor(clrRow));
    CRect rc;
    for (int c = 0; c < nCols; ++c)
        if (cells[size_t(c)].vm_clrSubItem != 0 && GetSubItemRect(nItem, c, 0, rc))
            pl_pDC->fillRect(rc.ToQRect(), QxColor(cells[size_t(c)].vm_clrSubItem));
    if (pItem->isSelected())
        pl_pDC->fillRect(rcRow, QColor(vs_clrSelected));

    pl_pDC->setFont(font());
    const QFontMetrics fm(font());
    for (int c = 0; c < nCols; ++c)
    {
        const stDef_ItemColumnData &cell = cells[size_t(c)];
        if (!GetSubItemRect(nItem, c, 0, rc))
            continue;
        QRect rcText;
        // The returned width, not that of rcText, decides the shortening, just as in the header.
        const int nAvail = CHeaderCtrlEx::s_F_n_TextRect(rc.ToQRect(), cell.vm_nCheckState != -1, rcText);
        pl_pDC->setPen(QxColor(cell.vm_clrText));
        const Qt::Alignment al = cell.vm_bCenter ? Qt::AlignHCenter : Qt::AlignLeft;
        pl_pDC->drawText(rcText, int(al | Qt::AlignVCenter | Qt::TextSingleLine),
                         CHeaderCtrlEx::s_F_s_FitText(fm, pItem->text(c), nAvail));
    }

    for (int c = 0; c < nCols; ++c)
    {
        const stDef_ItemColumnData &cell = cells[size_t(c)];
        if (cell.vm_nCheckState == -1 || !GetSubItemRect(nItem, c, 0, rc))
            continue;
        // mousePressEvent computes the box from the same s_F_n_BoxTop and the same offset of 4;
        // change both places together, or clicks will miss the drawn box.
        const int nTop = s_F_n_BoxTop(rc), nLeft = rc.left + 4;
        // The box is clipped at the column's edge: with rc.left 0 and rc.right 10, six of its 13
        // pixels remain. At a right edge of 4 or less nothing is drawn.
        const int nRight = std::min<int>(rc.left + 17, rc.right);
        if (nRight <= nLeft)
            continue;
        pl_pDC->setClipRect(QRect(nLeft, nTop, nRight - nLeft, 13));
        CHeaderCtrlEx::s_S_DrawCheckBox(pl_pDC, QPoint(nLeft, nTop), cell.vm_nCheckState == 1, cell.vm_bCheckEnable);
        pl_pDC->setClipping(false);
    }
    pl_pDC->restore();
}

void CListCtrlEx::mousePressEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    QTreeWidgetItem *pHit = itemAt(pt);
    if (pl_pEvent->button() == Qt::LeftButton && pHit && pHit->type() == CItem::vs_nType)
    {
        const int nItem = indexOfTopLevelItem(pHit);
        auto &cells = static_cast<CItem *>(pHit)->vm_cells;
        const int nCols = std::min(columnCount(), int(cells.size()));
        for (int c = 0; c < nCols; ++c)
        {
            stDef_ItemColumnData &cell = cells[size_t(c)];
            CRect rc;
            // A disabled box is passed over, so a click on it acts like a click on the rest of the
            // row.
            if (cell.vm_nCheckState == -1 || !cell.vm_bCheckEnable || !GetSubItemRect(nItem, c, 0, rc))
                continue;
            const int nTop = s_F_n_BoxTop(rc);
            const CRect rcBox(rc.left + 4, nTop, rc.left + 17, nTop + 13);
            if (!rcBox.PtInRect(pt.x(), pt.y()))
                continue;
            cell.vm_nCheckState = cell.vm_nCheckState == 0 ? 1 : 0;
            viewport()->update(rcBox.ToQRect());
            // The state is copied because the signal is delivered later, when the cell may have
            // changed or its row may be gone.
            const int nState = cell.vm_nCheckState;
            QMetaObject::invokeMethod(
                this, [this, c, nState] { emit sig_CellCheck(c, nState); }, Qt::QueuedConnection);
            // One click toggles at most one box.
            break;
        }
    }
    // The base class also gets clicks that hit a box, so they select the row as usual; the new
    // check state is already stored by then.
    QTreeWidget::mousePressEvent(pl_pEvent);
}
