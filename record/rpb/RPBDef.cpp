/*
 * Converts 64-bit UTC millisecond times to and from the three 16-bit words of the wire format,
 * with SYSTEMTIME as the step between.
 */
#include "record/rpb/RPBDef.h"

#include "base/CSFunc.h"

namespace RPBDef
{
struct_TIME s_F_st_PackTime(uint64_t vl_nTime)
{
    struct_TIME t{};
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, st, nullptr);
    // Year shares its word with the month and has 12 bits, so 4096 would spill into the month.
    if (st.wYear == 0 || st.wYear > 4095)
        return t;
    // May 2024 gives 0x7E8 | 0x5000 = 0x57E8.
    t.w[0] = uint16_t(st.wYear | (st.wMonth << 12));
    t.w[1] = uint16_t(st.wDay | (st.wHour << 5) | (st.wMinute << 10));
    t.w[2] = uint16_t(st.wSecond | (st.wMilliseconds << 6));
    return t;
}

uint64_t s_F_n_UnpackTime(const struct_TIME &vl_stTime)
{
    SYSTEMTIME st{};
    st.wYear = vl_stTime.w[0] & 0xFFF;
    st.wMonth = vl_stTime.w[0] >> 12;
    st.wDay = vl_stTime.w[1] & 0x1F;
    st.wHour = (vl_stTime.w[1] >> 5) & 0x1F;
    st.wMinute = vl_stTime.w[1] >> 10;
    st.wSecond = vl_stTime.w[2] & 0x3F;
    st.wMilliseconds = vl_stTime.w[2] >> 6;
    uint64_t n = 0;
    CSFunc::s_S_ChangeTimeType(st, n);
    return n;
}
}
