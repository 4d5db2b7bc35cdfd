/*
 * Places and paints a text overlay that lives as a child of its owner's top-level window. A
 * changed text is split into lines, measured and placed, and paintEvent later draws the stored
 * lines. Positions are worked out in screen coordinates and turned into parent coordinates at the
 * one point where the geometry is set. Placing is either centred or at an offset, and m_bCenter
 * remembers the last mode, so that a new text size or owner repeats it. m_F_b_Init has to succeed
 * first: until then showing a text and placing have no visible effect.
 */
#include "gui/transparent/CTransparentWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{
// Rectangle a lies entirely inside b.
bool Inside(const CRect &a, const CRect &b)
{
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}
} // namespace

CTransparentWnd::CTransparentWnd(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // See-through: nothing is painted but the text; input goes to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide keeps the overlay from appearing together with its parent before m_F_b_Init
    // shows it.
    hide();
}

CTransparentWnd::~CTransparentWnd() = default;

bool CTransparentWnd::m_F_b_Init(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom, QWidget *pl_pOwner)
{
    m_nSysVersion = 10; // the outline is always drawn here
    m_sText.clear();
    m_nTextWidth = 0;
    m_nTextHeight = 0;
    m_rcVisible = CRect();
    QWidget *pCreator = pl_pOwner != nullptr ? pl_pOwner : QApplication::activeWindow();
    if (pCreator == nullptr)
    {
        m_rcPlacement = CRect();
        return false;
    }
    // Changing the parent hides a widget in Qt, so show() has to follow once the geometry is set.
    setParent(pCreator->window());
    m_bCreated = true;
    m_S_MoveScreen(CRect(vl_nLeft, vl_nTop, vl_nRight, vl_nBottom));
    show();
    m_rcPlacement = CRect(vl_nLeft, vl_nTop, vl_nRight, vl_nBottom);
    if (pl_pOwner != m_pOwner)
    {
        // The owner is stored first because placing measures it. With the text just cleared, the
        // overlay then shrinks to nothing until a text arrives.
        m_pOwner = pl_pOwner;
        m_S_Place();
    }
    return true;
}

// Repeats the last placing mode, for a new owner or text size. The zeros leave the stored sides as
// they are, since m_S_SyncMove takes over only arguments above 0.
void CTransparentWnd::m_S_Place()
{
    if (m_bCenter == 1)
        m_S_SyncMoveCenter();
    else
        m_S_SyncMove(0, 0, 0, 0);
}

// Stores what paintEvent will draw; no drawing happens here. With vl_bDraw false the stored text,
// colour and font stay untouched and the result is still true.
bool CTransparentWnd::m_F_b_ShowText(const QString &vl_sText, COLORREF vl_clr, int vl_nX, int vl_nY, bool vl_bDraw,
                                     const QFont *pl_pFont)
{
    if (!m_bCreated)
        return false;
    if ((m_sText.isEmpty() && vl_sText.isEmpty()) || !vl_bDraw)
        return true;
    // An empty text that follows one without width, such as a lone line feed, does not enter here:
    // it is split and measured below like other changed texts, and that placing shrinks the
    // overlay too.
    if (vl_sText.isEmpty() && m_nTextWidth >= 1)
    {
        m_sText.clear();
        m_nTextWidth = 0;
        m_nTextHeight = 0;
        m_listLines.clear();
        m_S_SyncMove(0, 0, 0, 0); // no text: the overlay shrinks to nothing
        return true;
    }
    if (vl_sText != m_sText)
    {
        m_sText = vl_sText;
        // Measuring reads the lines that splitting leaves, so the order matters.
        m_S_SplitTextString();
        m_S_CalTextWndSize(pl_pFont);
    }
    m_clrText = vl_clr;
    m_ptText = QPoint(vl_nX, vl_nY);
    if (pl_pFont != nullptr)
        m_font = *pl_pFont;
    else
        m_font.reset();
    m_bDrawn = true;
    update();
    return true;
}

// The text A, line feed, B, line feed gives three entries: A, B and an empty one, which still adds
// a line to the measured height.
void CTransparentWnd::m_S_SplitTextString()
{
    // The part after the last line feed is a line too, also when empty.
    m_listLines = m_sText.split(QChar(10));
}

void CTransparentWnd::m_S_CalTextWndSize(const QFont *pl_pFont)
{
    const QFontMetrics fm(pl_pFont != nullptr ? *pl_pFont : font());
    int nWidth = 0;
    int nHeight = 0;
    for (const QString &sLine : m_listLines)
    {
        nWidth = std::max(nWidth, fm.horizontalAdvance(sLine));
        nHeight += fm.height();
    }
    if (nWidth != m_nTextWidth || nHeight != m_nTextHeight)
    {
        m_nTextWidth = nWidth;
        m_nTextHeight = nHeight;
        m_S_Place();
    }
}

