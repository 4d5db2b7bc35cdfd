// The picture-size readers (H.264 and H.265 sequence parameter sets, MPEG-4 VOL, JPEG).

#include "base/CSFunc.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    using Reader = void (*)(unsigned char *, int, int &, int &);
    for (Reader r : {Reader(CSFunc::s_S_GetH264WH), Reader(CSFunc::s_S_GetH265WH), Reader(CSFunc::s_S_GetMpg4WH),
                     Reader(CSFunc::s_S_GetJpegWH)})
    {
        std::vector<unsigned char> copy(data, data + size);
        int w = 0, h = 0;
        r(copy.empty() ? nullptr : copy.data(), int(size), w, h);
        // A size comes back whole and within what a decoder takes, or not at all.
        if (w < 0 || h < 0 || w > 16384 || h > 16384 || (w == 0) != (h == 0))
            std::abort();
    }
    return 0;
}
