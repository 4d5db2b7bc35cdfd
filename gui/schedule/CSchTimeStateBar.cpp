/*
 * Shows and edits the blocks of one day, turning mouse positions into times and times back into
 * child window geometry. The block list is kept in order; edits go through the SchTimeMath
 * functions, which get the neighbouring blocks as plain spans, and m_S_LayBlocks then places the
 * windows. The selection range, the new range being drawn and the window showing it are static, so
 * one drag serves the whole process and that window moves to the bar being pressed. A press sets
 * the anchor, moves update the range and the release ends the drag.
 */
#include "gui/schedule/CSchTimeStateBar.h"

#include "gui/schedule/CSchTimeStateWnd.h"
#include "gui/schedule/SchTimeMath.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace SchTimeMath;

// A QPointer turns null when its widget is destroyed, so Create can tell that a new window is
// needed.
QPointer<CSchTimeStateWnd> CSchTimeStateBar::s_pNewWnd;
CSchTimeStateBar::STATIC_TIME_STATE CSchTimeStateBar::vm_stsNew;
CSchTimeStateBar::STATIC_SEL_TIME CSchTimeStateBar::vm_sst;

namespace
{
// Keeps the order of the blocks, so an index into the result is also an index into m_vBlocks.
std::vector<stDef_Block> Spans(const std::vector<CSchTimeStateBar::TIME_STATE> &blocks)
{
    std::vector<stDef_Block> v;
    v.reserve(blocks.size());
    for (const auto &b : blocks)
        v.push_back({b.nStart, b.nEnd});
    return v;
}
} // namespace

// Mouse tracking delivers moves with no button held, which is why the move handler looks for an
// anchor first. Clearing the shared anchor also ends a selection drag under way on another bar.
CSchTimeStateBar::CSchTimeStateBar(bool vl_bSelMode, QWidget *pl_pParent) : QWidget(pl_pParent), m_bSelMode(vl_bSelMode)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    vm_sst.nAnchor = vs_nNone;
}

CSchTimeStateBar::~CSchTimeStateBar()
{
    for (TIME_STATE &b : m_vBlocks)
        delete b.pWnd;
    m_vBlocks.clear();
    // Qt deletes the children of a destroyed widget. Detached here, the shared window survives,
    // and the next bar to run Create adopts it.
    if (s_pNewWnd && s_pNewWnd->parentWidget() == this)
        s_pNewWnd->setParent(nullptr); // the process keeps its new-range block
}

int CSchTimeStateBar::Create(const CRect &vl_rc, QWidget *pl_pParent, unsigned)
{
    setParent(pl_pParent);
    setGeometry(vl_rc.ToQRect());
    if (!s_pNewWnd)
    {
        s_pNewWnd = new CSchTimeStateWnd;
        s_S_ClearSTS();
    }
    if (s_pNewWnd->parentWidget() == nullptr)
    {
        s_pNewWnd->Create(QRect(), this, !m_bSelMode);
        // Index -1 belongs to no stored block, so the range checks in the move and sizing handlers
        // turn it away.
        s_pNewWnd->m_S_SetInfo(-1, vs_rgbNewRange);
    }
    // setParent hides a widget, so it has to be shown again.
    show();
    return 1;
}

CSchTimeStateWnd *CSchTimeStateBar::s_F_p_NewRangeWnd()
{
    return s_pNewWnd;
}

void CSchTimeStateBar::s_S_ClearSTS()
{
    vm_stsNew = STATIC_TIME_STATE{};
}

// Taking the window from another bar hides it, hence the show. A null window leaves the parent
// alone but still clears the range.
void CSchTimeStateBar::m_S_InitSTS(QWidget *pl_pWnd)
{
    if (s_pNewWnd && pl_pWnd != nullptr && s_pNewWnd->parentWidget() != pl_pWnd)
    {
        s_pNewWnd->setParent(pl_pWnd);
        s_pNewWnd->show();
    }
    s_S_ClearSTS();
    if (s_pNewWnd)
        s_pNewWnd->setGeometry(0, 0, 0, 0); // no range: zero width
}

void CSchTimeStateBar::m_S_GetStaticInfo(int &vl_nRow, TIME_STATE &vl_state)
{
    vl_nRow = vm_stsNew.nRow;
    vl_state.nStart = vm_stsNew.nStart;
    vl_state.nEnd = vm_stsNew.nEnd;
}

// The end is held to the last millisecond of the day: vs_nDayMs becomes vs_nDayMs - 1. The start
// is stored as given, and no bar is repainted here.
void CSchTimeStateBar::m_S_SetSelRange(uint64_t vl_nStart, uint64_t vl_nEnd)
{
    vm_sst.nStart = vl_nStart;
    vm_sst.nEnd = vl_nEnd >= vs_nDayMs ? vs_nDayMs - 1 : vl_nEnd;
}

