/*
 * Handles both ends of HTTP Basic and Digest authentication: answering a server's challenge, and
 * checking the answer a client sent. A client gives the head of a refused request to
 * m_F_b_TakeChallenge and, if that returns true, asks m_F_s_Authorization for the header line of
 * the next try. The chosen scheme, nonce and nonce count stay in the object between these calls,
 * so later requests can reuse the nonce. On the server side, s_F_b_ParseAuthorization fills a
 * credentials record that s_F_b_Verify then checks, without any object state. Both directions
 * share one grammar reader and one response calculation.
 */
#include "base/net/CHttpAuth.h"

#include "base/CBase64.h"
#include "base/CSFunc.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

namespace
{
// Changes ASCII letters only, so the result does not depend on the locale and bytes above 127 stay
// as they are.
std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool IsCtl(char c)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and count as a
    // control character.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool HasCtl(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), IsCtl);
}

bool IsTChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero, so 0 is excluded by hand. Peek returns 0 at the end
    // of the text, and the token loops rely on that to stop.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The equals sign is left out because it may only stand at the end, where ReadChallenge reads it
// separately.
bool IsToken68Char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-._~+/", c) != nullptr);
}

// s_F_b_Verify lowers only the response it received, so the comparison relies on lower-case digits
// from here.
std::string Md5Hex(const std::string &s)
{
    return CSFunc::s_F_s_GetHash(s.data(), uint32_t(s.size()), CSFunc::vs_nCALG_MD5).toStdString();
}

