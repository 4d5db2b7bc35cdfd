/*
 * Picks the request line, a header, a query value, the path or the session cookie out of an HTTP
 * request head held as text. Views are cut from the caller's buffer instead of copying, so apart
 * from the cookie and the number, results hold only while that buffer lives unchanged. Query and
 * path lookups start from the request line; the cookie lookup goes through the header search. No
 * state is kept between calls, and nothing is percent-decoded.
 */
#include "services/https/CHttpsHead.h"

#include <charconv>

namespace
{
    // Folds only A to Z, whatever the locale; other bytes must match exactly.
    bool SameNoCase(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z')
                x = char(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = char(y - 'A' + 'a');
            if (x != y)
                return false;
        }
        return true;
    }

    std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    }

    // The request target of the request line: between the first and the second blank.
    std::string_view Target(std::string_view head)
    {
        const std::string_view line = CHttpsHead::s_F_sv_RequestLine(head);
        const size_t a = line.find(' ');
        if (a == std::string_view::npos)
            return {};
        // Without a second blank the rest of the line is the target; "GET /a?x=1 HTTP/1.1" gives
        // "/a?x=1".
        const size_t b = line.find(' ', a + 1);
        return line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
    }
}

std::string_view CHttpsHead::s_F_sv_RequestLine(std::string_view vl_sHead)
{
    const size_t e = vl_sHead.find("\r\n");
    return e == std::string_view::npos ? vl_sHead : vl_sHead.substr(0, e);
}

std::optional<std::string_view> CHttpsHead::s_F_o_Header(std::string_view vl_sHead, std::string_view vl_sName)
{
    // Starting at the first line break skips the request line, so text in it cannot pass for a
    // header.
    size_t pos = vl_sHead.find("\r\n");
    while (pos != std::string_view::npos)
    {
        pos += 2;
        const size_t end = vl_sHead.find("\r\n", pos);
        const std::string_view line = vl_sHead.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // The empty line closes the head; bytes after it are not searched.
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        // The name must reach right up to the colon: "Cookie : a" does not match "Cookie".
        if (colon != std::string_view::npos && SameNoCase(line.substr(0, colon), vl_sName))
            return Trim(line.substr(colon + 1));
        pos = end;
    }
    return std::nullopt;
}

std::optional<std::string_view> CHttpsHead::s_F_o_Query(std::string_view vl_sHead, std::string_view vl_sKey)
{
    const std::string_view target = Target(vl_sHead);
    const size_t q = target.find('?');
    if (q == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty())
    {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        // The first match wins, and a key without "=" counts as present: "a&b=2" gives an empty
        // text for "a", not nullopt.
        if (key == vl_sKey)
            return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<int64_t> CHttpsHead::s_F_o_QueryInt(std::string_view vl_sHead, std::string_view vl_sKey)
{
    const auto v = s_F_o_Query(vl_sHead, vl_sKey);
    if (!v || v->empty())
        return std::nullopt;
    int64_t n = 0;
    const char *b = v->data(), *e = v->data() + v->size();
    // Parsing stops at the first non-digit, so "12abc" gives 12; a value too big for int64_t sets
    // r.ec and yields nullopt.
    const auto r = std::from_chars(b, e, n);
    if (r.ec != std::errc() || r.ptr == b)
        return std::nullopt;
    return n;
}

std::string CHttpsHead::s_F_s_SessionCookie(std::string_view vl_sHead)
{
    const auto c = s_F_o_Header(vl_sHead, "Cookie");
    if (!c)
        return std::string();
    std::string_view rest = *c;
    while (!rest.empty())
    {
        const size_t semi = rest.find(';');
        // Trimming drops the blank after each ";", which would otherwise be part of the next
        // cookie's name.
        const std::string_view pair = Trim(rest.substr(0, semi));
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == "session_id")
            return std::string(Trim(pair.substr(eq + 1)));
        if (semi == std::string_view::npos)
            break;
        rest.remove_prefix(semi + 1);
    }
    return std::string();
}

bool CHttpsHead::s_F_b_IsMethod(std::string_view vl_sHead, std::string_view vl_sMethod)
{
    const std::string_view line = s_F_sv_RequestLine(vl_sHead);
    // The length test comes first so that both indexes exist: "GET /" has 5 characters, more than
    // 3 + 1.
    return line.size() > vl_sMethod.size() + 1 && line.substr(0, vl_sMethod.size()) == vl_sMethod &&
           line[vl_sMethod.size()] == ' ' && line[vl_sMethod.size() + 1] == '/';
}

std::optional<std::string_view> CHttpsHead::s_F_o_Path(std::string_view vl_sHead, std::string_view vl_sMethod)
{
    if (!s_F_b_IsMethod(vl_sHead, vl_sMethod))
        return std::nullopt;
    const std::string_view line = s_F_sv_RequestLine(vl_sHead);
    // Skips method, blank and slash: in "GET /a/b HTTP/1.1" from is 5 and end is 8, giving "a/b".
    // A query stays part of the result.
    const size_t from = vl_sMethod.size() + 2;
    const size_t end = line.find(" HTTP/", from - 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    if (end < from)
        return std::string_view();
    return line.substr(from, end - from);
}
