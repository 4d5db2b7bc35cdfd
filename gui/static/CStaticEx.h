#pragma once

#include <QLabel>

// A static text written in white, one line from (9, 0), over the control's own background.
class CStaticEx : public QLabel
{
    Q_OBJECT
public:
    explicit CStaticEx(QWidget *pl_pParent = nullptr);
    explicit CStaticEx(const QString &vl_sText, QWidget *pl_pParent = nullptr);
    ~CStaticEx() override;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
};
