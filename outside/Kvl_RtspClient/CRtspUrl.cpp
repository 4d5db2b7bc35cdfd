/*
 * Splits an RTSP address into credentials, host, port and path, and puts those parts together
 * again as a network address or a credential-free text. Parsing looks for the host from the right,
 * testing the text after each '@' with the same host check that later reads the final host and
 * port. The parts are kept as typed; percent-encoding happens only when the network address is
 * built. Redaction works on free text and does not need a parsed address.
 */
#include "outside/Kvl_RtspClient/CRtspUrl.h"

#include <cctype>

namespace
{
    // Accepts a bracketed IPv6 address or a plain name, each with an optional port. Without a
    // port, the caller's value in port stays as it was, which is how the scheme's default
    // survives. On false, host may already be overwritten.
    bool PlausibleHostPort(const std::string &s, std::string &host, int &port)
    {
        if (s.empty())
            return false;
        std::string rest;
        if (s[0] == '[')
        {
            size_t e = s.find(']');
            if (e == std::string::npos)
                return false;
            host = s.substr(0, e + 1);
            rest = s.substr(e + 1);
            // An IPv6 address, with an optional zone after '%'.
            for (size_t i = 1; i < e; ++i)
                if (!(std::isxdigit(static_cast<unsigned char>(s[i])) || s[i] == ':' || s[i] == '.' || s[i] == '%' ||
                      (host.find('%') < i && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '-'))))
                    return false;
        }
        else
        {
            size_t c = s.find(':');
            host = s.substr(0, c);
            rest = c == std::string::npos ? std::string() : s.substr(c);
            for (char ch : host)
                if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_'))
                    return false;
        }
        if (host.empty() || host == "[]")
            return false;
        if (rest.empty())
            return true;
        // At most six characters, as in ":65535", so the sum below stays under 100000 and cannot
        // overflow.
        if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6)
            return false;
        int p = 0;
        for (size_t i = 1; i < rest.size(); ++i)
        {
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return false;
            p = p * 10 + (rest[i] - '0');
        }
        if (p <= 0 || p > 65535)
            return false;
        port = p;
        return true;
    }
}

bool CRtspUrl::m_F_b_Parse(const std::string &vl_sUrl)
{
    *this = CRtspUrl();
    // Compares without regard to case, so the scheme passed in must be lower case. Text that ends
    // right after the scheme is refused.
    auto starts = [&vl_sUrl](const std::string &scheme) {
        if (vl_sUrl.size() <= scheme.size())
            return false;
        for (size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(vl_sUrl[i])) != scheme[i])
                return false;
        return true;
    };
    vm_bSecure = starts("rtsps://");
    if (!vm_bSecure && !starts("rtsp://"))
        return false;
    vm_nPort = vm_bSecure ? 322 : 554;
    const std::string rest = vl_sUrl.substr(vm_bSecure ? 8 : 7);

    // The host part follows the last '@' whose following text, up to the next '/', reads
    // as host[:port]; so '@', ':' and '/' inside the password stay in the password.
    size_t at = std::string::npos;
    // With "u:p@1/x@cam:8554/s" the last '@' is followed by "cam:8554", so the password is
    // "p@1/x". With "u:p@cam/a@" nothing follows the last '@', so the search steps back to the one
    // before "cam".
    for (size_t p = rest.rfind('@'); p != std::string::npos; p = p ? rest.rfind('@', p - 1) : std::string::npos)
    {
        size_t slash = rest.find('/', p + 1);
        std::string hp = rest.substr(p + 1, slash == std::string::npos ? std::string::npos : slash - p - 1);
        std::string h;
        int port = vm_nPort;
        if (PlausibleHostPort(hp, h, port))
        {
            at = p;
            break;
        }
        if (p == 0)
            break;
    }
    std::string authority;
    if (at != std::string::npos)
    {
        std::string userinfo = rest.substr(0, at);
        // The first ':' ends the user name; later ones belong to the password, so "u:a:b" gives
        // "u" and "a:b".
        size_t colon = userinfo.find(':');
        vm_sUser = userinfo.substr(0, colon);
        vm_sPass = colon == std::string::npos ? std::string() : userinfo.substr(colon + 1);
        vm_bHasUser = true;
        authority = rest.substr(at + 1);
    }
    else
        authority = rest;

    size_t slash = authority.find('/');
    std::string hp = authority.substr(0, slash);
    vm_sPath = slash == std::string::npos ? std::string() : authority.substr(slash);
    // vm_nPort already holds the scheme's default, kept when the address names no port. After a
    // false return the object may be partly filled.
    if (!PlausibleHostPort(hp, vm_sHost, vm_nPort))
        return false;
    // The path goes into request lines as it stands: no blank or control character.
    for (unsigned char c : vm_sPath)
        if (c <= ' ' || c == 0x7F)
            return false;
    return true;
}

void CRtspUrl::m_S_SetCredentials(const std::string &vl_sUser, const std::string &vl_sPass)
{
    vm_sUser = vl_sUser;
    vm_sPass = vl_sPass;
    vm_bHasUser = true;
}

// Works byte by byte, so '@' becomes "%40" and a multi-byte UTF-8 character becomes one %XX group
// per byte. The unsigned type keeps bytes above 0x7F valid for isalnum and as indexes into hex.
std::string CRtspUrl::s_F_s_Encode(const std::string &vl_s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : vl_s)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string CRtspUrl::m_F_s_Network(int vl_nPort) const
{
    std::string s = vm_bSecure ? "rtsps://" : "rtsp://";
    // Credentials that are both empty are left out; a user name alone still gets its ':', as in
    // "u:@".
    if (vm_bHasUser && !(vm_sUser.empty() && vm_sPass.empty()))
        s += s_F_s_Encode(vm_sUser) + ":" + s_F_s_Encode(vm_sPass) + "@";
    s += vm_sHost + ":" + std::to_string(vl_nPort > 0 ? vl_nPort : vm_nPort) + vm_sPath;
    return s;
}

std::string CRtspUrl::m_F_s_Redacted() const
{
    return (vm_bSecure ? "rtsps://" : "rtsp://") + vm_sHost + ":" + std::to_string(vm_nPort) + vm_sPath;
}

std::string CRtspUrl::s_F_s_Redact(const std::string &vl_sText)
{
    // A password may hold blanks or '@', so each address's credentials run up to the last
    // '@' before the next address: hiding too much is harmless, showing a password is not.
    std::string out = vl_sText;
    for (size_t p = out.find("://"); p != std::string::npos; p = out.find("://", p + 3))
    {
        const size_t start = p + 3;
        const size_t next = out.find("://", start);
        // The search backwards starts just before the next "://", so an '@' of a later address is
        // not taken for this one. A hit before start belongs to earlier text, and this address
        // then stays unchanged.
        const size_t at = out.rfind('@', next == std::string::npos ? std::string::npos : next - 1);
        if (at == std::string::npos || at < start)
            continue;
        out.replace(start, at - start, "***");
    }
    return out;
}
