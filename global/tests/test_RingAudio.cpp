/*
 * Tests two shared-memory audio rings, each with a writer and a reader object mapped to the same
 * block. In the encoder ring a frame becomes readable when the following one is added, so the
 * reader trails the writer by one. In the local ring a packet is readable at once, and the reader
 * moves a cursor of its own. Both tests write past the end of the slot array to check the wrap,
 * and both check that refused input leaves the ring unchanged.
 */
#include "global/shm/CShmAudio.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    using nsRecord::stDef_FrameHeader;
    constexpr uint64_t kT0 = 1700000000000ull;

    // The fill value identifies the packet: 1 gives 38, 2 gives 75. As 37 is odd, values repeat
    // only after 256 packets.
    std::vector<BYTE> Packet(int n, int len) { return std::vector<BYTE>(size_t(len), BYTE(n * 37 + 1)); }

    // Payload and time of a frame the reader got, as (time, first byte, length).
    struct Got
    {
        uint64_t tm;
        BYTE first;
        uint32_t len;
    };
    Got Read(const stDef_FrameHeader *p)
    {
        stDef_FrameHeader h;
        // Copying the header avoids relying on the alignment of the frame inside the block.
        std::memcpy(&h, p, sizeof h);
        const BYTE *body = reinterpret_cast<const BYTE *>(p) + sizeof h;
        // nSize counts the payload without the header; an empty frame has no first byte to read.
        return {h.nTm, h.nSize ? body[0] : BYTE(0), h.nSize};
    }
}

TEST(RingAudio, FramesBecomeReadableOneBehindTheWriterInOrder)
{
    QxTest::TempInstance inst;
    EXPECT_EQ(CShmEncAudio_QX::s_F_s_ShmName(3, 4, 0), "New_QX_Audio_Encoder_0030040");
    CShmEncAudio_QX *writer = new CShmEncAudio_QX(3, 4, 0, true);
    ASSERT_TRUE(writer->m_F_n_IsOpen());
    EXPECT_EQ(writer->m_F_n_GetMemSize(), 16408);
    EXPECT_EQ(writer->m_F_n_GetDev(), 3);
    EXPECT_EQ(writer->m_F_n_GetDevCh(), 4);
    writer->m_S_ResetBuf();
    CShmEncAudio_QX reader(3, 4, 0, false);
    ASSERT_TRUE(reader.m_F_n_IsOpen());
    EXPECT_EQ(reader.m_F_p_GetFrameNext(), nullptr);

    auto add = [&](int n) {
        const std::vector<BYTE> p = Packet(n, 160 + n);
        return writer->m_F_n_Add(kT0 + uint64_t(n) * 20, p.data(), int(p.size()));
    };
    ASSERT_TRUE(add(0));
    // Frame 0 is held back until frame 1 arrives.
    EXPECT_EQ(reader.m_F_p_GetFrameNext(), nullptr) << "the only frame is not readable yet";
    ASSERT_TRUE(add(1));
    const stDef_FrameHeader *f = reader.m_F_p_GetFrameNext();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Read(f).tm, kT0);
    EXPECT_EQ(Read(f).len, 160u);
    EXPECT_EQ(f->byFlag, 0x80);
    EXPECT_EQ(reader.m_F_p_GetFrameNext(), nullptr);

    // Past the end of the slot array and round again, in order.
    for (int n = 2; n < 25; ++n)
    {
        ASSERT_TRUE(add(n));
        f = reader.m_F_p_GetFrameNext();
        ASSERT_NE(f, nullptr) << n;
        const Got g = Read(f);
        EXPECT_EQ(g.tm, kT0 + uint64_t(n - 1) * 20);
        EXPECT_EQ(g.first, Packet(n - 1, 1)[0]);
        EXPECT_EQ(g.len, uint32_t(160 + n - 1));
        EXPECT_EQ(reader.m_F_p_GetFrameNext(), nullptr);
    }
    EXPECT_EQ(writer->m_F_p_GetData()->nNewestTm.Load(), kT0 + 24 * 20);
    // The ring has 10 slots, so frame 24 lands in slot 4. Its payload is 160 + 24 = 184 bytes, and
    // the used size counts 20 more.
    EXPECT_EQ(writer->m_F_p_GetData()->nSlotUsed[4].Load(), 160u + 24 + 20);
    f = reader.m_F_p_GetFrameNewest();
    ASSERT_NE(f, nullptr);
    // Frame 24 is stored but not yet readable, so the newest readable one is 23.
    EXPECT_EQ(Read(f).tm, kT0 + 23 * 20);

    // A frame that does not fit its slot is refused and leaves the ring as it was.
    const auto *view = reinterpret_cast<const BYTE *>(writer->m_F_p_GetData());
    // A copy of the whole block lets the comparison catch a changed index or time as well as
    // changed audio.
    const std::vector<BYTE> before(view, view + 16408);
    const std::vector<BYTE> big = Packet(9, CShmEncAudio::vs_nMaxPayload + 1);
    EXPECT_FALSE(writer->m_F_n_Add(kT0 + 9999, big.data(), int(big.size())));
    EXPECT_FALSE(writer->m_F_n_Add(kT0 + 9999, nullptr, 10));
    EXPECT_EQ(std::memcmp(before.data(), view, before.size()), 0);
    // A payload of exactly the maximum is accepted; one byte more was refused above.
    EXPECT_TRUE(writer->m_F_n_Add(kT0 + 9999, big.data(), CShmEncAudio::vs_nMaxPayload));

    // The call goes through a second pointer because the one whose address is passed gets nulled.
    CShmEncAudio_QX *base = writer;
    base->m_S_DeleteSelf(&writer);
    EXPECT_EQ(writer, nullptr);
    CShmEncAudio_QX none(-1, 0, 0, true);
    EXPECT_FALSE(none.m_F_n_IsOpen());
    EXPECT_FALSE(none.m_F_n_Add(kT0, big.data(), 10));
    EXPECT_EQ(none.m_F_p_GetFrameNext(), nullptr);
}

