/*
 * Turns the raw text of a request head into the pieces the worker routes on, and builds a few
 * fixed answers. s_F_b_ParseHead comes first and fills the head structure that the header and body
 * length functions read. The target then goes through s_F_n_SplitCgi and, when it is no CGI path,
 * through s_F_s_StaticFile and the file type functions. The functions share no state; apart from
 * the file lookup and the date they depend on their arguments alone.
 */
#include "webworker/CHttpRequest.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace
{
    // Equal only when both strings end together, so "Host" does not match "Hos". The casts matter
    // because tolower is undefined for negative char values.
    bool SameNoCase(const std::string &a, const char *b)
    {
        size_t i = 0;
        for (; i < a.size() && b[i]; ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return i == a.size() && !b[i];
    }

    std::string Trim(const std::string &s)
    {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t'))
            ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
            --e;
        return s.substr(b, e - b);
    }
}

namespace CHttpRequest
{
    // The output is reset first and the method, target and lines are filled in only on success.
    // After a bad request line it holds nothing but nHeadLen.
    bool s_F_b_ParseHead(const std::string &vl_sText, stDef_Head &pl_stOut)
    {
        pl_stOut = stDef_Head();
        const size_t end = vl_sText.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        pl_stOut.nHeadLen = end + 4;
        const std::string head = vl_sText.substr(0, end);
        std::vector<std::string> lines;
        size_t at = 0;
        // The "<=" makes an empty head still give one empty line, so lines[0] exists. After the
        // last line, at becomes size + 2 and the loop ends.
        while (at <= head.size())
        {
            size_t nl = head.find("\r\n", at);
            if (nl == std::string::npos)
                nl = head.size();
            lines.push_back(head.substr(at, nl - at));
            at = nl + 2;
        }
        const std::string &line = lines[0];
        const size_t sp1 = line.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        // Exactly two spaces are accepted: "GET /" has too few and "GET /a b HTTP/1.1" too many.
        if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
            return false;
        const std::string method = line.substr(0, sp1);
        const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = line.substr(sp2 + 1);
        // With the length fixed at 8, "HTTP/1.1" passes, while "HTTP/1.10" fails on length and
        // "HTTP/2.0" on the prefix.
        if ((method != "GET" && method != "POST") || target.empty() || target[0] != '/' || version.size() != 8 ||
            version.compare(0, 7, "HTTP/1.") != 0 || !std::isdigit(static_cast<unsigned char>(version[7])))
            return false;
        for (char c : target)
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
                return false;
        pl_stOut.sMethod = method;
        pl_stOut.sTarget = target;
        pl_stOut.vLines.assign(lines.begin() + 1, lines.end());
        return true;
    }

    // Lines without a colon are skipped. The name is compared untrimmed, so "Host : x" does not
    // match "Host". pl_sValue is left untouched when the header is absent.
    bool s_F_b_Header(const stDef_Head &vl_stHead, const char *pl_szName, std::string &pl_sValue)
    {
        for (const std::string &l : vl_stHead.vLines)
        {
            const size_t colon = l.find(':');
            if (colon != std::string::npos && SameNoCase(l.substr(0, colon), pl_szName))
            {
                pl_sValue = Trim(l.substr(colon + 1));
                return true;
            }
        }
        return false;
    }

    long long s_F_n_ContentLength(const stDef_Head &vl_stHead)
    {
        std::string v;
        if (!s_F_b_Header(vl_stHead, "Content-Length", v))
            return 1024;
        long long n = 0;
        for (char c : v)
        {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
            // The test comes before the multiplication because signed overflow is undefined. Once
            // n reaches LLONG_MAX it stays there for the remaining digits. "12ab" gives 12 and
            // "-5" gives 0.
            n = n > (LLONG_MAX - 9) / 10 ? LLONG_MAX : n * 10 + (c - '0');
        }
        return n;
    }

    // Lengths of 1024 and 1025 give 1024 and 2049. A length above the maximum, a saturated one
    // included, falls back to 1024 instead of causing a huge allocation.
    long long s_F_n_BufferSize(long long vl_nLength)
    {
        return vl_nLength > vs_nPeekSize && vl_nLength <= vs_nMaxContent ? vl_nLength + vs_nPeekSize : vs_nPeekSize;
    }

    // For "/cgi-bin/ptz.cgi?x=1" the part after "cgi-bin/" is "ptz.cgi?x=1", so the name is "ptz"
    // and the query "x=1". A target such as "/cgi.html" contains "cgi" without ".cgi" and returns
    // 5, so it is not tried as a static file.
    int s_F_n_SplitCgi(const std::string &vl_sPath, stDef_Cgi &pl_stOut)
    {
        pl_stOut = stDef_Cgi();
        if (vl_sPath.find("cgi") == std::string::npos)
            return 0;
        std::string p = vl_sPath;
        const size_t bin = p.find("cgi-bin/");
        if (bin != std::string::npos)
            p = p.substr(bin + 8);
        const size_t q = p.find(".cgi?");
        if (q != std::string::npos && q > 0)
        {
            pl_stOut.sName = p.substr(0, q);
            pl_stOut.sQuery = p.substr(q + 5);
        }
        else
        {
            const size_t c = p.find(".cgi");
            // The first ".cgi" must also be the end of the path: "a.cgi.cgi" is refused because 1
            // + 4 is not 9.
            if (c == std::string::npos || c == 0 || c + 4 != p.size())
                return 5;
            pl_stOut.sName = p.substr(0, c);
        }
        // The name is what stands after "cgi-bin/" (or the leading "/").
        if (!pl_stOut.sName.empty() && pl_stOut.sName[0] == '/')
            pl_stOut.sName.erase(0, 1);
        pl_stOut.bCgi = true;
        return 0;
    }

    // A key with nothing after it, as in "a=&b=2", gives an empty string, which callers can tell
    // apart from the "Error" of an absent key.
    std::string s_F_s_QueryValue(const std::string &vl_sQuery, const std::string &vl_sKey)
    {
        if (vl_sQuery.empty())
            return "Error";
        const size_t at = vl_sQuery.find(vl_sKey + "=");
        if (at == std::string::npos)
            return "Error";
        const size_t from = at + vl_sKey.size() + 1;
        const size_t amp = vl_sQuery.find('&', from);
        return vl_sQuery.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
    }

    int s_F_n_FileType(const std::string &vl_sPath)
    {
        const size_t dot = vl_sPath.rfind('.');
        const size_t slash = vl_sPath.rfind('/');
        // A dot before the last slash belongs to a folder name, so "/v1.2/readme" has no
        // extension.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return emDef_Other;
        std::string ext = vl_sPath.substr(dot + 1);
        for (char &c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "html" || ext == "htm")
            return emDef_Html;
        if (ext == "jpg" || ext == "jpeg")
            return emDef_Jpeg;
        if (ext == "gif")
            return emDef_Gif;
        if (ext == "png")
            return emDef_Png;
        if (ext == "js")
            return emDef_Script;
        if (ext == "exe")
            return emDef_Download;
        return emDef_Other;
    }

    const char *s_F_sz_ContentType(int vl_nType)
    {
        switch (vl_nType)
        {
        case emDef_Html: return "text/html";
        case emDef_Jpeg: return "image/jpeg";
        case emDef_Gif: return "image/gif";
        case emDef_Png: return "image/png";
        case emDef_Script: return "application/x-javascript";
        case emDef_Download: return "application/x-msdownload";
        default: return "text/plain";
        }
    }

    std::string s_F_s_StaticFile(const std::string &vl_sWwwDir, const std::string &vl_sPath)
    {
        namespace fs = std::filesystem;
        std::string rel = vl_sPath;
        // Every leading slash has to go: joining the folder with a path that still begins with "/"
        // would discard the folder.
        while (!rel.empty() && rel[0] == '/')
            rel.erase(0, 1);
        if (rel.empty())
            rel = "index.html";
        // No ".." segment, between "/" or "\" separators.
        size_t at = 0;
        while (at <= rel.size())
        {
            size_t sep = rel.find_first_of("/\\", at);
            if (sep == std::string::npos)
                sep = rel.size();
            // Only a whole segment counts, so names such as "a..b" or "..." remain usable.
            if (rel.compare(at, sep - at, "..") == 0 && sep - at == 2)
                return {};
            at = sep + 1;
        }
        std::error_code ec;
        // The canonical form resolves symbolic links, so both sides of the comparison below are
        // real locations. It reports an error when the path does not exist, which also catches
        // missing files.
        const fs::path root = fs::canonical(vl_sWwwDir, ec);
        if (ec)
            return {};
        const fs::path file = fs::canonical(fs::path(vl_sWwwDir) / rel, ec);
        if (ec || !fs::is_regular_file(file, ec))
            return {};
        // The added "/" keeps a neighbour folder from passing: without it "/srv/www2/a" would
        // begin with "/srv/www". A link inside the folder that leads elsewhere is stopped here
        // too.
        const std::string r = root.string() + "/", f = file.string();
        if (f.compare(0, r.size(), r) != 0)
            return {};
        return f;
    }

    std::string s_F_s_ErrorBody(const std::string &vl_sDetail)
    {
        return "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY BGCOLOR=\"#cc9999\"><H4>400 Bad Request</H4>"
               "Bad Request.<p>" +
               vl_sDetail + "</BODY></HTML>";
    }

    // The length is taken from the given body, so that same body must be sent after this header.
    std::string s_F_s_ErrorHeader(const std::string &vl_sBody)
    {
        return "HTTP/1.1 400 Bad Request\r\nContent-Length: " + std::to_string(vl_sBody.size()) +
               "\r\nContent-Type: text/html\r\n\r\n";
    }

    // The names come from own tables because strftime would follow the process locale. An empty
    // string is returned if the time cannot be converted.
    std::string s_F_s_HttpDate()
    {
        static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const time_t now = time(nullptr);
        struct tm t;
        if (!gmtime_r(&now, &t))
            return {};
        char buf[128];
        snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                 months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        return buf;
    }
}
