// Multipart bodies of the picture upload: the boundary is the first line of the input, the
// body the rest; the part found must lie inside the body.

#include "webworker/cgi/CCgiReceiveImg.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t eol = text.find('\n');
    const std::string boundary = eol == std::string::npos ? text : text.substr(0, eol);
    const std::string body = eol == std::string::npos ? std::string() : text.substr(eol + 1);
    CCgiReceiveImg::stDef_Part part;
    if (CCgiReceiveImg::s_F_b_FindPart(body, boundary, part))
    {
        if (part.nDataAt > part.nDataEnd || part.nDataEnd > body.size())
            std::abort();
        if (part.sExt != "jpg" && part.sExt != "png" && part.sExt != "bmp")
            std::abort();
    }
    return 0;
}
