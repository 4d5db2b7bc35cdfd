#pragma once

#include <QLineEdit>
#include <QTimer>

#include <cstdint>

// A number field with an optional range (equal bounds: none). Half a second after the last
// keystroke a value outside the range is replaced by the nearer bound. Values are 64-bit;
// digits beyond the 64-bit range read as the largest (or smallest) 64-bit value.
class CNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr uint64_t vs_nTimerCheckNum = 1124;
    static constexpr int vs_nCheckDelay = 500; // ms after the last keystroke

    explicit CNumEdit(QWidget *pl_pParent = nullptr);
    ~CNumEdit() override;

    void m_S_SetRange(int64_t vl_nA, int64_t vl_nB);
    void m_S_SetVal(int64_t vl_nVal);
    // The text's value, clamped to the range when there is one.
    int64_t m_F_n_GetVal() const;
    // Leading white space, one sign, then digits up to the first other character; no digits
    // give 0; values beyond 64 bits saturate.
    static int64_t s_F_n_Parse(const QString &vl_s);
    bool m_F_b_CheckPending() const { return m_timer.isActive(); }

protected:
    void keyPressEvent(QKeyEvent *pl_pEvent) override;

private:
    void m_S_OnCheck();
    bool m_F_b_HasRange() const { return m_nMin != m_nMax; }

    int64_t m_nMin = 0;
    int64_t m_nMax = 0;
    QTimer m_timer;
};
