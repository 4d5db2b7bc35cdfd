#pragma once

#include "base/CRect.h"
#include "gui/render/CDrawSurface.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Draws one decoded picture at a time into a drawing surface: planar YV12 (Y, then V, then
// U) or a 24/32-bit DIB (rows padded to 4 bytes, bottom row first for a positive height).
// Converting and scaling to the target is one libswscale step (BT.601 video range).
//
// Render types keep their numbers: 2 (Direct3D) draws by the same path with its own
// geometry: the whole target, no border, the picture fitted by the smaller scale and
// centred between black bars, the target cleared every picture. 1 (DirectDraw) has no
// device here: it goes through the process-wide retry gate, whose attempt always fails and
// closes DirectDraw for 5 seconds; every picture is drawn by the plain path meanwhile.
// Any other type is the plain path: border, aspect fitting of an empty target, the client
// area cleared black only when the target changes.
//
// The picture usually lies in shared memory another process writes: its size is checked
// against the header before anything is read, and odd YV12 sizes are refused.
class CRender
{
public:
    struct stDef_DrawInfo
    {
        std::shared_ptr<CDrawSurface> vm_pWnd; // the window to draw into
        int32_t vm_nBorder = 0;                // inset on every side (plain path)
        const unsigned char *vm_pPic = nullptr;
        BITMAPINFOHEADER vm_bmi{};  // compression nonzero: YV12
        CRect vm_rcSrc;             // part of the picture to show
        int32_t vm_nReserved = 0;   // not read
        uint32_t vm_nRenderType = 0; // 2 Direct3D, 1 DirectDraw, other: plain
        CRect vm_rcShow;            // where to draw; empty: the client area
        bool vm_bFill = false;      // stretch over the target; false keeps the aspect ratio
        size_t vm_nPicLen = 0;      // bytes readable at vm_pPic
    };

    static constexpr DWORD vs_nFccYV12 = 0x32315659;
    static constexpr int64_t vs_nRetrySec = 5;
    // Largest picture and target side drawn.
    static constexpr int vs_nMaxSide = 16384;
    // The DirectDraw retry gate, shared by every renderer of the process.
    static std::atomic<int> vs_nCanUseDD7;
    static std::atomic<int64_t> vs_nDXRetryTm; // seconds
    // Set once the process has said which renderer type 1 draws with.
    static std::atomic<bool> vs_bToldRenderer;

    // Seconds of the gate's clock; null restores the monotonic clock.
    using ClockFn = int64_t (*)();
    static void s_S_SetClock(ClockFn vl_fn);

    CRender();
    ~CRender();
    CRender(CRender &&) noexcept;
    CRender &operator=(CRender &&) noexcept;
    CRender(const CRender &) = delete;
    CRender &operator=(const CRender &) = delete;

    // Draws by the render type; true when drawn.
    bool m_F_b_DrawPicture(const stDef_DrawInfo &vl_info);
    // The plain path alone, reading the picture's rows in the opposite vertical order.
    bool m_F_b_DrawBmp(const stDef_DrawInfo &vl_info);
    // Shrinks the target to the source's aspect ratio (integer arithmetic, ratios in 1/100):
    // 1 when changed, 0 when the ratios differ by less than 5 or a side is empty.
    int m_F_n_CalShowRect(CRect vl_rcSrc, CRect &vl_rcShow) const;

private:
    struct stDef_Scaler;
    enum class emDef_Path
    {
        Plain,
        Flipped,
        Direct3D,
    };
    bool m_F_b_Draw(const stDef_DrawInfo &vl_info, emDef_Path vl_path);
    // The DirectDraw gate of type 1: true when it opened and DirectDraw would be tried.
    bool m_F_b_GateOpen();
    int m_F_n_InitDD7();

    std::unique_ptr<stDef_Scaler> vm_pScaler;
    CRect vm_rcLastShow; // the target last drawn to; a change clears the client area
};
