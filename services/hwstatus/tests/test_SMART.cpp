#include "FakeSmartSource.h"

#include "base/xml/CXmlObj.h"
#include "services/hwstatus/CSMART.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace
{
    struct LimitXml
    {
        const char *id;
        const char *less;
        const char *more;
        const char *cmp;
    };

    // "DiskInfo" with the given disks: drive number and its limits.
    QString DiskInfoXml(const std::vector<std::pair<const char *, std::vector<LimitXml>>> &disks,
                        const char *count = nullptr)
    {
        QString x = QStringLiteral("<root><DiskInfo Count=\"%1\">").arg(count ? count : QString::number(disks.size()));
        for (size_t i = 0; i < disks.size(); ++i)
        {
            x += QString::asprintf("<Disk%03zu PhysicalDrive=\"%s\" Count=\"%zu\">", i, disks[i].first,
                                   disks[i].second.size());
            for (size_t j = 0; j < disks[i].second.size(); ++j)
            {
                const LimitXml &l = disks[i].second[j];
                x += QString::asprintf("<Id%03zu Id=\"%s\" Less=\"%s\" More=\"%s\" CompareVal=\"%s\"/>", j, l.id, l.less,
                                       l.more, l.cmp);
            }
            x += QString::asprintf("</Disk%03zu>", i);
        }
        return x + QStringLiteral("</DiskInfo></root>");
    }

    struct Watch
    {
        std::shared_ptr<FakeSmartState> state = std::make_shared<FakeSmartState>();
        std::unique_ptr<CSMART> smart = std::make_unique<CSMART>(std::make_unique<FakeSmartSource>(state));
        CXmlObj xml;

        bool Init(const QString &text)
        {
            return xml.m_F_b_LoadXML(text) && smart->m_F_b_Init(&xml);
        }
        CSMART::stDef_Disk Disk(uint32_t drive)
        {
            CSMART::stDef_Disk d;
            EXPECT_TRUE(smart->m_F_b_GetDisk(drive, d)) << drive;
            return d;
        }
    };

    bool Await(const std::function<bool()> &cond, int ms = 5000)
    {
        return QxTest::Await(cond, ms);
    }
}

