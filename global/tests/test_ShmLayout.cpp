/*
 * Pins the byte layout of the shared-memory blocks and the contents of the predefined tables. The
 * static_asserts stop the build when a field moves or a block changes size. The tests then store
 * through the typed structs and read the raw bytes back at literal offsets, so a struct change
 * cannot shift both sides of a comparison. The remaining tests compare name tables and merged
 * window layouts with expected values.
 */
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "global/env/QxPreDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Offsets other programs address by number.
static_assert(offsetof(stDef_SystemInfo, hb[QX_AP_MANAGESYSTEM].hWnd) == 264);
// Heartbeat records start at offset 0 and are 24 bytes apart, so 384 / 24 puts this program in
// slot 16.
static_assert(offsetof(stDef_SystemInfo, hb[QX_AP_HTTPS]) == 384);
static_assert(offsetof(stDef_SystemInfo, hb[QX_AP_ONVIF].dwAlive) == 18 * 24 + 20);
// Array checks read as array start + record size * index + offset inside the record: here 952 +
// 13800 + 544 = 15296. A high index makes a wrong record size show up as a large shift.
static_assert(offsetof(stDef_SystemInfo, disk[25].byLost) == 952 + 552 * 25 + 544);
static_assert(offsetof(stDef_SystemInfo, rcMonitor[9].bottom) == 772 + 9 * 16 + 12);
static_assert(offsetof(stDef_SystemInfo, health[25].qwHealth) == 18880 + 32 * 25 + 24);
static_assert(offsetof(stDef_SystemInfo, byAlarmState[5]) == 15401);
static_assert(offsetof(nsBase::stDef_DeviceInfo, chInfo[63].byAlarmState) == 5880 + 53280 * 63 + 27);
static_assert(offsetof(nsBase::stDef_DeviceInfo, chRecord[63].nDONum) == 760 + 80 * 63 + 36);
static_assert(offsetof(nsBase::stDef_DeviceInfo, chInfo[0].szNotifyMessage[15]) == 5880 + 20496 + 2048 * 15);
static_assert(offsetof(nsBase::stDef_DeviceInfo, chInfo[2].nNotifyEvent) == 5880 + 53280 * 2 + 53272);
static_assert(offsetof(nsBase::stDef_DeviceInfo, chRecord[1].szMotionSetting) == 760 + 80 + 40);
static_assert(offsetof(stDef_SystemInfo, nWantDO[4]) == 15844 + 16);
static_assert(offsetof(nsBase::stDef_ExternalIOInfo, nWantDO[4]) == 644 + 16);
// One less than the 25410 asserted for CShmDevChIndex, so this is the last byte of that block.
static_assert(offsetof(nsBase::stDef_DevChIndex, req[65][63][1].byRecordAudio) == 25409);
static_assert(CShmSystem::vs_nSize == 23296 && CShmDevChIndex::vs_nSize == 25410 &&
              CShmDev_QX::vs_nSize == 3415832 && CShmExternalIO::vs_nSize == 872);

namespace
{
    // Builds the value from single bytes, lowest first, so the result depends neither on the
    // host's byte order nor on alignment. Bytes 2A 02 00 00 give 0x2A + (0x02 << 8) = 554. The
    // width may be at most 8, and the caller keeps off + width inside the buffer.
    uint64_t RawAt(const unsigned char *base, size_t off, size_t width)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v |= uint64_t(base[off + i]) << (8 * i);
        return v;
    }
}

TEST(ShmLayout, FieldsLandLittleEndianAtTheirOffsets)
{
    // Fields on and off their natural alignment.
    alignas(8) static unsigned char block[sizeof(stDef_SystemInfo)];
    // Static storage keeps its bytes if the test runs again in the same process, and the zero
    // check on nWantDO[1] needs a cleared block.
    std::memset(block, 0, sizeof block);
    auto *info = reinterpret_cast<stDef_SystemInfo *>(block);
    info->hb[2].hWnd = 0x0102030405060708ull;
    info->hb[2].dwTick = 0xCAFEF00Du;
    info->qwStampDivGroup = 0x1122334455667788ull;
    info->nWantDO[2] = -1;
    info->httpRequest.nPort = 554;
    info->qwSetLocalTime = 42;

    EXPECT_EQ(RawAt(block, 48, 8), 0x0102030405060708ull);
    EXPECT_EQ(RawAt(block, 60, 4), 0xCAFEF00Du);
    EXPECT_EQ(RawAt(block, 15376, 8), 0x1122334455667788ull);
    // nWantDO starts at 15844 with 4-byte entries, so entry 2 is at 15844 + 8 = 15852.
    EXPECT_EQ(RawAt(block, 15852, 4), 0xFFFFFFFFull);
    EXPECT_EQ(RawAt(block, 21848 + 272, 4), 554u);
    // 23288 + 8 = 23296, so this field fills the last eight bytes of the block.
    EXPECT_EQ(RawAt(block, 23288, 8), 42u);
    EXPECT_EQ(info->nWantDO[2].Load(), -1);
    EXPECT_EQ(info->nWantDO[1].Load(), 0);

    // A field off its natural alignment takes the plain copy.
#pragma pack(push, 1)
    struct Odd
    {
        unsigned char pad[4];
        CShmField<int64_t> v;
    };
#pragma pack(pop)
    // With the buffer on an 8-byte boundary, v lies exactly 4 bytes past one, so it is misaligned
    // on every run and not by chance.
    alignas(8) static unsigned char odd[sizeof(Odd)];
    auto *o = reinterpret_cast<Odd *>(odd);
    o->v = -1;
    EXPECT_EQ(RawAt(odd, 4, 8), ~0ull);
    EXPECT_EQ(RawAt(odd, 0, 4), 0u);
    EXPECT_EQ(o->v.Load(), -1);
}

