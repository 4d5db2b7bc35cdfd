#pragma once

#include <cstddef>
#include <cstdint>

// A 4 x 4 float matrix stored row by row (m[row][column]).
struct XMFLOAT4X4
{
    float m[4][4];
};
static_assert(sizeof(XMFLOAT4X4) == 64);

// The fisheye view record: shared between processes at the head of each decoded-picture
// block and kept per cell by the division windows. Little-endian, no padding.
struct stDef_FishEye
{
    int32_t vm_nMode;        // layout 0..9
    int32_t vm_nSelWnd;      // 0 none (act on every view), 1..9 the selected cell
    XMFLOAT4X4 vm_matrix[9]; // one view matrix per view, in view order
    float vm_fZoom[9];       // one zoom per view, 0.3..1.2
};
static_assert(sizeof(stDef_FishEye) == 620);
static_assert(offsetof(stDef_FishEye, vm_nMode) == 0);
static_assert(offsetof(stDef_FishEye, vm_nSelWnd) == 4);
static_assert(offsetof(stDef_FishEye, vm_matrix) == 8);
static_assert(offsetof(stDef_FishEye, vm_fZoom) == 584);
