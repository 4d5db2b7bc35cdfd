#pragma once

#include <QPushButton>

// A push button that erases no background of its own: the parent shows around its face.
// Used as a group box, it draws a frame with its caption in the top left corner, over the
// parent's background, and takes no clicks.
class CTransparentButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CTransparentButton(QWidget *pl_pParent = nullptr);
    ~CTransparentButton() override;

    void m_S_SetGroupBox(bool vl_bOn);
    bool m_F_b_GroupBox() const { return m_bGroupBox; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    bool m_bGroupBox = false;
};
