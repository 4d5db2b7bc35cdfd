/*
 * Turns the recorder's raw byte answers into what the calendar and the time bars draw. One
 * function settles which month a grid shows in full; the other two walk fixed-size records, give
 * an empty result for a null buffer and keep no state between calls.
 */
#include "browser/player/CPptPageSearchNormalData.h"

#include "global/env/CPreDef_Base.h"
#include "record/rpb/RPBDef.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nsPlayerOcx
{
    namespace PptSearchNormalData
    {
        int s_F_n_FullMonth(const QDate &vl_dtFirst, int &vl_nYear, int &vl_nMonth)
        {
            vl_nYear = vl_dtFirst.year();
            vl_nMonth = vl_dtFirst.month();
            if (vl_dtFirst.day() == 1)
                return 0;
            // A grid starting on 26 November 2023 gives December 2023; one starting on 27 December
            // steps to 13, which wraps to January of the next year.
            if (++vl_nMonth > 12)
            {
                vl_nMonth = 1;
                ++vl_nYear;
            }
            return 1;
        }

        uint32_t s_F_n_MonthState(const BYTE *pl_pData, uint32_t vl_nSize, int vl_nYear, int vl_nMonth)
        {
            uint32_t state = 0;
            if (!pl_pData)
                return 0;
            for (uint32_t off = 0; off + vs_nDateRecord <= vl_nSize; off += vs_nDateRecord)
            {
                uint16_t w0 = 0, w1 = 0;
                std::memcpy(&w0, pl_pData + off, 2);
                std::memcpy(&w1, pl_pData + off + 2, 2);
                // The low 12 bits are the year and the top 4 the month, so 0xC7E7 is December
                // 2023. Day 5 sets bit 4; day 0 is refused because it would shift by -1.
                const int year = w0 & 0x0FFF, month = w0 >> 12, day = w1 & 0x1F;
                if (year == vl_nYear && month == vl_nMonth && day >= 1)
                    state |= 1u << (day - 1);
            }
            return state;
        }

        std::vector<CRecordTimeStateBar::TIME_STATE> s_F_v_DayStates(const BYTE *pl_pData, uint32_t vl_nSize,
                                                                     uint64_t vl_nDayStart, uint64_t vl_nDayEnd)
        {
            std::vector<CRecordTimeStateBar::TIME_STATE> v;
            if (!pl_pData)
                return v;
            for (uint32_t off = 0; off + vs_nPeriodRecord <= vl_nSize; off += vs_nPeriodRecord)
            {
                RPBDef::struct_PERIOD_ENTRY e;
                std::memcpy(&e, pl_pData + off, sizeof(e));
                const uint64_t first = e.nFirstTime, last = e.nLastTime;
                if (first > vl_nDayEnd || last < vl_nDayStart)
                    continue;
                CRecordTimeStateBar::TIME_STATE st;
                // Clipping comes before the subtraction so that a record begun earlier does not
                // wrap the unsigned value: for a day of 1000 to 9000, a record of 400 to 5000
                // becomes 0 to 4000.
                st.nStart = int64_t(std::max(first, vl_nDayStart) - vl_nDayStart);
                st.nEnd = int64_t(std::min(last, vl_nDayEnd) - vl_nDayStart);
                // A mode the colour table does not know is drawn black rather than read past it.
                st.clr = e.nRecMode < std::size(CPreDef_Base::vs_clrRecordType) ? CPreDef_Base::vs_clrRecordType[e.nRecMode]
                                                                               : 0;
                v.push_back(st);
            }
            return v;
        }
    }
}
