#pragma once

// "AdvHtml.cgi" (a driver kind's advanced setting page) and "aidetect.cgi" (the AI record
// picture list and the AI request record). Both read the query lower-cased.

#include <string>

struct CWebContext;

namespace CCgiAdvHtml
{
    int s_F_n_RunAdvHtml(CWebContext &vl_ctx);
    int s_F_n_RunAiDetect(CWebContext &vl_ctx);

    // The "F%03d" picture list of the AI record folder between two times (s since 1970).
    std::string s_F_s_AiRecordList(const std::string &vl_sRecordFolder, long long vl_nStart, long long vl_nEnd);

    inline constexpr unsigned vs_nAiRequestMsg = 7101;
}
