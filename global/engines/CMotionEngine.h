#pragma once

#include "base/CMemManage.h"
#include "platform/WinTypes.h"

#include <QPaintDevice>

#include <vector>

// Block motion detector: compares the 8-bit luma plane of each picture with a base picture
// over a fixed grid of 32 x 24 blocks inside a region of interest, sampling every tenth
// pixel of every tenth row (levels below 3) or every pixel. One engine per thread.
class CMotionEngine
{
public:
    static constexpr int vs_nCols = 32;
    static constexpr int vs_nRows = 24;
    static constexpr int vs_nBlocks = vs_nCols * vs_nRows;
    static constexpr int vs_nRefWidth = 320; // the region's reference frame
    static constexpr int vs_nRefHeight = 240;

    // Region data in the Windows layout: a 32-byte header, then nCount rectangles
    // (left, top, right, bottom; right and bottom excluded).
#pragma pack(push, 1)
    struct RGNDATAHEADER
    {
        DWORD dwSize; // 32
        DWORD iType;  // 1: rectangles
        DWORD nCount;
        DWORD nRgnSize;
        RECT rcBound;
    };
    struct RGNDATA
    {
        RGNDATAHEADER rdh;
        char Buffer[1];
    };
#pragma pack(pop)
    static_assert(sizeof(RGNDATAHEADER) == 32);

    // A region as a union of rectangles.
    class CRgn
    {
    public:
        // False (region unchanged) when the data is not a well-formed rectangle list.
        bool m_F_b_CreateFromData(const RGNDATA *pl_pData, DWORD vl_nSize);
        void m_S_SetRect(const RECT &vl_rect);
        // True when the rectangle shares any area with the region.
        bool m_F_b_RectInRegion(const RECT &vl_rect) const;
        const std::vector<RECT> &m_F_GetRects() const { return vm_rects; }

    private:
        std::vector<RECT> vm_rects;
    };

    CMotionEngine();
    ~CMotionEngine();
    CMotionEngine(const CMotionEngine &) = delete;
    CMotionEngine &operator=(const CMotionEngine &) = delete;

    void m_S_SetParameter(const BITMAPINFOHEADER *pl_pHeader, const BYTE *pl_pPicture, int vl_nLevel,
                          int vl_nPixelThreshold, int vl_nPercent, int vl_nBlockThreshold,
                          const RGNDATA *pl_pRgnData, DWORD vl_nRgnSize, bool vl_bUpdateBase);
    void m_S_SetSensitivityLevel(int vl_nLevel, int vl_nPixelThreshold, int vl_nPercent,
                                 int vl_nBlockThreshold);
    void m_S_SetCheckAll(bool vl_bCheckAll) { vm_bCheckAll = vl_bCheckAll; }
    void m_S_SetUpdateBaseImage(bool vl_bUpdate) { vm_bUpdateBase = vl_bUpdate; }
    void m_S_SetImageInfo(const BITMAPINFOHEADER *pl_pHeader);
    // Copies width x height bytes as the base picture; nothing for null.
    void m_S_UpdateBaseImg(const BYTE *pl_pPicture);
    // The picture is a luma plane of width x height bytes. 1 motion, 0 none, -1 no picture
    // or no size.
    int m_S_MotionDetect(const BYTE *pl_pPicture);

    CRgn *m_F_p_GetRegion() { return &vm_rgn; }
    const BYTE *m_F_b_Getm_HitArray() const { return vm_hit.data(); }
    bool m_S_IsSelectRgn() const;
    int m_F_n_GetChangedBlocks() const { return vm_nChanged; }

    // Draws the picture (YV12, 8-bit luma, or 24/32-bit BGR as the header says) scaled over
    // the whole device and, with vl_bShowBlocks, frames the changed blocks and marks
    // motion with "M". Nothing without a device or before a header was set (by
    // m_S_SetParameter or m_S_SetImageInfo).
    void m_S_ShowImage(QPaintDevice *pl_pWnd, const BYTE *pl_pPicture,
                       const BITMAPINFOHEADER *pl_pHeader, bool vl_bShowBlocks);

private:
    void m_S_CalBlocks();
    bool m_F_b_BlockChanged(int vl_nBlock, const BYTE *pl_pPicture) const;

    CMemManage vm_base;
    CRgn vm_rgn;
    std::vector<RECT> vm_blockRect;
    std::vector<BYTE> vm_hit;
    std::vector<int32_t> vm_blockThreshold;
    std::vector<int32_t> vm_colStep;
    std::vector<int32_t> vm_rowStep;
    std::vector<BYTE> vm_selected;
    bool vm_bCheckAll = false;
    int32_t vm_nPixelThreshold = 30;
    int32_t vm_nPercent = 10;
    int32_t vm_nBlockThreshold = 10;
    int32_t vm_nWidth = -1;
    int32_t vm_nHeight = -1;
    int32_t vm_nLevel = 2;
    int32_t vm_nBlockCount = vs_nBlocks;
    BITMAPINFOHEADER vm_showHeader{};
    bool vm_bShowHeader = false;
    int32_t vm_nChanged = 0;
    bool vm_bUpdateBase = true;
};
