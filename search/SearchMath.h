#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

// The arithmetic of the sequential and motion searches, kept apart from the widgets so that
// every rule can be checked with a table of cases.
namespace SearchMath
{
    inline constexpr int vs_nMinSplit = 4;
    inline constexpr int vs_nMaxSplit = 36;
    inline constexpr int vs_nMaxDivision = 6;
    // Times that lie at least this far apart may be searched again; closer ones open the
    // detail pictures.
    inline constexpr uint64_t vs_nDetailSpan = 2000;

    // -- time list --
    struct stDef_TimeList
    {
        std::vector<int64_t> vm_arrTime;
        bool vm_bFineStep = false; // the step is longer than one second
    };
    // Split times of the range: start + i x step, a step of at least one second, the last
    // time raised to the end when it falls short. The step is kept in 64 bits, so ranges of
    // any length step exactly. The split is clamped to 4..36; a start after the end is
    // taken as the range from end to start.
    stDef_TimeList s_F_st_TimeList(uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit);

    // -- history of searches --
    struct HISTORY_LOG
    {
        int vm_nCamID = -1;
        uint64_t vm_nStart = 0;
        uint64_t vm_nEnd = 0;
        int vm_nSplit = 0;
    };
    enum class emDef_History
    {
        Same,         // the last search again: nothing happens
        ReplaceSplit, // same range, other split: the last entry's split is replaced
        Append,       // a new range
    };
    // Records a search in the history and says what happened.
    emDef_History s_F_em_AddHistory(std::vector<HISTORY_LOG> &vl_list, const HISTORY_LOG &vl_entry);
    // Steps back one entry: true with the entry to search again; false (list unchanged)
    // when no earlier search exists.
    bool s_F_b_PreSearch(std::vector<HISTORY_LOG> &vl_list, HISTORY_LOG &vl_back);

    // -- paging over C records with P tiles a page --
    struct stDef_PageButtons
    {
        bool vm_bFirst = false;
        bool vm_bPrev = false;
        bool vm_bNext = false;
        bool vm_bLast = false;
        bool operator==(const stDef_PageButtons &) const = default;
    };
    stDef_PageButtons s_F_st_PageButtons(int vl_nFirst, int vl_nCount, int vl_nPage);
    enum class emDef_Page
    {
        First,
        Prev,
        Next,
        Last,
    };
    // The first index after a paging command.
    int s_F_n_TurnPage(emDef_Page vl_em, int vl_nFirst, int vl_nCount, int vl_nPage);

    // -- selection of up to two times --
    struct stDef_Selection
    {
        uint64_t vm_nA = 0;
        uint64_t vm_nB = 0;
        BYTE vm_byFromPictures = 0;
    };
    // A click on a tile of time t: t clears the selection it equals, else fills the first
    // empty one; time 0 selects nothing. True when the selection changed.
    bool s_F_b_Click(stDef_Selection &vl_sel, uint64_t vl_nTime);
    struct stDef_SelButtons
    {
        bool vm_bOK = false;
        bool vm_bSearch = false;
        bool vm_bDetail = false;
        bool operator==(const stDef_SelButtons &) const = default;
    };
    stDef_SelButtons s_F_st_SelButtons(const stDef_Selection &vl_sel, bool vl_bFineStep);
    // "%02d:%02d:%02d" of the time in the zone (null: UTC), "-1:-1:-1" for 0.
    QString s_F_s_Clock(uint64_t vl_nTime, const TIME_ZONE_INFORMATION *pl_pZone);
    // "<label> : <smaller> ~ <larger>" of the two clock texts.
    QString s_F_s_SelectionText(const QString &vl_sLabel, const stDef_Selection &vl_sel,
                                const TIME_ZONE_INFORMATION *pl_pZone);
    // The later of the two selected times (0 when none).
    uint64_t s_F_n_Result(const stDef_Selection &vl_sel);

    // -- time bar: times and pixels over a whole range, unsigned 64-bit --
    // x of a time in a bar of the width; 0 for an empty range or width.
    int s_F_n_TimeToX(uint64_t vl_nTime, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth);
    // Time at pixel x; the whole start for an empty width.
    uint64_t s_F_n_XToTime(int vl_nX, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth);
    // The band of a search range (ordered); a band of one pixel at least. False (nothing
    // to change) for an empty whole range.
    bool s_F_b_Band(uint64_t vl_nA, uint64_t vl_nB, uint64_t vl_nWholeStart, uint64_t vl_nWholeEnd, int vl_nWidth,
                    int &vl_nLeft, int &vl_nRight);

    // -- picture records: {u64 time, 40-byte header, picture} --
    inline constexpr uint64_t vs_nRecHead = 8 + sizeof(BITMAPINFOHEADER);
    inline constexpr int vs_nMaxSide = 16384;
    // Bytes of a YV12 picture the header describes, or 0 when the header cannot describe
    // one (no size, a side beyond the limit, or fewer bytes than width x height x 3 / 2).
    uint64_t s_F_n_PictureBytes(const BITMAPINFOHEADER &vl_bmi);

    // -- motion search --
    inline constexpr int vs_nCell = 10;
    inline constexpr int vs_nViewW = 320;
    inline constexpr int vs_nViewH = 240;
    struct stDef_Level
    {
        int vm_nPixel;
        int vm_nPercent;
        int vm_nBlocks;
    };
    // By slider position 1..5 (clamped).
    stDef_Level s_F_st_Level(int vl_nPos);
    int s_F_n_IntervalMs(int vl_nPos);
    // Rubber band corners: the cell's top-left, and the right/bottom edge past the cell.
    int s_F_n_CellDown(int vl_n);
    int s_F_n_CellUp(int vl_n);
}
