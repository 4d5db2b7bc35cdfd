/*
 * Splits an area into a grid of rectangles without gaps or overlaps, stored row by row in an array
 * the caller must size for rows times columns.
 */
#include "base/CSFunc.h"

#include "base/CRect.h"

void CSFunc::s_S_CalWndRect(int vl_nRows, int vl_nCols, CRect *pl_arrRect, CRect vl_rcArea)
{
    const int nWidth = vl_rcArea.Width();
    const int nHeight = vl_rcArea.Height();
    if (pl_arrRect == nullptr || nWidth <= 0 || vl_nRows <= 0 || vl_nCols <= 0)
        return;
    // A width of 10 over 3 columns gives nColW 3 and nExtraW 1, so the columns are 4, 3 and 3
    // wide.
    const int nColW = nWidth / vl_nCols, nExtraW = nWidth % vl_nCols;
    const int nRowH = nHeight / vl_nRows, nExtraH = nHeight % vl_nRows;
    // The first columns and rows take the remainder, one pixel each.
    int nTop = vl_rcArea.top;
    for (int r = 0; r < vl_nRows; ++r)
    {
        const int nH = nRowH + (r < nExtraH ? 1 : 0);
        int nLeft = vl_rcArea.left;
        for (int c = 0; c < vl_nCols; ++c)
        {
            const int nW = nColW + (c < nExtraW ? 1 : 0);
            pl_arrRect[r * vl_nCols + c] = CRect(nLeft, nTop, nLeft + nW, nTop + nH);
            nLeft += nW;
        }
        nTop += nH;
    }
}
