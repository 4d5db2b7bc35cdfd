// What the record search sheet asks when it opens on a day: the record dates of the month shown
// and the recorded periods of that day for 64 cameras, one request after another through the
// recorder's front door (a remote-playback client of kind 3 on the HTTP port of a temporary
// instance). Beside it, the recorder's own index query (CRecordProfile) of the same record
// folders in this process: the days of the month with a record of any allowed camera, then each
// camera's records of the day. Recordings: 64 cameras with three periods (record modes 0, 1, 2)
// on 2025-03-10, and four cameras with one period on each of three other days. Wall time of a
// sheet opening (a new endpoint, which connects and sends its keep-alive first) and of the same
// requests again on the connected endpoint (another month or day); runs alternate with the
// in-process query; the aim is at most 3 times the in-process query.
//
//   bench_recordsearch [runs=7]

#include "bench/BenchInstance.h"
#include "bench/BenchProc.h"
#include "bench/BenchReport.h"
#include "bench/remoteplayback/BenchFrontDoor.h"

#include "base/CSFunc.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/shm/CShmSystem.h"
#include "record/CRecordProfile.h"
#include "record/rpb/CRPBProc.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int kCams = 64;
constexpr uint64_t kDayMs = 86400000ULL;
constexpr uint64_t kDay = 20157ULL * kDayMs; // 2025-03-10 00:00 UTC
constexpr int kYear = 2025, kMonth = 3, kShownDay = 10;
constexpr int kOtherDays[] = {3, 17, 24};
constexpr int kPeriods = 3;     // per camera on the shown day
constexpr int kPeriodGops = 30; // GOPs of 1 s per period

struct Answer
{
    int days = 0;
    int periods = 0;
    double datesMs = 0;   // the dates' request and answer
    double periodsMs = 0; // the 64 periods' requests and answers
};