void CSchTimeStateBar::m_S_GetSelRange(uint64_t &vl_nStart, uint64_t &vl_nEnd)
{
    vl_nStart = vm_sst.nStart;
    vl_nEnd = vm_sst.nEnd;
}

CRect CSchTimeStateBar::m_F_rc_CalRect(const TIME_STATE &vl_state, const CRect &vl_rc) const
{
    return s_F_rc_Block(vl_state.nStart, vl_state.nEnd, vl_rc);
}

// Returns the position taken, or -1 with nothing added when s_F_n_InsertPos finds no place. The
// bar makes the window itself, so a pWnd passed in is ignored.
int CSchTimeStateBar::m_F_n_AddTimeState(TIME_STATE vl_state)
{
    const int nPos = s_F_n_InsertPos(Spans(m_vBlocks), vl_state.nStart, vl_state.nEnd);
    if (nPos < 0)
        return -1;
    vl_state.nStart = s_F_n_Minute(vl_state.nStart);
    vl_state.nEnd = s_F_n_Minute(vl_state.nEnd);
    auto *pWnd = new CSchTimeStateWnd;
    pWnd->Create(QRect(), this, !m_bSelMode);
    pWnd->m_S_SetInfo(nPos, vl_state.clr);
    vl_state.pWnd = pWnd;
    m_vBlocks.insert(m_vBlocks.begin() + nPos, vl_state);
    // Each window carries its own index. Inserting at 1 among three blocks turns the old 1 and 2
    // into 2 and 3, and their windows must learn it before they report a drag.
    m_S_SetWndInfo();
    m_S_LayBlocks();
    return nPos;
}

void CSchTimeStateBar::m_S_ReduceTimeState(int vl_nPos)
{
    if (vl_nPos >= 0 && vl_nPos < int(m_vBlocks.size()))
    {
        // The focus is dropped before the delete, so it cannot go on pointing at the deleted
        // window.
        CSchTimeStateWnd::m_S_SetFocusWnd(nullptr);
        delete m_vBlocks[size_t(vl_nPos)].pWnd;
        m_vBlocks.erase(m_vBlocks.begin() + vl_nPos);
    }
    m_S_SetWndInfo();
    m_S_LayBlocks();
}

bool CSchTimeStateBar::m_F_n_GetTimeState(int vl_nPos, TIME_STATE &vl_state) const
{
    if (vl_nPos < 0 || vl_nPos >= int(m_vBlocks.size()))
        return false;
    vl_state = m_vBlocks[size_t(vl_nPos)];
    return true;
}

// Matches both ends exactly. m_F_n_AddTimeState passes times through s_F_n_Minute before storing
// them, so search with stored values, not with those first handed in.
int CSchTimeStateBar::m_F_n_GetTimeStatePos(const TIME_STATE &vl_state) const
{
    for (size_t i = 0; i < m_vBlocks.size(); ++i)
        if (m_vBlocks[i].nStart == vl_state.nStart && m_vBlocks[i].nEnd == vl_state.nEnd)
            return int(i);
    return -1;
}

// Replaces the whole entry, pWnd included, so vl_state should start as a copy from
// m_F_n_GetTimeState. The adjusted times are also written back to the caller. Windows are not
// moved here; that takes m_S_LayBlocks.
void CSchTimeStateBar::m_S_SetTimeState(int vl_nPos, TIME_STATE &vl_state)
{
    if (vl_nPos < 0 || vl_nPos >= int(m_vBlocks.size()))
        return;
    stDef_Block b{vl_state.nStart, vl_state.nEnd};
    s_S_ResetTimeState(Spans(m_vBlocks), vl_nPos, b);
    vl_state.nStart = b.vm_nStart;
    vl_state.nEnd = b.vm_nEnd;
    m_vBlocks[size_t(vl_nPos)] = vl_state;
}

// The copies carry window pointers that the bar still owns.
void CSchTimeStateBar::m_S_GetAllTimeState(std::vector<TIME_STATE> &vl_vStates) const
{
    vl_vStates = m_vBlocks;
}

void CSchTimeStateBar::m_S_Init()
{
    for (TIME_STATE &b : m_vBlocks)
    {
        if (CSchTimeStateWnd::s_F_p_FocusWnd() == b.pWnd)
            CSchTimeStateWnd::m_S_SetFocusWnd(nullptr);
        delete b.pWnd;
    }
    m_vBlocks.clear();
    // The selection is shared, so this empties it for every bar, though only this one is repainted
    // here.
    vm_sst.nStart = 0;
    vm_sst.nEnd = 0;
    update();
}

