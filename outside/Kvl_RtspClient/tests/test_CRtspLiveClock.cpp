// The live stream's frame times: camera presentation times laid onto the arrival clock.
#include "outside/Kvl_RtspClient/CRtspLiveClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct Packet
    {
        int64_t pts;      // camera ms
        uint64_t arrival; // wall ms
        uint64_t want;    // the frame time
    };
    struct Case
    {
        const char *name;
        std::vector<Packet> packets;
    };
}

TEST(CRtspLiveClock, FrameTimesNeverLieAheadOfArrival)
{
    const Case cases[] = {
        {"on time", {{0, 1000, 1000}, {40, 1040, 1040}, {80, 1081, 1080}, {120, 1120, 1120}}},
        // The first packet came 1200 ms late, the rest of the first second in a burst, then
        // the camera's real pace: the burst is laid onto its arrival, the pace onto the
        // camera's clock again.
        {"late first packet and burst",
         {{0, 2200, 2200}, {40, 2201, 2201}, {80, 2201, 2201}, {1200, 2202, 2202}, {1240, 2240, 2240},
          {1280, 2281, 2280}, {1320, 2330, 2320}, {1360, 2361, 2360}}},
        // A late packet does not drag the later ones forward.
        {"one late packet", {{0, 1000, 1000}, {40, 1540, 1040}, {80, 1541, 1080}, {120, 1560, 1120}}},
        // A camera whose clock runs fast is pulled back to the arrivals, packet by packet.
        {"fast camera clock", {{0, 1000, 1000}, {41, 1040, 1040}, {82, 1080, 1080}, {123, 1121, 1121}}},
        // The camera's clock jumps ahead: the times stay with the arrivals.
        {"clock jump ahead", {{0, 1000, 1000}, {100000, 1040, 1040}, {100040, 1080, 1080}}},
        // Stamps more than 2 s behind the arrivals start over at the arrival.
        {"far behind", {{0, 1000, 1000}, {40, 4000, 4000}, {80, 4040, 4040}}},
        // A wrapped (backwards) clock neither runs the times backwards nor ahead.
        {"wrap", {{0, 1000, 1000}, {40, 1040, 1040}, {-5000000, 1080, 1080}, {-4999960, 1120, 1120}}},
    };
    for (const Case &c : cases)
    {
        CRtspLiveClock clock;
        uint64_t last = 0;
        for (size_t i = 0; i < c.packets.size(); ++i)
        {
            const Packet &p = c.packets[i];
            const uint64_t t = clock.m_F_n_Time(p.pts, p.arrival);
            EXPECT_EQ(t, p.want) << c.name << ", packet " << i;
            EXPECT_LE(t, p.arrival) << c.name << ", packet " << i;
            EXPECT_GE(t, last) << c.name << ", packet " << i;
            last = t;
        }
    }
}
