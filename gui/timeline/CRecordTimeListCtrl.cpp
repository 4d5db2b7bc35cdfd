/*
 * Shows a day's recordings as rows with a check box and a bar widget, under a header whose two
 * buttons change the width of the bar column. The model's row signals keep the bar list: a new
 * top-level row gets a bar, and a row about to go takes its bar out of the list. The selected
 * span, the drag anchor and the day length live here, and the bars read them when they paint or
 * follow the mouse. A bar stores a new span silently, then calls OnTSBSelTime, which redraws the
 * bars and tells the listeners.
 */
#include "gui/timeline/CRecordTimeListCtrl.h"

#include "gui/core/QxTimeScale.h"
#include "gui/timeline/CRecordTimeStateBar.h"
#include "gui/timeline/RecordTimelineMath.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

using namespace RecordTimelineMath;

// The header: "+" and "-" over column 0, the hour scale over column 1.
class CRecordTimeListCtrl::CHeader : public QHeaderView
{
public:
    explicit CHeader(CRecordTimeListCtrl *pl_pList) : QHeaderView(Qt::Horizontal, pl_pList), m_pList(pl_pList)
    {
        setSectionsClickable(false);
    }

protected:
    void paintSection(QPainter *pl_pDC, const QRect &vl_rc, int vl_nIndex) const override
    {
        if (vl_nIndex != 1)
            return QHeaderView::paintSection(pl_pDC, vl_rc, vl_nIndex);
        // The painter is shared with the other sections, so the pen set here is undone before
        // returning.
        pl_pDC->save();
        pl_pDC->fillRect(vl_rc, palette().color(QPalette::Button));
        pl_pDC->setPen(palette().color(QPalette::ButtonText));
        QxTimeScale::s_S_Draw(pl_pDC, vl_rc, m_pList->m_F_v_Labels());
        pl_pDC->restore();
    }

private:
    CRecordTimeListCtrl *m_pList;
};

CRecordTimeListCtrl::CRecordTimeListCtrl(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    for (unsigned h = 0; h < 24; ++h)
        m_vLabels.push_back(h);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pHeader = new CHeader(this);
    setHeader(m_pHeader);
    m_pHeader->setStretchLastSection(false);
    m_pPlus = new QPushButton(QStringLiteral("+"), m_pHeader);
    m_pMinus = new QPushButton(QStringLiteral("-"), m_pHeader);
    connect(m_pPlus, &QPushButton::clicked, this, &CRecordTimeListCtrl::m_S_IncreaseWidth);
    connect(m_pMinus, &QPushButton::clicked, this, &CRecordTimeListCtrl::m_S_DecreaseWidth);
    // No layout manages the two buttons, so they are placed by hand whenever section 0 changes
    // size. The second one takes the remainder of an odd width: 101 pixels give 50 and 51.
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this](int vl_nIndex) {
        if (vl_nIndex == 0)
        {
            const int w0 = m_pHeader->sectionSize(0);
            m_pPlus->setGeometry(0, 0, w0 / 2, 18);
            m_pMinus->setGeometry(w0 / 2, 0, w0 - w0 / 2, 18);
        }
    });
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CRecordTimeListCtrl::m_S_OnRowsInserted);
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &CRecordTimeListCtrl::m_S_OnRowsRemoved);
    connect(this, &QTreeWidget::itemChanged, this, &CRecordTimeListCtrl::m_S_OnItemChanged);
}

CRecordTimeListCtrl::~CRecordTimeListCtrl()
{
    // The base class removes the rows after this part is gone.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, &QTreeWidget::itemChanged, this, nullptr);
    m_S_ClearBuf();
}

void CRecordTimeListCtrl::m_S_SetHours(const std::vector<unsigned> *pl_pLabels)
{
    if (pl_pLabels != nullptr)
        m_vLabels = *pl_pLabels;
    // Recomputed even when null kept the labels. 23 labels give 82800000 ms, 25 give 90000000.
    m_nDayLength = uint64_t(m_vLabels.size()) * vs_nHourMs;
    m_S_ApplyWidth();
}

void CRecordTimeListCtrl::m_S_ApplyWidth()
{
    // Four quarter-hour cells to the hour: 24 labels at 6 pixels make a column of 576 pixels.
    if (columnCount() > 1)
        setColumnWidth(1, int(m_vLabels.size()) * m_nCellWidth * 4);
    // The periods depend on the day length as well as on the bar's width, so they are recomputed
    // here and not only on a resize.
    for (CRecordTimeStateBar *pBar : m_vBars)
        pBar->m_S_ReCalRect();
    m_pHeader->viewport()->update();
    viewport()->update();
}

