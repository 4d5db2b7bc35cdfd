/*
 * Gives each inserted top-level row its own schedule bar and keeps the two in step as rows come
 * and go. The model's signals drive this: an insertion makes a bar and files it in m_vBars, a
 * removal or a reset takes it out again, and the view deletes the widget. A bar also carries its
 * row number, which the removal code searches by, so the numbers must be refreshed whenever rows
 * shift. The selected time range is static in the bar class, so a change to it is followed by a
 * repaint of the visible bars.
 */
#include "gui/schedule/CSchTimeListCtrl.h"

#include "gui/core/QxTimeScale.h"
#include "gui/schedule/CSchTimeStateBar.h"
#include "gui/schedule/SchTimeMath.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace SchTimeMath;

namespace
{
// Lets m_S_OnItemChanged tell a new check state from another change in column 0, such as an edited
// name, which raises the same signal.
constexpr int vs_nRoleLastCheck = Qt::UserRole + 1; // check state last handled

const std::vector<unsigned> &DayLabels()
{
    static const std::vector<unsigned> labels = [] {
        std::vector<unsigned> v;
        for (unsigned h = 0; h < 24; ++h)
            v.push_back(h);
        return v;
    }();
    return labels;
}
} // namespace

// The header, with the 24-hour scale over column 1.
class CSchTimeListCtrl::CHeader : public QHeaderView
{
public:
    explicit CHeader(QWidget *pl_pParent) : QHeaderView(Qt::Horizontal, pl_pParent)
    {
        setSectionsClickable(false);
        setSectionResizeMode(QHeaderView::Fixed);
    }

protected:
    // The painter is shared with the sections drawn after this one, so the pen set here is undone
    // by save and restore.
    void paintSection(QPainter *pl_pDC, const QRect &vl_rc, int vl_nIndex) const override
    {
        if (vl_nIndex != 1)
            return QHeaderView::paintSection(pl_pDC, vl_rc, vl_nIndex);
        pl_pDC->save();
        pl_pDC->fillRect(vl_rc, palette().color(QPalette::Button));
        pl_pDC->setPen(palette().color(QPalette::ButtonText));
        QxTimeScale::s_S_Draw(pl_pDC, vl_rc, DayLabels());
        pl_pDC->restore();
    }
};

CSchTimeListCtrl::CSchTimeListCtrl(QWidget *pl_pParent) : QTreeWidget(pl_pParent)
{
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *pHeader = new CHeader(this);
    setHeader(pHeader);
    pHeader->setStretchLastSection(false);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CSchTimeListCtrl::m_S_OnRowsInserted);
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &CSchTimeListCtrl::m_S_OnRowsRemoved);
    // clear() resets the model without removing rows: the view deletes the bars later, so they
    // leave the list (and the screen) now.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (CSchTimeStateBar *pBar : m_vBars)
            pBar->hide();
        m_vBars.clear();
        m_nSelRow = -1;
    });
    connect(this, &QTreeWidget::itemChanged, this, &CSchTimeListCtrl::m_S_OnItemChanged);
}

CSchTimeListCtrl::~CSchTimeListCtrl()
{
    // The base class removes the rows after this part is gone.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, &QTreeWidget::itemChanged, this, nullptr);
    m_S_ClearBuf();
}

// Each bar leaves the list before its widget is removed, so m_vBars holds no pointer to a bar on
// its way to deletion. The rows themselves stay, without bars.
void CSchTimeListCtrl::m_S_ClearBuf()
{
    while (!m_vBars.empty())
    {
        CSchTimeStateBar *pBar = m_vBars.back();
        m_vBars.pop_back();
        for (int r = 0; r < topLevelItemCount(); ++r)
            if (itemWidget(topLevelItem(r), 1) == pBar)
                removeItemWidget(topLevelItem(r), 1);
    }
}

CSchTimeStateBar *CSchTimeListCtrl::m_F_p_Bar(int vl_nRow) const
{
    return vl_nRow >= 0 && vl_nRow < int(m_vBars.size()) ? m_vBars[size_t(vl_nRow)] : nullptr;
}

