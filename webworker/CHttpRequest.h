#pragma once

// Reading of one HTTP request head as the worker sees it: the request line, header
// values, the body length rule, the CGI path and query values, static file names, and the
// fixed answers (400 page, date).

#include <string>
#include <vector>

namespace CHttpRequest
{
    inline constexpr long vs_nPeekSize = 1024;
    // A request head may come in any number of pieces; it must end (blank line included)
    // within this many bytes, and within the wait that the front door gives a connection's
    // first bytes.
    inline constexpr size_t vs_nMaxHead = 65536;
    inline constexpr int vs_nHeadWaitMs = 5000;
    inline constexpr long long vs_nMaxContent = 12014999;

    // Request types of the router.
    enum emDef_Type
    {
        emDef_None = 0,
        emDef_Html = 1,
        emDef_Jpeg = 2,
        emDef_Gif = 3,
        emDef_Png = 4,
        emDef_Script = 5,
        emDef_Download = 6,
        emDef_Cgi = 7,
        emDef_Other = 8,
        emDef_WebSocket = 9,
    };

    struct stDef_Head
    {
        std::string sMethod;               // "GET" or "POST"
        std::string sTarget;               // as sent, no decoding
        std::vector<std::string> vLines;   // header lines after the request line
        size_t nHeadLen = 0;               // bytes up to and including the blank line
    };

    // Parses the head text: the head must end with a blank line within it, the request
    // line must be "<GET|POST> <target> HTTP/1.<digit>". False otherwise.
    bool s_F_b_ParseHead(const std::string &vl_sText, stDef_Head &pl_stOut);
    // The value of the first header of that name (any case), blanks trimmed; false when absent.
    bool s_F_b_Header(const stDef_Head &vl_stHead, const char *pl_szName, std::string &pl_sValue);

    // Content-Length as read: leading blanks skipped, digits up to the first other
    // character; 1024 when the header is absent; 0 when it has no digits. Saturates.
    long long s_F_n_ContentLength(const stDef_Head &vl_stHead);
    // Size of the request buffer for that length: length + 1024 for 1024 < length <= 12014999, else 1024.
    long long s_F_n_BufferSize(long long vl_nLength);

    // The CGI part of a target: command name and query. 0 ok (not a CGI path: vl_bCgi false),
    // 5 when the path names "cgi" but ".cgi" neither ends it nor is followed by "?".
    struct stDef_Cgi
    {
        bool bCgi = false;
        std::string sName, sQuery;
    };
    int s_F_n_SplitCgi(const std::string &vl_sPath, stDef_Cgi &pl_stOut);

    // The query value rule: first "key=" anywhere (exact case), the value up to the next
    // "&", no decoding; "Error" when the query is empty or the key absent.
    std::string s_F_s_QueryValue(const std::string &vl_sQuery, const std::string &vl_sKey);

    // Request type of a static file by its extension (any case).
    int s_F_n_FileType(const std::string &vl_sPath);
    const char *s_F_sz_ContentType(int vl_nType);

    // The static file of a target under the www folder (ending in "/"): the path without its
    // leading "/" ("index.html" for "/"); empty when the path has a ".." segment, or the file
    // is missing, not a regular file, or resolves outside the folder.
    std::string s_F_s_StaticFile(const std::string &vl_sWwwDir, const std::string &vl_sPath);

    // The 400 page (header and body).
    std::string s_F_s_ErrorHeader(const std::string &vl_sBody);
    std::string s_F_s_ErrorBody(const std::string &vl_sDetail);
    // Now as "%a, %d %b %Y %H:%M:%S GMT" in English.
    std::string s_F_s_HttpDate();
}
