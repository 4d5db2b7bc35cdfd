#include "base/json/CJsonRead.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string Nested(int depth, char open, char close, const std::string &inner = "1")
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open == '{' ? std::string("{\"a\":") : std::string(1, open);
        return s + inner + std::string(size_t(depth), close);
    }
}

TEST(CJsonRead, DepthAndSizeLimits)
{
    struct Case
    {
        std::string text;
        int depth;
        size_t bytes;
        int result;
    };
    const Case cases[] = {
        {"{\"uid\":\"web\",\"pwd\":\"pw\"}", 64, 1024, CJsonRead::vs_nRead},
        {"{not json", 64, 1024, CJsonRead::vs_nNotJson},
        {"", 64, 1024, CJsonRead::vs_nNotJson},
        {Nested(10, '[', ']'), 10, 1 << 20, CJsonRead::vs_nRead},
        {Nested(11, '[', ']'), 10, 1 << 20, CJsonRead::vs_nRefused},
        {Nested(1001, '{', '}'), 64, 1 << 20, CJsonRead::vs_nRefused},
        // Deeper than the reader's own default, with no closing brackets at all.
        {std::string(100000, '['), 64, 1 << 20, CJsonRead::vs_nRefused},
        {Nested(100000, '[', ']'), CJsonRead::vs_nMaxDepth, 1 << 20, CJsonRead::vs_nRefused},
        {"\"" + std::string(2000, 'x') + "\"", 64, 1000, CJsonRead::vs_nRefused},
        {"\"" + std::string(998, 'x') + "\"", 64, 1000, CJsonRead::vs_nRead},
    };
    for (const Case &c : cases)
    {
        Json::Value doc(123);
        EXPECT_EQ(CJsonRead::s_F_n_Parse(c.text, doc, c.depth, c.bytes), c.result) << c.text.substr(0, 60);
        if (c.result != CJsonRead::vs_nRead)
        {
            EXPECT_TRUE(doc.isNull());
        }
    }
    Json::Value doc;
    ASSERT_EQ(CJsonRead::s_F_n_Parse("{\"uid\":\"web\",\"n\":5}", doc), CJsonRead::vs_nRead);
    EXPECT_EQ(doc["uid"].asString(), "web");
    EXPECT_EQ(doc["n"].asInt(), 5);
}
