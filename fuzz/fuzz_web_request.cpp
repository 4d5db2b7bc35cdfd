// Request heads the HTTP worker reads from a client: the head, its header values, the body
// length rule, the CGI path and its query values, and the static file a target names.

#include "webworker/CHttpRequest.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    CHttpRequest::stDef_Head head;
    if (CHttpRequest::s_F_b_ParseHead(text, head))
    {
        if (head.nHeadLen > text.size() || (head.sMethod != "GET" && head.sMethod != "POST"))
            std::abort();
        std::string value;
        CHttpRequest::s_F_b_Header(head, "Content-Length", value);
        CHttpRequest::s_F_b_Header(head, "Authorization", value);
        const long long len = CHttpRequest::s_F_n_ContentLength(head);
        const long long buf = CHttpRequest::s_F_n_BufferSize(len);
        if (buf < 1024 || buf > 12014999 + 1024)
            std::abort();
        CHttpRequest::stDef_Cgi cgi;
        if (CHttpRequest::s_F_n_SplitCgi(head.sTarget, cgi) == 0 && cgi.bCgi)
        {
            CHttpRequest::s_F_s_QueryValue(cgi.sQuery, "type");
            CHttpRequest::s_F_s_QueryValue(cgi.sQuery, "ch");
        }
        // A static file is under www/ or not served at all.
        const std::string file = CHttpRequest::s_F_s_StaticFile("/srv/www/", head.sTarget);
        if (!file.empty() && (file.compare(0, 9, "/srv/www/") != 0 || file.find("/../") != std::string::npos))
            std::abort();
        CHttpRequest::s_F_n_FileType(head.sTarget);
    }
    return 0;
}
