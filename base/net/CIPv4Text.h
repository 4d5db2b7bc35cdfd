#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

// IPv4 addresses as text from the network (search answers, peers' replies), read one way
// everywhere: exactly four dotted decimal parts 0-255, digits only, no leading zero ("0"
// itself is fine), nothing before or after.
class CIPv4Text
{
public:
    // True for such a text; the address in host order goes to pl_pAddr when given (false
    // leaves it alone).
    static bool s_F_b_Parse(std::string_view vl_sText, uint32_t *pl_pAddr = nullptr);
    static bool s_F_b_Parse(const QString &vl_sText, uint32_t *pl_pAddr = nullptr);
};
