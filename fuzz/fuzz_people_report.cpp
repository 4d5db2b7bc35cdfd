// People-counting answers from a camera: the enable answer, an hour's report and a day's.

#include "peoplecount/CPeopleReport.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const int state = PeopleReport::s_F_n_EnableState(text, 0);
    if (state < -1 || state > 1)
        std::abort();
    int64_t in = 0, out = 0;
    if (PeopleReport::s_F_b_HourCounts(text, nullptr, 13, in, out) && (in < 0 || out < 0))
        std::abort();
    for (const auto &r : PeopleReport::s_F_v_DayRecords(text))
        if (r.nIn < 0 || r.nOut < 0)
            std::abort();
    return 0;
}
