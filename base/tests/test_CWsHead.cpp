/*
 * Pins the byte layout of WebSocket frame heads as CWsHead writes, reads and judges them. Put
 * turns a first byte and a payload length into head bytes, and Parse hands over the first n bytes
 * of a string, so a test can cut a head where it likes. Reading and judging are separate steps: a
 * head that breaks the protocol still parses as whole, and s_F_b_ClientHeadValid then refuses it.
 */
#include "base/net/CWsHead.h"

#include <gtest/gtest.h>

namespace
{
    std::string Put(uint8_t first, uint64_t len)
    {
        char h[CWsHead::vs_nMaxHead];
        // The returned count sets the string's length, because a head may hold zero bytes that
        // would end a C string early.
        return std::string(h, CWsHead::s_F_n_Put(h, first, len));
    }

    CWsHead::emDef_Parse Parse(const std::string &bytes, size_t n, CWsHead::stDef_Head &h)
    {
        return CWsHead::s_F_n_Parse(reinterpret_cast<const uint8_t *>(bytes.data()), n, h);
    }
}

TEST(CWsHead, AcceptValueAndShortestLengthForms)
{
    EXPECT_EQ(CWsHead::s_F_s_Accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // 125 is the last length that fits the second byte; 126 needs the marker 0x7E and two length
    // bytes, 65536 the marker 0x7F and eight.
    EXPECT_EQ(Put(0x82, 125), std::string("\x82\x7D", 2));
    EXPECT_EQ(Put(0x82, 126), std::string("\x82\x7E\x00\x7E", 4));
    EXPECT_EQ(Put(0x81, 65535), std::string("\x81\x7E\xFF\xFF", 4));
    EXPECT_EQ(Put(0x82, 65536), std::string("\x82\x7F\0\0\0\0\0\x01\0\0", 10));
}

TEST(CWsHead, HeadsCutAnywhereWaitAndTheLengthComesBeforeTheKey)
{
    // A masked final binary frame of 300 bytes: 16-bit length, key 1 2 3 4.
    const std::string head("\x82\xFE\x01\x2C\x01\x02\x03\x04", 8);
    CWsHead::stDef_Head h;
    for (size_t n = 0; n < 4; ++n)
        EXPECT_EQ(Parse(head, n, h), CWsHead::emVal_NeedMore) << n;
    // Four bytes complete the length, 0x012C = 300, while the key is still cut; nHeadLen already
    // counts the key: 2 + 2 + 4 = 8.
    for (size_t n = 4; n < 8; ++n)
    {
        ASSERT_EQ(Parse(head, n, h), CWsHead::emVal_NoKey) << n;
        EXPECT_EQ(h.nLen, 300u);
        EXPECT_EQ(h.nHeadLen, 8u);
    }
    ASSERT_EQ(Parse(head, 8, h), CWsHead::emVal_Whole);
    EXPECT_TRUE(h.bMasked && h.bFin);
    EXPECT_EQ(h.nOpcode, 2);
    EXPECT_EQ(h.nRsv, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.arrKey), 4), "\x01\x02\x03\x04");

    // A 2^40 length with the reserved bits set, unmasked: read as declared, judged by the caller.
    const std::string big("\x71\x7F\x00\x00\x01\x00\x00\x00\x00\x00", 10);
    // 0x71 is 0111 0001 in bits: final bit clear, three reserved bits set (7), opcode 1.
    ASSERT_EQ(Parse(big, big.size(), h), CWsHead::emVal_Whole);
    EXPECT_EQ(h.nLen, uint64_t(1) << 40);
    EXPECT_EQ(h.nRsv, 7);
    EXPECT_FALSE(h.bFin || h.bMasked);
    EXPECT_EQ(h.nHeadLen, 10u);
}

TEST(CWsHead, ClientHeadsKeepTheBaseFraming)
{
    const struct
    {
        const char *name;
        std::string head;
        bool valid;
    } cases[] = {
        {"masked binary", std::string("\x82\x85\1\2\3\4", 6), true},
        {"16-bit length of 126", std::string("\x82\xFE\x00\x7E\1\2\3\4", 8), true},
        {"64-bit length of 65536", std::string("\x82\xFF\0\0\0\0\0\x01\0\0\1\2\3\4", 14), true},
        {"masked close", std::string("\x88\x82\1\2\3\4", 6), true},
        {"unmasked", std::string("\x82\x05", 2), false},
        {"reserved bit", std::string("\xC2\x85\1\2\3\4", 6), false},
        {"reserved opcode", std::string("\x83\x85\1\2\3\4", 6), false},
        {"16-bit length of 125", std::string("\x82\xFE\x00\x7D\1\2\3\4", 8), false},
        {"64-bit length of 65535", std::string("\x82\xFF\0\0\0\0\0\0\xFF\xFF\1\2\3\4", 14), false},
        {"64-bit length with the top bit", std::string("\x82\xFF\x80\0\0\0\0\0\0\0\1\2\3\4", 14), false},
        {"unfinished ping", std::string("\x09\x80\1\2\3\4", 6), false},
        {"ping of 126", std::string("\x89\xFE\x00\x7E\1\2\3\4", 8), false},
    };
    for (const auto &c : cases)
    {
        CWsHead::stDef_Head h;
        ASSERT_EQ(Parse(c.head, c.head.size(), h), CWsHead::emVal_Whole) << c.name;
        EXPECT_EQ(CWsHead::s_F_b_ClientHeadValid(h), c.valid) << c.name;
    }
}