void CRecordTimeListCtrl::m_S_ClearBuf()
{
    // The rows own their bars' windows: removing the bars leaves the rows without one.
    while (!m_vBars.empty())
    {
        CRecordTimeStateBar *pBar = m_vBars.back();
        m_vBars.pop_back();
        for (int r = 0; r < topLevelItemCount(); ++r)
            if (itemWidget(topLevelItem(r), 1) == pBar)
                removeItemWidget(topLevelItem(r), 1);
    }
}

CRecordTimeStateBar *CRecordTimeListCtrl::m_F_p_Bar(int vl_nRow) const
{
    return vl_nRow >= 0 && vl_nRow < int(m_vBars.size()) ? m_vBars[size_t(vl_nRow)] : nullptr;
}

// Stops at the shorter of the two counts, so after m_S_ClearBuf the result is 0 even while rows
// remain.
int CRecordTimeListCtrl::m_F_n_GetCheckNum() const
{
    int n = 0;
    for (int r = 0; r < int(m_vBars.size()) && r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->checkState(0) == Qt::Checked)
            ++n;
    return n;
}

// Repaints but emits nothing, so a listener can call it without causing another sig_SelTime.
void CRecordTimeListCtrl::m_S_SetSelRange(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    m_nSelStart = vl_nStart;
    m_nSelEnd = vl_nEnd;
    m_S_DrawViewWnds();
}

void CRecordTimeListCtrl::m_S_SetSelFromBar(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    m_nSelStart = vl_nStart;
    m_nSelEnd = vl_nEnd;
}

void CRecordTimeListCtrl::m_S_GetSelRange(uint64_t &vl_nStart, uint64_t &vl_nEnd) const
{
    vl_nStart = m_nSelStart;
    vl_nEnd = m_nSelEnd;
}

bool CRecordTimeListCtrl::m_F_b_IsSecondTime(SEL_TIME_TYPE vl_nType) const
{
    return s_F_b_IsSecondTime(m_vLabels, vl_nType == SEL_START ? m_nSelStart : m_nSelEnd);
}

void CRecordTimeListCtrl::m_S_ChangePosToTm(int vl_nX, uint64_t &vl_nTime) const
{
    // The section's position is relative to the header; the viewport's x turns it into list
    // coordinates. With a 576-pixel section and a 24-hour day, a point 24 pixels past nLeft gives
    // 24 * 86400000 / 576 = 3600000, one hour.
    const int nLeft = m_pHeader->sectionViewportPosition(1) + viewport()->x();
    const int nWidth = m_pHeader->sectionSize(1);
    vl_nTime = (vl_nX > nLeft && nWidth > 0) ? uint64_t(vl_nX - nLeft) * m_nDayLength / uint64_t(nWidth) : 0;
}

// Asks the view which row holds each bar instead of relying on the order of m_vBars. A bar found
// on no row gets -1 and keeps its tooltip.
void CRecordTimeListCtrl::m_S_SetWndItem()
{
    for (CRecordTimeStateBar *pBar : m_vBars)
    {
        int nRow = -1;
        for (int r = 0; r < topLevelItemCount(); ++r)
            if (itemWidget(topLevelItem(r), 1) == pBar)
                nRow = r;
        pBar->m_S_SetItem(nRow);
        if (m_bToolTips && nRow >= 0)
            pBar->setToolTip(topLevelItem(nRow)->text(0));
    }
}

void CRecordTimeListCtrl::m_S_DrawViewWnds()
{
    for (CRecordTimeStateBar *pBar : m_vBars)
        if (pBar->isVisible())
            pBar->update();
}

void CRecordTimeListCtrl::m_S_IncreaseWidth()
{
    // The width moves in steps of 6: 90 still grows to 96, and 96 stops.
    if (m_nCellWidth > 90)
        return;
    m_nCellWidth += 6;
    m_S_ApplyWidth();
}

void CRecordTimeListCtrl::m_S_DecreaseWidth()
{
    // 12 still shrinks to 6, and 6 stops, so the width never reaches 0.
    if (m_nCellWidth < 7)
        return;
    m_nCellWidth -= 6;
    m_S_ApplyWidth();
}

void CRecordTimeListCtrl::m_S_EnableToolTipCtrl()
{
    m_bToolTips = true;
    m_S_SetWndItem();
}

