#pragma once

#include <QColor>
#include <QPushButton>

// A button that shows a colour and lets the user choose another in the colour dialog.
class CColorPickBtn : public QPushButton
{
    Q_OBJECT
public:
    explicit CColorPickBtn(QWidget *pl_pParent = nullptr);

    void m_S_SetColor(const QColor &vl_clr);
    QColor m_F_clr_Color() const { return vm_clr; }

signals:
    void sig_Changed(const QColor &vl_clr);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    void m_S_Choose();

    QColor vm_clr{Qt::black};
};