TEST(RingAudio, ReaderIgnoresOutOfRangeSlotIndexes)
{
    QxTest::TempInstance inst;
    CShmEncAudio_QX writer(1, 1, 0, true);
    writer.m_S_ResetBuf();
    const std::vector<BYTE> p = Packet(1, 100);
    ASSERT_TRUE(writer.m_F_n_Add(kT0, p.data(), 100));
    ASSERT_TRUE(writer.m_F_n_Add(kT0 + 1, p.data(), 100));
    CShmEncAudio_QX reader(1, 1, 0, false);
    // Valid slots are 0 to 9. The index lives in shared memory, so the reader has to check it at
    // each call before using it as a position.
    for (int bad : {10, 11, -2, 1 << 30})
    {
        writer.m_F_p_GetData()->nReadable = bad;
        EXPECT_EQ(reader.m_F_p_GetFrameNewest(), nullptr) << bad;
        EXPECT_EQ(reader.m_F_p_GetFrameNext(), nullptr) << bad;
    }
    writer.m_F_p_GetData()->nLast = 77;
    EXPECT_TRUE(writer.m_F_n_Add(kT0 + 2, p.data(), 100)) << "the writer starts over at slot 0";
    EXPECT_EQ(writer.m_F_p_GetData()->nLast.Load(), 0);
}

TEST(RingAudio, LocalAudioRingTimesAndCursor)
{
    QxTest::TempInstance inst;
    CShmAudioLocal_QX none(false);
    EXPECT_FALSE(none.m_F_b_IsCreate());
    // Both outputs start with nonsense values to show that a failed read resets them.
    BYTE *data = reinterpret_cast<BYTE *>(1);
    int len = 5;
    EXPECT_EQ(none.m_F_p_GetNextOutFrame(&data, &len), 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0);

    CShmAudioLocal_QX w(true);
    ASSERT_TRUE(w.m_F_b_IsCreate());
    EXPECT_EQ(w.m_F_s_GetShmName(), "New_Aduio_Data");
    EXPECT_EQ(w.m_F_n_GetMemSize(), 19352);
    CShmAudioLocal_QX r(false);
    ASSERT_TRUE(r.m_F_b_IsCreate());

    const std::vector<BYTE> a = Packet(1, 320), b = Packet(2, 1600);
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0, a.data(), 320, true), 1);
    // Stored times strictly increase: the repeated kT0 becomes kT0 + 1 and the earlier kT0 - 50
    // becomes kT0 + 2. The refused packets below take no slot.
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0, b.data(), 1600, false), 1);     // same time: last + 1
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0 - 50, a.data(), 100, false), 1); // earlier: last + 1
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0 + 10, a.data(), 0, false), 0);
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0 + 10, nullptr, 10, false), 0);
    const std::vector<BYTE> big = Packet(3, 1601);
    EXPECT_EQ(w.m_F_n_InsertFrame(kT0 + 10, big.data(), 1601, false), 0) << "longer than a slot";

    const uint64_t want[] = {kT0, kT0 + 1, kT0 + 2};
    const int wantLen[] = {320, 1600, 100};
    // The packet in slot 0 is not returned in this loop, because reading begins after the cursor.
    for (int k = 0; k < 3; ++k)
    {
        // The reader starts at slot 0 and reads the slot after its cursor.
        if (k == 0)
        {
            EXPECT_EQ(r.m_F_p_GetNewOutest(&data, &len), 0u); // slot 3, still empty
            r.m_S_SetLastPos();
            continue;
        }
        // This call looks ahead without moving the cursor, so the next one returns the same
        // packet.
        EXPECT_EQ(r.m_F_p_GetNextOutFrame(&data, &len), want[k]);
        EXPECT_EQ(r.m_F_p_GetNextFrame(&data, &len), want[k]);
        EXPECT_EQ(len, wantLen[k]);
        EXPECT_EQ(data[0], (k == 1 ? b : a)[0]);
    }
    EXPECT_EQ(r.m_F_p_GetNextFrame(&data, &len), 0u);
    EXPECT_EQ(data, nullptr);

    // After jumping to the newest packet nothing is new until the next one arrives.
    for (int n = 0; n < 15; ++n)
        ASSERT_EQ(w.m_F_n_InsertFrame(kT0 + 100 + uint64_t(n), a.data(), 10 + n, false), 1);
    // A null length pointer is accepted.
    EXPECT_EQ(r.m_F_p_GetNewest(&data, nullptr), kT0 + 114);
    EXPECT_EQ(r.m_F_p_GetNextFrame(&data, &len), 0u);
    ASSERT_EQ(w.m_F_n_InsertFrame(kT0 + 200, a.data(), 7, false), 1);
    EXPECT_EQ(r.m_F_p_GetNextFrame(&data, &len), kT0 + 200);
    EXPECT_EQ(len, 7);
    // The oldest packet is the one after the newest.
    EXPECT_EQ(r.m_F_p_GetNewOutest(nullptr, &len), kT0 + 104);
    EXPECT_EQ(len, 14);
    EXPECT_EQ(r.m_F_p_GetNextFrame(&data, &len), kT0 + 105);
}
