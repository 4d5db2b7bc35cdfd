// The JSON bodies a page sends before and after login (login credentials, event search):
// at the reader's depth and size limits they are read, one level or one byte past them
// refused, and a refused body gives no answer document.
#include "base/json/CJsonRead.h"
#include "services/https/CTaskDataAccess.h"
#include "services/https/CTaskDataJsonEventSearch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // A login body whose deepest value lies `depth` levels down (the object is the first)
    // and that is padded with spaces to `bytes` bytes when that is more.
    std::string Login(int depth, size_t bytes)
    {
        const int arrays = depth - 1;
        std::string s = "{\"uid\":\"web\",\"pwd\":\"pw\",\"x\":" + std::string(size_t(arrays), '[') + "0" +
                        std::string(size_t(arrays), ']') + "}";
        if (s.size() < bytes)
            s.insert(s.size() - 1, bytes - s.size(), ' ');
        return s;
    }
}

TEST(HttpsBodyLimits, AtTheLimitsReadOneLevelOrOneBytePastRefused)
{
    constexpr int depth = CJsonRead::vs_nMaxDepth;
    constexpr size_t bytes = CJsonRead::vs_nMaxBytes;
    const struct
    {
        const char *what;
        std::string body;
        bool refused;
    } cases[] = {
        {"plain", Login(2, 0), false},
        {"at the depth limit", Login(depth, 0), false},
        {"one level past it", Login(depth + 1, 0), true},
        {"at the size limit", Login(2, bytes), false},
        {"one byte past it", Login(2, bytes + 1), true},
        {"at both limits", Login(depth, bytes), false},
    };
    ASSERT_EQ(cases[3].body.size(), bytes);
    ASSERT_EQ(cases[4].body.size(), bytes + 1);
    for (const auto &c : cases)
    {
        std::string uid, pwd;
        const int r = CTaskDataAccess::s_F_n_ReadCredentials(c.body, uid, pwd);
        if (c.refused)
        {
            EXPECT_EQ(r, CJsonRead::vs_nRefused) << c.what;
            EXPECT_TRUE(uid.empty() && pwd.empty()) << c.what;
        }
        else
        {
            EXPECT_EQ(r, CJsonRead::vs_nRead) << c.what;
            EXPECT_EQ(uid, "web") << c.what;
            EXPECT_EQ(pwd, "pw") << c.what;
        }
        bool refused = false;
        const Json::Value answer = CTaskDataJsonEventSearch::s_F_j_Search("/nonexistent", c.body, nullptr, &refused);
        EXPECT_EQ(refused, c.refused) << c.what;
        if (c.refused)
        {
            EXPECT_TRUE(answer.isNull()) << c.what;
        }
    }
}
