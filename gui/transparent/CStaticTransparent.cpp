/*
 * Replaces the label's painting with a text block whose place is worked out from the alignment.
 */
#include "gui/transparent/CStaticTransparent.h"

#include <QPainter>

CStaticTransparent::CStaticTransparent(QWidget *pl_pParent) : QLabel(pl_pParent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

CStaticTransparent::~CStaticTransparent() = default;

// Measures the wrapped text, then shifts the block. In a 200 by 100 control an 80 by 30 block
// centred both ways starts at (60, 35).
QRect CStaticTransparent::m_F_rc_Text() const
{
    const QRect rcR = rect();
    QRect rcT = fontMetrics().boundingRect(rcR, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    rcT.moveTopLeft(rcR.topLeft());
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignVCenter)
        rcT.translate(0, (rcR.height() - rcT.height()) / 2);
    if (align & Qt::AlignHCenter)
        rcT.translate((rcR.width() - rcT.width()) / 2, 0);
    else if (align & Qt::AlignRight)
        rcT.translate(rcR.width() - rcT.width(), 0);
    return rcT;
}

void CStaticTransparent::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // Drawn left and top because the rectangle already holds the alignment; wrapped lines stay
    // left-aligned within it.
    p.drawText(m_F_rc_Text(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
}
