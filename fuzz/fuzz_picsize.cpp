// The picture-size readers (H.264 and H.265 sequence parameter sets, MPEG-4 VOL, JPEG).

#include "base/CSFunc.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    using Reader = void (*)(unsigned char *, int, int &, int &);
    // Each reader with the largest side its format can give.
    const std::pair<Reader, int> readers[] = {{CSFunc::s_S_GetH264WH, 16384},
                                              {CSFunc::s_S_GetH265WH, 16384},
                                              {CSFunc::s_S_GetMpg4WH, 8191},
                                              {CSFunc::s_S_GetJpegWH, 65535}};
    for (const auto &[read, maxSide] : readers)
    {
        std::vector<unsigned char> copy(data, data + size);
        int w = 0, h = 0;
        read(copy.empty() ? nullptr : copy.data(), int(size), w, h);
        // A size comes back whole and within its bounds, or not at all.
        if (w < 0 || h < 0 || w > maxSide || h > maxSide || (w == 0) != (h == 0))
            std::abort();
    }
    return 0;
}
