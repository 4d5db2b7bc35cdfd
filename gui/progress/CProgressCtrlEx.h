#pragma once

#include <QProgressBar>
#include <QString>

// A flat progress bar: green filled part, light grey rest, and a centred label "<number>
// <unit>" white over the bar and black over the rest. The range may run backwards (lower
// above upper). A position change repaints only when the filled width changes.
class CProgressCtrlEx : public QProgressBar
{
    Q_OBJECT
public:
    static constexpr QRgb vs_clrBar = qRgb(6, 176, 37);
    static constexpr QRgb vs_clrRest = qRgb(230, 230, 230);
    static constexpr QRgb vs_clrFrame = qRgb(188, 188, 188);

    explicit CProgressCtrlEx(QWidget *pl_pParent = nullptr);
    ~CProgressCtrlEx() override;

    virtual void SetRange(int vl_nLower, int vl_nUpper);
    // The previous position; -1 before the window exists.
    virtual int SetPos(int vl_nPos);
    void m_S_SetText(QString vl_sUnit);

    // The filled fraction and the number shown for a range and position; an empty range
    // gives an empty bar showing the lower bound.
    static double s_F_d_Fraction(int vl_nLower, int vl_nUpper, int vl_nPos);
    static int s_F_n_Number(int vl_nLower, int vl_nUpper, int vl_nPos);
    int m_F_n_Pos() const { return m_nPos; }
    int m_F_n_BarWidth() const { return m_nBarWidth; }
    QString m_F_s_Label() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    int m_nLower = 0;
    int m_nUpper = 0;
    int m_nPos = 0;
    int m_nBarWidth = 0;
    QString m_sUnit;
};
