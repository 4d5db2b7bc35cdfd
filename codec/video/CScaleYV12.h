#pragma once

#include <cstdint>

struct SwsContext;

// Scales a YV12 picture (Y, then V, then U, rows without padding) down to fit a picture
// buffer that is too small for it, keeping its shape.
class CScaleYV12
{
public:
    CScaleYV12() = default;
    ~CScaleYV12();
    CScaleYV12(const CScaleYV12 &) = delete;
    CScaleYV12 &operator=(const CScaleYV12 &) = delete;

    // The largest even size of vl_nWidth x vl_nHeight's shape whose YV12 bytes are at most
    // vl_nCap; false when the source size is odd or nothing of 2 x 2 fits.
    static bool s_F_b_FitSize(int vl_nWidth, int vl_nHeight, int64_t vl_nCap, int &pl_nOutW, int &pl_nOutH);

    // Scales pl_pSrc (vl_nW x vl_nH) into pl_pDst (vl_nOutW x vl_nOutH); false when it cannot.
    bool m_F_b_Scale(const uint8_t *pl_pSrc, int vl_nW, int vl_nH, uint8_t *pl_pDst, int vl_nOutW, int vl_nOutH);

private:
    SwsContext *m_pSws = nullptr;
};
