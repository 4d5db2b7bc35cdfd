// The frame codec and the set-up message: accept value, length forms, partial and hostile
// headers, the message layout, fields and numbers.
#include "webworker/websetup/CSetupMsg.h"
#include "webworker/websetup/CWsFrame.h"

#include <gtest/gtest.h>

namespace
{
    // Takes ints because values such as 0x82 would be a narrowing error in a braced list of signed
    // char. Building byte by byte also keeps zero bytes, where a C string literal would end at the
    // first one.
    std::string Bytes(std::initializer_list<int> v)
    {
        std::string s;
        for (int b : v)
            s.push_back(char(b));
        return s;
    }

    // The pointer borrows the string's buffer, so the string must outlive its use; the tests pass
    // named strings for that reason.
    const uint8_t *U(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
}

TEST(WsFrame, AcceptValueFollowsTheHandshakeRule)
{
    EXPECT_EQ(CWsFrame::s_F_s_Accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // A SHA-1 digest has 20 bytes, which base64 pads to 28 characters whatever the key length.
    EXPECT_EQ(CWsFrame::s_F_s_Accept("x").size(), 28u);
}

TEST(WsFrame, ServerFramesUseTheShortestLengthForm)
{
    // The sizes sit on both sides of each switch: 125 fits the second byte, 126 to 65535 use
    // marker 0x7E plus two bytes, 65536 and up use 0x7F plus eight. Lengths are big-endian: 120000
    // is 0x01D4C0.
    const struct
    {
        size_t n;
        std::string head;
    } cases[] = {
        {0, Bytes({0x82, 0})},
        {125, Bytes({0x82, 125})},
        {126, Bytes({0x82, 0x7E, 0x00, 0x7E})},
        {65535, Bytes({0x82, 0x7E, 0xFF, 0xFF})},
        {65536, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0})},
        {120000, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0xD4, 0xC0})},
    };
    for (const auto &c : cases)
    {
        const std::string f = CWsFrame::s_F_s_Build(0x82, std::string(c.n, 'a'));
        EXPECT_EQ(f.substr(0, c.head.size()), c.head) << c.n;
        // Header plus payload is the whole frame, so no mask key sits between them.
        EXPECT_EQ(f.size(), c.head.size() + c.n) << c.n;
    }
    // The two-byte payload is the status code in big-endian order: 1000 is 0x03E8.
    EXPECT_EQ(CWsFrame::s_F_s_Close(1000), Bytes({0x88, 0x02, 0x03, 0xE8}));
    EXPECT_EQ(CWsFrame::s_F_s_Close(1002), Bytes({0x88, 0x02, 0x03, 0xEA}));
}

TEST(WsFrame, ClientFramesMaskedOrNotAndEveryLengthForm)
{
    // "Hello" masked, as RFC 6455 shows it, and unmasked.
    const std::string masked = Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    CWsFrame::stDef_Frame f;
    ASSERT_EQ(CWsFrame::s_F_n_Parse(U(masked), masked.size(), 1000, f), CWsFrame::emVal_Complete);
    EXPECT_EQ(f.nOpcode, 1);
    EXPECT_EQ(f.nTotal, masked.size());
    // Each byte is XORed with the four-byte key in turn: 0x7F ^ 0x37 is 'H', and the fifth byte
    // wraps round to 0x37 again, giving 'o'.
    EXPECT_EQ(CWsFrame::s_F_s_Payload(U(masked), f), "Hello");
    const std::string plain = Bytes({0x82, 0x03}) + "abc";
    ASSERT_EQ(CWsFrame::s_F_n_Parse(U(plain), plain.size(), 1000, f), CWsFrame::emVal_Complete);
    EXPECT_EQ(CWsFrame::s_F_s_Payload(U(plain), f), "abc");

    // 16- and 64-bit lengths (masked with a zero key), and every prefix of them needs more.
    for (size_t n : {126u, 300u, 70000u})
    {
        std::string fr = CWsFrame::s_F_s_Build(0x82, std::string(n, 'z'));
        // Turns the built server frame into a client one: the top bit of the second byte announces
        // a key, and the low seven bits keep the length marker.
        fr[1] = char(uint8_t(fr[1]) | 0x80);
        // The key belongs right after the length field, at offset 4 or 10. Being zero, it leaves
        // the payload bytes as they are.
        fr.insert(fr.begin() + (n < 65536 ? 4 : 10), 4, '\0');
        ASSERT_EQ(CWsFrame::s_F_n_Parse(U(fr), fr.size(), 120000, f), CWsFrame::emVal_Complete) << n;
        EXPECT_EQ(f.nPayloadLen, n);
        EXPECT_EQ(CWsFrame::s_F_s_Payload(U(fr), f), std::string(n, 'z'));
        // The cuts fall before any byte, after the first, inside the 16-bit length, inside the
        // 64-bit length, one byte short of the 14-byte masked header, and one short of the full
        // frame. For the shorter header, 9 and 13 already lie in the payload.
        for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(9), size_t(13), fr.size() - 1})
            EXPECT_EQ(CWsFrame::s_F_n_Parse(U(fr), cut, 120000, f), CWsFrame::emVal_NeedMore) << n << " " << cut;
    }
}

