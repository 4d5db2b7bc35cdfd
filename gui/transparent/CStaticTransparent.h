#pragma once

#include <QLabel>

// A static text that paints its own word-wrapped text on a see-through background: moved
// down to the middle with Qt::AlignVCenter, to the centre with Qt::AlignHCenter or to the
// right with Qt::AlignRight, in the control's font and text colour.
class CStaticTransparent : public QLabel
{
    Q_OBJECT
public:
    explicit CStaticTransparent(QWidget *pl_pParent = nullptr);
    ~CStaticTransparent() override;

    // Where the text goes in the client rectangle (what the painting uses).
    QRect m_F_rc_Text() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
};
