/*
 * Runs a button that shows one slice of a CKbcBmp and can also act as a turning knob. Setting an
 * image passes through m_S_AfterLoad, which stores the options, builds or drops the click shape
 * and fits the widget to the slice. Mouse events then only change flags and the angle and ask for
 * a repaint; paintEvent works out the slice from those flags. The angle lives solely in m_image,
 * written by the setters and by dragging.
 */
#include "gui/buttons/CKbcButton.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

CKbcButton::CKbcButton(QWidget *pl_pParent) : QAbstractButton(pl_pParent)
{
    // Without tracking, Qt reports moves only while a button is held, and hover starts in
    // mouseMoveEvent.
    setMouseTracking(true);
}

CKbcButton::~CKbcButton() = default;

void CKbcButton::m_S_SetButtonImage(const QString &vl_sPath, UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle,
                                    bool vl_bLeftTurn)
{
    m_image.LoadBitmapW(vl_sPath);
    m_S_AfterLoad(vl_clrTrans, vl_bTurnable, vl_nAngle, vl_bLeftTurn);
}

void CKbcButton::m_S_SetButtonImage(int vl_nResID, UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle,
                                    bool vl_bLeftTurn)
{
    m_image.LoadBitmapW(vl_nResID);
    m_S_AfterLoad(vl_clrTrans, vl_bTurnable, vl_nAngle, vl_bLeftTurn);
}

// The key colour and the angle must be stored before m_S_SetupRegion, which renders slice 0 with
// both.
void CKbcButton::m_S_AfterLoad(UINT vl_clrTrans, bool vl_bTurnable, int vl_nAngle, bool vl_bLeftTurn)
{
    m_clrTrans = vl_clrTrans;
    m_bTurnable = vl_bTurnable;
    m_bLeftTurn = vl_bLeftTurn;
    m_image.m_fAngle = float(vl_nAngle);
    // Done before the resize below, so the parent repaints the area the button covered until now.
    m_S_InvalidateParent();
    update();
    if (!m_bTurnable)
        m_S_SetupRegion();
    else
    {
        // A knob's outline would change with each turn, so it takes clicks on its whole rectangle;
        // an empty region stands for that.
        m_rgnShape = QRegion();
        clearMask();
    }
    m_rcImage = CRect(0, 0, m_image.GetSliceWidth(), m_image.GetHeight());
    m_S_FitImageSize();
}

void CKbcButton::m_S_SetButtonEnable(bool vl_bEnable)
{
    m_bDisabled = !vl_bEnable;
    setEnabled(vl_bEnable);
    update();
}

void CKbcButton::m_S_SetToolTipText(const QString &vl_sText)
{
    setToolTip(vl_sText);
}

void CKbcButton::m_S_SetPosition(QPoint vl_pt)
{
    move(vl_pt);
    m_rcWnd = CRect(geometry());
}

void CKbcButton::m_S_SetAngle(int vl_nAngle)
{
    m_image.m_fAngle = float(vl_nAngle);
    // The parent shows through the transparent pixels, so it has to repaint along with the button.
    m_S_InvalidateParent();
    update();
}

void CKbcButton::m_S_FitImageSize()
{
    // Keeps the top-left corner and takes the slice's size: left 40 with a slice 25 wide gives
    // right 65.
    m_rcWnd = CRect(geometry());
    m_rcWnd.right = m_rcWnd.left + m_image.GetSliceWidth();
    m_rcWnd.bottom = m_rcWnd.top + m_image.GetHeight();
    resize(m_rcWnd.Width(), m_rcWnd.Height());
}

