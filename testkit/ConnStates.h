#pragma once

// What a playback connection's state callback reported, in order, as kind * 10 + state:
//     QxTest::ConnStates states;
//     client.vm_pStateCtx = &states;
//     client.vm_pStateCallback = &QxTest::ConnStates::Fn;

#include <algorithm>
#include <mutex>
#include <vector>

namespace QxTest
{
    struct ConnStates
    {
        std::mutex mx;
        std::vector<int> seen; // under mx

        static void Fn(void *ctx, int kind, int state)
        {
            auto *s = static_cast<ConnStates *>(ctx);
            std::lock_guard lk(s->mx);
            s->seen.push_back(kind * 10 + state);
        }
        std::vector<int> Seen()
        {
            std::lock_guard lk(mx);
            return seen;
        }
        // A connection of the kind went to state 0 or 3.
        bool Dropped(int kind = 1)
        {
            std::lock_guard lk(mx);
            return std::any_of(seen.begin(), seen.end(), [&](int s) { return s == kind * 10 || s == kind * 10 + 3; });
        }
    };
}
