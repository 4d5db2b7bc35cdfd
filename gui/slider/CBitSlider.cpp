/*
 * Paints a slider's track from two bitmaps and keeps a child window over the place where QSlider
 * has its own thumb. QSlider holds the value and handles the drag; its value and range signals,
 * resizing and painting all lead to m_S_PlaceThumb, which moves the child to match. The child
 * passes its mouse events back to the slider. The track is painted only when both the track parts
 * and the thumb have been built.
 */
#include "gui/slider/CBitSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

CBitSlider::CBitSlider(QWidget *pl_pParent) : QSlider(Qt::Horizontal, pl_pParent)
{
    m_S_Init();
}

CBitSlider::CBitSlider(Qt::Orientation vl_orient, QWidget *pl_pParent) : QSlider(vl_orient, pl_pParent)
{
    m_S_Init();
}

void CBitSlider::m_S_Init()
{
    setMouseTracking(true);
    // Covers changes from the keyboard and from setValue as well as from the mouse, so thumb and
    // tool tip follow each of them.
    connect(this, &QSlider::valueChanged, this, [this] {
        m_S_PlaceThumb();
        if (m_pThumb)
            UpdateToolTips();
    });
    connect(this, &QSlider::rangeChanged, this, &CBitSlider::m_S_PlaceThumb);
}

// The thumb is also a Qt child of the slider. Deleting it here takes it off the child list before
// the QWidget destructor deletes what remains there.
CBitSlider::~CBitSlider()
{
    DestroyBackItem();
    m_pThumb.reset();
}

void CBitSlider::BuildBackItem(UINT vl_nAfterID, UINT vl_nBeforeID)
{
    DestroyBackItem();
    m_pAfter = new CBitItem(vl_nAfterID, 0, 0);
    m_pBefore = new CBitItem(vl_nBeforeID, 0, 0);
    m_bOwnsParts = true;
    // A bitmap that failed to load leaves the slider's size alone.
    if (!m_pBefore->vm_img.isNull())
        resize(m_pBefore->vm_img.size());
    update();
}

// With either item null the current parts stay in use. The items must outlive their use here,
// until they are replaced or DestroyBackItem is called.
void CBitSlider::BuildBackItem(CBitItem *pl_pAfter, CBitItem *pl_pBefore)
{
    if (pl_pAfter == nullptr || pl_pBefore == nullptr)
        return;
    DestroyBackItem();
    m_pAfter = pl_pAfter;
    m_pBefore = pl_pBefore;
    if (m_pBefore->vm_nFrameW > 0 && m_pBefore->vm_nFrameH > 0)
        resize(int(m_pBefore->vm_nFrameW), int(m_pBefore->vm_nFrameH));
    update();
}

// Deletes only parts made from resource IDs; the caller's items are just forgotten. Clearing the
// flag and pointers makes a second call harmless.
void CBitSlider::DestroyBackItem()
{
    if (m_bOwnsParts)
    {
        delete m_pAfter;
        delete m_pBefore;
    }
    m_pAfter = m_pBefore = nullptr;
    m_bOwnsParts = false;
}

// The callers pass exactly one source, owned or shared, so the frames pointer read below is not
// null.
bool CBitSlider::m_F_b_CreateThumb(std::unique_ptr<CBitItem> vl_pOwned, const CBitItem *pl_pShared)
{
    m_pThumb = std::make_unique<CBitWnd>(this);
    if (vl_pOwned)
        m_pThumb->m_S_SetFrames(std::move(vl_pOwned));
    else
        m_pThumb->m_S_SetFramesShared(pl_pShared);
    const CBitItem *pFrames = m_pThumb->m_F_p_Frames();
    // The size has to be set before m_S_PlaceThumb, which computes the new place from the thumb's
    // current size.
    m_pThumb->setGeometry(0, 0, int(pFrames->vm_nFrameW), int(pFrames->vm_nFrameH));
    // Without forwarding, a press on the thumb window would not reach the slider and could not
    // start a drag.
    m_pThumb->m_S_SetForward(true);
    m_pThumb->m_S_SetCursor(m_cursor);
    m_pThumb->show();
    m_S_PlaceThumb();
    UpdateToolTips();
    update();
    return true;
}

void CBitSlider::BuildThumbItem(UINT vl_nID, int vl_nFrameW, int vl_nFrameH)
{
    if (m_pThumb || vl_nID == 0)
        return;
    m_F_b_CreateThumb(std::make_unique<CBitItem>(vl_nID, vl_nFrameW, vl_nFrameH), nullptr);
}

void CBitSlider::BuildThumbItem(CBitItem *pl_pItem)
{
    if (m_pThumb || pl_pItem == nullptr)
        return;
    m_F_b_CreateThumb(nullptr, pl_pItem);
}

