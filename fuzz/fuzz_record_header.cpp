// An image file's start: the optional file-info block, the header, then the frames.

#include "record/CRecordFile.h"

#include "fuzz/FuzzKit.h"

#include <cstdlib>
#include <cstring>

// Writes the input as an image file, reads its header and then walks the frames from the offset
// the header reader returns. Input that gives no header ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string path = QxFuzz::InputFile("V.img", data, size);
    CFileRW img;
    if (img.m_F_n_Open(path.c_str(), CFileRW::emDef_Read) < 0 || !img.m_F_b_IsOpen())
        return 0;
    nsRecord::stDef_FileHeader h;
    const int first = CRecordFile::s_F_n_ReadFileHeader(img, h);
    if (first < 0)
        return 0;
    if (std::strlen(h.szDevName) >= sizeof(h.szDevName))
        std::abort();
    CRecordFile::s_F_st_AudioFormat(h);
    uint64_t at = uint64_t(first);
    std::vector<BYTE> payload;
    // The cap keeps runs short: at 20 bytes a frame, 1 MiB could hold over 52,000 of them.
    for (int i = 0; i < 1000; ++i)
    {
        CRecordFile::stDef_FrameInfo info;
        const int64_t n = CRecordFile::s_F_n_ReadFrame(img, at, size, info, payload);
        if (n <= 0)
            break;
        // n is the frame's whole length in the file, at least 20 bytes, so each step moves forward
        // and stays within the file.
        if (n < 20 || at + uint64_t(n) > size || payload.size() != info.nSize)
            std::abort();
        at += uint64_t(n);
    }
    return 0;
}
