/*
 * Shows a set of child windows by painting them into an off-screen image, which paintEvent copies
 * to the widget. m_F_n_Init starts a set and the draw timer; the setters then reach the windows
 * through m_F_p_Slot, which makes the object on demand, and m_S_SetMotionWnd gives it its
 * rectangle. A press on a child arrives as its id and leaves as sig_SelChanged.
 */
#include "gui/motion/CSetMotionObj.h"

#include "gui/motion/CMotionWnd.h"

#include <QPainter>

CSetMotionObj::CSetMotionObj(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // One shot at a time: m_S_OnDrawTimer starts the next wait after its drawing is done, so slow
    // draws cannot pile up.
    m_timerDraw.setSingleShot(true);
    connect(&m_timerDraw, &QTimer::timeout, this, &CSetMotionObj::m_S_OnDrawTimer);
}

CSetMotionObj::~CSetMotionObj()
{
    m_timerDraw.stop();
    m_mapWnd.clear(); // before the base class deletes the children
}

void CSetMotionObj::m_S_Clear()
{
    m_timerDraw.stop();
    m_mapWnd.clear();
    m_nIndex = -1;
}

QWidget *CSetMotionObj::m_F_n_Init(int vl_nIndex, int vl_nCount)
{
    // Refused before m_S_Clear runs, so the current set goes on undisturbed.
    if (vl_nIndex >= 0 && vl_nCount < 0)
        return nullptr;
    m_S_Clear();
    if (vl_nIndex < 0)
    {
        m_nCount = 0;
        m_S_Draw();
        return nullptr;
    }
    m_nIndex = vl_nIndex;
    m_nCount = vl_nCount;
    m_timerDraw.start(vs_nDrawTimerFirstMs);
    return this;
}

CMotionWnd *CSetMotionObj::m_F_p_Slot(int vl_nIndex)
{
    // Checked first because operator[] below adds a missing entry: with a count of 4, index 4 or
    // -1 must not grow the map.
    if (vl_nIndex < 0 || vl_nIndex >= m_nCount)
        return nullptr;
    std::unique_ptr<CMotionWnd> &pWnd = m_mapWnd[vl_nIndex];
    if (!pWnd)
        pWnd = std::make_unique<CMotionWnd>();
    return pWnd.get();
}

CMotionWnd *CSetMotionObj::m_F_p_MotionWnd(int vl_nIndex) const
{
    const auto it = m_mapWnd.find(vl_nIndex);
    return it != m_mapWnd.end() && it->second->m_F_b_HasWindow() ? it->second.get() : nullptr;
}

void CSetMotionObj::m_S_SetMotionWnd(int vl_nIndex, const CRect &vl_rc)
{
    CMotionWnd *pWnd = m_F_p_Slot(vl_nIndex);
    if (pWnd == nullptr)
        return;
    // Read before Create can change it: connecting again on a move would run the handler twice for
    // one press.
    const bool bNew = !pWnd->m_F_b_HasWindow();
    pWnd->Create(vl_rc, this, unsigned(vl_nIndex));
    if (bNew)
        connect(pWnd, &CMotionWnd::sig_LBtnDown, this, &CSetMotionObj::m_S_OnMWNDLBtnDown);
}

void CSetMotionObj::m_S_SetWndRGB(int vl_nIndex, bool vl_b)
{
    if (CMotionWnd *pWnd = m_F_p_Slot(vl_nIndex))
        pWnd->m_S_SetColour(vl_b);
}

void CSetMotionObj::m_S_SetWndSel(int vl_nIndex, bool vl_b)
{
    if (CMotionWnd *pWnd = m_F_p_Slot(vl_nIndex))
        pWnd->m_S_SetSel(vl_b);
}

void CSetMotionObj::m_S_SetWndChk(int vl_nIndex, bool vl_b)
{
    if (CMotionWnd *pWnd = m_F_p_Slot(vl_nIndex))
        pWnd->m_S_SetChk(vl_b);
}

long CSetMotionObj::m_S_OnMWNDLBtnDown(unsigned vl_nID)
{
    if (vl_nID == ~0u)
        return 0;
    m_nSelID = int(vl_nID);
    emit sig_SelChanged(m_nSelID);
    return 0;
}

void CSetMotionObj::m_S_Draw()
{
    // A cleared canvas of the editor's own size: only the motion windows show.
    QImage img(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // This scope ends the painter before the image it paints on is moved.
        QPainter p(&img);
        for (const auto &[nIndex, pWnd] : m_mapWnd)
            if (pWnd->m_F_b_HasWindow())
                pWnd->m_S_Draw(&p);
    }
    m_imgCanvas = std::move(img);
    update();
}

void CSetMotionObj::m_S_OnDrawTimer()
{
    m_S_Draw();
    m_timerDraw.start(vs_nDrawTimerMs);
}

void CSetMotionObj::paintEvent(QPaintEvent *)
{
    if (m_imgCanvas.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_imgCanvas);
}
