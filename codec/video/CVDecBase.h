#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

// Abstract video decoder: one encoded access unit in, one YV12 picture (Y, V, U) out.
// Objects are created with new by the caller and destroyed only through m_S_DeleteSelf.
class CVDecBase
{
public:
    struct stDef_DecParam
    {
        unsigned char *pInput = nullptr;  // one access unit
        int32_t nInputLen = 0;
        int32_t nParamSetLen = 0;         // bytes of parameter sets at the head of a key frame, else 0
        unsigned char *pOutput = nullptr; // YV12 destination; null decodes without copying
        int32_t nOutputCap = 0;           // bytes available at pOutput
        BITMAPINFOHEADER *pBmi = nullptr; // updated when the picture size changes; may be null
    };

    // > 0 when a picture came out (and was copied when pOutput is set), 0 otherwise.
    virtual int m_F_n_Decoder(stDef_DecParam param) = 0;
    // Stores null into *holder (when given), then destroys the object.
    virtual void m_S_DeleteSelf(CVDecBase **holder) = 0;
    // At the end of a stream: hands out one picture still held for reordering (> 0, copied as
    // by m_F_n_Decoder; the input fields are ignored). 0 once none is left; the decoder then
    // takes a new stream from its next key frame. Live decoding never calls it.
    virtual int m_F_n_Drain(stDef_DecParam param)
    {
        (void)param;
        return 0;
    }

    bool m_F_n_IsKey() const { return m_bKey; }

    // Bytes of a width x height YV12 picture without row padding.
    static int64_t s_F_n_YV12Bytes(int width, int height)
    {
        return int64_t(width) * height + 2 * (int64_t(width / 2) * (height / 2));
    }
    // Writes the size into the picture record when it differs from the record's.
    static void s_S_UpdateBmi(BITMAPINFOHEADER *bmi, int width, int height);

protected:
    CVDecBase() = default;
    ~CVDecBase() = default;
    CVDecBase(const CVDecBase &) = delete;
    CVDecBase &operator=(const CVDecBase &) = delete;

    bool m_bKey = false;
};
