#include "base/net/CIPv4Text.h"

#include <gtest/gtest.h>

TEST(CIPv4Text, OnlyStrictDottedQuads)
{
    struct Case
    {
        const char *text;
        bool ok;
        uint32_t addr;
    };
    const Case cases[] = {
        {"192.168.1.20", true, 0xC0A80114},  {"0.0.0.0", true, 0},           {"255.255.255.255", true, 0xFFFFFFFF},
        {"10.0.0.5", true, 0x0A000005},      {"096.168.1.20", false, 0},     {"192.168.01.20", false, 0},
        {"00.1.1.1", false, 0},              {"256.1.1.1", false, 0},        {"1.2.3.999", false, 0},
        {"+1.2.3.4", false, 0},              {"-1.2.3.4", false, 0},         {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},             {"1.2.3.4.", false, 0},         {".1.2.3", false, 0},
        {"1..2.3", false, 0},                {" 1.2.3.4", false, 0},         {"1.2.3.4 ", false, 0},
        {"1.2.3.4x", false, 0},              {"1234.1.1.1", false, 0},       {"0x1.2.3.4", false, 0},
        {"", false, 0},                      {"host.example", false, 0},     {"1.2.3.0004", false, 0},
    };
    for (const Case &c : cases)
    {
        uint32_t addr = 0x12345678;
        EXPECT_EQ(CIPv4Text::s_F_b_Parse(std::string_view(c.text), &addr), c.ok) << c.text;
        EXPECT_EQ(addr, c.ok ? c.addr : 0x12345678u) << c.text;
        EXPECT_EQ(CIPv4Text::s_F_b_Parse(QString::fromLatin1(c.text)), c.ok) << c.text;
    }
    // A NUL inside, or a digit beyond ASCII, is no address.
    EXPECT_FALSE(CIPv4Text::s_F_b_Parse(std::string_view("1.2.3.4\0", 8)));
    EXPECT_FALSE(CIPv4Text::s_F_b_Parse(QStringLiteral("1.2.3.\u0664")));
}
