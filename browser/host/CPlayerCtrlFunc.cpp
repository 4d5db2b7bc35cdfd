/*
 * Turns raw page arguments into values the playback control can use. The functions share no state
 * and work from their arguments alone; unusable input leads to a fallback such as an empty host or
 * 0 instead of an error.
 */
#include "browser/host/CPlayerCtrlFunc.h"

#include <limits>

QString CPlayerCtrlFunc::s_F_s_HostFromURL(const QString &vl_sURL)
{
    const int v6 = vl_sURL.indexOf(QLatin1String("//["));
    const int close = vl_sURL.indexOf(QLatin1Char(']'));
    if (v6 > 0 && close > 0)
    {
        // A closing bracket ahead of the opening one would make the length below negative.
        if (close < v6 + 3)
            return QString();
        return vl_sURL.mid(v6 + 3, close - v6 - 3);
    }
    const int start = vl_sURL.indexOf(QLatin1String("//"));
    if (start < 0)
        return QString();
    const int end = vl_sURL.indexOf(QLatin1Char('/'), start + 2);
    if (end < 0)
        return QString();
    QString host = vl_sURL.mid(start + 2, end - start - 2);
    const int colon = host.indexOf(QLatin1Char(':'));
    // Drops the port: "//cam:8080/" gives "cam:8080" above and "cam" here.
    if (colon >= 0)
        host.truncate(colon);
    return host;
}

QByteArray CPlayerCtrlFunc::s_F_ba_HostField(const QString &vl_sHost)
{
    QByteArray b = vl_sHost.toUtf8();
    if (b.size() < vs_nHostBytes)
        return b;
    // One byte stays free for the terminator. With a three-byte character at bytes 258 to 260, n
    // steps from 259 to its lead byte 258, and the cut drops it whole.
    int n = vs_nHostBytes - 1;
    // Back off over continuation bytes so no character is cut in two.
    while (n > 0 && (uchar(b[n]) & 0xC0) == 0x80)
        --n;
    b.truncate(n);
    return b;
}

int CPlayerCtrlFunc::s_F_n_HttpPort(long long vl_nPort)
{
    if (vl_nPort < 1 || vl_nPort > 65535)
        return vl_nPort < 1 ? 80 : 0;
    return int(vl_nPort);
}

QString CPlayerCtrlFunc::s_F_s_ChangeSize(long long vl_nLeft, long long vl_nTop, long long vl_nRight, long long vl_nBottom)
{
    // The page's values are 32-bit longs; wider script numbers wrap as they would there.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(int32_t(vl_nLeft))
        .arg(int32_t(vl_nTop))
        .arg(int32_t(vl_nRight))
        .arg(int32_t(vl_nBottom));
}

uint64_t CPlayerCtrlFunc::s_F_u64_TimeFromText(const QString &vl_sText)
{
    int i = 0;
    const int n = int(vl_sText.size());
    while (i < n && vl_sText[i].isSpace())
        ++i;
    uint64_t v = 0;
    for (; i < n && vl_sText[i] >= QLatin1Char('0') && vl_sText[i] <= QLatin1Char('9'); ++i)
    {
        const uint64_t d = uint64_t(vl_sText[i].unicode() - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed:
        // 18446744073709551615 still passes, while the same digits ending in 6 give 0.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return 0;
        v = v * 10 + d;
    }
    return v;
}
