/*
 * Keeps the frames and level boxes laid over the video area, and the motion flags behind the
 * boxes. A reload clears the entries, adds one per listed window and then places and shows the
 * frames. Adding depends on the rectangles stored by earlier adds, so the clearing has to come
 * first. Flags take a separate path through atomics and are left untouched by a reload.
 */
#include "camdrivers/ui/motion/CMotionWndObj.h"

#include "camdrivers/ui/motion/CMotionEditWnd.h"
#include "camdrivers/ui/motion/CMotionStatWnd.h"

#include <QPainter>

#include <cstdlib>

// Defined here because unique_ptr needs the complete frame and box types to delete them, and the
// header only forward-declares both.
CMotionWndObj::stDef_Entry::~stDef_Entry() = default;

CMotionWndObj::CMotionWndObj(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setObjectName(QStringLiteral("MotionVideo"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(vs_nWidth, vs_nHeight);
}

CMotionWndObj::~CMotionWndObj()
{
    m_S_RemoveAll();
}

void CMotionWndObj::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void CMotionWndObj::m_S_RemoveAll()
{
    // The entries own these child widgets; deleting them here also detaches them from this parent,
    // so QWidget does not delete them again.
    vm_listEntry.clear();
    for (CRect &rc : vm_rcStored)
        rc = CRect();
}

// The first stored window is the lowest-numbered non-empty slot, not the earliest added. If it is
// 100 wide, a rectangle with the same corner and height gets no box at width 102 but does at 103.
bool CMotionWndObj::s_F_b_NeedsLevelBox(const CRect (&vl_rcStored)[vs_nMaxWnd], const CRect &vl_rc)
{
    for (const CRect &first : vl_rcStored)
    {
        if (first == CRect())
            continue;
        // Only the first stored window is compared.
        return !(first.left == vl_rc.left && first.top == vl_rc.top &&
                 std::abs(first.Width() - vl_rc.Width()) <= vs_nSameTolerance &&
                 std::abs(first.Height() - vl_rc.Height()) <= vs_nSameTolerance);
    }
    return true;
}

void CMotionWndObj::m_S_AddEntry(const CMotionActionBase::stDef_MotionWnd &vl_stWnd, int vl_nLook)
{
    auto entry = std::make_unique<stDef_Entry>();
    entry->nNumber = vl_stWnd.nIndex;
    entry->rc = CRect(vl_stWnd.nLeft, vl_stWnd.nTop, vl_stWnd.nRight, vl_stWnd.nBottom);
    entry->pEdit = std::make_unique<CMotionEditWnd>(this, vl_stWnd.nIndex, vl_nLook);
    entry->pEdit->hide();
    if (s_F_b_NeedsLevelBox(vm_rcStored, entry->rc))
    {
        entry->pStat = std::make_unique<CMotionStatWnd>(this, vl_stWnd.nIndex);
        entry->pStat->setGeometry(entry->rc.ToQRect());
        entry->pStat->show();
        // A number outside the array still gets a box, but its rectangle is not remembered and its
        // flag reads as 0.
        if (vl_stWnd.nIndex >= 0 && vl_stWnd.nIndex < vs_nMaxWnd)
            vm_rcStored[vl_stWnd.nIndex] = entry->rc;
    }
    vm_listEntry.push_back(std::move(entry));
}

void CMotionWndObj::m_S_CreateFrames()
{
    for (const auto &e : vm_listEntry)
    {
        e->pEdit->setGeometry(e->rc.ToQRect());
        e->pEdit->show();
        e->pEdit->raise();
    }
}

CMotionWndObj::stDef_Entry *CMotionWndObj::m_F_p_Entry(int vl_nNumber) const
{
    for (const auto &e : vm_listEntry)
        if (e->nNumber == vl_nNumber)
            return e.get();
    return nullptr;
}

CMotionEditWnd *CMotionWndObj::m_F_p_Frame(int vl_nNumber) const
{
    stDef_Entry *e = m_F_p_Entry(vl_nNumber);
    return e ? e->pEdit.get() : nullptr;
}

CMotionStatWnd *CMotionWndObj::m_F_p_LevelBox(int vl_nNumber) const
{
    stDef_Entry *e = m_F_p_Entry(vl_nNumber);
    return e ? e->pStat.get() : nullptr;
}

void CMotionWndObj::s_S_StoreFlags(stDef_Flags &vl_flags, const unsigned char *pl_flags, int vl_nCount)
{
    // Every slot is written, so a count of 2 clears slots 2 and up, and a null pointer clears them
    // all. Relaxed order is enough because each flag stands alone.
    for (int i = 0; i < vs_nMaxWnd; ++i)
        vl_flags.f[i].store(pl_flags && i < vl_nCount && pl_flags[i] == 1 ? 1 : 0, std::memory_order_relaxed);
}

int CMotionWndObj::m_F_n_Flag(int vl_nNumber) const
{
    if (vl_nNumber < 0 || vl_nNumber >= vs_nMaxWnd)
        return 0;
    return vm_pFlags->f[vl_nNumber].load(std::memory_order_relaxed);
}

void CMotionWndObj::m_S_OnFramePressed(int vl_nNumber)
{
    vm_nLastPressed = vl_nNumber;
    emit sig_WndPressed(vl_nNumber);
}
