#include "FakeMachine.h"

#include "platform/QxRunCapture.h"
#include "services/hwstatus/CSMART.h"
#include "services/hwstatus/CSmartSource_Linux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    CSmartSource_Linux Source(const FakeMachine &m)
    {
        return CSmartSource_Linux(m.Sysfs(), m.MountInfo(), m.Smartctl());
    }
}

// Drive numbers follow the kernel names of the whole disks with a size; virtual disks and
// empty drives are left out. A dropped disk is no longer present.
TEST(SmartSourceLinux, DrivesVolumesAndPresence)
{
    FakeMachine m;
    m.Disk("sdb", "2000", "8:16");
    m.Disk("sda", "1000", "8:0");
    m.Disk("loop0", "100", "7:0");
    m.Disk("ram0", "100", "1:0");
    m.Disk("zram0", "100", "252:0");
    m.Disk("dm-0", "100", "253:0");
    m.Disk("sr0", "0", "11:0"); // no medium
    m.Disk("nvme0n1", "5000", "259:0");
    m.Partition("sda", "sda1", "8:1");
    m.Partition("sda", "sda2", "8:2");
    const std::string v1 = m.Mount("8:1", "one");
    const std::string v2 = m.Mount("8:2", "two with blank");
    m.Mount("8:1", "one-again");      // the same file system twice counts once
    m.Mount("8:16", "whole");         // a file system on the whole disk sdb
    m.Mount("7:0", "loop");

    CSmartSource_Linux src = Source(m);
    EXPECT_EQ(src.m_F_arr_ListDisks(), (std::vector<std::string>{"nvme0n1", "sda", "sdb"}));
    std::vector<stDef_SmartDisk> disks;
    ASSERT_TRUE(src.m_F_b_Search(disks));
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[1].nDrive, 1u);
    EXPECT_EQ(disks[1].sDevice, "sda");
    // mountinfo writes the blank as \040
    EXPECT_EQ(disks[1].arrVolume.size(), 2u);
    EXPECT_EQ(disks[1].arrVolume[0], v1);
    EXPECT_EQ(disks[1].arrVolume[1], v2);
    EXPECT_TRUE(disks[0].arrVolume.empty());
    EXPECT_EQ(disks[2].arrVolume.size(), 1u);

    uint64_t total = 0;
    uint64_t free = 0;
    ASSERT_TRUE(src.m_F_b_VolumeSize(v1, total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_FALSE(src.m_F_b_VolumeSize(m.Root() + "/no/such/folder", total, free));

    std::vector<uint8_t> present;
    src.m_S_CheckPresent({0, 1, 2, 3, 30}, present);
    EXPECT_EQ(present, (std::vector<uint8_t>{1, 1, 1, 0, 0}));
    // sda goes: its number is not handed to sdb, which keeps drive 2.
    m.RemoveDisk("sda");
    src.m_S_CheckPresent({0, 1, 2, 3}, present);
    EXPECT_EQ(present, (std::vector<uint8_t>{1, 0, 1, 0}));
    // A source that has searched nothing goes by the listing as it is now.
    CSmartSource_Linux fresh = Source(m);
    fresh.m_S_CheckPresent({0, 1, 2}, present);
    EXPECT_EQ(present, (std::vector<uint8_t>{1, 1, 0}));
}

// smartctl's JSON: raw values become the six raw bytes; the temperature comes from the
// answer, else from attribute 194; answers that are not JSON or hold nothing change nothing.
TEST(SmartSourceLinux, SmartctlAnswers)
{
    stDef_SmartDisk d;
    ASSERT_TRUE(CSmartSource_Linux::s_F_b_ParseSmartctl(FakeMachine::AtaAnswer({{5, 0x0A0B0C0D0E0F}, {194, 0x2A}}, 38), d));
    ASSERT_EQ(d.arrAttr.size(), 2u);
    EXPECT_EQ(d.arrAttr[0].nId, 5u);
    EXPECT_EQ(d.arrAttr[0].byRaw[0], 0x0F);
    EXPECT_EQ(d.arrAttr[0].byRaw[5], 0x0A);
    EXPECT_EQ(d.arrAttr[0].byFollowing, 0);
    EXPECT_EQ(d.nTemperature, 38);
    EXPECT_EQ(CSMART::s_F_n_AttrValue(d.arrAttr[0]), 2147483647);

    ASSERT_TRUE(CSmartSource_Linux::s_F_b_ParseSmartctl(FakeMachine::AtaAnswer({{194, 0x0000001E0029}}), d));
    EXPECT_EQ(d.nTemperature, 0x29);
    // NVMe: no attribute table, a temperature.
    ASSERT_TRUE(CSmartSource_Linux::s_F_b_ParseSmartctl("{\"temperature\":{\"current\":44}}", d));
    EXPECT_TRUE(d.arrAttr.empty());
    EXPECT_EQ(d.nTemperature, 44);

    stDef_SmartDisk keep;
    keep.nTemperature = 12;
    keep.arrAttr.push_back(stDef_SmartAttr{});
    for (const char *bad : {"", "not json", "{\"ata_smart_attributes\":", "[1,2,3]", "{}",
                            "{\"temperature\":{\"current\":\"hot\"}}", "{\"temperature\":{\"current\":1e300}}"})
    {
        stDef_SmartDisk k = keep;
        EXPECT_FALSE(CSmartSource_Linux::s_F_b_ParseSmartctl(bad, k)) << bad;
        EXPECT_EQ(k.nTemperature, 12) << bad;
        EXPECT_EQ(k.arrAttr.size(), 1u) << bad;
    }
    // Entries with bad ids or raw values are skipped, the rest kept.
    ASSERT_TRUE(CSmartSource_Linux::s_F_b_ParseSmartctl(
        "{\"ata_smart_attributes\":{\"table\":[{\"id\":-1,\"raw\":{\"value\":1}},{\"id\":9999,\"raw\":{\"value\":1}},"
        "{\"id\":5,\"raw\":{\"value\":-4}},{\"id\":5,\"raw\":{\"value\":1e30}},{\"id\":\"x\"},7,"
        "{\"id\":9,\"raw\":{\"value\":1234}}]}}",
        d));
    ASSERT_EQ(d.arrAttr.size(), 1u);
    EXPECT_EQ(d.arrAttr[0].nId, 9u);
    EXPECT_EQ(d.nTemperature, -1000);
}

// The tool run: its answer is read, a drivetemp sensor wins for the temperature, a hung
// tool is killed at the time-out and a flood of output is capped.
TEST(SmartSourceLinux, RefreshThroughTheTool)
{
    FakeMachine m;
    m.Disk("sda", "1000", "8:0");
    m.Disk("sdb", "1000", "8:16");
    m.Answer("sda", FakeMachine::AtaAnswer({{5, 3}}, 33));
    CSmartSource_Linux src = Source(m);
    std::vector<stDef_SmartDisk> disks;
    ASSERT_TRUE(src.m_F_b_Search(disks));
    ASSERT_TRUE(src.m_F_b_Refresh(disks[0]));
    EXPECT_EQ(disks[0].nTemperature, 33);
    ASSERT_EQ(disks[0].arrAttr.size(), 1u);
    m.DriveTemp("sda", "29000");
    ASSERT_TRUE(src.m_F_b_Refresh(disks[0]));
    EXPECT_EQ(disks[0].nTemperature, 29);
    // No answer: the tool fails and the disk is unchanged.
    EXPECT_FALSE(src.m_F_b_Refresh(disks[1]));
    EXPECT_EQ(disks[1].nTemperature, -1000);

    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(QxRunCapture::Run(m.Smartctl(), {"/dev/sleepy"}, 0, 100, out), QxRunCapture::vs_nTimedOut);
    m.Sleep("sdb");
    EXPECT_EQ(QxRunCapture::Run(m.Smartctl(), {"/dev/sdb"}, 300, 100, out), QxRunCapture::vs_nTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << "waited for the tool's 60 s";
    // A cancel from another thread ends the run at once.
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(QxRunCapture::Run(m.Smartctl(), {"/dev/sdb"}, 60000, 100, out, &cancel), QxRunCapture::vs_nCancelled);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(30)) << "waited for the tool's 60 s";
    m.Flood("sda");
    EXPECT_EQ(QxRunCapture::Run(m.Smartctl(), {"/dev/sda"}, 1000, 4096, out), QxRunCapture::vs_nTimedOut);
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(QxRunCapture::Run(m.Root() + "/missing-tool", {}, 1000, 100, out), QxRunCapture::vs_nFailStart);
    EXPECT_EQ(QxRunCapture::Run("/bin/sh", {"-c", "printf abc; exit 4"}, 5000, 100, out), 4);
    EXPECT_EQ(out, "abc");
}