TEST(WsFrame, DeclaredLengthsBeyondTheLimitAreRefusedBeforeThePayload)
{
    CWsFrame::stDef_Frame f;
    // The mask bit is set but no key follows, so the length alone must decide the result, ahead of
    // a request for more bytes. Read as signed, this length would be negative.
    const std::string huge = Bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 5});
    EXPECT_EQ(CWsFrame::s_F_n_Parse(U(huge), huge.size(), 120000, f), CWsFrame::emVal_TooLarge);
    const std::string low32 = Bytes({0x82, 0x7F, 0, 0, 0, 1, 0, 0, 0, 5}); // upper bits not ignored
    EXPECT_EQ(CWsFrame::s_F_n_Parse(U(low32), low32.size(), 120000, f), CWsFrame::emVal_TooLarge);
    // Adding a 14-byte header to this length would wrap round 64 bits to 13, which would pass a
    // check made on the sum.
    const std::string max = Bytes({0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(CWsFrame::s_F_n_Parse(U(max), max.size(), 120000, f), CWsFrame::emVal_TooLarge);
    // The payload alone is under 120000; the total of 120001 is what exceeds it, so the limit
    // counts the header too.
    const std::string justOver = Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0xD4, 0xB7}); // 10 + 119991
    EXPECT_EQ(CWsFrame::s_F_n_Parse(U(justOver), justOver.size(), 120000, f), CWsFrame::emVal_TooLarge);
}

TEST(SetupMsg, LayoutErrorMessageAndTextDecoding)
{
    // The header is ten bytes: 0x02 0x10, then the code and the text length, each four bytes in
    // little-endian order.
    EXPECT_EQ(CSetupMsg::s_F_s_Error(), Bytes({0x02, 0x10, 0, 0, 0, 0, 5, 0, 0, 0}) + "Error");
    const std::string m = CSetupMsg::s_F_s_Build(50, QStringLiteral("Grüße"));
    // The length counts UTF-8 bytes, not characters: five letters, two of which take two bytes,
    // make 7.
    EXPECT_EQ(m.substr(0, 10), Bytes({0x02, 0x10, 50, 0, 0, 0, 7, 0, 0, 0}));
    int32_t code = 0;
    QString text;
    ASSERT_TRUE(CSetupMsg::s_F_b_Parse(m, code, text));
    EXPECT_EQ(code, 50);
    EXPECT_EQ(text, QStringLiteral("Grüße"));
    ASSERT_TRUE(CSetupMsg::s_F_b_Parse(CSetupMsg::s_F_s_Build(-7, QString()), code, text));
    EXPECT_EQ(code, -7);
    EXPECT_TRUE(text.isEmpty());
    // The text ends at its first zero byte; bytes after the declared length are ignored.
    ASSERT_TRUE(CSetupMsg::s_F_b_Parse(Bytes({0x02, 0x10, 1, 0, 0, 0, 4, 0, 0, 0}) + std::string("ab\0cxyz", 7), code, text));
    // The declared four bytes are "ab", a zero and 'c'. The explicit size 7 above keeps the
    // literal from being cut at that zero.
    EXPECT_EQ(text, QStringLiteral("ab"));

    // In order: empty, one byte, lead bytes swapped, a header one byte short, five text bytes
    // declared with four present, and a length that is -1 if read as signed.
    const std::string bad[] = {std::string(), Bytes({0x02}), Bytes({0x10, 0x02, 1, 0, 0, 0, 0, 0, 0, 0}),
                               Bytes({0x02, 0x10, 1, 0, 0, 0, 0, 0, 0}),
                               Bytes({0x02, 0x10, 1, 0, 0, 0, 5, 0, 0, 0}) + "abcd",
                               Bytes({0x02, 0x10, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) + "abcd"};
    for (const std::string &b : bad)
        EXPECT_FALSE(CSetupMsg::s_F_b_Parse(b, code, text)) << b.size();
}

TEST(SetupMsg, FieldsAndLeadingNumbers)
{
    const QStringList f = CSetupMsg::s_F_v_Fields(QStringLiteral("a,,b,"), QLatin1Char(','));
    // Empty fields are kept, even after the last comma, so positions stay fixed: three commas give
    // four fields.
    EXPECT_EQ(f, (QStringList{"a", "", "b", ""}));
    EXPECT_EQ(CSetupMsg::s_F_s_Field(f, 2), QStringLiteral("b"));
    // An index outside the list, on either side, yields an empty string, so callers need no bounds
    // check.
    EXPECT_EQ(CSetupMsg::s_F_s_Field(f, 9), QString());
    EXPECT_EQ(CSetupMsg::s_F_s_Field(f, -1), QString());
    // Leading space and one sign are accepted, and reading stops at the first non-digit. No digits
    // right after the sign gives 0, and values out of range clamp to the 32-bit limits.
    const struct
    {
        const char *text;
        long value;
    } nums[] = {{"001", 1},      {"-1", -1},   {" 42x", 42},  {"+7", 7},
                {"x5", 0},       {"", 0},      {"- 5", 0},    {"99999999999999", 2147483647},
                {"-99999999999999", -2147483647 - 1}};
    for (const auto &n : nums)
        EXPECT_EQ(CSetupMsg::s_F_n_Number(QString::fromUtf8(n.text)), n.value) << n.text;
}