// A client nonce the server cannot predict.
std::string RandomCNonce()
{
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
    {
        // The system's random source is used only when the library's generator reports a failure.
        std::random_device rd;
        for (auto &b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
    {
        // Each byte gives two digits, high half first: 0x3f becomes "3f", so 8 bytes make 16
        // characters.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// A value as a quoted-string.
std::string Quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
    {
        // An unescaped quote would end the string early: a"b must go out as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The comparison takes the same time wherever the first difference is. Only a different length
// returns early.
bool SameSecret(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Reads challenges (or credentials) by the header grammar:
//   1#( auth-scheme [ 1*SP ( token68 / #( token BWS "=" BWS ( token / quoted-string ) ) ) ] )
class ParamReader
{
public:
    // Only a reference is kept, so the string must outlive the reader.
    explicit ParamReader(const std::string &s) : m_s(s) {}

    bool ReadAll(std::vector<CHttpAuth::stDef_Params> &out)
    {
        // Empty text is a valid list with no entries. On a malformed entry the ones read before it
        // are already in the output, so the caller needs a scratch list.
        for (;;)
        {
            SkipListSeparators();
            if (AtEnd())
                return true;
            CHttpAuth::stDef_Params p;
            if (!ReadChallenge(p))
                return false;
            out.push_back(std::move(p));
        }
    }

private:
    bool AtEnd() const { return m_i >= m_s.size(); }
    // Reading past the end gives 0, which matches none of the character classes, so looking ahead
    // needs no range checks.
    char Peek(size_t at) const { return at < m_s.size() ? m_s[at] : '\0'; }
    void SkipWs()
    {
        while (Peek(m_i) == ' ' || Peek(m_i) == '\t')
            ++m_i;
    }
    void SkipListSeparators()
    {
        // Commas in a row are skipped together, so empty list elements do no harm.
        while (Peek(m_i) == ' ' || Peek(m_i) == '\t' || Peek(m_i) == ',')
            ++m_i;
    }
    std::string Token()
    {
        const size_t b = m_i;
        while (IsTChar(Peek(m_i)))
            ++m_i;
        return m_s.substr(b, m_i - b);
    }

    // True when a "name =" starts at the position (an auth-param, not the next scheme).
    bool ParamAhead() const
    {
        // Works on a copy and leaves the reading position alone. In `Digest realm="a", Basic
        // realm="b"` the word "Basic" is followed by a letter instead of an equals sign, so it is
        // taken as the next scheme.
        size_t j = m_i;
        if (!IsTChar(Peek(j)))
            return false;
        while (IsTChar(Peek(j)))
            ++j;
        while (Peek(j) == ' ' || Peek(j) == '\t')
            ++j;
        if (Peek(j) != '=')
            return false;
        ++j;
        while (Peek(j) == ' ' || Peek(j) == '\t')
            ++j;
        return Peek(j) == '"' || IsTChar(Peek(j)); // "name==" is token68 padding
    }

    bool QuotedString(std::string &out)
    {
        ++m_i; // opening quote
        while (!AtEnd())
        {
            char c = m_s[m_i++];
            if (c == '"')
                return true;
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the string. A backslash at the very end is an error.
            if (c == '\\')
            {
                if (AtEnd())
                    return false;
                c = m_s[m_i++];
            }
            // Tested after unescaping, so a backslash cannot bring a line break into a value
            // either.
            if (IsCtl(c) && c != '\t')
                return false;
            out += c;
        }
        return false; // unterminated
    }

    // On success the position is left at the end or at the comma behind the challenge, where
    // ReadAll goes on.
    bool ReadChallenge(CHttpAuth::stDef_Params &p)
    {
        p.sScheme = Lower(Token());
        if (p.sScheme.empty())
            return false;
        // A scheme may stand alone, without any data.
        if (AtEnd() || Peek(m_i) == ',')
            return true;
        if (Peek(m_i) != ' ' && Peek(m_i) != '\t')
            return false;
        SkipWs();
        if (AtEnd() || Peek(m_i) == ',')
            return true;

        if (!ParamAhead())
        {
            // token68: "=" padding only at its end
            const size_t b = m_i;
            while (IsToken68Char(Peek(m_i)))
                ++m_i;
            while (Peek(m_i) == '=')
                ++m_i;
            p.sToken68 = m_s.substr(b, m_i - b);
            SkipWs();
            // Only a comma or the end may follow, so "abc= x" is refused.
            return !p.sToken68.empty() && (AtEnd() || Peek(m_i) == ',');
        }

        for (;;)
        {
            // Names are stored in lower case, so lookups must use lower-case names.
            std::string name = Lower(Token());
            SkipWs();
            if (name.empty() || Peek(m_i) != '=')
                return false;
            ++m_i;
            SkipWs();
            std::string value;
            if (Peek(m_i) == '"')
            {
                if (!QuotedString(value))
                    return false;
            }
            else
            {
                value = Token();
                if (value.empty())
                    return false;
            }
            if (p.m_F_b_Has(name.c_str()))
                return false; // a parameter given twice is ambiguous
            p.vParams.emplace_back(std::move(name), std::move(value));

            SkipWs();
            if (AtEnd())
                return true;
            if (Peek(m_i) != ',')
                return false;
            // After the comma: another parameter, or the next challenge.
            const size_t comma = m_i;
            SkipListSeparators();
            if (AtEnd())
                return true;
            if (!ParamAhead())
            {
                // Goes back to the comma so that the next scheme name is still unread when ReadAll
                // continues.
                m_i = comma;
                return true;
            }
        }
    }

    const std::string &m_s;
    size_t m_i = 0;
};

// qop of a challenge: "auth" where offered, else "auth-int"; false when the list names
// neither.
bool ChooseQop(const CHttpAuth::stDef_Params &p, std::string &qop)
{
    qop.clear();
    // A challenge without this parameter is valid and leaves qop empty, which selects the short
    // form of the response.
    if (!p.m_F_b_Has("qop"))
        return true;
    const std::string list = Lower(p.m_F_s_Get("qop"));
    bool auth = false, authInt = false;
    size_t b = 0;
    // The last item has no comma behind it, so its end is the list's size; the next start is then
    // size + 1 and ends the loop. "auth-int, auth" sets both flags and gives "auth".
    while (b <= list.size())
    {
        size_t e = list.find(',', b);
        if (e == std::string::npos)
            e = list.size();
        std::string t = list.substr(b, e - b);
        // An item of blanks only is erased completely here. The next line then adds 1 to npos,
        // which wraps to 0 and is harmless on the empty text.
        t.erase(0, t.find_first_not_of(" \t"));
        t.erase(t.find_last_not_of(" \t") + 1);
        auth |= t == "auth";
        authInt |= t == "auth-int";
        b = e + 1;
    }
    qop = auth ? "auth" : authInt ? "auth-int" : "";
    return !qop.empty();
}

// Digest's algorithm: empty (MD5), "md5" or "md5-sess"; anything else is refused.
bool KnownAlgorithm(const std::string &vl_sAlgorithm, bool &sess)
{
    const std::string a = Lower(vl_sAlgorithm);
    sess = a == "md5-sess";
    return a.empty() || a == "md5" || sess;
}

// Client and server both calculate through here, so any change affects what is sent and what is
// accepted alike.
std::string DigestResponse(const std::string &user, const std::string &pass, const std::string &realm,
                           const std::string &nonce, bool sess, const std::string &qop, const std::string &nc,
                           const std::string &cnonce, const std::string &method, const std::string &uri,
                           const std::string &body)
{
    std::string ha1 = Md5Hex(user + ":" + realm + ":" + pass);
    // The session variant mixes both nonces into the first hash, so it needs a client nonce that
    // the other side also knows.
    if (sess)
        ha1 = Md5Hex(ha1 + ":" + nonce + ":" + cnonce);
    // With "auth-int" the body is hashed as well, so the caller must pass exactly the bytes that
    // are sent.
    const std::string ha2 =
        qop == "auth-int" ? Md5Hex(method + ":" + uri + ":" + Md5Hex(body)) : Md5Hex(method + ":" + uri);
    // Without qop, the count and the client nonce stay out of the hash.
    if (qop.empty())
        return Md5Hex(ha1 + ":" + nonce + ":" + ha2);
    return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}
}

// An absent parameter and an empty one both give an empty string; m_F_b_Has tells them apart.
std::string CHttpAuth::stDef_Params::m_F_s_Get(const char *pl_szName) const
{
    for (const auto &kv : vParams)
        if (kv.first == pl_szName)
            return kv.second;
    return {};
}

bool CHttpAuth::stDef_Params::m_F_b_Has(const char *pl_szName) const
{
    return std::any_of(vParams.begin(), vParams.end(), [&](const auto &kv) { return kv.first == pl_szName; });
}

// Returns one entry per matching line, in their order. The scan does not stop at the blank line,
// so only the head should be passed.
std::vector<std::string> CHttpAuth::s_F_v_HeaderValues(const std::string &vl_sHead, const char *pl_szName)
{
    std::vector<std::string> out;
    // The colon is part of the comparison, so a longer header name that merely starts the same way
    // does not match.
    const std::string want = Lower(pl_szName) + ":";
    size_t b = vl_sHead.find('\n'); // past the first line
    while (b != std::string::npos && b < vl_sHead.size())
    {
        ++b;
        size_t e = vl_sHead.find('\n', b);
        std::string line = vl_sHead.substr(b, e == std::string::npos ? std::string::npos : e - b);
        // Lines may end with a line feed alone or with a carriage return before it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= want.size() && Lower(line.substr(0, want.size())) == want)
        {
            std::string v = line.substr(want.size());
            v.erase(0, v.find_first_not_of(" \t"));
            const size_t last = v.find_last_not_of(" \t");
            v.erase(last == std::string::npos ? 0 : last + 1);
            out.push_back(std::move(v));
        }
        b = e;
    }
    return out;
}

bool CHttpAuth::s_F_b_ParseChallenges(const std::string &vl_sValue, std::vector<stDef_Params> &pl_vOut)
{
    // Challenges are collected here first, so a malformed value adds nothing at all to the
    // caller's list.
    std::vector<stDef_Params> got;
    if (!ParamReader(vl_sValue).ReadAll(got))
        return false;
    pl_vOut.insert(pl_vOut.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    return true;
}

bool CHttpAuth::m_F_b_TakeChallenge(const std::string &vl_sHead)
{
    return m_F_b_TakeChallenges(s_F_v_HeaderValues(vl_sHead, "WWW-Authenticate"));
}

// Returns true when a new answer is worth sending. Digest is preferred over Basic, and false means
// that nothing usable was offered or that the same challenge was already answered.
bool CHttpAuth::m_F_b_TakeChallenges(const std::vector<std::string> &vl_vValues)
{
    vm_sCNonce = RandomCNonce();
    std::vector<stDef_Params> all;
    for (const auto &v : vl_vValues)
        s_F_b_ParseChallenges(v, all); // a malformed line offers nothing; the others still count

    const stDef_Params *digest = nullptr;
    bool basic = false;
    bool sess = false;
    std::string qop;
    // The first usable Digest offer wins. It needs a nonce, a known algorithm and a known qop; the
    // session variant without qop is passed over, because the client nonce is only sent along with
    // qop.
    for (const auto &c : all)
    {
        if (c.sScheme == "basic")
            basic = true;
        else if (c.sScheme == "digest" && !digest && !c.m_F_s_Get("nonce").empty() &&
                 KnownAlgorithm(c.m_F_s_Get("algorithm"), sess) && ChooseQop(c, qop) && !(sess && qop.empty()))
            digest = &c;
    }
    if (digest)
    {
        // A different nonce counts as a new challenge and is answered again, even with the same
        // credentials.
        const std::string nonce = digest->m_F_s_Get("nonce");
        // The answer to this very nonce was refused: the credentials are wrong.
        if (vm_nScheme == emDef_Digest && nonce == vm_sNonce)
            return false;
        vm_nScheme = emDef_Digest;
        vm_sRealm = digest->m_F_s_Get("realm");
        vm_sNonce = nonce;
        vm_sOpaque = digest->m_F_s_Get("opaque");
        vm_sAlgorithm = digest->m_F_s_Get("algorithm");
        // The local values were scratch for judging the offers; the members are set again from the
        // chosen one.
        KnownAlgorithm(vm_sAlgorithm, vm_bSess);
        ChooseQop(*digest, vm_sQop);
        // The count belongs to the nonce, so each new nonce starts at 1.
        vm_nNc = 1;
        return true;
    }
    // Basic has no nonce to compare, so a second Basic challenge after a Basic answer means that
    // the login was refused.
    if (basic && vm_nScheme != emDef_Basic)
    {
        vm_nScheme = emDef_Basic;
        return true;
    }
    return false;
}

std::string CHttpAuth::m_F_s_NextNc() const
{
    char nc[16];
    // Always eight digits for a 32-bit count, as the server side here demands: 10 becomes
    // "0000000a".
    std::snprintf(nc, sizeof nc, "%08x", vm_nNc);
    return nc;
}

std::string CHttpAuth::s_F_s_Basic(const std::string &vl_sUser, const std::string &vl_sPass)
{
    // The parser splits at the first colon, so a colon in the user name shifts the border: user
    // "a:b" with password "c" reads back as "a" and "b:c".
    const std::string cred = vl_sUser + ":" + vl_sPass;
    return "Basic " + CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(cred.data()), int(cred.size()));
}

std::string CHttpAuth::m_F_s_Digest(const std::string &vl_sUser, const std::string &vl_sPass,
                                    const std::string &vl_sMethod, const std::string &vl_sUri,
                                    const std::string &vl_sBody)
{
    // A line break in one of these would start a new header line, so nothing is produced. The
    // password needs no such test, since it only enters the hash.
    if (vm_nScheme != emDef_Digest || HasCtl(vl_sUser) || HasCtl(vl_sUri) || HasCtl(vl_sMethod))
        return {};
    // The same text goes into the hash and into the header, so it is taken once, before the count
    // moves on.
    const std::string nc = m_F_s_NextNc();
    const std::string response = DigestResponse(vl_sUser, vl_sPass, vm_sRealm, vm_sNonce, vm_bSess, vm_sQop, nc,
                                                vm_sCNonce, vl_sMethod, vl_sUri, vl_sBody);
    std::string h = "Digest username=" + Quote(vl_sUser) + ",realm=" + Quote(vm_sRealm) + ",nonce=" + Quote(vm_sNonce) +
                    ",uri=" + Quote(vl_sUri);
    if (!vm_sQop.empty())
    {
        h += ",qop=" + vm_sQop + ",nc=" + nc + ",cnonce=" + Quote(vm_sCNonce);
        // The count rises only when it was really sent; the next request with this nonce then uses
        // the next number.
        ++vm_nNc;
    }
    h += ",response=\"" + response + "\"";
    if (!vm_sOpaque.empty())
        h += ",opaque=" + Quote(vm_sOpaque);
    // Named only if the challenge named it, and without quotes.
    if (!vm_sAlgorithm.empty())
        h += std::string(",algorithm=") + (vm_bSess ? "MD5-sess" : "MD5");
    return h;
}

std::string CHttpAuth::m_F_s_Authorization(const std::string &vl_sUser, const std::string &vl_sPass,
                                           const std::string &vl_sMethod, const std::string &vl_sUri,
                                           const std::string &vl_sBody)
{
    std::string cred;
    if (vm_nScheme == emDef_Basic)
        cred = s_F_s_Basic(vl_sUser, vl_sPass);
    else if (vm_nScheme == emDef_Digest)
        cred = m_F_s_Digest(vl_sUser, vl_sPass, vl_sMethod, vl_sUri, vl_sBody);
    // Checks the finished text too, which covers realm, nonce and opaque from the server: the
    // reader lets a tab through in quoted values, and it is refused here.
    if (cred.empty() || HasCtl(cred))
        return {};
    return "Authorization: " + cred + "\r\n";
}

bool CHttpAuth::s_F_b_ParseAuthorization(const std::string &vl_sValue, stDef_Credentials &pl_stOut)
{
    // Cleared first and filled only on success, so a failed parse leaves an empty record.
    pl_stOut = stDef_Credentials();
    std::vector<stDef_Params> got;
    if (!s_F_b_ParseChallenges(vl_sValue, got) || got.size() != 1)
        return false;
    stDef_Params &p = got.front();
    if (p.sScheme == "basic")
    {
        if (p.sToken68.empty() || p.sToken68.size() > 4096)
            return false;
        // Decoded data is shorter than its Base64 text, so the encoded length is always enough
        // room.
        std::string raw(p.sToken68.size(), '\0');
        const int n = CBase64::s_F_n_Decode(p.sToken68.c_str(), reinterpret_cast<BYTE *>(raw.data()), int(raw.size()));
        // A failed decode gives an empty text, which has no colon and is refused by the next test.
        raw.resize(size_t(n > 0 ? n : 0));
        // The first colon is the border, so a password may contain colons itself.
        const size_t colon = raw.find(':');
        if (colon == std::string::npos || HasCtl(raw))
            return false;
        pl_stOut.nScheme = emDef_Basic;
        pl_stOut.sUser = raw.substr(0, colon);
        pl_stOut.sPass = raw.substr(colon + 1);
        return true;
    }
    if (p.sScheme != "digest" || !p.sToken68.empty())
        return false;
    // Without these five the response cannot be recalculated. The other parameters are judged in
    // s_F_b_Verify.
    for (const char *need : {"username", "realm", "nonce", "uri", "response"})
        if (!p.m_F_b_Has(need))
            return false;
    pl_stOut.nScheme = emDef_Digest;
    pl_stOut.sUser = p.m_F_s_Get("username");
    // Moved last, because the user name above is still read from it.
    pl_stOut.stParams = std::move(p);
    return true;
}

bool CHttpAuth::s_F_b_Verify(const stDef_Credentials &vl_stCred, const std::string &vl_sPass,
                             const std::string &vl_sMethod, const std::string &vl_sUri,
                             const std::string &vl_sRealm, const std::string &vl_sNonce,
                             const std::string &vl_sBody)
{
    // Basic looks at the password alone. The caller must have chosen vl_sPass for the user named
    // in the record, and the remaining arguments play no part.
    if (vl_stCred.nScheme == emDef_Basic)
        return SameSecret(vl_stCred.sPass, vl_sPass);
    if (vl_stCred.nScheme != emDef_Digest)
        return false;
    const stDef_Params &p = vl_stCred.stParams;
    bool sess = false;
    // The client's copies must equal the values the server expects, character for character,
    // before any hash is calculated.
    if (p.m_F_s_Get("realm") != vl_sRealm || p.m_F_s_Get("nonce") != vl_sNonce || p.m_F_s_Get("uri") != vl_sUri ||
        !KnownAlgorithm(p.m_F_s_Get("algorithm"), sess))
        return false;
    const std::string qop = Lower(p.m_F_s_Get("qop"));
    const std::string nc = p.m_F_s_Get("nc");
    const std::string cnonce = p.m_F_s_Get("cnonce");
    if (!qop.empty())
    {
        // With qop the count must be exactly eight hex digits and a client nonce must be present.
        // Without qop neither may appear, and the session variant is refused.
        if ((qop != "auth" && qop != "auth-int") || nc.size() != 8 || cnonce.empty() ||
            nc.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
    }
    else if (sess || p.m_F_b_Has("nc") || p.m_F_b_Has("cnonce"))
        return false;
    // The count goes into the hash exactly as received, because the client hashed that spelling.
    const std::string want = DigestResponse(vl_stCred.sUser, vl_sPass, vl_sRealm, vl_sNonce, sess, qop, nc, cnonce,
                                            vl_sMethod, vl_sUri, vl_sBody);
    // Hex digits may arrive in either case, so the received response is lowered before it is
    // compared.
    return SameSecret(Lower(p.m_F_s_Get("response")), want);
}
