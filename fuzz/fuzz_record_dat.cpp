// A GOP index file (either version) against an image file length.

#include "record/CRecordFile.h"

#include "fuzz/FuzzKit.h"

#include <cstdlib>
#include <cstring>

// Takes the first four bytes as the image length and writes the rest as the index file, so the
// input controls both sides of the bounds check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 1 << 20)
        return 0;
    uint32_t imgLen;
    std::memcpy(&imgLen, data, 4);
    const std::string path = QxFuzz::InputFile("V.dat", data + 4, size - 4);
    std::vector<CRecordFile::stDef_GopInfo> gops;
    const int n = CRecordFile::s_F_n_ReadGopIndex(QString::fromStdString(path), imgLen, gops);
    if (n > 0 && size_t(n) != gops.size())
        std::abort();
    // With imgLen 1000, offset 96 and size 904 pass, while size 905 aborts; the 64-bit sum cannot
    // wrap.
    for (const auto &g : gops)
        if (g.nOffset < 96 || uint64_t(g.nOffset) + g.nSize > imgLen)
            std::abort();
    return 0;
}
