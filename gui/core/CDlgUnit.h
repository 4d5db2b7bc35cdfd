#pragma once

#include <QSize>

class QFont;
class QString;

// Dialog units in pixels of a dialog font: horizontal units are quarters of the font's
// average character width, vertical units eighths of its character height, so a dialog
// laid out in them keeps its proportions with any font.
class CDlgUnit
{
public:
    // Average character width (the mean advance of "A".."Z" and "a".."z", rounded) and
    // character height of the font.
    static QSize s_F_sz_BaseUnits(const QFont &vl_font);
    static int s_F_n_ToPixelX(const QFont &vl_font, int vl_nUnits);
    static int s_F_n_ToPixelY(const QFont &vl_font, int vl_nUnits);
    // Width a top-level window needs for its whole caption in the title bar: the text in the
    // title font (about the dialog font's bold face) plus room for the icon and the buttons.
    static int s_F_n_CaptionWidth(const QFont &vl_font, const QString &vl_sCaption);
    static constexpr int vs_nCaptionExtra = 140;
    // The same from base units already measured.
    static constexpr int s_F_n_ToPixelX(QSize vl_szBase, int vl_nUnits) { return vl_szBase.width() * vl_nUnits / 4; }
    static constexpr int s_F_n_ToPixelY(QSize vl_szBase, int vl_nUnits) { return vl_szBase.height() * vl_nUnits / 8; }
};
