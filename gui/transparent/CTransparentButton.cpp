/*
 * Draws a push button with no background of its own and, in group box mode, paints a frame and
 * caption in place of the button's face. One flag selects the painting, and the same call switches
 * mouse input and focus off or on.
 */
#include "gui/transparent/CTransparentButton.h"

#include <QPainter>

CTransparentButton::CTransparentButton(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
}

CTransparentButton::~CTransparentButton() = default;

void CTransparentButton::m_S_SetGroupBox(bool vl_bOn)
{
    m_bGroupBox = vl_bOn;
    setAttribute(Qt::WA_TransparentForMouseEvents, vl_bOn);
    setFocusPolicy(vl_bOn ? Qt::NoFocus : Qt::StrongFocus);
    update();
}

void CTransparentButton::paintEvent(QPaintEvent *pl_pEvent)
{
    if (!m_bGroupBox)
        return QPushButton::paintEvent(pl_pEvent);
    QPainter p(this);
    const QFontMetrics fm(font());
    // The frame's top line runs through the middle of the caption: with a font 16 pixels high it
    // lies at y = 8, while the caption covers y 0 to 15.
    const int top = fm.height() / 2;
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(QRect(0, top, width() - 1, height() - top - 1));
    if (text().isEmpty())
        return;
    // The caption breaks the frame's top line, on a white ground as the control colour gives.
    const QString caption = fm.elidedText(text(), Qt::ElideRight, std::max(0, width() - 16));
    const QRect rc(6, 0, fm.horizontalAdvance(caption) + 4, fm.height());
    p.fillRect(rc, Qt::white);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine, caption);
}
