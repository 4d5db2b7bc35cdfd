/*
 * Paints the current colour as a framed swatch on a push button, and a click opens the colour
 * dialog to replace it.
 */
#include "camdrivers/ui/CColorPickBtn.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

CColorPickBtn::CColorPickBtn(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
    setAutoDefault(false);
    setMinimumSize(40, 20);
    connect(this, &QPushButton::clicked, this, &CColorPickBtn::m_S_Choose);
}

// Emits no signal; sig_Changed comes only from a choice in the dialog. An invalid colour becomes
// black.
void CColorPickBtn::m_S_SetColor(const QColor &vl_clr)
{
    vm_clr = vl_clr.isValid() ? vl_clr : QColor(Qt::black);
    update();
}

void CColorPickBtn::m_S_Choose()
{
    const QColor clr = QColorDialog::getColor(vm_clr, this);
    if (!clr.isValid())
        return;
    m_S_SetColor(clr);
    emit sig_Changed(vm_clr);
}

void CColorPickBtn::paintEvent(QPaintEvent *pl_pEvent)
{
    QPushButton::paintEvent(pl_pEvent);
    QPainter p(this);
    const QRect rc = rect().adjusted(5, 5, -5, -5);
    p.fillRect(rc, vm_clr);
    p.setPen(Qt::gray);
    p.drawRect(rc.adjusted(0, 0, -1, -1));
}