void CRecordTimeListCtrl::OnTSBSelTime()
{
    m_S_DrawViewWnds();
    emit sig_SelTime(-1, 0);
}

void CRecordTimeListCtrl::m_S_OnRowsInserted(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast)
{
    if (vl_parent.isValid())
        return;
    for (int r = vl_nFirst; r <= vl_nLast; ++r)
    {
        auto *pBar = new CRecordTimeStateBar(this);
        // Kept in row order, so a row inserted in the middle keeps every bar on its row.
        m_vBars.insert(m_vBars.begin() + std::min<size_t>(size_t(r), m_vBars.size()), pBar);
        setItemWidget(topLevelItem(r), 1, pBar);
    }
    // Rows below the inserted ones have moved down. Their bars need fresh row numbers, because the
    // removal handler finds bars by that number.
    m_S_SetWndItem();
}

// Runs before the model drops the rows, so the view still reports the old positions and
// m_S_SetWndItem would store stale numbers. Bars below the range are shifted by hand instead:
// removing rows 2 to 3 turns row 5 into 5 - 2 = 3.
void CRecordTimeListCtrl::m_S_OnRowsRemoved(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast)
{
    if (vl_parent.isValid())
        return;
    for (int r = vl_nLast; r >= vl_nFirst; --r)
    {
        const auto it = std::find_if(m_vBars.begin(), m_vBars.end(),
                                     [r](CRecordTimeStateBar *pBar) { return pBar->m_F_n_GetItem() == r; });
        if (it != m_vBars.end())
            m_vBars.erase(it); // the row deletes its window
    }
    for (CRecordTimeStateBar *pBar : m_vBars)
        if (pBar->m_F_n_GetItem() > vl_nLast)
            pBar->m_S_SetItem(pBar->m_F_n_GetItem() - (vl_nLast - vl_nFirst + 1));
}

// itemChanged also fires when the text or other data of column 0 changes, so the check state is
// compared with the one kept under vs_nRoleLastCheck. While nothing is stored yet, the first
// change counts as a change of state.
void CRecordTimeListCtrl::m_S_OnItemChanged(QTreeWidgetItem *pl_pItem, int vl_nCol)
{
    if (m_bInCheck || vl_nCol != 0 || pl_pItem == nullptr)
        return;
    const Qt::CheckState state = pl_pItem->checkState(0);
    // Only a change of the check box is a state change.
    const QVariant last = pl_pItem->data(0, vs_nRoleLastCheck);
    // Writing the role raises itemChanged again; the flag makes that nested call return at once.
    m_bInCheck = true;
    pl_pItem->setData(0, vs_nRoleLastCheck, int(state));
    m_bInCheck = false;
    if (last.isValid() && last.toInt() == int(state))
        return;
    // Ticking a selected row copies its state to the whole selection. Ticking an unselected row
    // clears the selection and changes no other box.
    m_bInCheck = true;
    if (!pl_pItem->isSelected())
    {
        for (int r = 0; r < int(m_vBars.size()) && r < topLevelItemCount(); ++r)
            topLevelItem(r)->setSelected(false);
    }
    else
    {
        for (QTreeWidgetItem *pItem : selectedItems())
        {
            pItem->setCheckState(0, state);
            // Stored along with the box, so a later text change in this row is not taken for a new
            // check state.
            pItem->setData(0, vs_nRoleLastCheck, int(state));
        }
    }
    m_bInCheck = false;
    // One signal stands for the whole group and carries the data of the row that changed. It is
    // sent after the flag is cleared, so changes a listener makes are handled normally.
    emit sig_RowState(1, pl_pItem->data(0, Qt::UserRole).toLongLong());
}

void CRecordTimeListCtrl::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        QTreeWidgetItem *pItem = itemAt(pl_pEvent->position().toPoint());
        // Empty space and child items give -1, and then nothing is emitted.
        m_nSelRow = pItem != nullptr ? indexOfTopLevelItem(pItem) : -1;
        if (m_nSelRow >= 0)
            emit sig_SelTime(0, m_nSelRow);
    }
    // The base class handles the press after the signal, so listeners still see the selection and
    // the check boxes as they were before it.
    QTreeWidget::mousePressEvent(pl_pEvent);
}

void CRecordTimeListCtrl::scrollContentsBy(int vl_nDx, int vl_nDy)
{
    QTreeWidget::scrollContentsBy(vl_nDx, vl_nDy);
    m_S_DrawViewWnds();
}
