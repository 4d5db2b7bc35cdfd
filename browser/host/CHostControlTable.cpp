/*
 * Holds the fixed list of controls and the text handling around it: class ids are brought to one
 * spelling before they are compared, and version texts become four numbers that compare place by
 * place.
 */
#include "browser/host/CHostControlTable.h"

#include <algorithm>

const std::vector<CHostControlTable::stDef_Control> &CHostControlTable::s_F_v_Controls()
{
    // Built at the first call and kept until the program ends, so the pointers s_F_p_Find hands
    // out stay valid.
    static const std::vector<stDef_Control> controls = {
        {QStringLiteral("QXKiv_Player"), QStringLiteral("QXKIV_PLAYER.QXKiv_PlayerCtrl.1"),
         QStringLiteral("6B0A2E51-3C7D-4F18-9A42-5D1E8C0B7F31"), {1, 0, 0, 1}},
        {QStringLiteral("QXKiv_Live"), QStringLiteral("QXKIV_LIVE.QXKiv_LiveCtrl.1"),
         QStringLiteral("6B0A2E52-3C7D-4F18-9A42-5D1E8C0B7F31"), {1, 0, 0, 1}},
        {QStringLiteral("Hostprobe"), QStringLiteral("Hostprobe"),
         QStringLiteral("6B0A2E53-3C7D-4F18-9A42-5D1E8C0B7F31"), {1, 0, 0, 1}},
    };
    return controls;
}

QString CHostControlTable::s_F_s_NormalClassID(const QString &vl_sText)
{
    QString s = vl_sText.trimmed();
    // The prefix has to go before the braces, which are looked for at the very ends:
    // "clsid:{ab-1}" becomes "{ab-1}", then "AB-1".
    if (s.startsWith(QLatin1String("clsid:"), Qt::CaseInsensitive))
        s = s.mid(6);
    if (s.startsWith(QLatin1Char('{')))
        s = s.mid(1);
    if (s.endsWith(QLatin1Char('}')))
        s.chop(1);
    return s.toUpper();
}

const CHostControlTable::stDef_Control *CHostControlTable::s_F_p_Find(const QString &vl_sClassOrProgID)
{
    const QString id = s_F_s_NormalClassID(vl_sClassOrProgID);
    for (const stDef_Control &c : s_F_v_Controls())
        if (c.sClassID == id || c.sProgID.compare(vl_sClassOrProgID.trimmed(), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

CHostControlTable::Version CHostControlTable::s_F_ver_Parse(const QString &vl_sText)
{
    Version v{0, 0, 0, 0};
    const QStringList parts = vl_sText.split(QLatin1Char(','));
    for (int i = 0; i < 4 && i < parts.size(); ++i)
    {
        const QString p = parts[i].trimmed();
        long long n = 0;
        int k = 0;
        // Clamping at each digit keeps n from overflowing however long the text is: "70000" ends
        // as 65535. isDigit also accepts digits of other scripts, for which subtracting '0' would
        // give nonsense, hence the ASCII test. "1,2x,3" reads as 1.2.3.0.
        for (; k < p.size() && p[k].isDigit() && p[k].unicode() < 128; ++k)
            n = std::min<long long>(n * 10 + (p[k].unicode() - '0'), 65535);
        if (k == 0)
            break; // a place that is not a number ends the reading, as a scan would
        v[size_t(i)] = int(n);
    }
    return v;
}

QString CHostControlTable::s_F_s_Text(const Version &vl_ver)
{
    return QStringLiteral("%1.%2.%3.%4").arg(vl_ver[0]).arg(vl_ver[1]).arg(vl_ver[2]).arg(vl_ver[3]);
}

bool CHostControlTable::s_F_b_Current(const Version &vl_installed, const Version &vl_wanted)
{
    return vl_installed >= vl_wanted; // lexicographic: most significant place first
}