void CKbcButton::m_S_SetupRegion()
{
    // Runs of non-transparent pixels of slice 0, row by row.
    const QImage img = m_image.m_F_img_Slice(0, m_clrTrans);
    // For a row with alpha 0, 255, 255, 0, 255 this adds two strips: x 1 with width 2, and x 4
    // with width 1.
    QRegion rgn;
    for (int y = 0; y < img.height(); ++y)
    {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int x = 0;
        while (x < img.width())
        {
            while (x < img.width() && qAlpha(line[x]) == 0)
                ++x;
            const int nStart = x;
            while (x < img.width() && qAlpha(line[x]) != 0)
                ++x;
            // After trailing transparent pixels the start equals x, and no strip is added.
            if (x > nStart)
                rgn += QRect(nStart, y, x - nStart, 1);
        }
    }
    m_rgnShape = rgn;
    // A picture with no visible pixel leaves the button unmasked, in line with hitButton, which
    // reads an empty shape as the whole rectangle.
    if (rgn.isEmpty())
        clearMask();
    else
        setMask(rgn);
    raise();
}

void CKbcButton::m_S_InvalidateParent()
{
    if (QWidget *p = parentWidget())
        p->update(geometry());
}

// The order decides: disabled beats pressed, and pressed beats hover. isEnabled() also covers a
// button disabled through its parent.
int CKbcButton::m_F_n_Slice() const
{
    if (m_bDisabled || !isEnabled())
        return 3;
    if (isDown())
        return 2;
    return m_bHover ? 1 : 0;
}

void CKbcButton::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    m_image.Draw(&dc, m_F_n_Slice(), 0, 0, m_clrTrans);
}

bool CKbcButton::hitButton(const QPoint &vl_pt) const
{
    if (!rect().contains(vl_pt))
        return false;
    return m_rgnShape.isEmpty() || m_rgnShape.contains(vl_pt);
}

void CKbcButton::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (m_bDisabled)
        return;
    if (!hitButton(pl_pEvent->position().toPoint()))
    {
        // An ignored press goes on to the parent, so a click on a transparent pixel passes the
        // button by.
        pl_pEvent->ignore();
        return;
    }
    if (m_bTurnable && pl_pEvent->button() == m_F_TurnButton())
    {
        setCursor(Qt::PointingHandCursor);
        m_bTurning = true;
        update();
    }
    // The base class presses only for the left button. A knob turned with the right button
    // therefore never clicks, while a left-turned one is also pressed during the drag and can
    // click on release.
    QAbstractButton::mousePressEvent(pl_pEvent);
    if (pl_pEvent->button() == Qt::RightButton)
        pl_pEvent->accept(); // keeps the pointer for the turn
    else
        m_S_InvalidateParent();
}

void CKbcButton::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (m_bDisabled)
        return;
    // Only the button that started the turn ends it.
    if (m_bTurnable && pl_pEvent->button() == m_F_TurnButton())
    {
        setCursor(Qt::ArrowCursor);
        m_bTurning = false;
        m_S_FitImageSize();
        update();
    }
    QAbstractButton::mouseReleaseEvent(pl_pEvent);
    if (pl_pEvent->button() != Qt::RightButton)
        m_S_InvalidateParent();
}

void CKbcButton::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!m_bTracking)
    {
        // The hover time is 1 ms: the first move is the hover.
        m_bTracking = true;
        m_bHover = true;
        setFocus();
        update();
    }
    if (m_bTurning)
    {
        const float a = CKbcBmp::m_F_n_GetAngle(QPoint(width() / 2, height() / 2), pl_pEvent->position().toPoint());
        // The difference is cut to whole degrees and must exceed 5: from 90, a pointer at 95.9
        // gives 5 and nothing happens, while 96.4 gives 6 and the knob goes to 96. This keeps
        // small jitters from repainting.
        if (std::abs(int(a - m_image.m_fAngle)) > vs_nTurnStep)
        {
            m_image.m_fAngle = float(int(a));
            m_S_InvalidateParent();
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(pl_pEvent);
}

// m_bTurning stays set, since a drag lasts until its button is released.
void CKbcButton::leaveEvent(QEvent *pl_pEvent)
{
    m_bTracking = false;
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(pl_pEvent);
}

void CKbcButton::changeEvent(QEvent *pl_pEvent)
{
    // Covers enabling or disabling that does not come through m_S_SetButtonEnable, as m_F_n_Slice
    // then picks another slice.
    if (pl_pEvent->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(pl_pEvent);
}
