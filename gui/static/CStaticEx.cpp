#include "gui/static/CStaticEx.h"

#include <QPainter>

CStaticEx::CStaticEx(QWidget *pl_pParent) : QLabel(pl_pParent)
{
}

CStaticEx::CStaticEx(const QString &vl_sText, QWidget *pl_pParent) : QLabel(vl_sText, pl_pParent)
{
}

CStaticEx::~CStaticEx() = default;

void CStaticEx::paintEvent(QPaintEvent *pl_pEvent)
{
    // The frame and background as any label, the text only in white.
    QFrame::paintEvent(pl_pEvent);
    QPainter dc(this);
    dc.setFont(font());
    dc.setPen(Qt::white);
    const QFontMetrics fm(font());
    dc.drawText(QPoint(9, fm.ascent()), text());
}
