#pragma once

#include "platform/WinTypes.h"

#include <QStringView>

// Layout and schedule tables shared by the live views, the schedule pages and the
// recording timelines.
class CPreDef_Base
{
public:
    // Cells of each division layout 0..8.
    static constexpr int s_nDivWndCountArray[9] = {1, 4, 6, 9, 16, 25, 32, 49, 64};

    // The 6-cell layout on a 3 x 3 grid and the 32-cell layout on an 8 x 8 grid, squares
    // numbered row by row: grid square of each cell's top-left and bottom-right corner.
    static constexpr int s_nLeftTop6[6] = {0, 2, 5, 6, 7, 8};
    static constexpr int s_nRightBottom6[6] = {4, 2, 5, 6, 7, 8};
    static constexpr int s_nLeftTop32[32] = {9,  12, 33, 36, 0,  1,  2,  3,  4,  5,  6,  7,  15, 23, 31, 39,
                                             47, 55, 63, 62, 61, 60, 59, 58, 57, 56, 48, 40, 32, 24, 16, 8};
    static constexpr int s_nRightBottom32[32] = {27, 30, 51, 54, 0,  1,  2,  3,  4,  5,  6,  7,  15, 23, 31, 39,
                                                 47, 55, 63, 62, 61, 60, 59, 58, 57, 56, 48, 40, 32, 24, 16, 8};

    // Colours (0x00BBGGRR) by the record type byte of a recording.
    static constexpr DWORD vs_clrRecordType[5] = {0x000000, 0xFF0000, 0x00FF00, 0x800080, 0x0000FF};

    // Weekday names, index 0 = Sunday, and the special-day name.
    static constexpr QStringView vs_SchNameWeekDay[7] = {u"SUN", u"MON", u"TUE", u"WED", u"THU", u"FRI", u"SAT"};
    static constexpr QStringView vs_SchNameSpecialDay = u"SPD";
};
