#pragma once

#include "platform/WinTypes.h"

#include <QColor>

// Colours as the controls take them: 0x00BBGGRR, written RGB(red, green, blue).
using COLORREF = DWORD;

constexpr COLORREF RGB(int vl_nRed, int vl_nGreen, int vl_nBlue)
{
    return COLORREF(vl_nRed & 0xFF) | COLORREF(vl_nGreen & 0xFF) << 8 | COLORREF(vl_nBlue & 0xFF) << 16;
}

inline QColor QxColor(COLORREF vl_clr)
{
    return QColor(int(vl_clr & 0xFF), int(vl_clr >> 8 & 0xFF), int(vl_clr >> 16 & 0xFF));
}
