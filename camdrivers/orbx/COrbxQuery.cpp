/*
 * Turns setting values into text that fits a camera query, formats request paths and sends one on
 * a client that lives for the call. The checks work byte by byte on 8-bit text. s_F_b_QueryValue
 * joins them: it refuses, passes or encodes a value. The methods share no state, so they need no
 * order of calls.
 */
#include "camdrivers/orbx/COrbxQuery.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"

#include <cstdarg>
#include <cstdio>

namespace
{
    bool IsAlnum(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool IsHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool IsUnreserved(char c)
    {
        return IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
               c == '(' || c == ')';
    }
}

bool COrbxQuery::s_F_b_IsQuerySafe(const QByteArray &vl_value)
{
    for (char c : vl_value)
        if (!IsAlnum(c) && c != '-' && c != '_' && c != '.' && c != ':' && c != ',')
            return false;
    return true;
}

QByteArray COrbxQuery::s_F_a_Encode(const QByteArray &vl_value)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(vl_value.size() * 3);
    for (char c : vl_value)
    {
        if (IsUnreserved(c))
            out += c;
        else if (c == ' ')
            out += '+';
        else
        {
            // The cast is needed because char may be signed, and a negative value would give an
            // index outside hex. Byte 0xE9 becomes "%e9", and a literal '+' becomes "%2b", which
            // keeps it distinct from a blank.
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool COrbxQuery::s_F_b_IsEncoded(const QByteArray &vl_value)
{
    for (qsizetype i = 0; i < vl_value.size(); ++i)
    {
        const char c = vl_value[i];
        if (IsUnreserved(c) || c == '+')
            continue;
        // The length test comes first, so a '%' cut off at the end, as in "%4", is rejected before
        // the digits are read.
        if (c != '%' || i + 2 >= vl_value.size() || !IsHex(vl_value[i + 1]) || !IsHex(vl_value[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

bool COrbxQuery::s_F_b_QueryValue(const QByteArray &vl_value, QByteArray &vl_out)
{
    vl_out.clear();
    // This test runs before any encoding, so these four characters are refused and not turned into
    // '%' codes.
    for (char c : vl_value)
        if (c == '&' || c == '#' || c == '\r' || c == '\n')
            return false;
    // Text already encoded has to pass unchanged, or "a%20b" would go out as "a%2520b". "50%" is
    // neither safe nor encoded and becomes "50%25".
    if (s_F_b_IsQuerySafe(vl_value) || s_F_b_IsEncoded(vl_value))
        vl_out = vl_value;
    else
        vl_out = s_F_a_Encode(vl_value);
    return true;
}

QByteArray COrbxQuery::s_F_a_Format(const char *pl_szFormat, ...)
{
    va_list ap;
    va_start(ap, pl_szFormat);
    va_list again;
    // The measuring call uses up ap, so the writing call needs its own copy of the arguments.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, pl_szFormat, ap);
    va_end(ap);
    QByteArray out;
    if (n > 0)
    {
        out.resize(n);
        // The extra byte is for the NUL, which lands on the terminator QByteArray keeps behind its
        // data.
        vsnprintf(out.data(), size_t(n) + 1, pl_szFormat, again);
    }
    va_end(again);
    return out;
}

bool COrbxQuery::s_F_b_IsIndex(const QString &vl_text, int vl_nMax, int &vl_nValue)
{
    // At most nine digits are taken, so the sum cannot exceed 999999999 and stays within int.
    // Leading zeros are accepted: "007" gives 7. vl_nValue is written only on success.
    if (vl_text.isEmpty() || vl_text.size() > 9)
        return false;
    int v = 0;
    for (QChar c : vl_text)
    {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    if (v > vl_nMax)
        return false;
    vl_nValue = v;
    return true;
}

bool COrbxQuery::s_F_b_Send(const QString &vl_sIP, const QString &vl_sUser, const QString &vl_sPass, int vl_nPort,
                            const QByteArray &vl_path, int vl_nTimeOutMs)
{
    if (vl_path.isEmpty() || vl_path.size() > vs_nMaxPath)
    {
        CSFunc::s_S_Debug("COrbxQuery: a request of %lld bytes does not fit the HTTP client; not sent",
                          static_cast<long long>(vl_path.size()));
        return false;
    }
    const QByteArray ip = vl_sIP.toLocal8Bit();
    const QByteArray user = vl_sUser.toLocal8Bit();
    const QByteArray pass = vl_sPass.toLocal8Bit();
    CHTTP client;
    if (!client.m_S_Init(ip.constData(), user.constData(), pass.constData(), vl_nPort))
    {
        CSFunc::s_S_Debug("COrbxQuery: camera address or user name too long for the HTTP client; not sent");
        return false;
    }
    // The answer is awaited before the client goes, so that releasing it never cuts the
    // request short.
    CMemManage answer;
    const long r = client.m_F_n_HTTPGetDataDirect(ip.constData(), user.constData(), pass.constData(), vl_nPort,
                                                  vl_path.constData(), &answer, vl_nTimeOutMs);
    return r >= 0;
}