void CSchTimeStateBar::m_S_SetWndInfo()
{
    for (size_t i = 0; i < m_vBlocks.size(); ++i)
        if (m_vBlocks[i].pWnd != nullptr)
            m_vBlocks[i].pWnd->m_S_SetInfo(int(i), m_vBlocks[i].clr);
}

void CSchTimeStateBar::m_S_LayBlocks()
{
    const CRect rc(rect());
    for (const TIME_STATE &b : m_vBlocks)
        if (b.pWnd != nullptr)
        {
            b.pWnd->setGeometry(s_F_rc_Block(b.nStart, b.nEnd, rc).ToQRect());
            b.pWnd->update();
        }
    // Only the bar that holds the shared window at the moment may place it.
    if (s_pNewWnd && s_pNewWnd->parentWidget() == this)
    {
        if (vm_stsNew.nStart == vs_nNone)
            s_pNewWnd->setGeometry(0, 0, 0, 0);
        else
            s_pNewWnd->setGeometry(s_F_rc_Block(vm_stsNew.nStart, vm_stsNew.nEnd, rc).ToQRect());
    }
    update();
}

void CSchTimeStateBar::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_LayBlocks();
}

void CSchTimeStateBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    if (vm_sst.nEnd > vm_sst.nStart)
    {
        const int x0 = s_F_n_TimeToX(vm_sst.nStart, 0, w);
        // Multiplies before dividing to keep precision, in 64 bits because width times
        // milliseconds soon outgrows 32. At 960 pixels, 06:00 to 12:00 is a quarter of the day and
        // spans 240.
        const int nSpan = int(uint64_t(std::max(w, 0)) * (std::min(vm_sst.nEnd, vs_nDayMs) - vm_sst.nStart) / vs_nDayMs);
        p.fillRect(QRect(x0, 0, nSpan, h), QxColor(vs_rgbSelection));
    }
    // 96 cells make 15 minutes each. A bar under 96 pixels wide gets no grid.
    const int cw = w / 96;
    if (cw > 0)
    {
        p.setPen(QxColor(vs_rgbCell));
        for (int k = 0; k < 96; ++k)
            p.drawRect(QRect(k * cw, 0, cw, h).adjusted(0, 0, -1, -1));
    }
}

// Limits redraws during a drag. A true answer restarts the timer, so callers ask last, once the
// move is known to count; otherwise an ignored move would use up the turn.
bool CSchTimeStateBar::m_F_b_DueUpdate()
{
    if (m_timerUpdate.isValid() && m_timerUpdate.elapsed() <= vs_nDragUpdateMs)
        return false;
    m_timerUpdate.start();
    return true;
}

void CSchTimeStateBar::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton || width() <= 0)
        return QWidget::mousePressEvent(pl_pEvent);
    pl_pEvent->accept();
    CSchTimeStateWnd::m_S_SetFocusWnd(nullptr);
    const int x = pl_pEvent->position().toPoint().x();
    const uint64_t t = s_F_n_XToTime(x, width(), false);
    // Makes the first move of the new drag count at once.
    m_timerUpdate.invalidate();
    if (m_bSelMode)
    {
        vm_sst.nAnchor = t;
        vm_sst.nStart = vm_sst.nEnd = 0;
        emit sig_SelTime();
        return;
    }
    // Must come before the drag fields are set, since it resets them all. If the press then lands
    // on a block, they stay empty, and the move and release handlers do nothing.
    m_S_InitSTS(this);
    emit sig_BlockSel(-1, m_nRow);
    uint64_t nLower = 0;
    uint64_t nUpper = vs_nNone;
    if (!s_F_b_PressBounds(Spans(m_vBlocks), t, nLower, nUpper))
        return; // on a block: no drag
    vm_stsNew.nAnchor = t;
    vm_stsNew.nLower = nLower;
    vm_stsNew.nUpper = nUpper;
    vm_stsNew.nPressX = x;
    vm_stsNew.nRow = m_nRow;
}

void CSchTimeStateBar::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (width() <= 0)
        return;
    const int x = pl_pEvent->position().toPoint().x();
    const uint64_t t = s_F_n_XToTime(x, width(), true);
    if (m_bSelMode)
    {
        if (vm_sst.nAnchor == vs_nNone || !m_F_b_DueUpdate())
            return;
        vm_sst.nStart = std::min(vm_sst.nAnchor, t);
        vm_sst.nEnd = std::max(vm_sst.nAnchor, t);
        emit sig_SelTime();
        return;
    }
    // A move counts only beyond 5 pixels from the press: pressed at 200, 205 is ignored and 206
    // draws.
    if (vm_stsNew.nPressX == -1 || vm_stsNew.nAnchor == vs_nNone || std::abs(x - vm_stsNew.nPressX) <= 5 ||
        !m_F_b_DueUpdate())
        return;
    const stDef_Block r = s_F_st_Range(vm_stsNew.nAnchor, t, vm_stsNew.nLower, vm_stsNew.nUpper);
    vm_stsNew.nStart = r.vm_nStart;
    vm_stsNew.nEnd = r.vm_nEnd;
    m_S_LayBlocks();
}