// m_pOwner is a QPointer and turns null when the owner is destroyed, so a vanished owner gives
// false and the placing methods return without moving the overlay.
bool CTransparentWnd::m_F_b_OwnerClient(CRect &vl_rcScreen) const
{
    if (!m_bCreated || m_pOwner.isNull())
        return false;
    const QPoint pt = m_pOwner->mapToGlobal(QPoint(0, 0));
    vl_rcScreen = CRect(pt.x(), pt.y(), pt.x() + m_pOwner->width(), pt.y() + m_pOwner->height());
    return true;
}

CRect CTransparentWnd::m_F_rc_Screen() const
{
    const QPoint pt = mapToGlobal(QPoint(0, 0));
    return CRect(pt.x(), pt.y(), pt.x() + width(), pt.y() + height());
}

void CTransparentWnd::m_S_MoveScreen(const CRect &vl_rc)
{
    QWidget *pParent = parentWidget();
    // A child's geometry is relative to its parent, so the screen corner is mapped first: (500,
    // 300) in a parent whose corner lies at (400, 250) becomes (100, 50).
    const QPoint pt = pParent != nullptr ? pParent->mapFromGlobal(QPoint(vl_rc.left, vl_rc.top))
                                         : QPoint(vl_rc.left, vl_rc.top);
    setGeometry(pt.x(), pt.y(), std::max<LONG>(vl_rc.Width(), 0), std::max<LONG>(vl_rc.Height(), 0));
    raise(); // above the view, as an owned pop-up would be
}

void CTransparentWnd::m_S_SyncMove(int vl_nLeft, int vl_nTop, int vl_nRight, int vl_nBottom)
{
    // Set ahead of the owner check, so the mode is remembered even while there is no owner, and
    // m_S_SetHWND can place by it later.
    m_bCenter = 0;
    CRect rcS;
    if (!m_F_b_OwnerClient(rcS))
        return;
    if (vl_nLeft > 0)
        m_rcPlacement.left = vl_nLeft;
    if (vl_nTop > 0)
        m_rcPlacement.top = vl_nTop;
    if (vl_nRight > 0)
        m_rcPlacement.right = vl_nRight;
    if (vl_nBottom > 0)
        m_rcPlacement.bottom = vl_nBottom;
    const int nW = rcS.Width();
    const int nH = rcS.Height();
    if (nW > 0 && nH > 0 && !m_sText.isEmpty())
    {
        // With the owner from x = 100 to 500, a stored left of 30 gives 130, and one of -120 gives
        // 500 - 120 = 380.
        const int nX = m_rcPlacement.left < 0 ? rcS.right + m_rcPlacement.left : rcS.left + m_rcPlacement.left;
        const int nY = m_rcPlacement.top < 0 ? rcS.bottom + m_rcPlacement.top : rcS.top + m_rcPlacement.top;
        // The text gets at most the owner's width less 20. For an owner 15 pixels wide this is -5,
        // which m_S_MoveScreen raises to 0.
        const int nWidth = std::min(m_nTextWidth, nW - 20);
        m_S_MoveScreen(CRect(nX, nY, nX + nWidth, nY + m_nTextHeight));
    }
    else if (width() >= 1 || height() >= 1)
        m_S_MoveScreen(CRect());
    // The move may have carried the overlay into or out of the visible area, so the check comes
    // after it; null keeps the stored area.
    m_S_CheckShow(nullptr);
}

void CTransparentWnd::m_S_SyncMoveCenter()
{
    m_bCenter = 1;
    CRect rcS;
    if (!m_F_b_OwnerClient(rcS))
        return;
    const int nW = rcS.Width();
    const int nH = rcS.Height();
    if (nW > 0 && nH >= 1 && !m_sText.isEmpty())
    {
        int nLeft;
        int nRight;
        // In an owner 200 pixels wide, a text of 100 runs from 51 to 152, counted from the owner's
        // left. From a text width of 197 on, the overlay runs from 1 to 199 instead.
        if (m_nTextWidth + 1 < nW - 2)
        {
            nLeft = rcS.left + (nW - m_nTextWidth) / 2 + 1;
            nRight = nLeft + m_nTextWidth + 1;
        }
        else
        {
            nLeft = rcS.left + 1;
            nRight = nLeft + nW - 2;
        }
        // A text taller than the owner sticks out evenly above and below: heights of 100 and 150
        // give a top of -25.
        const int nTop = rcS.top + (nH - m_nTextHeight) / 2;
        const int nBottom = nTop + m_nTextHeight;
        m_rcPlacement = CRect(nLeft, nTop, nRight, nBottom);
        m_S_MoveScreen(CRect(nLeft, nTop, nRight, nTop + m_nTextHeight));
    }
    else if (width() >= 1 || height() >= 1)
        m_S_MoveScreen(CRect());
    m_S_CheckShow(nullptr);
}

