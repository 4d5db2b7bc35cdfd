// What the replay client takes from the server's answers, without a connection.

#include "outside/Kvl_RtspClient/CRtspReplay.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
    struct SessionCase
    {
        const char *header;
        bool ok;
        const char *id;
        int keepAliveMs; // from a start of 30000
    };

    class ReplaySession : public testing::TestWithParam<SessionCase>
    {
    };
}

// The starting values matter: an empty id and 30000 ms must come back unchanged when the header
// gives nothing to replace them.
TEST_P(ReplaySession, IdAndKeepAlive)
{
    const SessionCase &c = GetParam();
    std::string id;
    int keepAlive = 30000;
    EXPECT_EQ(CRtspReplay::s_F_b_ParseSession(c.header, id, keepAlive), c.ok);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(keepAlive, c.keepAliveMs);
}

// The interval is half the time-out, in milliseconds and at least 1000: timeout=10 gives 5000,
// while timeout=1 gives 1000 and not 500. Zero and negative time-outs leave the start value.
// 4294968 is chosen because 4294968 * 1000 is 704 past 2^32, so 32-bit arithmetic would wrap to a
// tiny interval; half the true product still exceeds INT_MAX, hence the clamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaySession,
    testing::Values(SessionCase{"12345678", true, "12345678", 30000},
                    SessionCase{"12345678;timeout=60", true, "12345678", 30000},
                    SessionCase{"ab ; Timeout=10", true, "ab", 5000},
                    SessionCase{"ab;timeout=1", true, "ab", 1000},
                    SessionCase{"ab;timeout=0", true, "ab", 30000},
                    SessionCase{"ab;timeout=-5", true, "ab", 30000},
                    // Large time-outs give long intervals, never a wrapped one.
                    SessionCase{"ab;timeout=2147483647", true, "ab", INT_MAX},
                    SessionCase{"ab;timeout=4294968", true, "ab", INT_MAX},
                    SessionCase{"ab;timeout=99999999999999999999999", true, "ab", INT_MAX},
                    SessionCase{";timeout=60", false, "", 30000},
                    SessionCase{"", false, "", 30000}));