void CSchTimeStateBar::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(pl_pEvent);
    pl_pEvent->accept();
    if (m_bSelMode)
    {
        vm_sst.nAnchor = vs_nNone;
        return;
    }
    if (vm_stsNew.nPressX == -1 || vm_stsNew.nAnchor == vs_nNone || width() <= 0)
        return;
    const uint64_t t = s_F_n_XToTime(pl_pEvent->position().toPoint().x(), width(), true);
    // Worked out afresh, because the last moves may have been skipped by the timer. The range and
    // row stay stored after the drag for m_S_GetStaticInfo, until the next reset.
    const stDef_Block r = s_F_st_Range(vm_stsNew.nAnchor, t, vm_stsNew.nLower, vm_stsNew.nUpper);
    vm_stsNew.nStart = r.vm_nStart;
    vm_stsNew.nEnd = r.vm_nEnd;
    vm_stsNew.nPressX = -1;
    vm_stsNew.nAnchor = vs_nNone;
    vm_sst.nAnchor = vs_nNone;
    m_S_LayBlocks();
    // A range of one minute or less is not announced. Queuing lets this event finish before a
    // receiver runs.
    if (r.vm_nEnd - r.vm_nStart > vs_nMinuteMs)
        QMetaObject::invokeMethod(this, &CSchTimeStateBar::sig_NewRange, Qt::QueuedConnection);
}

void CSchTimeStateBar::m_S_PostOpenSettings()
{
    QMetaObject::invokeMethod(this, &CSchTimeStateBar::sig_OpenSettings, Qt::QueuedConnection);
}

// The index is not checked here; callers do that. The signal goes last, so receivers read the new
// times.
void CSchTimeStateBar::m_S_StoreMoved(int vl_nIndex, uint64_t vl_nStart, uint64_t vl_nEnd)
{
    TIME_STATE st = m_vBlocks[size_t(vl_nIndex)];
    st.nStart = vl_nStart;
    st.nEnd = vl_nEnd;
    m_S_SetTimeState(vl_nIndex, st);
    m_S_LayBlocks();
    emit sig_BlockSel(vl_nIndex, m_nRow);
}

void CSchTimeStateBar::OnTSWWndMove(int vl_nIndex, int vl_nDx)
{
    if (vl_nIndex < 0 || vl_nIndex >= int(m_vBlocks.size()) || width() <= 0)
        return;
    const stDef_Block b = s_F_st_Move(Spans(m_vBlocks), vl_nIndex, s_F_n_MoveDelta(vl_nDx, width()));
    m_S_StoreMoved(vl_nIndex, b.vm_nStart, b.vm_nEnd);
}

// Positions outside the bar are held to its edges. With the left edge at 300 and a width of 960,
// screen x 780 is 480 pixels in, which is noon, and 1400 counts as the right edge. Without a width
// it returns 0 and leaves vl_nTime alone.
int CSchTimeStateBar::m_F_n_ScreenToTime(int vl_nScreenX, uint64_t &vl_nTime) const
{
    const int nLeft = mapToGlobal(QPoint(0, 0)).x();
    if (width() <= 0)
        return 0;
    const int x = std::clamp(vl_nScreenX, nLeft, nLeft + width()) - nLeft;
    vl_nTime = s_F_n_Minute(uint64_t(x) * vs_nDayMs / uint64_t(width()));
    return 1;
}

void CSchTimeStateBar::OnTSWWndSizingR(int vl_nIndex, int vl_nScreenX)
{
    uint64_t t = 0;
    if (vl_nIndex < 0 || vl_nIndex >= int(m_vBlocks.size()) || !m_F_n_ScreenToTime(vl_nScreenX, t))
        return;
    const stDef_Block b = s_F_st_SizingR(Spans(m_vBlocks), vl_nIndex, t);
    m_S_StoreMoved(vl_nIndex, b.vm_nStart, b.vm_nEnd);
}

void CSchTimeStateBar::OnTSWWndSizingL(int vl_nIndex, int vl_nScreenX)
{
    uint64_t t = 0;
    if (vl_nIndex < 0 || vl_nIndex >= int(m_vBlocks.size()) || !m_F_n_ScreenToTime(vl_nScreenX, t))
        return;
    const stDef_Block b = s_F_st_SizingL(Spans(m_vBlocks), vl_nIndex, t);
    m_S_StoreMoved(vl_nIndex, b.vm_nStart, b.vm_nEnd);
}

void CSchTimeStateBar::OnTSWLBtnDown(int vl_nIndex)
{
    emit sig_BlockSel(vl_nIndex, m_nRow);
}