SYSTEMTIME Date(int d, int h, int m, int s, int ms)
{
    SYSTEMTIME t{};
    t.wYear = WORD(kYear);
    t.wMonth = WORD(kMonth);
    t.wDay = WORD(d);
    t.wHour = WORD(h);
    t.wMinute = WORD(m);
    t.wSecond = WORD(s);
    t.wMilliseconds = WORD(ms);
    return t;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The month's dates, then each camera's periods of the day, on a client; false on a failure.
bool Ask(CRPBProc &vl_client, Answer &vl_ans)
{
    const auto t0 = std::chrono::steady_clock::now();
    vl_client.m_S_RequestRecDates(Date(1, 0, 0, 0, 0), Date(31, 23, 59, 59, 999));
    const BYTE *data = nullptr;
    uint32_t size = 0;
    if (!vl_client.m_F_b_GetDirectData(&data, &size, 5000))
        return false;
    vl_ans.days = int(size / 6);
    const auto t1 = std::chrono::steady_clock::now();
    for (int cam = 0; cam < kCams; ++cam)
    {
        RPBDef::st_PB_SearchInfo q;
        q.nStartTime = kDay;
        q.nEndTime = kDay + kDayMs - 1;
        std::strcpy(q.szRecMode, "11111");
        q.nChannel = cam;
        vl_client.m_S_RequestRecPeriodsList(&q);
        data = nullptr;
        size = 0;
        if (!vl_client.m_F_b_GetDirectData(&data, &size, 5000))
            return false;
        vl_ans.periods += int(size / 19);
    }
    const auto t2 = std::chrono::steady_clock::now();
    vl_ans.datesMs = Ms(t0, t1);
    vl_ans.periodsMs = Ms(t1, t2);
    return true;
}

// One sheet opening through the front door: a new endpoint of kind 3 (it connects on the first
// request), then the same requests again on the connected endpoint, as when the sheet moves to
// another month. ms of each; false on a failure.
bool FrontDoor(int port, Answer &vl_open, Answer &vl_again, double &vl_openMs, double &vl_againMs)
{
    const auto t0 = std::chrono::steady_clock::now();
    CRPBProc client;
    client.vm_nConnectionKind = 3;
    client.m_S_SetLogin("viewer", "s3cret");
    if (client.m_F_n_ConnectTo(0, -1, "127.0.0.1", port, 10000, 6) != 1 || !Ask(client, vl_open))
        return false;
    const auto t1 = std::chrono::steady_clock::now();
    if (!Ask(client, vl_again))
        return false;
    const auto t2 = std::chrono::steady_clock::now();
    client.m_S_Uninit();
    vl_openMs = Ms(t0, t1);
    vl_againMs = Ms(t1, t2);
    return true;
}

// The same answers from the index files in this process; ms.
double InProcess(const QStringList &vl_paths, Answer &vl_ans)
{
    const auto t0 = std::chrono::steady_clock::now();
    CRecordProfile_V prof;
    prof.m_S_SetRecordPath(&vl_paths);
    for (int d = 1; d <= 31; ++d)
    {
        SYSTEMTIME day = Date(d, 0, 0, 0, 0);
        std::vector<UINT> hours;
        uint64_t first = 0, end = 0;
        CSFunc::s_S_CalDayHours(nullptr, &day, &hours, &first, &end);
        bool found = false;
        for (int ch = 0; ch < kCams && !found; ++ch)
            for (uint32_t s = 0; s < 2 && !found; ++s)
            {
                CRecordProfile::stDef_QueryInfo q{};
                q.nStartTime = first;
                q.nEndTime = end - 1;
                std::memset(q.bRecMode, 1, sizeof(q.bRecMode));
                q.nChannel = uint32_t(ch);
                q.nStream = s;
                found = prof.m_F_b_IsFindRecordByTimeRange(q);
            }
        vl_ans.days += found ? 1 : 0;
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (int cam = 0; cam < kCams; ++cam)
    {
        CRecordProfile::stDef_QueryInfo q{};
        q.nStartTime = kDay;
        q.nEndTime = kDay + kDayMs - 1;
        std::memset(q.bRecMode, 1, 5);
        q.nChannel = uint32_t(cam);
        if (prof.m_F_b_QueryRecordNoSort(q))
        {
            prof.m_S_SortRecInfo();
            vl_ans.periods += int(prof.m_F_r_GetRecInfoList().m_F_n_GetCount());
        }
        prof.m_S_CleanRecInfoList();
    }
    const auto t2 = std::chrono::steady_clock::now();
    vl_ans.datesMs = Ms(t0, t1);
    vl_ans.periodsMs = Ms(t1, t2);
    return Ms(t0, t2);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Record(const std::string &disk, int cam, uint64_t start, int mode)
{
    return BenchProc::Run({BenchProc::BinDir() + "/rpb_fixture_writer", disk, std::to_string(cam), "0", std::to_string(start),
                           std::to_string(kPeriodGops), "1000", std::to_string(mode)},
                          {{}, BenchProc::Null(), {}});
}
}

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setenv("TZ", "UTC", 1); // the instance's days are UTC days, as the in-process walk's
    BenchInstance::Instance inst("recsearch", "rsrch", true);
    if (inst.dir.empty())
        return 1;
    const std::string dir = inst.dir, disk = dir + "/disk";
    std::filesystem::create_directories(disk);
    for (int cam = 0; cam < kCams; ++cam)
        for (int p = 0; p < kPeriods; ++p)
            if (!Record(disk, cam, kDay + uint64_t(2 + 7 * p) * 3600000ULL + uint64_t(cam) * 1000, p))
            {
                std::printf("recording camera %d failed\n", cam);
                return 1;
            }
    for (int d : kOtherDays)
        for (int cam = 0; cam < 4; ++cam)
            if (!Record(disk, cam * 16, kDay + uint64_t(d - kShownDay) * kDayMs + 12 * 3600000ULL, 0))
                return 1;
    std::printf("recordings: %d cameras x %d periods on %04d-%02d-%02d, 4 cameras on 3 more days\n", kCams, kPeriods, kYear,
                kMonth, kShownDay);

    CShmSystem shm;
    int http = 0;
    const pid_t svc = BenchFrontDoor::Start(shm, dir, disk, kCams, "1110001000000", http);
    if (svc < 0)
        return 1;

    const QStringList paths = {QString::fromStdString(disk)};
    const Answer want{1 + int(std::size(kOtherDays)), kCams * kPeriods};
    auto right = [&](const Answer &a) { return a.days == want.days && a.periods == want.periods; };
    std::vector<double> open, again, base;
    std::vector<double> dates[3], periods[3]; // front door connected, in process
    bool ok = true;
    for (int r = 0; r <= runs && ok; ++r) // run 0 warms both sides up
    {
        Answer a, b, c;
        double x = 0, y = 0;
        ok = FrontDoor(http, a, b, x, y);
        const double z = InProcess(paths, c);
        ok = ok && right(a) && right(b) && right(c);
        if (!ok)
            std::printf("answers differ: front door %d days %d periods, again %d and %d, in process %d and %d; want %d and %d\n",
                        a.days, a.periods, b.days, b.periods, c.days, c.periods, want.days, want.periods);
        if (r > 0)
        {
            open.push_back(x);
            again.push_back(y);
            base.push_back(z);
            dates[0].push_back(a.datesMs), periods[0].push_back(a.periodsMs);
            dates[1].push_back(b.datesMs), periods[1].push_back(b.periodsMs);
            dates[2].push_back(c.datesMs), periods[2].push_back(c.periodsMs);
        }
    }
    BenchProc::Stop(svc);
    if (!ok)
        return 1;
    std::printf("medians in ms (dates / 64 periods): new endpoint %.1f / %.1f, connected %.1f / %.1f, in process %.1f / %.1f\n",
                Median(dates[0]), Median(periods[0]), Median(dates[1]), Median(periods[1]), Median(dates[2]),
                Median(periods[2]));
    BenchReport::Compare("bench_recordsearch.sheet_open", "front door, new endpoint (connects first)", open,
                         "CRecordProfile in process, same folders", base, "ms");
    BenchReport::Compare("bench_recordsearch.connected", "front door, endpoint already connected", again,
                         "CRecordProfile in process, same folders", base, "ms");
    return 0;
}