int CSchTimeListCtrl::m_F_n_GetCheckNum() const
{
    int n = 0;
    for (int r = 0; r < int(m_vBars.size()) && r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->checkState(0) == Qt::Checked)
            ++n;
    return n;
}

void CSchTimeListCtrl::m_S_SetSelRange(int vl_nRow, uint64_t vl_nStart, uint64_t vl_nEnd)
{
    if (m_bSelMode || (vl_nRow >= 0 && vl_nRow < int(m_vBars.size())))
        CSchTimeStateBar::m_S_SetSelRange(vl_nStart, vl_nEnd);
    m_S_DrawViewWnds();
    viewport()->update();
}

// An invalid row leaves both outputs as the caller set them.
void CSchTimeListCtrl::m_S_GetSelRange(int vl_nRow, uint64_t &vl_nStart, uint64_t &vl_nEnd) const
{
    if (vl_nRow >= 0 && vl_nRow < int(m_vBars.size()))
        CSchTimeStateBar::m_S_GetSelRange(vl_nStart, vl_nEnd);
}

// Copies the block's state out, changes the colour alone and writes it back, so the block keeps
// its window pointer. An unknown row or block changes nothing.
void CSchTimeListCtrl::m_S_SetColor(int vl_nRow, int vl_nBlock, DWORD vl_clr)
{
    CSchTimeStateBar *pBar = m_F_p_Bar(vl_nRow);
    CSchTimeStateBar::TIME_STATE st;
    if (pBar == nullptr || !pBar->m_F_n_GetTimeState(vl_nBlock, st))
        return;
    st.clr = vl_clr;
    pBar->m_S_SetTimeState(vl_nBlock, st);
}

void CSchTimeListCtrl::m_S_GetColor(int vl_nRow, int vl_nBlock, DWORD &vl_clr) const
{
    CSchTimeStateBar *pBar = m_F_p_Bar(vl_nRow);
    CSchTimeStateBar::TIME_STATE st;
    if (pBar != nullptr && pBar->m_F_n_GetTimeState(vl_nBlock, st))
        vl_clr = st.clr;
}

// vl_nX counts from the left edge of the control, not of the viewport, hence the added viewport
// offset. With column 1 starting at 100 and 960 wide, x = 580 gives 480/960 of vs_nDayMs, which is
// noon. Positions at or left of the column give 0.
void CSchTimeListCtrl::m_S_ChangePosToTm(int vl_nX, uint64_t &vl_nTime) const
{
    const int nLeft = header()->sectionViewportPosition(1) + viewport()->x();
    const int nWidth = header()->sectionSize(1);
    vl_nTime = (vl_nX > nLeft && nWidth > 0) ? uint64_t(vl_nX - nLeft) * vs_nDayMs / uint64_t(nWidth) : 0;
}

// Asks the view which row holds each bar instead of trusting the order of m_vBars. A bar found on
// no row gets -1.
void CSchTimeListCtrl::m_S_SetWndItem()
{
    for (CSchTimeStateBar *pBar : m_vBars)
    {
        int nRow = -1;
        for (int r = 0; r < topLevelItemCount(); ++r)
            if (itemWidget(topLevelItem(r), 1) == pBar)
                nRow = r;
        pBar->m_S_SetItem(nRow);
    }
}

void CSchTimeListCtrl::m_S_DrawViewWnds()
{
    for (CSchTimeStateBar *pBar : m_vBars)
        if (pBar->isVisible())
            pBar->update();
}

