/*
 * Checks a Base64 codec in its buffer form and its string form. Most decoding goes through the
 * helper Decode, which places a marked byte right behind the allowed capacity and so looks for an
 * overrun on every call. The cases run from the standard vectors over all byte values to stray
 * characters, short capacities and null pointers.
 */
#include "base/CBase64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The pointer is valid as long as the string lives. A temporary made from a literal lasts to
    // the end of the full expression, enough for a call.
    const BYTE *B(const std::string &s)
    {
        return reinterpret_cast<const BYTE *>(s.data());
    }

    std::string Decode(const std::string &text, int capacity = 256)
    {
        std::vector<BYTE> out(capacity + 4, 0xEE);
        const int n = CBase64::s_F_n_Decode(text.c_str(), out.data(), capacity);
        EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
        // A negative count would turn into a huge size, so it is treated as an empty result.
        return std::string(reinterpret_cast<char *>(out.data()), n > 0 ? n : 0);
    }
}

TEST(CBase64, Rfc4648Vectors)
{
    const struct
    {
        const char *plain, *coded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases)
    {
        const std::string plain = c.plain;
        char out[16] = {};
        const int n = CBase64::s_F_n_Encode(B(plain), out, static_cast<int>(plain.size()));
        // The text is taken by the returned length, so no terminator is expected.
        EXPECT_EQ(std::string(out, n), c.coded);
        EXPECT_EQ(CBase64::s_F_s_Encode(B(plain), static_cast<int>(plain.size())), c.coded);
        EXPECT_EQ(Decode(c.coded), plain);
        EXPECT_EQ(CBase64::s_F_s_Decode(c.coded, static_cast<int>(std::strlen(c.coded))), plain);
    }
}

TEST(CBase64, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(255 - i));
    const std::string coded = CBase64::s_F_s_Encode(B(all), 256);
    // 256 bytes make 85 full groups of three and one of a single byte: 86 * 4 = 344.
    EXPECT_EQ(coded.size(), 344u);
    EXPECT_EQ(coded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(Decode(coded, 256), all);
    // Credential text of user names with bytes above 127.
    EXPECT_EQ(CBase64::s_F_s_Encode(B("\xC3\xA9:"), 3), "w6k6");
}

TEST(CBase64, DecodingSkipsWhatIsNotInTheAlphabet)
{
    // The third text is split into two literals, since a 9 right after \xA9 would be read as part
    // of the hex number.
    const struct
    {
        const char *text, *plain;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},        // line break in the middle
        {" Zm9v\tYm Fy \n", "foobar"},    // blanks and tabs
        {"Zm\xC3\xA9" "9vYmFy", "foobar"}, // bytes of 128 or more
        {"=Zm=9v==", "foo"},               // stray padding
        {"Zm9vYg", "foob"},                // final group of two symbols
        {"Zm9vYmE", "fooba"},              // final group of three
        {"Zm9vY", "foo"},                  // a single left-over symbol yields nothing
        {"!@#$%^&*()", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.text), c.plain) << c.text;
}

TEST(CBase64, CapacityLimitsOutput)
{
    // The limit may fall inside a group: two of its three bytes are still delivered.
    EXPECT_EQ(Decode("Zm9v", 2), "fo");
    EXPECT_EQ(Decode("Zm9vYmFy", 4), "foob");
    BYTE out[4];
    EXPECT_EQ(CBase64::s_F_n_Decode("Zm9v", out, 0), 0);
    EXPECT_EQ(CBase64::s_F_n_Decode(nullptr, out, 4), 0);
    EXPECT_EQ(CBase64::s_F_n_Decode("Zm9v", nullptr, 4), 0);
    EXPECT_EQ(CBase64::s_F_n_Encode(nullptr, reinterpret_cast<char *>(out), 3), 0);
}

TEST(CBase64, StringFormsForTextPayloads)
{
    // The narrow-string decoder ends at the first zero byte.
    const std::string withZero("ab\0cd", 5);
    const std::string coded = CBase64::s_F_s_Encode(B(withZero), 5);
    EXPECT_EQ(coded, "YWIAY2Q=");
    EXPECT_EQ(CBase64::s_F_s_Decode(coded.c_str(), static_cast<int>(coded.size())), "ab");
    // Only the given length of the text is read.
    EXPECT_EQ(CBase64::s_F_s_Decode("Zm9vYmFy", 4), "foo");
    EXPECT_EQ(CBase64::s_F_s_Decode(nullptr, 4), "");
}
