/*
 * Checks the rules that turn the page's input into the sheet's result, without a window. Input
 * gives a complete, valid page, and each case changes the one thing under test before s_F_e_Result
 * either fills the result or returns the reason why OK may not end the sheet. The reader of the
 * recorder's disk list is checked on short XML texts.
 */
#include "browser/player/PptSearchRules.h"

#include "base/CSFunc.h"

#include <gtest/gtest.h>

namespace PptSearchRuleTests
{
using namespace nsPlayerOcx;
using namespace nsPlayerOcx::PptSearchRules;

SYSTEMTIME Local(int h, int m, int s = 0)
{
    SYSTEMTIME st{};
    st.wYear = 2025;
    st.wMonth = 3;
    st.wDay = 10;
    st.wHour = WORD(h);
    st.wMinute = WORD(m);
    st.wSecond = WORD(s);
    return st;
}

uint64_t Utc(int h, int m, int s, int ms)
{
    return 20157ULL * 86400000ULL + uint64_t(h) * 3600000ULL + uint64_t(m) * 60000ULL + uint64_t(s) * 1000ULL + uint64_t(ms);
}

// Checks cameras 0 to cams - 1 and fills the path, so nothing is missing unless cams is 0. The odd
// seconds, 33 and 12, reveal whether a page drops them.
stDef_PageInput Input(int mode, int cams)
{
    stDef_PageInput in;
    in.nMode = mode;
    in.sPath = QStringLiteral("/home/u/avi");
    for (int i = 0; i < cams; ++i)
        in.vChecked.push_back(i);
    in.stStart = Local(10, 5, 33);
    in.stEnd = Local(10, 30, 12);
    return in;
}

TEST(PptSearchRules, TimesTakeWholeMinutesOnTheNormalPageAndAreSwappedWhenReversed)
{
    const TIME_ZONE_INFORMATION utc{};
    const struct
    {
        bool normal;
        SYSTEMTIME start, end;
        // In the reversed case the minutes are widened first and the times swapped afterwards:
        // 10:30 as start becomes 10:30:00 and 10:05 as end becomes 10:05:59. After the swap the
        // range is 10:05:59.000 to 10:30:00.999, so the 999 ms go to whichever time ends up last.
        uint64_t wantStart, wantEnd;
    } cases[] = {
        {true, Local(10, 5, 33), Local(10, 30, 12), Utc(10, 5, 0, 0), Utc(10, 30, 59, 999)},
        {true, Local(10, 30), Local(10, 5), Utc(10, 5, 59, 0), Utc(10, 30, 0, 999)},
        {false, Local(10, 5, 33), Local(10, 30, 12), Utc(10, 5, 33, 0), Utc(10, 30, 12, 999)},
        {true, Local(0, 0), Local(23, 59), Utc(0, 0, 0, 0), Utc(23, 59, 59, 999)},
    };
    for (const auto &c : cases)
    {
        stDef_PageInput in = Input(1, 2);
        in.bNormalPage = c.normal;
        in.stStart = c.start;
        in.stEnd = c.end;
        stDef_SheetResult r;
        ASSERT_EQ(s_F_e_Result(in, &utc, false, r), emVal_Ok);
        EXPECT_EQ(r.nStart, c.wantStart);
        EXPECT_EQ(r.nEnd, c.wantEnd);
    }
    // A zone of UTC+8: local 10:05 is 02:05 UTC.
    TIME_ZONE_INFORMATION east{};
    // Bias is in minutes and is added to local time to get UTC, so zones east of Greenwich are
    // negative.
    east.Bias = -480;
    stDef_SheetResult r;
    ASSERT_EQ(s_F_e_Result(Input(0, 1), &east, false, r), emVal_Ok);
    EXPECT_EQ(r.nStart, Utc(2, 5, 0, 0));
}

TEST(PptSearchRules, PathCamerasAndDiskDecideWhetherOkEndsTheSheet)
{
    const TIME_ZONE_INFORMATION utc{};
    stDef_SheetResult r;
    // The limit of 16 cameras holds for mode 0 alone; modes 1 and 2 take more.
    EXPECT_EQ(s_F_e_Result(Input(0, 16), &utc, false, r), emVal_Ok);
    EXPECT_EQ(s_F_e_Result(Input(0, 17), &utc, false, r), emVal_OverMax);
    EXPECT_EQ(s_F_e_Result(Input(1, 17), &utc, false, r), emVal_Ok);
    EXPECT_EQ(s_F_e_Result(Input(2, 64), &utc, false, r), emVal_Ok);
    int n = 0;
    for (uint8_t b : r.byCameras)
        n += b;
    EXPECT_EQ(n, 64);
    EXPECT_EQ(s_F_e_Result(Input(1, 0), &utc, false, r), emVal_NoCamera);

    stDef_PageInput noPath = Input(1, 1);
    noPath.sPath.clear();
    EXPECT_EQ(s_F_e_Result(noPath, &utc, false, r), emVal_NoPath);
    noPath.bPathVisible = false; // playback: no folder asked
    EXPECT_EQ(s_F_e_Result(noPath, &utc, false, r), emVal_Ok);
    EXPECT_TRUE(r.sSavePath.isEmpty());

    stDef_PageInput disk = Input(1, 1);
    disk.bLocalDisk = true;
    EXPECT_EQ(s_F_e_Result(disk, &utc, false, r), emVal_NoDisk) << "no disk listed";
    disk.sDisk = QStringLiteral("/mnt/hdd0");
    // A fresh result, because r still holds values from the calls above and could not show that
    // nothing was stored.
    stDef_SheetResult before;
    EXPECT_EQ(s_F_e_Result(disk, &utc, false, before), emVal_AskDisk);
    EXPECT_TRUE(before.sDiskPath.isEmpty()) << "nothing stored before the answer";
    // The third argument says that the disk question was answered with yes. The disk then takes
    // the place of the save path, which stays empty although the input has one.
    ASSERT_EQ(s_F_e_Result(disk, &utc, true, r), emVal_Ok);
    EXPECT_EQ(r.sDiskPath, QStringLiteral("/mnt/hdd0"));
    EXPECT_TRUE(r.sSavePath.isEmpty());

    stDef_PageInput box = Input(1, 1);
    box.bCamBoxVisible = true;
    // While the camera box is visible it decides, so the checked row does not count and a box
    // without a choice means no camera.
    EXPECT_EQ(s_F_e_Result(box, &utc, false, r), emVal_NoCamera);
    box.nCamBoxCamera = 5;
    ASSERT_EQ(s_F_e_Result(box, &utc, false, r), emVal_Ok);
    EXPECT_EQ(r.nCamera, 5);
}

TEST(PptSearchRules, TheDiskListReadsTenPathAttributes)
{
    EXPECT_TRUE(s_F_l_Disks(QByteArray()).isEmpty());
    EXPECT_TRUE(s_F_l_Disks("not xml <").isEmpty());
    EXPECT_TRUE(s_F_l_Disks("<XML><root/></XML>").isEmpty());
    // The names run from Path000 to Path009. The gap at 001 does not end the list, and Path010
    // lies beyond the tenth and is ignored.
    EXPECT_EQ(s_F_l_Disks("<XML><root><SavePath Path000=\"/mnt/a\" Path002=\"/mnt/c d\" Path010=\"/x\"/></root></XML>"),
              QStringList({"/mnt/a", "/mnt/c d"}));
}
}
