// Base64 text from peers and files.

#include "base/CBase64.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (int cap : {0, 1, 3, int(size)})
    {
        std::vector<BYTE> out(size_t(cap) + 1, 0xA5);
        const int n = CBase64::s_F_n_Decode(text.c_str(), out.data(), cap);
        if (n < 0 || n > cap || out[size_t(cap)] != 0xA5)
            std::abort();
    }
    const std::string bytes = CBase64::s_F_s_Decode(text.c_str(), int(size));
    // Whatever decodes encodes back to text that decodes to the same bytes.
    const std::string again = CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(bytes.data()), int(bytes.size()));
    if (CBase64::s_F_s_Decode(again.c_str(), int(again.size())) != bytes)
        std::abort();
    return 0;
}
