/*
 * Paints one row's periods and turns mouse drags into a time span. The span and the drag anchor
 * are kept in the list, not in the bar, so a drag on one bar shows on the others as well. A press
 * sets the anchor and empties the span, moves rebuild the span from the anchor to the pointer, and
 * the release clears the anchor. Period rectangles are cached and must be recomputed when the
 * bar's width or the day length changes.
 */
#include "gui/timeline/CRecordTimeStateBar.h"

#include "gui/timeline/CRecordTimeListCtrl.h"
#include "gui/timeline/RecordTimelineMath.h"

#include <QMouseEvent>
#include <QPainter>

using namespace RecordTimelineMath;

CRecordTimeStateBar::CRecordTimeStateBar(CRecordTimeListCtrl *pl_pList) : m_pList(pl_pList)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // Moves then arrive with no button held too, so mouseMoveEvent looks at the anchor to tell a
    // drag from plain hovering.
    setMouseTracking(true);
}

CRecordTimeStateBar::~CRecordTimeStateBar() = default;

uint64_t CRecordTimeStateBar::m_F_n_Day() const
{
    return m_pList != nullptr ? m_pList->m_F_n_DayLength() : 0;
}

CRect CRecordTimeStateBar::m_F_rc_CalRect(IDX_RECORD_TYPE vl_nLayer, const TIME_STATE &vl_state,
                                          const CRect &vl_rcBase) const
{
    return s_F_rc_Period(vl_nLayer, vl_state.nStart, vl_state.nEnd, int64_t(m_F_n_Day()), vl_rcBase);
}

void CRecordTimeStateBar::m_S_AddTimeState(IDX_RECORD_TYPE vl_nLayer, TIME_STATE vl_state)
{
    // Whatever rectangle the caller passed in is overwritten; only the times and the colour count.
    vl_state.rc = m_F_rc_CalRect(vl_nLayer, vl_state, CRect(rect()));
    m_vLayer[vl_nLayer == IDX_LAYER0 ? 0 : 1].push_back(vl_state);
}

void CRecordTimeStateBar::m_S_ReCalRect()
{
    const CRect rcBase(rect());
    for (int nLayer = 0; nLayer < 2; ++nLayer)
        for (TIME_STATE &st : m_vLayer[nLayer])
            st.rc = m_F_rc_CalRect(IDX_RECORD_TYPE(nLayer), st, rcBase);
}

void CRecordTimeStateBar::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_ReCalRect(); // the periods follow the bar's width
}

void CRecordTimeStateBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    if (m_pList != nullptr)
    {
        uint64_t nStart = 0;
        uint64_t nEnd = 0;
        m_pList->m_S_GetSelRange(nStart, nEnd);
        int nLeft = 0;
        int nRight = 0;
        s_S_SelectionSpan(nStart, nEnd, m_F_n_Day(), w, nLeft, nRight);
        if (nRight > nLeft)
            p.fillRect(QRect(nLeft, 0, nRight - nLeft, h), QxColor(vs_rgbSelection));
        // The quarter-hour cells span the whole bar: a width that is no whole multiple of the
        // cell count spreads its remainder over the cells rather than leaving it bare.
        const int nCells = m_pList->m_F_n_GetHours() * 4;
        // Below one pixel per cell the grid is left out. Each cell ends where the next begins: 96
        // cells over 600 pixels put cell 15 at 93 and cell 16 at 100, so cells are 6 or 7 pixels
        // wide.
        if (nCells > 0 && w >= nCells)
        {
            p.setPen(QxColor(vs_rgbCell));
            for (int i = 0; i < nCells; ++i)
            {
                const int x0 = int(int64_t(i) * w / nCells), x1 = int(int64_t(i + 1) * w / nCells);
                // A one-pixel outline reaches one pixel beyond its rectangle, so the rectangle is
                // shrunk to stay within the cell.
                p.drawRect(QRect(x0, 0, x1 - x0, h).adjusted(0, 0, -1, -1));
            }
        }
    }
    // Layer 1 goes first, so the thin strips of layer 0 stay visible on top of it.
    for (int nLayer : {1, 0})
        for (const TIME_STATE &st : m_vLayer[nLayer])
            if (!st.rc.IsRectEmpty())
                p.fillRect(st.rc.ToQRect(), QxColor(st.clr));
}

void CRecordTimeStateBar::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton || m_pList == nullptr || width() <= 0)
        return QWidget::mousePressEvent(pl_pEvent);
    m_pList->m_S_SetAnchor(s_F_n_TimeAt(pl_pEvent->position().toPoint().x(), width(), m_F_n_Day(), false));
    // An empty span at 0 paints nothing, so the old selection vanishes until the drag moves.
    m_pList->m_S_SetSelFromBar(0, 0);
    // With the timer invalid, the first move of the drag is applied without waiting.
    m_timerUpdate.invalidate();
    m_pList->OnTSBSelTime();
    pl_pEvent->accept();
}

void CRecordTimeStateBar::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (m_pList == nullptr || m_pList->m_F_n_Anchor() == vs_nNoAnchor || width() <= 0)
        return QWidget::mouseMoveEvent(pl_pEvent);
    const uint64_t t = s_F_n_TimeAt(pl_pEvent->position().toPoint().x(), width(), m_F_n_Day(), true);
    // Moves within 100 ms of the last applied one are skipped, since each applied move repaints
    // the bars and signals the listeners.
    if (m_timerUpdate.isValid() && m_timerUpdate.elapsed() <= vs_nDragUpdateMs)
        return;
    m_timerUpdate.start();
    uint64_t nStart = 0;
    uint64_t nEnd = 0;
    s_S_DragSelection(m_pList->m_F_n_Anchor(), t, nStart, nEnd);
    m_pList->m_S_SetSelFromBar(nStart, nEnd);
    m_pList->OnTSBSelTime();
    pl_pEvent->accept();
}

void CRecordTimeStateBar::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton || m_pList == nullptr)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    m_pList->m_S_SetAnchor(vs_nNoAnchor);
    pl_pEvent->accept();
}
