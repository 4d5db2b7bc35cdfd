/*
 * Reads dotted IPv4 text part by part into one host-order number, and writes the caller's value
 * only once the whole text has passed.
 */
#include "base/net/CIPv4Text.h"

#include <QByteArray>

bool CIPv4Text::s_F_b_Parse(std::string_view vl_sText, uint32_t *pl_pAddr)
{
    uint32_t addr = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part)
    {
        if (part > 0)
        {
            if (i >= vl_sText.size() || vl_sText[i] != '.')
                return false;
            ++i;
        }
        const size_t from = i;
        unsigned value = 0;
        // Stops after three digits, so value stays at most 999; a fourth digit then fails as a
        // missing dot or as trailing text.
        while (i < vl_sText.size() && i - from < 3 && vl_sText[i] >= '0' && vl_sText[i] <= '9')
            value = value * 10 + unsigned(vl_sText[i++] - '0');
        const size_t digits = i - from;
        if (digits == 0 || value > 255 || (digits > 1 && vl_sText[from] == '0'))
            return false;
        addr = (addr << 8) | value;
    }
    if (i != vl_sText.size())
        return false;
    if (pl_pAddr)
        *pl_pAddr = addr;
    return true;
}

bool CIPv4Text::s_F_b_Parse(const QString &vl_sText, uint32_t *pl_pAddr)
{
    // Anything beyond ASCII is no address (narrowing would make it '?').
    for (QChar c : vl_sText)
        if (c.unicode() > 0x7F)
            return false;
    const QByteArray a = vl_sText.toLatin1();
    return s_F_b_Parse(std::string_view(a.constData(), size_t(a.size())), pl_pAddr);
}