void CTransparentWnd::m_S_SetHWND(QWidget *pl_pOwner)
{
    if (pl_pOwner == m_pOwner)
        return;
    // Null is stored as well: the overlay then stays where it is, because placing needs an owner.
    m_pOwner = pl_pOwner;
    // Stay in the owner's window, so the overlay lies over it.
    if (m_bCreated && pl_pOwner != nullptr && parentWidget() != pl_pOwner->window())
    {
        // setParent hides the overlay, so its state is read before and put back after. isHidden
        // tells whether the overlay itself was hidden, even while its window is not on screen.
        const bool bShown = !isHidden();
        setParent(pl_pOwner->window());
        setVisible(bShown);
    }
    m_S_Place();
}

void CTransparentWnd::m_S_CheckShow(const CRect *pl_pArea)
{
    if (pl_pArea != nullptr)
        m_rcVisible = *pl_pArea;
    // Until an area has been stored, there is no limit and the visibility stays as it is.
    if (!m_bCreated || m_rcVisible.IsRectEmpty())
        return;
    // The whole overlay has to fit. With an area from 0 to 300, one that spans 250 to 310 is
    // hidden, while one that ends at exactly 300 is shown.
    if (!Inside(m_F_rc_Screen(), m_rcVisible))
    {
        if (!isHidden())
            hide();
    }
    else if (isHidden())
        show();
}

// The setting holds until the next m_S_CheckShow with a stored area, which decides by position
// alone; placing with an owner runs that check.
void CTransparentWnd::m_S_ShowWnd(bool vl_bShow)
{
    if (m_bCreated)
        setVisible(vl_bShow);
}

void CTransparentWnd::paintEvent(QPaintEvent *)
{
    if (!m_bDrawn)
        return;
    QPainter p(this); // no background: the view shows between the letters
    if (m_font)
        p.setFont(*m_font);
    // drawText takes the baseline at a point, so the ascent is added to make m_ptText the top of
    // the first line. With y = 2 and an ascent of 12 the baselines lie at 14, 30 and 46.
    const int nAscent = p.fontMetrics().ascent();
    // The outline is the line itself drawn six times, each shifted by a pixel. The coloured text
    // has to come last, or the outline would cover it.
    const QPoint offsets[6] = {{1, 1}, {-1, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < m_listLines.size(); ++i)
    {
        const QPoint pt(m_ptText.x(), m_ptText.y() + vs_nLineStep * i + nAscent);
        if (m_nSysVersion > 5)
        {
            p.setPen(QxColor(vs_rgbOutline));
            for (const QPoint &off : offsets)
                p.drawText(pt + off, m_listLines[i]);
        }
        p.setPen(QxColor(m_clrText));
        p.drawText(pt, m_listLines[i]);
    }
}

void CTransparentWnd::keyPressEvent(QKeyEvent *pl_pEvent)
{
    // postEvent takes ownership and deletes the event later, so the owner gets a clone; the
    // original still belongs to the caller.
    if (m_pOwner)
        QCoreApplication::postEvent(m_pOwner, pl_pEvent->clone());
    QWidget::keyPressEvent(pl_pEvent);
}

bool CTransparentWnd::event(QEvent *pl_pEvent)
{
    switch (pl_pEvent->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Only reached when sent here directly: pass it on at the same place of the owner.
        if (m_pOwner)
        {
            auto *pMouse = static_cast<QMouseEvent *>(pl_pEvent);
            // The overlay and the owner have different origins, so the position goes through
            // screen coordinates.
            const QPointF pt = m_pOwner->mapFromGlobal(mapToGlobal(pMouse->position()));
            QCoreApplication::postEvent(m_pOwner, new QMouseEvent(pMouse->type(), pt, pMouse->globalPosition(),
                                                                  pMouse->button(), pMouse->buttons(),
                                                                  pMouse->modifiers()));
        }
        break;
    default:
        break;
    }
    return QWidget::event(pl_pEvent);
}
