#pragma once

#include <QLabel>

// A static text on a see-through background. A new text repaints the parent under the
// control first, so the old text does not stay behind.
class CTransparentStatic_New : public QLabel
{
    Q_OBJECT
public:
    explicit CTransparentStatic_New(QWidget *pl_pParent = nullptr);
    ~CTransparentStatic_New() override;

    // Sets the text and repaints the parent's area under the control.
    void setText(const QString &vl_sText);
};
