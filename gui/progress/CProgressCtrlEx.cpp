/*
 * Draws a flat bar from a range, position and unit kept here, apart from the base class's own
 * value. SetPos turns the position into a fraction and a pixel width and repaints when that width
 * changes; paintEvent works the fraction out again and takes its text from m_F_s_Label.
 */
#include "gui/progress/CProgressCtrlEx.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

CProgressCtrlEx::CProgressCtrlEx(QWidget *pl_pParent) : QProgressBar(pl_pParent)
{
}

CProgressCtrlEx::~CProgressCtrlEx() = default;

void CProgressCtrlEx::SetRange(int vl_nLower, int vl_nUpper)
{
    m_nLower = vl_nLower;
    m_nUpper = vl_nUpper;
    m_nPos = vl_nLower;
    m_nBarWidth = 0;
}

double CProgressCtrlEx::s_F_d_Fraction(int vl_nLower, int vl_nUpper, int vl_nPos)
{
    if (vl_nLower == vl_nUpper)
        return 0.0;
    // Measured from the smaller bound either way: a range of 100 down to 0 at 25 gives 0.25.
    // Positions outside the range give values below 0 or above 1.
    if (vl_nLower < vl_nUpper)
        return (double(vl_nPos) - vl_nLower) / (double(vl_nUpper) - vl_nLower);
    return (double(vl_nPos) - vl_nUpper) / (double(vl_nLower) - vl_nUpper);
}

int CProgressCtrlEx::s_F_n_Number(int vl_nLower, int vl_nUpper, int vl_nPos)
{
    const double f = s_F_d_Fraction(vl_nLower, vl_nUpper, vl_nPos);
    if (vl_nLower < vl_nUpper)
        return int(std::trunc(vl_nUpper * f));
    // In a backward range the number rises as the position falls: 100 down to 0 at 25 shows 100 -
    // 25 = 75.
    return int(vl_nLower - std::trunc(vl_nLower * f));
}

int CProgressCtrlEx::SetPos(int vl_nPos)
{
    // Before the native window exists the new position is dropped, not stored.
    if (!testAttribute(Qt::WA_WState_Created))
        return -1;
    const int nOld = m_nPos;
    m_nPos = vl_nPos;
    const int nW = int(std::trunc(width() * s_F_d_Fraction(m_nLower, m_nUpper, m_nPos)));
    if (nW != m_nBarWidth)
    {
        m_nBarWidth = nW;
        // Paints at once, so the bar moves even while the caller keeps the event loop waiting.
        repaint();
    }
    return nOld;
}

void CProgressCtrlEx::m_S_SetText(QString vl_sUnit)
{
    m_sUnit = std::move(vl_sUnit);
}

QString CProgressCtrlEx::m_F_s_Label() const
{
    return QStringLiteral("%1 %2").arg(s_F_n_Number(m_nLower, m_nUpper, m_nPos)).arg(m_sUnit);
}

void CProgressCtrlEx::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const QRect rcClient = rect();
    dc.setPen(QColor(vs_clrFrame));
    dc.drawRect(rcClient.adjusted(0, 0, -1, -1));
    const QRect rcIn = rcClient.adjusted(1, 1, -1, -1);
    if (rcIn.isEmpty())
        return;

    const double f = s_F_d_Fraction(m_nLower, m_nUpper, m_nPos);
    const double fBar = std::isfinite(f) ? f : 0.0;
    const int nSplit = rcIn.left() + int(std::trunc(rcIn.width() * fBar));
    const int nEnd = rcIn.left() + rcIn.width(); // one past the last pixel
    // The clamp keeps a position outside the range from drawing over the frame.
    const QRect rcBar(rcIn.left(), rcIn.top(), std::clamp(nSplit, rcIn.left(), nEnd) - rcIn.left(), rcIn.height());
    const QRect rcRest(rcBar.left() + rcBar.width(), rcIn.top(), nEnd - (rcBar.left() + rcBar.width()),
                       rcIn.height());
    dc.fillRect(rcBar, QColor(vs_clrBar));
    dc.fillRect(rcRest, QColor(vs_clrRest));

    dc.setFont(font());
    const QString sLabel = m_F_s_Label();
    const int nFlags = int(Qt::AlignCenter | Qt::TextSingleLine);
    // The same text is drawn twice in one place, clipped to the bar and then to the rest, so a
    // letter on the edge changes colour within itself.
    dc.setClipRect(rcBar);
    dc.setPen(Qt::white);
    dc.drawText(rcIn, nFlags, sLabel);
    dc.setClipRect(rcRest);
    dc.setPen(Qt::black);
    dc.drawText(rcIn, nFlags, sLabel);
}
