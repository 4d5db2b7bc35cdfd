/*
 * Turns dialog units into pixels with integer arithmetic; the overloads taking a font measure it
 * on each call, so code converting many values does better to pass base units.
 */
#include "gui/core/CDlgUnit.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

QSize CDlgUnit::s_F_sz_BaseUnits(const QFont &vl_font)
{
    const QFontMetrics fm(vl_font);
    const int nAll = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving nAll / 26 after adding 1 rounds the mean of the 52 letters: 390 gives 15, then 16 /
    // 2 = 8.
    return QSize((nAll / 26 + 1) / 2, fm.height());
}

int CDlgUnit::s_F_n_ToPixelX(const QFont &vl_font, int vl_nUnits)
{
    return s_F_n_ToPixelX(s_F_sz_BaseUnits(vl_font), vl_nUnits);
}

int CDlgUnit::s_F_n_ToPixelY(const QFont &vl_font, int vl_nUnits)
{
    return s_F_n_ToPixelY(s_F_sz_BaseUnits(vl_font), vl_nUnits);
}

int CDlgUnit::s_F_n_CaptionWidth(const QFont &vl_font, const QString &vl_sCaption)
{
    QFont f(vl_font);
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(vl_sCaption) + vs_nCaptionExtra;
}
