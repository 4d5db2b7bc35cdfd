#pragma once

#include <QPushButton>

// A push button that erases no background of its own: the parent shows around its face.
class CTransparentButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CTransparentButton(QWidget *pl_pParent = nullptr);
    ~CTransparentButton() override;
};