void CBitSlider::SetFlipCursor(const QCursor &vl_cursor)
{
    // Remembered so that a thumb built later gets the same cursor.
    m_cursor = vl_cursor;
    setCursor(vl_cursor);
    if (m_pThumb)
        m_pThumb->m_S_SetCursor(m_cursor);
}

CRect CBitSlider::m_F_rc_SliderThumb() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return CRect(style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this));
}

// Along the track the result follows the slider's thumb; across it, the window sits at the fixed
// offset, which is x for a vertical slider and y for a horizontal one.
CRect CBitSlider::s_F_rc_ThumbPlace(const CRect &vl_t, int vl_nTW, int vl_nTH, int vl_nOffset, bool vl_bVertical)
{
    if (vl_bVertical)
    {
        const int nTop = vl_t.top + (vl_nTH - vl_t.Height()) / 2;
        return CRect(vl_nOffset, nTop, vl_nOffset + vl_nTW, nTop + vl_nTH);
    }
    const int nLeft = vl_t.left + (vl_nTW - vl_t.Width()) / 2;
    return CRect(nLeft, vl_nOffset, nLeft + vl_nTW, vl_nOffset + vl_nTH);
}

void CBitSlider::GetNewThumbRect(CRect &vl_rc) const
{
    // Without a thumb the size is -1 x -1, so both callers check for the thumb first.
    const QSize sz = m_pThumb ? m_pThumb->size() : QSize();
    vl_rc = s_F_rc_ThumbPlace(m_F_rc_SliderThumb(), sz.width(), sz.height(), m_nOffset,
                              orientation() == Qt::Vertical);
}

void CBitSlider::DrawSlider(QPainter *pl_pDC, bool vl_bMoveThumb)
{
    if (!m_pThumb || m_pBefore == nullptr || m_pAfter == nullptr)
        return;
    const CRect c(rect());
    CRect n;
    GetNewThumbRect(n);
    // A size of 0 means the bitmap's own.
    auto orW = [](int w, const CBitItem *p) { return w == 0 ? p->vm_img.width() : w; };
    auto orH = [](int h, const CBitItem *p) { return h == 0 ? p->vm_img.height() : h; };
    if (orientation() == Qt::Horizontal)
    {
        // When the thumb moves along, the first part also runs beneath it. For a thumb from 90 to
        // 110 on a 200-pixel track, it covers 0 to 110, and the second part is copied from its own
        // x = 110 to x = 110, so each bitmap stays fixed while the split moves.
        const int nSplit = vl_bMoveThumb ? n.right : n.left;
        m_pBefore->m_S_Copy(pl_pDC, 0, 0, orW(nSplit, m_pBefore), orH(c.Height(), m_pBefore), 0, 0);
        m_pAfter->m_S_Copy(pl_pDC, n.right, 0, orW(c.right - n.right, m_pAfter), orH(c.Height(), m_pAfter), n.right,
                           0);
    }
    else
    {
        const int nSplit = vl_bMoveThumb ? n.bottom : n.top;
        m_pBefore->m_S_Copy(pl_pDC, 0, 0, orW(c.Width(), m_pBefore), orH(nSplit, m_pBefore), 0, 0);
        m_pAfter->m_S_Copy(pl_pDC, 0, n.bottom, orW(c.Width(), m_pAfter), orH(c.bottom - n.bottom, m_pAfter), 0,
                           n.bottom);
    }
    if (vl_bMoveThumb)
        m_S_PlaceThumb();
}

void CBitSlider::m_S_PlaceThumb()
{
    if (!m_pThumb)
        return;
    CRect n;
    GetNewThumbRect(n);
    // m_S_PlaceThumb is called while painting, so an unchanged place must not cause another
    // geometry change and repaint.
    if (m_pThumb->geometry() != n.ToQRect())
        m_pThumb->setGeometry(n.ToQRect());
}

void CBitSlider::UpdateToolTips()
{
    const QString s = QString::asprintf("%d%%", value());
    setToolTip(s);
    // The thumb window covers part of the slider and needs the tip itself.
    if (m_pThumb)
        m_pThumb->setToolTip(s);
}

void CBitSlider::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    DrawSlider(&dc, true);
}

void CBitSlider::resizeEvent(QResizeEvent *pl_pEvent)
{
    QSlider::resizeEvent(pl_pEvent);
    // Resizing moves the slider's thumb without a value or range signal.
    m_S_PlaceThumb();
    update();
}

void CBitSlider::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (m_pThumb)
        UpdateToolTips();
    QSlider::mouseMoveEvent(pl_pEvent);
    update();
}

void CBitSlider::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    update();
    if (m_pThumb)
        UpdateToolTips();
    QSlider::mouseReleaseEvent(pl_pEvent);
}

void CBitSlider::wheelEvent(QWheelEvent *pl_pEvent)
{
    // The wheel does not move the slider.
    pl_pEvent->accept();
}
