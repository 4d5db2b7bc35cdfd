#pragma once

// "ReceiveImgFromWeb.cgi": a picture uploaded as the multipart field "fileToUpload" is
// stored in www/ImgTmp under a name made from the local time.

#include <string>

struct CWebContext;

namespace CCgiReceiveImg
{
    // The answer text: "Save Successful&<name>", or empty when nothing was stored.
    std::string s_F_s_Receive(CWebContext &vl_ctx);

    struct stDef_Part
    {
        std::string sExt;       // "jpg", "png" or "bmp"
        size_t nDataAt = 0;     // first byte of the file in the body
        size_t nDataEnd = 0;    // end of the file: the CR LF before the closing boundary
    };
    // Finds the "fileToUpload" part of a complete multipart body; false when it is missing,
    // of another picture type or not closed by its boundary.
    bool s_F_b_FindPart(const std::string &vl_sBody, const std::string &vl_sBoundary, stDef_Part &pl_stPart);

    inline constexpr long long vs_nMaxBody = 12014999;
    inline constexpr int vs_nKeepFiles = 200;
}
