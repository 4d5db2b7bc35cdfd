/*
 * Shows a label without a background of its own; each text change schedules a repaint of the
 * parent beneath and of the label.
 */
#include "gui/transparent/CTransparentStatic_New.h"

CTransparentStatic_New::CTransparentStatic_New(QWidget *pl_pParent) : QLabel(pl_pParent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

CTransparentStatic_New::~CTransparentStatic_New() = default;

void CTransparentStatic_New::setText(const QString &vl_sText)
{
    QLabel::setText(vl_sText);
    if (QWidget *pParent = parentWidget())
        pParent->update(geometry());
    update();
}
