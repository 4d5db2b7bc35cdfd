#pragma once

#include "gui/timeline/CRecordTimeStateBar.h"
#include "platform/WinTypes.h"

#include <QDate>

#include <cstdint>
#include <vector>

namespace nsPlayerOcx
{
    // The recorder's answers as the sheet's Normal page shows them: record dates as a month's
    // day state, recorded periods as a day's time-bar states.
    namespace PptSearchNormalData
    {
        inline constexpr uint32_t vs_nDateRecord = 6;
        inline constexpr uint32_t vs_nPeriodRecord = 19;

        // The month shown in full by a grid starting at vl_dtFirst: the next month unless the
        // grid starts on the 1st. Returns its entry in the grid's month states (1 or 0).
        int s_F_n_FullMonth(const QDate &vl_dtFirst, int &vl_nYear, int &vl_nMonth);

        // Day state of one month from the record-dates answer: bit d - 1 for each record of that
        // year and month with day d. A trailing partial record is ignored.
        uint32_t s_F_n_MonthState(const BYTE *pl_pData, uint32_t vl_nSize, int vl_nYear, int vl_nMonth);

        // Time-bar states (ms within the day) from the periods answer: records outside
        // [day start, day end] are skipped, the rest clipped to the day and coloured by mode.
        std::vector<CRecordTimeStateBar::TIME_STATE> s_F_v_DayStates(const BYTE *pl_pData, uint32_t vl_nSize,
                                                                     uint64_t vl_nDayStart, uint64_t vl_nDayEnd);
    }
}
