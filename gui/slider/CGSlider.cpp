/*
 * Draws a slider whose channel can show a loaded part, as for buffered media, and reports mouse
 * use through a signal. Setters only store pictures, colours and keys; paintEvent has m_S_DrawFace
 * compose them in an off-screen image, with the channel and thumb placed by the widget style. The
 * mouse handlers notify first and then let QSlider do the actual moving.
 */
#include "gui/slider/CGSlider.h"

#include "base/CSFunc.h"
#include "platform/QxSystem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

CGSlider::CGSlider(QWidget *pl_pParent) : CGSlider(Qt::Horizontal, pl_pParent)
{
}

CGSlider::CGSlider(Qt::Orientation vl_orient, QWidget *pl_pParent) : QSlider(vl_orient, pl_pParent)
{
    // The clock is a replaceable function; mouseMoveEvent uses it to space out drag notices.
    vm_fnTick = [] { return QxSys::GetTickCount(); };
}

CGSlider::~CGSlider() = default;

void CGSlider::m_S_SetMsgHWND(QObject *pl_pWnd)
{
    m_pMsgWnd = pl_pWnd;
}

// With a channel of 200 pixels and a range of 0 to 100, position 25 gives 200 * 25 / 100 = 50. The
// 64-bit product cannot overflow, the result is clamped to int, and an empty range gives 0 instead
// of a division by zero.
int CGSlider::s_F_n_LoadPixels(int vl_nChannelW, int vl_nPos, int vl_nMin, int vl_nMax)
{
    const int64_t nSpan = int64_t(vl_nMax) - vl_nMin;
    if (nSpan == 0)
        return 0;
    const int64_t n = int64_t(vl_nChannelW) * vl_nPos / nSpan;
    return int(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

void CGSlider::m_S_SetLoadPosition(int vl_nPos)
{
    // The stored value is in pixels for the present channel width and range; it is not recomputed
    // when either changes, only on the next call.
    const int nPos = s_F_n_LoadPixels(m_F_rc_Channel().Width(), vl_nPos, minimum(), maximum());
    if (nPos == m_nLoadPos)
        return;
    m_nLoadPos = nPos;
    update();
}

// Like the picture and transparency setters, this does not request a repaint; the change shows at
// the next one.
void CGSlider::m_S_SetColor(DWORD vl_clrRest, DWORD vl_clrLoaded)
{
    m_clrRest = vl_clrRest;
    m_clrLoaded = vl_clrLoaded;
    m_bColorOn = true;
}

void CGSlider::s_S_Load(std::unique_ptr<CPicture> &vl_pic, const QString &vl_sPath)
{
    // The previous picture is dropped even if loading fails, so m_S_DrawFace tests m_pPicture as
    // well as the pointer.
    vl_pic = std::make_unique<CPicture>();
    vl_pic->Load(vl_sPath, true);
}

void CGSlider::s_S_Load(std::unique_ptr<CPicture> &vl_pic, UINT vl_nResID)
{
    vl_pic = std::make_unique<CPicture>();
    vl_pic->Load(vl_nResID, QStringLiteral("BITMAP"));
}

void CGSlider::m_S_SetBkImg(const QString &vl_sPath)
{
    s_S_Load(m_pBk, vl_sPath);
}

void CGSlider::m_S_SetBkImg(UINT vl_nResID)
{
    s_S_Load(m_pBk, vl_nResID);
}

void CGSlider::m_S_SetThumbImg(const QString &vl_sPath)
{
    s_S_Load(m_pThumb, vl_sPath);
}

void CGSlider::m_S_SetThumbImg(UINT vl_nResID)
{
    s_S_Load(m_pThumb, vl_nResID);
}

void CGSlider::m_S_SetBkTransparent(bool vl_bTransparent, COLORREF vl_clrKey)
{
    m_bBkTransparent = vl_bTransparent;
    m_clrBkKey = vl_clrKey;
}

void CGSlider::m_S_SetThumbTransparent(bool vl_bTransparent, COLORREF vl_clrKey)
{
    m_bThumbTransparent = vl_bTransparent;
    m_clrThumbKey = vl_clrKey;
}

CRect CGSlider::m_F_rc_Channel() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return CRect(style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this));
}

CRect CGSlider::m_F_rc_Thumb() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return CRect(style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this));
}

