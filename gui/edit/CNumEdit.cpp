/*
 * Turns a line edit into an integer field whose range is enforced late, so a number may be out of
 * range while it is still being typed. While a range is set, character keys restart a single-shot
 * timer, and its timeout rewrites the text if the parsed value lies outside the bounds. Reading
 * the value clamps it at once, without waiting for the timer or touching the text.
 */
#include "gui/edit/CNumEdit.h"

#include <QKeyEvent>

#include <algorithm>
#include <limits>

CNumEdit::CNumEdit(QWidget *pl_pParent) : QLineEdit(pl_pParent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(vs_nCheckDelay);
    connect(&m_timer, &QTimer::timeout, this, &CNumEdit::m_S_OnCheck);
}

CNumEdit::~CNumEdit() = default;

void CNumEdit::m_S_SetRange(int64_t vl_nA, int64_t vl_nB)
{
    m_nMin = std::min(vl_nA, vl_nB);
    m_nMax = std::max(vl_nA, vl_nB);
}

void CNumEdit::m_S_SetVal(int64_t vl_nVal)
{
    setText(QString::number(qlonglong(vl_nVal)));
}

int64_t CNumEdit::s_F_n_Parse(const QString &vl_s)
{
    int i = 0;
    const int n = int(vl_s.size());
    while (i < n && (vl_s[i] == u' ' || (vl_s[i] >= u'\t' && vl_s[i] <= u'\r')))
        ++i;
    bool bNeg = false;
    if (i < n && (vl_s[i] == u'+' || vl_s[i] == u'-'))
        bNeg = vl_s[i++] == u'-';
    // Magnitude up to 2^63, so that the smallest value is reached exactly.
    constexpr uint64_t nLimit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
    uint64_t nVal = 0;
    for (; i < n && vl_s[i] >= u'0' && vl_s[i] <= u'9'; ++i)
    {
        const uint64_t d = uint64_t(vl_s[i].unicode() - u'0');
        // The test comes before the multiplication, so nothing overflows: after 922337203685477580
        // an 8 gives exactly 2^63, while a 9 saturates to it. Once at the limit, further digits
        // leave it there.
        nVal = nVal > (nLimit - d) / 10 ? nLimit : nVal * 10 + d;
    }
    if (bNeg)
        return nVal >= nLimit ? std::numeric_limits<int64_t>::min() : -int64_t(nVal);
    return nVal >= nLimit ? std::numeric_limits<int64_t>::max() : int64_t(nVal);
}

int64_t CNumEdit::m_F_n_GetVal() const
{
    const int64_t n = s_F_n_Parse(text());
    return m_F_b_HasRange() ? std::clamp(n, m_nMin, m_nMax) : n;
}

void CNumEdit::keyPressEvent(QKeyEvent *pl_pEvent)
{
    QLineEdit::keyPressEvent(pl_pEvent);
    // Keys that type a character (also Backspace and control combinations) restart the check.
    const bool bChar = !pl_pEvent->text().isEmpty() || pl_pEvent->key() == Qt::Key_Backspace ||
                       ((pl_pEvent->modifiers() & Qt::ControlModifier) && pl_pEvent->key() >= Qt::Key_A &&
                        pl_pEvent->key() <= Qt::Key_Z);
    if (bChar && m_F_b_HasRange())
        m_timer.start();
}

void CNumEdit::m_S_OnCheck()
{
    // A value in range leaves the text as typed, even with trailing letters.
    const int64_t n = s_F_n_Parse(text());
    if (n < m_nMin)
        m_S_SetVal(m_nMin);
    else if (n > m_nMax)
        m_S_SetVal(m_nMax);
}