// Child items get no bar. The bar takes the selection mode in force now, so a later
// m_S_EnableSelAll does not reach it.
void CSchTimeListCtrl::m_S_OnRowsInserted(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast)
{
    if (vl_parent.isValid())
        return;
    for (int r = vl_nFirst; r <= vl_nLast; ++r)
    {
        auto *pBar = new CSchTimeStateBar(m_bSelMode);
        pBar->Create(CRect(visualItemRect(topLevelItem(r))), viewport(), 0xFFFF);
        connect(pBar, &CSchTimeStateBar::sig_BlockSel, this, [this](int vl_nPos, int vl_nRow) {
            m_nSelRow = vl_nRow;
            emit sig_Select(vl_nPos, vl_nRow);
        });
        // The range is shared, so a drag on one bar has to repaint the others too.
        connect(pBar, &CSchTimeStateBar::sig_SelTime, this, [this] {
            m_S_DrawViewWnds();
            emit sig_Select(-1, 0);
        });
        // Kept in row order, so a row inserted in the middle keeps every bar on its row.
        m_vBars.insert(m_vBars.begin() + std::min<size_t>(size_t(r), m_vBars.size()), pBar);
        setItemWidget(topLevelItem(r), 1, pBar);
    }
    // Rows below the insertion have moved down, so their bars need new numbers as well.
    m_S_SetWndItem();
}

// Runs before the model drops the rows, so the bars still carry their old numbers and are found by
// them. Afterwards the bars below move up by the number of rows removed: with rows 2 to 3 going,
// the bar of row 5 becomes 3.
void CSchTimeListCtrl::m_S_OnRowsRemoved(const QModelIndex &vl_parent, int vl_nFirst, int vl_nLast)
{
    if (vl_parent.isValid())
        return;
    for (int r = vl_nLast; r >= vl_nFirst; --r)
    {
        const auto it = std::find_if(m_vBars.begin(), m_vBars.end(),
                                     [r](CSchTimeStateBar *pBar) { return pBar->m_F_n_GetItem() == r; });
        if (it != m_vBars.end())
            m_vBars.erase(it); // the row deletes its window
    }
    for (CSchTimeStateBar *pBar : m_vBars)
        if (pBar->m_F_n_GetItem() > vl_nLast)
            pBar->m_S_SetItem(pBar->m_F_n_GetItem() - (vl_nLast - vl_nFirst + 1));
}

// Spreads a new check state to the selected rows. With rows 2, 3 and 5 selected, ticking row 2
// ticks all three and sends one sig_CheckChanged, in selection mode only. A first notification,
// with no state remembered yet, counts as a change.
void CSchTimeListCtrl::m_S_OnItemChanged(QTreeWidgetItem *pl_pItem, int vl_nCol)
{
    if (m_bInCheck || vl_nCol != 0 || pl_pItem == nullptr)
        return;
    const Qt::CheckState state = pl_pItem->checkState(0);
    const QVariant last = pl_pItem->data(0, vs_nRoleLastCheck);
    // setData and setCheckState raise itemChanged again; without this flag each write below would
    // re-enter the handler.
    m_bInCheck = true;
    pl_pItem->setData(0, vs_nRoleLastCheck, int(state));
    if (!last.isValid() || last.toInt() != int(state))
        for (int r = 0; r < int(m_vBars.size()) && r < topLevelItemCount(); ++r)
        {
            QTreeWidgetItem *pItem = topLevelItem(r);
            if (pItem->isSelected())
            {
                pItem->setCheckState(0, state);
                // Remembered for the other rows too, so that a later change of their text is not
                // taken for a new check mark.
                pItem->setData(0, vs_nRoleLastCheck, int(state));
            }
        }
    m_bInCheck = false;
    if (last.isValid() && last.toInt() == int(state))
        return;
    if (m_bSelMode)
        emit sig_CheckChanged(0, 0);
}

// The row is stored and announced before the base class handles the press, so receivers see the
// new m_nSelRow while the view's own selection is still the previous one. A press on empty space
// sets -1 and sends nothing.
void CSchTimeListCtrl::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        QTreeWidgetItem *pItem = itemAt(pl_pEvent->position().toPoint());
        m_nSelRow = pItem != nullptr ? indexOfTopLevelItem(pItem) : -1;
        if (m_nSelRow >= 0)
            emit sig_Select(-1, m_nSelRow);
    }
    QTreeWidget::mousePressEvent(pl_pEvent);
}

void CSchTimeListCtrl::scrollContentsBy(int vl_nDx, int vl_nDy)
{
    QTreeWidget::scrollContentsBy(vl_nDx, vl_nDy);
    m_S_DrawViewWnds();
}