// Centres the picture on the slider's thumb: a 20-pixel picture over a thumb from 50 to 60 runs
// from 45 to 65, both centred on 55. A smaller picture moves inwards the same way.
CRect CGSlider::s_F_rc_ThumbArea(const CRect &vl_rcThumb, int vl_nPicW, int vl_nPicH)
{
    const int nLeft = vl_rcThumb.left - (vl_nPicW - vl_rcThumb.Width()) / 2;
    const int nTop = vl_rcThumb.top - (vl_nPicH - vl_rcThumb.Height()) / 2;
    return CRect(nLeft, nTop, nLeft + vl_nPicW, nTop + vl_nPicH);
}

void CGSlider::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    m_S_DrawFace(&dc);
}

void CGSlider::m_S_DrawFace(QPainter *pl_pDC)
{
    // Drawn into a memory picture first, then copied in one go.
    const CRect rcClient(rect());
    if (rcClient.IsRectEmpty())
        return;
    QImage mem(rcClient.Width(), rcClient.Height(), QImage::Format_ARGB32_Premultiplied);
    // This grey stays visible wherever no picture or colour covers it.
    mem.fill(QxColor(RGB(128, 128, 128)));
    {
        // The inner block ends this painter before the image is copied to the widget. Within it
        // the order is back to front: background, channel colours, thumb.
        QPainter dc(&mem);
        if (m_pBk && m_pBk->m_pPicture)
        {
            if (m_bBkTransparent)
                m_pBk->Show(&dc, rcClient, m_clrBkKey);
            else
                m_pBk->Show(&dc, rcClient);
        }
        if (m_bColorOn)
        {
            // The load position is a pixel offset from the channel's left edge, kept inside it.
            const CRect rc = m_F_rc_Channel();
            // On a 200-pixel channel, a load position of 250 is cut to 200 and colours all of it
            // as loaded; a negative one colours none.
            const int nSplit = rc.left + std::clamp(m_nLoadPos, 0, std::max(0, int(rc.Width())));
            dc.fillRect(CRect(rc.left, rc.top, nSplit, rc.bottom).ToQRect(), QxColor(m_clrLoaded));
            dc.fillRect(CRect(nSplit, rc.top, rc.right, rc.bottom).ToQRect(), QxColor(m_clrRest));
        }
        const CRect rcThumb = m_F_rc_Thumb();
        if (m_pThumb && m_pThumb->m_pPicture)
        {
            const CRect rc = s_F_rc_ThumbArea(rcThumb, m_pThumb->m_nWidth, m_pThumb->m_nHeight);
            if (m_bThumbTransparent)
                m_pThumb->Show(&dc, rc, m_clrThumbKey);
            else
                m_pThumb->Show(&dc, rc);
        }
        else
            dc.fillRect(rcThumb.ToQRect(), Qt::white);
    }
    pl_pDC->drawImage(0, 0, mem);
}

// The receiver set by m_S_SetMsgHWND acts as a switch here: without one no signal is emitted, and
// with one the signal reaches whatever is connected to it.
void CGSlider::m_S_Notify(WPARAM vl_nCode)
{
    if (m_pMsgWnd)
        emit sig_Notify(vs_nMsgNotify, vl_nCode, this);
}

void CGSlider::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        m_bPressed = true;
        // Sent before QSlider handles the event, so a listener reading value() here still gets the
        // position from before the press. Drag and release notices follow the same order.
        m_S_Notify(vs_nPress);
    }
    QSlider::mousePressEvent(pl_pEvent);
}

void CGSlider::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton)
    {
        m_bPressed = false;
        m_S_Notify(vs_nRelease);
    }
    QSlider::mouseReleaseEvent(pl_pEvent);
}

void CGSlider::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (m_bPressed)
    {
        const uint32_t nNow = vm_fnTick();
        // Only notices are held back, not the slider: moves within vs_nDragGap of the last notice
        // still reach QSlider. The release notice ignores the gap, so the end of a drag is
        // reported even when its last moves were not.
        if (nNow - m_nLastNotify > vs_nDragGap)
        {
            m_nLastNotify = nNow;
            m_S_Notify(vs_nDrag);
        }
    }
    QSlider::mouseMoveEvent(pl_pEvent);
}
