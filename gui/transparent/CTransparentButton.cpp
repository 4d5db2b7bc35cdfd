#include "gui/transparent/CTransparentButton.h"

CTransparentButton::CTransparentButton(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

CTransparentButton::~CTransparentButton() = default;
