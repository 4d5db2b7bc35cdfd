/*
 * Holds the rules behind the search dialogs as functions that keep no state of their own: what
 * they change is passed in by reference. A range becomes a list of times, clicks on those times
 * fill a selection, and the selection decides which buttons are enabled and which time is
 * returned. Separate groups handle the search history, paging, the mapping between times and time
 * bar pixels, the size check for pictures, and the motion search's settings. Time 0 stands for
 * "not selected" throughout the selection code.
 */
#include "search/SearchMath.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <cstring>

namespace SearchMath
{
stDef_TimeList s_F_st_TimeList(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit)
{
    if (vl_nStart > vl_nEnd)
        std::swap(vl_nStart, vl_nEnd);
    const int split = std::clamp(vl_nSplit, vs_nMinSplit, vs_nMaxSplit);
    // The clamp keeps the divisor between 3 and 35. A range of 0 to 10000 with split 4 gives a
    // step of 3333.
    const uint64_t step = (vl_nEnd - vl_nStart) / uint64_t(split - 1);
    stDef_TimeList list;
    list.vm_bFineStep = step > 1000;
    // Short ranges advance by a whole second, so their last times can pass the end: 0 to 2000 with
    // split 4 lists 0, 1000, 2000 and 3000.
    const uint64_t inc = list.vm_bFineStep ? step : 1000;
    list.vm_arrTime.resize(size_t(split));
    for (int i = 0; i < split; ++i)
        list.vm_arrTime[size_t(i)] = int64_t(vl_nStart + uint64_t(i) * inc);
    // Makes up for the division's remainder: 0, 3333, 6666, 9999 becomes 0, 3333, 6666, 10000.
    if (uint64_t(list.vm_arrTime.back()) < vl_nEnd)
        list.vm_arrTime.back() = int64_t(vl_nEnd);
    return list;
}

emDef_History s_F_em_AddHistory(std::vector<HISTORY_LOG> &vl_list, const HISTORY_LOG &vl_entry)
{
    if (!vl_list.empty())
    {
        // Compares with the newest entry alone, so going back to an older range is recorded as a
        // new entry.
        HISTORY_LOG &last = vl_list.back();
        if (last.vm_nCamID == vl_entry.vm_nCamID && last.vm_nStart == vl_entry.vm_nStart &&
            last.vm_nEnd == vl_entry.vm_nEnd)
        {
            if (last.vm_nSplit == vl_entry.vm_nSplit)
                return emDef_History::Same;
            last.vm_nSplit = vl_entry.vm_nSplit;
            return emDef_History::ReplaceSplit;
        }
    }
    vl_list.push_back(vl_entry);
    return emDef_History::Append;
}

bool s_F_b_PreSearch(std::vector<HISTORY_LOG> &vl_list, HISTORY_LOG &vl_back)
{
    // The last entry is the search now on show, so two are needed before there is one to go back
    // to. That earlier entry stays in the list as the new current one.
    if (vl_list.size() < 2)
        return false;
    vl_list.pop_back();
    vl_back = vl_list.back();
    return true;
}

stDef_PageButtons s_F_st_PageButtons(int vl_nFirst, int vl_nCount, int vl_nPage)
{
    if (vl_nCount <= vl_nPage)
        return {};
    if (vl_nFirst <= 0)
        return {false, false, true, true};
    // With 20 records and 9 a page, an index of 11 or more already shows the final record, so
    // forward paging is switched off.
    if (vl_nFirst >= vl_nCount - vl_nPage)
        return {true, true, false, false};
    return {true, true, true, true};
}

int s_F_n_TurnPage(emDef_Page vl_em, int vl_nFirst, int vl_nCount, int vl_nPage)
{
    if (vl_nPage <= 0)
        return 0;
    switch (vl_em)
    {
    case emDef_Page::First:
        return 0;
    case emDef_Page::Prev:
        return std::max(0, vl_nFirst - vl_nPage);
    case emDef_Page::Next:
        return vl_nCount >= vl_nPage && vl_nFirst + vl_nPage < vl_nCount ? vl_nFirst + vl_nPage : vl_nFirst;
    case emDef_Page::Last:
        // Subtracting 1 keeps a full last page from being skipped: 18 records at 9 a page give
        // index 9, where 18 / 9 * 9 would point past the end. 20 records give 18.
        return vl_nCount >= vl_nPage ? ((vl_nCount - 1) / vl_nPage) * vl_nPage : vl_nFirst;
    }
    return vl_nFirst;
}

bool s_F_b_Click(stDef_Selection &vl_sel, uint64_t vl_nTime)
{
    // Must come first, since 0 would otherwise equal an empty slot and count as a deselection.
    if (vl_nTime == 0)
        return false;
    vl_sel.vm_byFromPictures = 1;
    if (vl_nTime == vl_sel.vm_nA)
        vl_sel.vm_nA = 0;
    else if (vl_nTime == vl_sel.vm_nB)
        vl_sel.vm_nB = 0;
    else if (vl_sel.vm_nA == 0)
        vl_sel.vm_nA = vl_nTime;
    else if (vl_sel.vm_nB == 0)
        vl_sel.vm_nB = vl_nTime;
    else
        return false;
    return true;
}

stDef_SelButtons s_F_st_SelButtons(const stDef_Selection &vl_sel, bool vl_bFineStep)
{
    stDef_SelButtons b;
    b.vm_bOK = vl_sel.vm_nA != 0 || vl_sel.vm_nB != 0;
    const bool both = vl_sel.vm_nA != 0 && vl_sel.vm_nB != 0;
    // Subtracts the smaller from the larger because the unsigned difference would wrap the other
    // way round.
    const uint64_t span = vl_sel.vm_nA > vl_sel.vm_nB ? vl_sel.vm_nA - vl_sel.vm_nB : vl_sel.vm_nB - vl_sel.vm_nA;
    // Times 5000 and 7000 reach the limit and can enable a new search; 5000 and 6999 enable the
    // detail pictures. When the times came from clicks on a list without a fine step, a wide span
    // enables neither.
    if ((vl_bFineStep || vl_sel.vm_byFromPictures == 0) && both && span >= vs_nDetailSpan)
        b.vm_bSearch = true;
    else
        b.vm_bDetail = vl_sel.vm_nA != vl_sel.vm_nB && span < vs_nDetailSpan;
    return b;
}

QString s_F_s_Clock(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone)
{
    if (vl_nTime == 0)
        return QStringLiteral("-1:-1:-1");
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(vl_nTime, st, pl_pZone);
    return QString::asprintf("%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
}

QString s_F_s_SelectionText(const QString &vl_sLabel, const stDef_Selection &vl_sel,
                            const TIME_ZONE_INFORMATION *pl_pZone)
{
    QString a = s_F_s_Clock(vl_sel.vm_nA, pl_pZone);
    QString b = s_F_s_Clock(vl_sel.vm_nB, pl_pZone);
    // Orders the texts, not the times. An unset time's "-1:-1:-1" comes first, because '-' sorts
    // before the digits.
    if (QString::compare(a, b) > 0)
        std::swap(a, b);
    return vl_sLabel + QStringLiteral(" : ") + a + QStringLiteral(" ~ ") + b;
}

uint64_t s_F_n_Result(const stDef_Selection &vl_sel)
{
    return std::max(vl_sel.vm_nA, vl_sel.vm_nB);
}

int s_F_n_TimeToX(uint64_t vl_nTime, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth)
{
    if (vl_nWholeEnd <= vl_nWholeStart || vl_nWidth <= 0 || vl_nTime <= vl_nWholeStart)
        return 0;
    // The product of a 64-bit time difference and the width may not fit in 64 bits, hence the
    // wider type. Time 500 in a range of 0 to 1000 and a width of 100 gives x 50. A time after the
    // end is not clamped and lands beyond the width.
    const unsigned __int128 num = (unsigned __int128)(vl_nTime - vl_nWholeStart) * uint64_t(vl_nWidth);
    return int(num / (vl_nWholeEnd - vl_nWholeStart));
}

uint64_t s_F_n_XToTime(int vl_nX, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth)
{
    if (vl_nWidth <= 0 || vl_nWholeEnd <= vl_nWholeStart || vl_nX <= 0)
        return vl_nWholeStart;
    // Rounds down, as the reverse mapping does, so a round trip can lose a pixel: with range 0 to
    // 1000 and width 300, x 100 gives time 333, which maps back to 99.
    const unsigned __int128 num = (unsigned __int128)uint64_t(vl_nX) * (vl_nWholeEnd - vl_nWholeStart);
    return uint64_t(num / uint64_t(vl_nWidth)) + vl_nWholeStart;
}

bool s_F_b_Band(uint64_t vl_nA, uint64_t vl_nB, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth,
                int &vl_nLeft, int &vl_nRight)
{
    if (vl_nWholeEnd <= vl_nWholeStart)
        return false;
    vl_nLeft = s_F_n_TimeToX(std::min(vl_nA, vl_nB), vl_nWholeStart, vl_nWholeEnd, vl_nWidth);
    vl_nRight = s_F_n_TimeToX(std::max(vl_nA, vl_nB), vl_nWholeStart, vl_nWholeEnd, vl_nWidth);
    if (vl_nLeft == vl_nRight)
        ++vl_nRight;
    return true;
}

uint64_t s_F_n_PictureBytes(const BITMAPINFOHEADER &vl_bmi)
{
    const int64_t w = vl_bmi.biWidth;
    // Widened before the sign changes, since the most negative 32-bit height has no positive
    // 32-bit counterpart.
    const int64_t h = vl_bmi.biHeight < 0 ? -int64_t(vl_bmi.biHeight) : vl_bmi.biHeight;
    if (w <= 0 || h <= 0 || w > vs_nMaxSide || h > vs_nMaxSide)
        return 0;
    const uint64_t need = uint64_t(w * h * 3 / 2);
    // Returns the computed size and not the claimed one, so an oversized claim does not make
    // callers copy more. The side limit keeps the result at or below 402653184, which fits the
    // header's 32-bit size field.
    return vl_bmi.biSizeImage >= need ? need : 0;
}

stDef_Level s_F_st_Level(int vl_nPos)
{
    // Entry 0 repeats entry 1 so that the slider position can serve directly as the index; the
    // clamp below starts at 1.
    static constexpr stDef_Level levels[6] = {
        {40, 50, 30}, {40, 50, 30}, {35, 30, 30}, {30, 25, 10}, {20, 20, 8}, {15, 15, 1},
    };
    return levels[std::clamp(vl_nPos, 1, 5)];
}

int s_F_n_IntervalMs(int vl_nPos)
{
    static constexpr int ms[6] = {150, 150, 250, 500, 1000, 1500};
    return ms[std::clamp(vl_nPos, 1, 5)];
}

int s_F_n_CellDown(int vl_n)
{
    return (vl_n / vs_nCell) * vs_nCell;
}

int s_F_n_CellUp(int vl_n)
{
    // Goes to the next edge even from an exact multiple: 37 and 30 both give 40, while
    // s_F_n_CellDown gives 30 for both. A band that starts and ends in the same cell thus still
    // covers it.
    return (vl_n / vs_nCell + 1) * vs_nCell;
}
}
