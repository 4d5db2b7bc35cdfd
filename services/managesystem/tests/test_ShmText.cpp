#include "services/managesystem/CShmText.h"

#include <gtest/gtest.h>

#include <cstring>

// Cuts fall before a whole character; the rest of the field is zero.
TEST(ShmText, NarrowCutsAtCharacterBoundaries)
{
    const struct
    {
        const char *utf8;
        size_t max;
        const char *expect;
    } cases[] = {
        {"abc", 7, "abc"},
        {"abcdefgh", 7, "abcdefg"},
        {"abcdef\xC3\xA9", 7, "abcdef"},         // two-byte character over the limit
        {"ab\xE2\x82\xAC" "cd", 4, "ab"},       // three-byte character
        {"a\xF0\x9F\x98\x80", 4, "a"},            // four-byte character
        {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
        {"", 7, ""},
    };
    for (const auto &c : cases)
    {
        char field[8];
        std::memset(field, 'Z', sizeof field);
        const size_t n = CShmText::s_F_n_PutNarrow(field, sizeof field, c.max, QString::fromUtf8(c.utf8));
        EXPECT_EQ(n, std::strlen(c.expect)) << c.utf8;
        EXPECT_EQ(std::string(field, n), c.expect);
        for (size_t i = n; i < sizeof field; ++i)
            EXPECT_EQ(field[i], 0) << c.utf8 << " at " << i;
    }
}

TEST(ShmText, NarrowMayFillTheWholeField)
{
    char field[4];
    EXPECT_EQ(CShmText::s_F_n_PutNarrow(field, sizeof field, sizeof field, QStringLiteral("abcdef")), 4u);
    EXPECT_EQ(std::string(field, 4), "abcd");
}

TEST(ShmText, WideKeepsSurrogatePairsWhole)
{
    char16_t field[4];
    // "ab" + U+1F600 (a surrogate pair): the pair would need units 2 and 3, but unit 3 is the zero.
    EXPECT_EQ(CShmText::s_F_n_PutWide(field, 4, QString::fromUtf8("ab\xF0\x9F\x98\x80")), 2u);
    EXPECT_EQ(field[2], 0);
    EXPECT_EQ(field[3], 0);
    EXPECT_EQ(CShmText::s_F_n_PutWide(field, 4, QStringLiteral("xyz")), 3u);
    EXPECT_EQ(field[3], 0);
}
