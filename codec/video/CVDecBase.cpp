/*
 * Writes a changed picture size into the caller's bitmap header; 1920x1080 gives 3110400 bytes.
 */
#include "codec/video/CVDecBase.h"

void CVDecBase::s_S_UpdateBmi(BITMAPINFOHEADER *bmi, int width, int height)
{
    if (!bmi || (bmi->biWidth == width && bmi->biHeight == height))
        return;
    bmi->biWidth = width;
    bmi->biHeight = height;
    bmi->biSizeImage = DWORD(int64_t(width) * height * 3 / 2);
}
