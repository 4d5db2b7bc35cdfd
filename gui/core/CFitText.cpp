/*
 * Widens controls whose text is longer than their fixed place allows. The helpers take their
 * measure from s_F_n_Need, and a need no greater than the present width leaves the control's size
 * alone. The row and field helpers grow a control first and only then read its right edge to place
 * the next one. Heights and y positions stay as they are.
 */
#include "gui/core/CFitText.h"

#include "gui/buttons/CPngBtn.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace
{
    int TextWidth(const QWidget *pl_pWnd, QString vl_sText)
    {
        // A mnemonic marker takes no width on screen, so it must not count.
        vl_sText.remove(QLatin1Char('&'));
        const QFontMetrics fm(pl_pWnd->font());
        int n = 0;
        for (const QString &line : vl_sText.split(QLatin1Char('\n')))
            n = std::max(n, fm.horizontalAdvance(line));
        return n;
    }
}

int CFitText::s_F_n_Need(const QWidget *pl_pWnd)
{
    if (const auto *l = qobject_cast<const QLabel *>(pl_pWnd))
    {
        if (l->text().isEmpty() || l->wordWrap())
            return 0;
        // The label's margin is not part of its contents margins, so it is added apart from the
        // frame, which is the width outside contentsRect.
        return TextWidth(l, l->text()) + 2 * l->margin() + (l->width() - l->contentsRect().width());
    }
    if (const auto *b = qobject_cast<const QAbstractButton *>(pl_pWnd))
    {
        if (b->text().isEmpty())
            return 0;
        if (qobject_cast<const QCheckBox *>(b) || qobject_cast<const QRadioButton *>(b))
            return b->sizeHint().width();
        if (const auto *png = qobject_cast<const CPngBtn *>(b))
            return png->m_F_n_ContentWidth() + 6; // 3 pixels either side
        return TextWidth(b, b->text()) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 6;
    }
    return 0;
}

int CFitText::s_F_n_Grow(QWidget *pl_pWnd)
{
    if (!pl_pWnd)
        return 0;
    const int need = s_F_n_Need(pl_pWnd);
    if (need > pl_pWnd->width())
        pl_pWnd->resize(need, pl_pWnd->height());
    return pl_pWnd->width();
}

int CFitText::s_F_n_GrowLeft(QWidget *pl_pWnd)
{
    if (!pl_pWnd)
        return 0;
    const int need = s_F_n_Need(pl_pWnd);
    // The left edge moves by the missing width: x 100, width 50 and need 80 give x 70, and the
    // right edge stays at 150.
    if (need > pl_pWnd->width())
        pl_pWnd->setGeometry(pl_pWnd->x() + pl_pWnd->width() - need, pl_pWnd->y(), need, pl_pWnd->height());
    return pl_pWnd->width();
}

void CFitText::s_S_FitRow(std::initializer_list<QWidget *> vl_row, int vl_nGap)
{
    const QWidget *prev = nullptr;
    for (QWidget *w : vl_row)
    {
        if (!w)
            continue;
        s_F_n_Grow(w);
        if (prev)
        {
            const int left = prev->x() + prev->width() + vl_nGap;
            if (w->x() < left)
                w->move(left, w->y());
        }
        // Skipped null entries never get here, so the gap is measured from the last widget
        // present.
        prev = w;
    }
}

void CFitText::s_S_LabelAndField(QWidget *pl_pLabel, QWidget *pl_pField, int vl_nGap, int vl_nMinField)
{
    if (!pl_pLabel || !pl_pField)
        return;
    s_F_n_Grow(pl_pLabel);
    const int left = pl_pLabel->x() + pl_pLabel->width() + vl_nGap;
    if (pl_pField->x() >= left)
        return;
    const int right = pl_pField->x() + pl_pField->width();
    // A field from 60 to 160 that must start at 90 becomes 70 wide. Once the minimum width
    // applies, the right edge moves out instead.
    pl_pField->setGeometry(left, pl_pField->y(), std::max(vl_nMinField, right - left), pl_pField->height());
}