TEST(PreDef, TablesHoldTheirValues)
{
    EXPECT_TRUE(g_sAlarmType[0].isEmpty());
    EXPECT_EQ(g_sAlarmType[17], u"HttpNotifyEvent");
    EXPECT_EQ(g_sSysLogType[17], u"SYS_LOG_SYSTEM_ERROR");
    EXPECT_EQ(g_sSysLogType[36], u"SYS_LOG_SYSTEM_AIDETECT");
    EXPECT_EQ(g_sProgramName[QX_AP_CONSOLE], u"Velmorant Kiv");
    EXPECT_EQ(g_sProgramExe[QX_AP_ONVIF], u"Kiv_OnvifService.exe");
    // Ties the two tables together entry by entry, so a program renamed in only one of them fails
    // here.
    for (int i = 0; i < QX_AP_NAME_COUNT; ++i)
        EXPECT_EQ(g_sProgramExe[i], g_sProgramName[i].toString() + ".exe") << i;
    EXPECT_EQ(g_sProgramExe[QX_AP_ONVIF], g_sOnvifServiceName.toString() + ".exe");
    EXPECT_EQ(CPreDef_QX::vs_sPipeNameSMTP, u"\\\\.\\pipe\\QX_SMTP");
    EXPECT_EQ(CPreDef_QX::s_sAlarmEvent[19], u"Http notify Event");
    EXPECT_TRUE(CPreDef_QX::s_sConnectStatImgFileName[2].isEmpty());
    EXPECT_EQ(CPreDef_QX::s_sDivisionName[8], u"Division 64");
    EXPECT_EQ(CPreDef_Base::vs_SchNameWeekDay[0], u"SUN");
}

// Each merged layout covers its grid exactly once; the big cells have the sizes they should.
TEST(PreDef, MergedLayoutsTileTheirGrids)
{
    // lt and rb hold the first and last square of each cell, numbered row by row from 0, both
    // inclusive. The areas must add up to the grid: 4 + 5 singles = 9 squares in 6 cells, and 4 *
    // 9 + 28 singles = 64 squares in 32 cells.
    struct Layout
    {
        int division, side;
        const int *lt, *rb;
        std::vector<int> bigCells; // squares covered by cells 0.. in order, until a 1-square cell
    } layouts[] = {
        {2, 3, CPreDef_Base::s_nLeftTop6, CPreDef_Base::s_nRightBottom6, {4}},
        {6, 8, CPreDef_Base::s_nLeftTop32, CPreDef_Base::s_nRightBottom32, {9, 9, 9, 9}},
    };
    for (const Layout &l : layouts)
    {
        const int cells = CPreDef_Base::s_nDivWndCountArray[l.division];
        std::vector<int> covered(size_t(l.side * l.side), 0);
        for (int c = 0; c < cells; ++c)
        {
            // Square number to row and column: on a side of 3, square 4 is row 1, column 1. A cell
            // from square 0 to square 4 would span two rows and two columns, area 4.
            const int r0 = l.lt[c] / l.side, c0 = l.lt[c] % l.side;
            const int r1 = l.rb[c] / l.side, c1 = l.rb[c] % l.side;
            ASSERT_LE(r0, r1);
            ASSERT_LE(c0, c1);
            const int area = (r1 - r0 + 1) * (c1 - c0 + 1);
            EXPECT_EQ(area, c < int(l.bigCells.size()) ? l.bigCells[size_t(c)] : 1) << "layout " << l.division << " cell " << c;
            for (int r = r0; r <= r1; ++r)
                for (int k = c0; k <= c1; ++k)
                    ++covered[size_t(r * l.side + k)];
        }
        // A count of 0 is a gap between cells, 2 or more an overlap.
        for (size_t s = 0; s < covered.size(); ++s)
            EXPECT_EQ(covered[s], 1) << "layout " << l.division << " square " << s;
    }
}