// The value is the following byte and the six raw bytes, following byte highest, and never
// more than 2147483647.
TEST(SMARTValue, FollowingByteAndRawBytesClampedToInt32)
{
    struct Case
    {
        uint64_t raw;
        uint8_t following;
        int32_t value;
    } cases[] = {
        {0, 0, 0},
        {100, 0, 100},
        {0x0102, 0, 0x0102},
        {0x7FFFFFFF, 0, 2147483647},
        {0x80000000, 0, 2147483647},
        {0xFFFFFFFFFFFF, 0, 2147483647},
        {5, 1, 2147483647}, // the following byte alone is beyond 32 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(CSMART::s_F_n_AttrValue(Attr(9, c.raw, c.following)), c.value) << c.raw;
}

// Limit rules: exactly one of Less and More set to 1, no -1 anywhere; the value equal to the
// limit breaks neither; the first broken limit decides.
TEST(SMARTConfig, LimitTable)
{
    struct Case
    {
        LimitXml limit;
        uint64_t raw;
        uint32_t healthy;
    } cases[] = {
        {{"5", "1", "0", "100"}, 100, 1},  // equal: Less not broken
        {{"5", "0", "1", "100"}, 100, 1},  // equal: More not broken
        {{"5", "1", "0", "101"}, 100, 0},  // Less limit above the value
        {{"5", "0", "1", "99"}, 100, 0},   // More limit below the value
        {{"5", "1", "0", "99"}, 100, 1},
        {{"5", "0", "1", "101"}, 100, 1},
        {{"5", "1", "1", "101"}, 100, 1},  // both set: ignored
        {{"5", "0", "0", "101"}, 100, 1},  // neither: ignored
        {{"5", "-1", "0", "101"}, 100, 1}, // -1: ignored
        {{"-1", "1", "0", "101"}, 100, 1},
        {{"5", "1", "0", "-1"}, 100, 1},
        {{"5", "2", "0", "101"}, 100, 1},  // neither is 1
        {{"6", "1", "0", "101"}, 100, 1},  // another attribute
        {{"5", "1", "0", "-5"}, 100, 1},   // negative limit: ignored
        {{"5", "1", "0", "99999999999999999999999"}, 100, 1}, // beyond 64 bits: ignored
        {{"5", "0", "1", "2147483646"}, 0xFFFFFFFFFFFF, 0}, // the clamped value still breaks
        {{"5", "0", "1", "2147483647"}, 0xFFFFFFFFFFFF, 1},
        {{"5", "1", "0", "abc"}, 100, 1},
    };
    for (const Case &c : cases)
    {
        Watch w;
        w.state->Add(0, {Attr(5, c.raw)});
        ASSERT_TRUE(w.Init(DiskInfoXml({{"0", {c.limit}}})));
        w.smart->m_S_CheckSMART();
        EXPECT_EQ(w.Disk(0).nHealthy, c.healthy)
            << c.limit.id << " " << c.limit.less << " " << c.limit.more << " " << c.limit.cmp << " raw " << c.raw;
    }
}

// The disk list ends at the first entry with a negative drive or no limit count; a
// configuration without disks switches the watch off.
TEST(SMARTConfig, DiskListEndsAtTheFirstBadEntry)
{
    {
        Watch w;
        ASSERT_TRUE(w.Init(DiskInfoXml({{"1", {{"5", "1", "0", "1"}}}, {"-1", {{"5", "1", "0", "1"}}},
                                        {"2", {{"5", "1", "0", "1"}}}})));
        ASSERT_EQ(w.smart->m_F_arr_GetDisks().size(), 1u);
        EXPECT_EQ(w.smart->m_F_arr_GetDisks()[0].nDrive, 1u);
    }
    {
        Watch w;
        ASSERT_TRUE(w.Init(DiskInfoXml({{"3", {{"5", "1", "0", "1"}}}, {"4", {}}, {"5", {{"5", "1", "0", "1"}}}})));
        EXPECT_EQ(w.smart->m_F_arr_GetDisks().size(), 1u);
    }
    for (const char *xml : {"<root/>", "<root><DiskInfo Count=\"0\"/></root>",
                            "<root><DiskInfo Count=\"-5\"><Disk000 PhysicalDrive=\"0\" Count=\"1\"/></DiskInfo></root>",
                            "<root><DiskInfo Count=\"99999999999999999999\"/></root>",
                            "<root><DiskInfo Count=\"3\"><Disk000 PhysicalDrive=\"-1\" Count=\"1\"/></DiskInfo></root>"})
    {
        Watch w;
        EXPECT_FALSE(w.Init(QString::fromUtf8(xml))) << xml;
        EXPECT_FALSE(w.smart->m_F_b_Start());
    }
    // A record without a single valid limit is still watched; a huge limit count is read
    // only as far as the limit names go.
    Watch w;
    ASSERT_TRUE(w.Init(QStringLiteral("<root><DiskInfo Count=\"1\"><Disk000 PhysicalDrive=\"0\" "
                                      "Count=\"2147483647\"/></DiskInfo></root>")));
    EXPECT_TRUE(w.smart->m_F_arr_GetDisks()[0].arrLimit.empty());
    // A failed disk search leaves the watch off.
    Watch f;
    f.state->searchFails = true;
    EXPECT_FALSE(f.Init(DiskInfoXml({{"0", {{"5", "1", "0", "1"}}}})));
}

// Sizes are the sums of the disk's volumes; a volume that cannot be queried adds nothing;
// the temperature is the source's, -1000 when it has none.
TEST(SMARTCheck, SizesTemperatureAndPresence)
{
    Watch w;
    w.state->Add(0, {Attr(194, 35)}, 35, {"/v1", "/v2", "/gone"});
    w.state->Add(1, {}, -1000, {"/v3"});
    w.state->volumes = {{"/v1", {1000, 400}}, {"/v2", {500, 100}}, {"/v3", {2000, 2000}}};
    w.state->present = {0, 1};
    ASSERT_TRUE(w.Init(DiskInfoXml({{"0", {{"5", "1", "0", "1"}}}, {"1", {{"5", "1", "0", "1"}}},
                                    {"7", {{"5", "1", "0", "1"}}}, {"26", {{"5", "1", "0", "1"}}}})));
    w.smart->m_S_CheckSMART();
    w.smart->m_S_CheckPresent();
    CSMART::stDef_Disk d0 = w.Disk(0);
    EXPECT_EQ(d0.nTotalMB, 1500u);
    EXPECT_EQ(d0.nFreeMB, 500u);
    EXPECT_EQ(d0.nTemperature, 35);
    EXPECT_EQ(d0.nPresent, 1u);
    CSMART::stDef_Disk d1 = w.Disk(1);
    EXPECT_EQ(d1.nTotalMB, 2000u);
    EXPECT_EQ(d1.nTemperature, -1000);
    // Drive 7 is not in the search: its record stays as it was, not present.
    CSMART::stDef_Disk d7 = w.Disk(7);
    EXPECT_EQ(d7.nTotalMB, 0u);
    EXPECT_EQ(d7.nPresent, 0u);
    EXPECT_EQ(d7.nTemperature, -1000);

    // Drive 26 is never present, whatever the source says.
    {
        std::lock_guard<std::mutex> lock(w.state->cs);
        w.state->present.insert(26);
    }
    w.smart->m_S_CheckPresent();
    EXPECT_EQ(w.Disk(26).nPresent, 0u);

    // A dropped disk: only present goes to 0.
    {
        std::lock_guard<std::mutex> lock(w.state->cs);
        w.state->present.erase(0);
    }
    w.smart->m_S_CheckPresent();
    d0 = w.Disk(0);
    EXPECT_EQ(d0.nPresent, 0u);
    EXPECT_EQ(d0.nTotalMB, 1500u);
    EXPECT_EQ(d0.nTemperature, 35);
}

// The threads: the first pass comes long before the 30 s period, presence follows the source,
// and a stop wakes them without waiting for the next pass (the stop's own wait does not run
// out, which it would say).
TEST(SMARTThreads, FirstPassSoonAndStopAtOnce)
{
    Watch w;
    w.state->Add(2, {Attr(5, 7)}, 40);
    ASSERT_TRUE(w.Init(DiskInfoXml({{"2", {{"5", "0", "1", "5"}}}})));
    ASSERT_TRUE(w.smart->m_F_b_Start());
    EXPECT_FALSE(w.smart->m_F_b_Start());
    ASSERT_TRUE(Await([&] { return w.smart->m_F_n_SmartPasses() >= 1; }, 20000));
    EXPECT_EQ(w.Disk(2).nHealthy, 0u);
    EXPECT_EQ(w.Disk(2).nTemperature, 40);
    ASSERT_TRUE(Await([&] { return w.Disk(2).nPresent == 1; }, 30000));
    {
        std::lock_guard<std::mutex> lock(w.state->cs);
        w.state->present.clear();
    }
    ASSERT_TRUE(Await([&] { return w.Disk(2).nPresent == 0; }, 30000));

    setenv("QX_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    w.smart.reset(); // the S.M.A.R.T. thread waits 30 s for its next pass
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("QX_DEBUG");
    EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
}

// A source that hangs in its refresh: readers keep getting the records, and a stop returns
// within its bound, leaving the thread to end when the source lets go.
TEST(SMARTThreads, HungSourceNeverBlocksReadersOrTheStop)
{
    auto w = std::make_unique<Watch>();
    std::shared_ptr<FakeSmartState> state = w->state;
    state->Add(0, {Attr(5, 1)}, 30);
    state->hang = true;
    ASSERT_TRUE(w->Init(DiskInfoXml({{"0", {{"5", "1", "0", "1"}}}})));
    ASSERT_TRUE(w->smart->m_F_b_Start());
    ASSERT_TRUE(Await([&] {
        std::lock_guard<std::mutex> lock(state->cs);
        return state->hanging == 1;
    }));
    // The presence thread and readers go on.
    ASSERT_TRUE(Await([&] { return w->Disk(0).nPresent == 1; }, 30000));
    EXPECT_EQ(w->Disk(0).nTemperature, -1000);

    // The stop returns while the source still hangs (it hangs until released).
    auto stop = std::async(std::launch::async, [&w] { w.reset(); });
    const bool returned = stop.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(state->cs);
        EXPECT_EQ(state->hanging, 1);
    }
    state->Release();
    stop.wait();
    EXPECT_TRUE(returned) << "the stop waited for the hung source";
    ASSERT_TRUE(Await([&] {
        std::lock_guard<std::mutex> lock(state->cs);
        return state->hanging == 0;
    }));
    // The thread left behind ends on its own, with the state it holds.
    EXPECT_TRUE(Await([&] { return state.use_count() == 1; }, 30000));
}
