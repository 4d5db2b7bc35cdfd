// The RTP depacketiser and reorder buffer on hand-made packets: every packetisation mode of
// H.264 and H.265 gives the Annex B unit FFmpeg's reader gives, and damaged units never
// leave.

#include "outside/Kvl_RtspClient/CRtpDepacketizer.h"
#include "outside/Kvl_RtspClient/CRtpReorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace RtpDepacketizerTests
{
    using Bytes = std::vector<uint8_t>;
    using Format = CRtpDepacketizer::emDef_Format;

    // The cases below fill this by position, so the order of the members matters: {7, 5, true,
    // kSlice, 96, 2, 3, 4} has 2 CSRC entries, 3 extension words and 4 padding bytes.
    struct Rtp
    {
        uint16_t seq = 0;
        uint32_t ts = 0;
        bool marker = false;
        Bytes payload;
        int pt = 96;
        int csrc = 0;       // CSRC entries
        int extWords = -1;  // header extension of this many words, none when < 0
        int padding = 0;    // padding bytes
    };

    // Writes RTP version 2 with the flags that match the optional parts. The example with 2 CSRC
    // entries, 3 extension words and 4 padding bytes starts with 0xB2 and is 12 + 8 + 16 + 3 + 4 =
    // 43 bytes long.
    Bytes Packet(const Rtp &r)
    {
        Bytes p = {uint8_t(0x80 | (r.padding ? 0x20 : 0) | (r.extWords >= 0 ? 0x10 : 0) | r.csrc),
                   uint8_t((r.marker ? 0x80 : 0) | r.pt),
                   uint8_t(r.seq >> 8),
                   uint8_t(r.seq),
                   uint8_t(r.ts >> 24),
                   uint8_t(r.ts >> 16),
                   uint8_t(r.ts >> 8),
                   uint8_t(r.ts),
                   1,
                   2,
                   3,
                   4};
        p.insert(p.end(), size_t(r.csrc) * 4, 0xCC);
        // Zero words still give the four-byte extension header, which is why "none" is a negative
        // number.
        if (r.extWords >= 0)
        {
            p.insert(p.end(), {0xAB, 0xAC, 0, uint8_t(r.extWords)});
            p.insert(p.end(), size_t(r.extWords) * 4, 0xEE);
        }
        p.insert(p.end(), r.payload.begin(), r.payload.end());
        if (r.padding)
        {
            // The last padding byte counts itself: 4 gives 0, 0, 0, 4.
            p.insert(p.end(), size_t(r.padding - 1), 0);
            p.push_back(uint8_t(r.padding));
        }
        return p;
    }

    // Units are compared byte for byte, so the depacketiser must put the four-byte start code
    // before each NAL unit, not the three-byte one.
    Bytes AnnexB(std::initializer_list<Bytes> nals)
    {
        Bytes out;
        for (const Bytes &n : nals)
        {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }

    // Feeds packets; every unit that came out, with its timestamp.
    struct Out
    {
        std::vector<Bytes> units;
        std::vector<uint32_t> stamps;
    };
    // The result array has room for two units because one packet can finish two: a new timestamp
    // closes the unit before it, and the packet's own marker closes the new one.
    Out Feed(CRtpDepacketizer &d, const std::vector<Rtp> &packets)
    {
        Out o;
        for (const Rtp &r : packets)
        {
            const Bytes p = Packet(r);
            CRtpDepacketizer::stDef_Unit u[2];
            const int k = d.m_F_n_Push(p.data(), p.size(), u);
            for (int i = 0; i < k; ++i)
            {
                // Copied at once, as p is gone and u is fresh in the next round.
                o.units.emplace_back(u[i].pData, u[i].pData + u[i].nLen);
                o.stamps.push_back(u[i].nTimestamp);
            }
        }
        return o;
    }

    // The low five bits of the first byte are the NAL unit type: 7 here, then 8, 5 and 1 for the
    // three below.
    const Bytes kSps = {0x67, 0x42, 0x00, 0x1E, 0x11};
    const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
    // Seven bytes follow the header, so the fragments made from this unit cover the range 0 to 7.
    const Bytes kIdr = {0x65, 0x88, 0x80, 0x40, 0x11, 0x22, 0x33, 0x44};
    const Bytes kSlice = {0x41, 0x9A, 0x02};

    // STAP-A of NAL units.
    Bytes Stap(std::initializer_list<Bytes> nals)
    {
        // Type 24, then a 16-bit length before each NAL unit. For kSps and kPps that makes 1 + 2 +
        // 5 + 2 + 4 = 14 bytes.
        Bytes out = {0x18};
        for (const Bytes &n : nals)
        {
            out.push_back(uint8_t(n.size() >> 8));
            out.push_back(uint8_t(n.size()));
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }

    // FU-A fragment of a NAL unit: bytes [from, to) of its payload after the header.
    Bytes FuA(const Bytes &nal, size_t from, size_t to, bool start, bool end)
    {
        // The first byte keeps the top three bits of the NAL header and takes type 28; the true
        // type moves to the second byte. For kIdr (0x65) the first is 0x7C, the second 0x85 at the
        // start, 0x05 in the middle and 0x45 at the end.
        Bytes out = {uint8_t((nal[0] & 0xE0) | 28), uint8_t((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F))};
        // The NAL header itself is left out, since the receiver rebuilds it from the two bytes
        // above.
        out.insert(out.end(), nal.begin() + 1 + long(from), nal.begin() + 1 + long(to));
        return out;
    }

    // The name becomes part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    struct Case
    {
        const char *name;
        Format format;
        std::vector<Rtp> packets;
        std::vector<Bytes> units; // expected, in order
    };

    // H.265: VPS/SPS/PPS/IDR headers (type << 1).
    const Bytes kVps = {0x40, 0x01, 0x0C, 0x01};
    const Bytes kHSps = {0x42, 0x01, 0x01, 0x60};
    const Bytes kHPps = {0x44, 0x01, 0xC1, 0x72};
    const Bytes kHIdr = {0x26, 0x01, 0xAF, 0x06, 0xB8, 0x10, 0x20};
    const Bytes kHTrail = {0x02, 0x01, 0xD0, 0x09};

    Bytes HevcAp(std::initializer_list<Bytes> nals)
    {
        // H.265 headers are two bytes with the type in bits 1 to 6 of the first, hence the shift;
        // 48 is the aggregation packet.
        Bytes out = {uint8_t(48 << 1), 0x01};
        for (const Bytes &n : nals)
        {
            out.push_back(uint8_t(n.size() >> 8));
            out.push_back(uint8_t(n.size()));
            out.insert(out.end(), n.begin(), n.end());
        }
        return out;
    }
    // Same idea as FuA, with a two-byte header in front and the true type in a third byte. kHIdr
    // has type 19, so that byte is 0x93 at the start and 0x53 at the end; the ranges count from
    // behind its two header bytes.
    Bytes HevcFu(const Bytes &nal, size_t from, size_t to, bool start, bool end)
    {
        const int type = (nal[0] >> 1) & 0x3F;
        Bytes out = {uint8_t((nal[0] & 0x81) | (49 << 1)), nal[1],
                     uint8_t((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
        out.insert(out.end(), nal.begin() + 2 + long(from), nal.begin() + 2 + long(to));
        return out;
    }

    // A damaged unit must vanish whole while the next intact one still comes out, so most of the
    // damage cases end in a plain kSlice. A case may give fewer units than it has markers, and the
    // expected list shows which remain.
    std::vector<Case> Cases()
    {
        // Some cases hide a rule. In the wrong payload type case number 2 comes twice, so the
        // skipped packet must not use up its sequence number. In the restart case 12 after 30000
        // is taken as a new start, not as late, at the cost of one unit. In the malformed
        // aggregation the length says 64 with one byte left. For audio a packet is a unit with or
        // without the marker, and the last one is skipped for its payload type 8.
        return {
            {"H264SingleNalUnits", Format::H264,
             {{1, 100, false, kSps}, {2, 100, false, kPps}, {3, 100, true, kIdr}, {4, 3700, true, kSlice}},
             {AnnexB({kSps, kPps, kIdr}), AnnexB({kSlice})}},
            {"H264AggregationThenFragments", Format::H264,
             {{10, 0, false, Stap({kSps, kPps})},
              {11, 0, false, FuA(kIdr, 0, 3, true, false)},
              {12, 0, false, FuA(kIdr, 3, 5, false, false)},
              {13, 0, true, FuA(kIdr, 5, 7, false, true)}},
             {AnnexB({kSps, kPps, kIdr})}},
            {"H264UnitEndsAtNewTimestampWithoutMarker", Format::H264,
             {{1, 100, false, kIdr}, {2, 200, true, kSlice}},
             {AnnexB({kIdr}), AnnexB({kSlice})}},
            {"H264HeaderExtensionCsrcAndPaddingSkipped", Format::H264,
             {{7, 5, true, kSlice, 96, 2, 3, 4}},
             {AnnexB({kSlice})}},
            {"H264WrongPayloadTypeSkipped", Format::H264,
             {{1, 0, false, kIdr}, {2, 0, true, kSlice, 97}, {2, 0, true, kSlice}},
             {AnnexB({kIdr, kSlice})}},
            {"H264SequenceWrapsAround", Format::H264,
             {{65535, 9, false, FuA(kIdr, 0, 4, true, false)}, {0, 9, true, FuA(kIdr, 4, 7, false, true)}},
             {AnnexB({kIdr})}},
            {"H264GapDropsTheUnitsAroundIt", Format::H264,
             {{1, 100, false, FuA(kIdr, 0, 3, true, false)},
              {3, 100, true, FuA(kIdr, 5, 7, false, true)},
              {4, 200, true, kSlice},
              {6, 300, true, kSlice},
              {7, 400, true, kSlice}},
             {AnnexB({kSlice}), AnnexB({kSlice})}},
            {"H264FragmentWithoutStartDropped", Format::H264,
             {{1, 100, false, FuA(kIdr, 3, 5, false, false)},
              {2, 100, true, FuA(kIdr, 5, 7, false, true)},
              {3, 200, true, kSlice}},
             {AnnexB({kSlice})}},
            {"H264FragmentWithoutEndDropped", Format::H264,
             {{1, 100, true, FuA(kIdr, 0, 3, true, false)}, {2, 200, true, kSlice}},
             {AnnexB({kSlice})}},
            {"H264MalformedAggregationDropped", Format::H264,
             {{1, 100, true, {0x18, 0x00, 0x40, 0x65}}, {2, 200, true, kSlice}},
             {AnnexB({kSlice})}},
            {"H264InterleavedModeDropped", Format::H264,
             {{1, 100, true, {0x1A, 0x00, 0x01, 0x65}}, {2, 200, true, kSlice}},
             {AnnexB({kSlice})}},
            {"H264LateAndRepeatedPacketsIgnored", Format::H264,
             {{5, 100, true, kIdr}, {5, 100, true, kIdr}, {4, 50, true, kSlice}, {6, 200, true, kSlice}},
             {AnnexB({kIdr}), AnnexB({kSlice})}},
            {"H264SequenceRestartFarBehindIsFollowed", Format::H264,
             {{30000, 100, true, kIdr}, {12, 200, true, kSlice}, {13, 300, true, kSlice}},
             {AnnexB({kIdr}), AnnexB({kSlice})}},
            {"H265SingleAggregationAndFragments", Format::H265,
             {{1, 0, false, HevcAp({kVps, kHSps, kHPps})},
              {2, 0, false, HevcFu(kHIdr, 0, 2, true, false)},
              {3, 0, true, HevcFu(kHIdr, 2, 5, false, true)},
              {4, 3600, true, kHTrail}},
             {AnnexB({kVps, kHSps, kHPps, kHIdr}), AnnexB({kHTrail})}},
            {"H265FragmentWithoutStartDropped", Format::H265,
             {{1, 0, true, HevcFu(kHIdr, 2, 5, false, true)}, {2, 3600, true, kHTrail}},
             {AnnexB({kHTrail})}},
            {"AudioPayloadsAsTheyStand", Format::Raw,
             {{1, 0, true, {1, 2, 3}, 0}, {2, 160, false, {4, 5}, 0}, {3, 320, false, {6}, 8}},
             {{1, 2, 3}, {4, 5}}},
        };
    }

    class Depacketize : public ::testing::TestWithParam<Case>
    {
    };
}

using namespace RtpDepacketizerTests;

TEST_P(Depacketize, GivesTheUnitsFfmpegsReaderGives)
{
    const Case &c = GetParam();
    CRtpDepacketizer d;
    // The payload type must match that of the packets: 0 for the audio case, 96 for the video
    // ones.
    d.m_S_Reset(c.format, c.format == Format::Raw ? 0 : 96);
    const Out o = Feed(d, c.packets);
    // Stops the test on a wrong count, because the loop indexes both lists.
    ASSERT_EQ(o.units.size(), c.units.size());
    for (size_t i = 0; i < c.units.size(); ++i)
        EXPECT_EQ(o.units[i], c.units[i]) << "unit " << i;
}

// The third argument names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(Cases, Depacketize, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Packets 3 and 4 are missing. The unit at 4600 has no marker yet when the gap comes, and the one
// at 8200 may have lost its beginning, so both are dropped although a packet of each arrived; 1000
// and 11800 remain.
TEST(CRtpDepacketizer, UnitsCarryTheirTimestampsAndCountsSayWhatWasLost)
{
    CRtpDepacketizer d;
    d.m_S_Reset(Format::H264, 96);
    const Out o = Feed(d, {{1, 1000, true, kIdr}, {2, 4600, false, kSlice}, {5, 8200, true, kSlice}, {6, 11800, true, kSlice}});
    ASSERT_EQ(o.stamps.size(), 2u);
    EXPECT_EQ(o.stamps[0], 1000u);
    EXPECT_EQ(o.stamps[1], 11800u);
    EXPECT_EQ(d.m_F_st_Counts().nLost, 2u);
    // A lower bound: the two units spoilt by the gap must be counted, while a higher figure is
    // accepted too.
    EXPECT_GE(d.m_F_st_Counts().nDropped, 2u);
}

// Each of the four pushes must give no unit and be counted under nWrongPayload, which the last
// line adds up.
TEST(CRtpDepacketizer, ShortAndForeignBytesNeverCrash)
{
    CRtpDepacketizer d;
    d.m_S_Reset(Format::H265, 96);
    CRtpDepacketizer::stDef_Unit u[2];
    // Four bytes, where the fixed RTP header alone takes twelve.
    const Bytes tiny = {0x80, 96, 0, 1};
    EXPECT_EQ(d.m_F_n_Push(tiny.data(), tiny.size(), u), 0);
    EXPECT_EQ(d.m_F_n_Push(nullptr, 0, u), 0);
    // Header extension longer than the packet, padding longer than the packet.
    Bytes ext = Packet({1, 0, true, {}, 96});
    // The packet is a bare header, so the bytes added next are read as an extension header
    // announcing 65535 words, with none behind it.
    ext[0] |= 0x10;
    ext.insert(ext.end(), {0xAB, 0xAC, 0xFF, 0xFF});
    EXPECT_EQ(d.m_F_n_Push(ext.data(), ext.size(), u), 0);
    Bytes pad = Packet({2, 0, true, kHTrail, 96});
    pad[0] |= 0x20;
    // The last byte now claims 255 bytes of padding in a packet of 16.
    pad.back() = 0xFF;
    EXPECT_EQ(d.m_F_n_Push(pad.data(), pad.size(), u), 0);
    EXPECT_EQ(d.m_F_st_Counts().nWrongPayload, 4u);
}

// 65534 leaves at once, 0 is held, 65535 lets itself and 0 out, and 1 follows directly. 3 and 4
// then wait for 2 until time runs out.
TEST(CRtpReorder, PutsShuffledPacketsBackInOrderAndGivesUpOnAGap)
{
    CRtpReorder r;
    std::vector<int> seen;
    // Records the sequence numbers as they leave, so the lists below show the order of delivery.
    auto out = [&](const uint8_t *p, size_t n) { seen.push_back(CRtpDepacketizer::s_F_n_Sequence(p, n)); };
    // 65534 .. 3 around the wrap, shuffled; 2 never comes.
    const std::vector<uint16_t> order = {65534, 0, 65535, 1, 3, 4};
    for (uint16_t s : order)
    {
        const Bytes p = Packet({s, 0, false, {1}});
        r.m_S_Push(p.data(), p.size(), 1000, out);
    }
    EXPECT_EQ(seen, (std::vector<int>{65534, 65535, 0, 1}));
    // One millisecond before the limit nothing may move; at the limit itself the gap is given up
    // and what waited behind it leaves in order.
    r.m_S_Expire(1000 + CRtpReorder::vs_nWaitMs - 1, out);
    EXPECT_EQ(seen.size(), 4u) << "the gap still waits";
    r.m_S_Expire(1000 + CRtpReorder::vs_nWaitMs, out);
    EXPECT_EQ(seen, (std::vector<int>{65534, 65535, 0, 1, 3, 4}));
    // Too many waiting behind a gap: it is given up at once.
    seen.clear();
    // After 4 the next number due is 5, and this run starts at 6. It pushes one packet more than
    // may be held, with the same time throughout, so it is the number waiting and not the clock
    // that releases them.
    for (int i = 0; i <= CRtpReorder::vs_nMaxHeld; ++i)
    {
        const Bytes p = Packet({uint16_t(6 + i), 0, false, {1}});
        r.m_S_Push(p.data(), p.size(), 2000, out);
    }
    ASSERT_EQ(seen.size(), size_t(CRtpReorder::vs_nMaxHeld) + 1);
    EXPECT_EQ(seen.front(), 6);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

namespace RtpDepacketizerTests
{
    // An RTP JPEG payload: main header (type 1, Q, 320x240), tables when Q > 127 and this is
    // the first fragment, then scan bytes.
    Bytes Jpeg(uint32_t offset, int q, const Bytes &scan, bool tables)
    {
        // The offset takes 24 bits, and width and height are given in blocks of 8 pixels: 40 and
        // 30 for 320 by 240.
        Bytes p = {0, uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 1, uint8_t(q), 40, 30};
        if (q > 127 && offset == 0)
        {
            // The table header ends in a 16-bit length: 128 for two tables of 64 one-byte entries,
            // or 0 when the sender gives none.
            p.insert(p.end(), {0, 0, 0, uint8_t(tables ? 128 : 0)});
            if (tables)
                p.insert(p.end(), 128, 7);
        }
        p.insert(p.end(), scan.begin(), scan.end());
        return p;
    }
}

// Seven packets describe five pictures, and two may leave: the first, whose second fragment starts
// at offset 3 just where scan1 ends, and the one with Q 50. The others have a fragment at 9
// instead of 3, no fragment at offset 0, or no tables for Q 255.
TEST(CRtpDepacketizer, JpegPicturesGetTheirHeaderAndOnlyWholeOnesLeave)
{
    CRtpDepacketizer d;
    d.m_S_Reset(Format::Jpeg, 26);
    const Bytes scan1 = {0x11, 0x22, 0x33}, scan2 = {0x44, 0x55};
    const Out o = Feed(d, {{1, 0, false, Jpeg(0, 255, scan1, true), 26},
                           {2, 0, true, Jpeg(3, 255, scan2, false), 26},
                           // the middle fragment is missing (offsets do not meet)
                           {3, 3600, false, Jpeg(0, 255, scan1, true), 26},
                           {4, 3600, true, Jpeg(9, 255, scan2, false), 26},
                           // no first fragment
                           {5, 7200, true, Jpeg(3, 255, scan2, false), 26},
                           // Q below 128: the tables of the RFC, scaled
                           {6, 10800, true, Jpeg(0, 50, scan1, false), 26},
                           // Q 255 without tables has none to use
                           {7, 14400, true, Jpeg(0, 255, scan1, false), 26}});
    ASSERT_EQ(o.units.size(), 2u);
    for (const Bytes &u : o.units)
    {
        // The scans are 5 and 3 bytes long, so a size above 600 shows that the JPEG headers and
        // tables were added.
        ASSERT_GT(u.size(), 600u);
        // A JPEG file starts with the marker FF D8 and ends with FF D9; neither is in the payloads
        // sent.
        EXPECT_EQ(Bytes(u.begin(), u.begin() + 2), (Bytes{0xFF, 0xD8}));
        EXPECT_EQ(Bytes(u.end() - 2, u.end()), (Bytes{0xFF, 0xD9}));
    }
    // SOF0 gives 240 lines of 320 pixels.
    const Bytes sof = {0xFF, 0xC0, 0, 17, 8, 0, 240, 1, 64};
    EXPECT_NE(std::search(o.units[0].begin(), o.units[0].end(), sof.begin(), sof.end()), o.units[0].end());
    // The two scan pieces must meet with nothing between them, followed directly by the end
    // marker.
    const Bytes body = {0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xD9};
    EXPECT_EQ(Bytes(o.units[0].end() - long(body.size()), o.units[0].end()), body);
    // Q 50 scales the standard luminance table by 1: its first entry stays 16.
    const Bytes dqt = {0xFF, 0xDB, 0, 132, 0, 16, 11, 12};
    EXPECT_NE(std::search(o.units[1].begin(), o.units[1].end(), dqt.begin(), dqt.end()), o.units[1].end());
}
