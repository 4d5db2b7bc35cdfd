#pragma once

#include <QByteArray>
#include <QString>

// Building and sending "config.cgi" queries to an ORBX camera. Nothing from a setting page
// or the configuration goes into a query unchecked: values are taken as they stand only
// when made of query-safe characters, and a value that could end a parameter or the
// request ('&', '#', CR, LF) is refused.
class COrbxQuery
{
public:
    // Longest path the HTTP client takes (its path field keeps 1024 bytes with the NUL).
    static constexpr int vs_nMaxPath = 1023;

    // Letters, digits and '-', '_', '.', ':', ','; the empty text too.
    static bool s_F_b_IsQuerySafe(const QByteArray &vl_value);
    // Byte-wise percent-encoding: letters, digits and - _ . ! ~ * ' ( ) stay, a blank becomes
    // '+', every other byte '%' and two lower-case hexadecimal digits.
    static QByteArray s_F_a_Encode(const QByteArray &vl_value);
    // True when the text could be output of s_F_a_Encode (every '%' followed by two
    // hexadecimal digits).
    static bool s_F_b_IsEncoded(const QByteArray &vl_value);
    // The value as it may stand in a query: unchanged when query-safe or already in the
    // encoded form; else encoded. False (vl_out empty) for '&', '#', CR or LF.
    static bool s_F_b_QueryValue(const QByteArray &vl_value, QByteArray &vl_out);
    // printf into 8-bit text.
    static QByteArray s_F_a_Format(const char *pl_szFormat, ...) __attribute__((format(printf, 1, 2)));
    // Decimal digits only, value 0 to vl_nMax.
    static bool s_F_b_IsIndex(const QString &vl_text, int vl_nMax, int &vl_nValue);

    // One GET of the path on a client made for the call, waiting up to vl_nTimeOutMs for the
    // answer, which is not looked at. False (with a diagnostic) when the path or the
    // credentials do not fit the client or the request failed.
    static bool s_F_b_Send(const QString &vl_sIP, const QString &vl_sUser, const QString &vl_sPass, int vl_nPort,
                           const QByteArray &vl_path, int vl_nTimeOutMs);
};
