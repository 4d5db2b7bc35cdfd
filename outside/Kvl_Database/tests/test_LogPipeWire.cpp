/*
 * Checks the log message format in memory, without a pipe or a database. Records are encoded one
 * by one, joined into a message and decoded again, and the result is compared with the input or,
 * for damaged bytes, must be a refusal. The damage tests start from a valid message and spoil a
 * copy, so a refusal can be traced to that change. The byte offsets they use follow from the head
 * sizes in the wire header.
 */
#include "outside/Kvl_Database/LogPipeWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace QxLogWire;

namespace
{
    // DecodeMessage tests bit 1 << op, so this mask lets through all three operations.
    const unsigned kAll = (1u << OpSystemAdd) | (1u << OpEventAdd) | (1u << OpEventUpdate);

    stDef_EventRec SampleEvent()
    {
        stDef_EventRec e;
        e.bUpdate = true;
        e.u64Start = 1700000000123ull;
        e.u64End = 1700000005123ull;
        e.nType = 7;
        // Five bytes take in the terminator; the rest of the array is already zero.
        std::memcpy(e.szSource, "C-01", 5);
        e.nInput = 2;
        e.u8DevKind = 1;
        e.u8SetNo = 9;
        e.u16DevNum = 0xFFFF;
        e.arrText[0] = u"Front \u00c4 door";
        // The explicit length keeps the embedded zero, where a plain literal would end at "a".
        e.arrText[1] = std::u16string(u"a\0b", 3);
        e.arrText[2] = u"01:ok;";
        return e;
    }

    std::vector<unsigned char> Message(const std::vector<Record> &recs)
    {
        std::vector<std::vector<unsigned char>> enc;
        for (const auto &r : recs)
            enc.push_back(EncodeRecord(r));
        // Pointers are taken only once enc is complete, since a push_back that reallocates would
        // leave earlier ones dangling.
        std::vector<const std::vector<unsigned char> *> ptrs;
        for (const auto &e : enc)
            ptrs.push_back(&e);
        return EncodeMessage(ptrs);
    }
}

TEST(LogPipeWire, RecordsRoundTripWithEveryField)
{
    stDef_SystemRec s;
    s.u64Time = 0xFFFFFFFFFFFFFFF0ull;
    s.nLogType = 36;
    s.nSecond = -1;
    s.nThird = 1;
    s.sText = u"\xD800 lone, \U0001F600 pair";
    const auto msg = Message({s, SampleEvent()});

    std::vector<Record> out;
    std::string why;
    ASSERT_TRUE(DecodeMessage(msg.data(), msg.size(), kAll, out, &why)) << why;
    ASSERT_EQ(out.size(), 2u);
    const auto &s2 = std::get<stDef_SystemRec>(out[0]);
    EXPECT_EQ(s2.u64Time, s.u64Time);
    EXPECT_EQ(s2.nLogType, 36);
    EXPECT_EQ(s2.nSecond, -1);
    EXPECT_EQ(s2.nThird, 1);
    EXPECT_EQ(s2.sText, s.sText);
    const auto &e = std::get<stDef_EventRec>(out[1]);
    const auto want = SampleEvent();
    EXPECT_TRUE(e.bUpdate);
    EXPECT_EQ(e.u64Start, want.u64Start);
    EXPECT_EQ(e.u64End, want.u64End);
    EXPECT_EQ(e.nType, 7);
    EXPECT_STREQ(e.szSource, "C-01");
    EXPECT_EQ(e.nInput, 2);
    EXPECT_EQ(e.u8DevKind, 1);
    EXPECT_EQ(e.u8SetNo, 9);
    EXPECT_EQ(e.u16DevNum, 0xFFFF);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.arrText[i], want.arrText[i]);
}

// A text above the cap is cut, never inside a surrogate pair; an unterminated source is
// terminated.
TEST(LogPipeWire, LongTextsAreCutAndSourcesTerminated)
{
    stDef_EventRec e = SampleEvent();
    // The pair takes units 4096 and 4097, so a cut at exactly 4096 would keep only its first half.
    // The expected text therefore ends one unit earlier, at 4095.
    e.arrText[0] = std::u16string(kMaxTextUnits - 1, u'x') + u"\U0001F600" + u"tail";
    // All eight bytes are filled, leaving no terminator; decoding gives up the last one and seven
    // remain.
    std::memset(e.szSource, 'C', sizeof e.szSource);
    const auto msg = Message({e});
    std::vector<Record> out;
    ASSERT_TRUE(DecodeMessage(msg.data(), msg.size(), kAll, out, nullptr));
    const auto &got = std::get<stDef_EventRec>(out[0]);
    EXPECT_EQ(got.arrText[0], std::u16string(kMaxTextUnits - 1, u'x'));
    EXPECT_STREQ(got.szSource, "CCCCCCC");
}

// Every malformed message is refused whole, with a reason, and appends nothing.
TEST(LogPipeWire, MalformedMessagesAreRefused)
{
    stDef_SystemRec s;
    s.sText = u"text";
    // Each record takes 8 + 24 + 8 = 40 bytes, so the message is 12 + 80 = 92 long. The first
    // record head starts at byte 12 and its body at 20, which puts its text unit count at byte 40.
    const auto good = Message({s, s});
    struct Case
    {
        const char *name;
        // Edits the message in place. For example, setting byte 40 to 0x40 claims 64 units, or 128
        // bytes, more than the whole message holds, while 0x01 in byte 42 claims 65540 units,
        // above the cap of 4096.
        std::function<void(std::vector<unsigned char> &)> spoil;
        // The operations accepted for this case; the last case leaves the bytes intact and is
        // refused by its mask alone.
        unsigned mask;
    } cases[] = {
        {"empty", [](auto &m) { m.clear(); }, kAll},
        {"short head", [](auto &m) { m.resize(7); }, kAll},
        {"magic", [](auto &m) { m[0] ^= 1; }, kAll},
        {"version", [](auto &m) { m[4] = 2; }, kAll},
        {"length above the message", [](auto &m) { m[8] += 1; }, kAll},
        {"truncated", [](auto &m) { m.pop_back(); }, kAll},
        {"trailing bytes", [](auto &m) { m.push_back(0); m[8] += 1; }, kAll},
        {"no records", [](auto &m) { m[6] = 0; m[7] = 0; }, kAll},
        {"more records than sent", [](auto &m) { m[6] = 3; }, kAll},
        {"count above the cap", [](auto &m) { m[6] = 0xFF; m[7] = 0xFF; }, kAll},
        {"record length above the message", [](auto &m) { m[12 + 4] = 0xF0; }, kAll},
        {"text units above the message", [](auto &m) { m[12 + 8 + 20] = 0x40; }, kAll},
        {"text units above the cap", [](auto &m) { m[12 + 8 + 22] = 0x01; }, kAll},
        {"unknown operation", [](auto &m) { m[12] = 9; }, kAll},
        {"operation of the other pipe", [](auto &) {}, 1u << OpEventAdd},
    };
    for (const Case &c : cases)
    {
        auto msg = good;
        c.spoil(msg);
        std::vector<Record> out;
        std::string why;
        EXPECT_FALSE(DecodeMessage(msg.data(), msg.size(), c.mask, out, &why)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    std::vector<unsigned char> big(kMaxMessage + 1, 0);
    std::vector<Record> out;
    EXPECT_FALSE(DecodeMessage(big.data(), big.size(), kAll, out, nullptr));
}

// Random damage to good messages never reads outside the message: each either decodes into
// records within the caps or is refused.
TEST(LogPipeWire, RandomlyDamagedMessagesStayInBounds)
{
    stDef_SystemRec s;
    s.sText = u"system";
    const auto good = Message({s, SampleEvent(), SampleEvent()});
    // A fixed seed gives the same damage on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 20000; ++round)
    {
        // Each round starts from the intact message, so damage does not build up.
        auto msg = good;
        for (int k = 1 + int(next() % 4); k > 0; --k)
            msg[next() % msg.size()] = uint8_t(next() >> 24);
        if (next() % 4 == 0)
            msg.resize(next() % msg.size());
        std::vector<Record> out;
        // A refusal is as good a result as a decode, so it needs no check of its own.
        if (DecodeMessage(msg.data(), msg.size(), kAll, out, nullptr))
        {
            ASSERT_LE(out.size(), size_t(kMaxRecords));
            for (const auto &r : out)
            {
                if (const auto *e = std::get_if<stDef_EventRec>(&r))
                {
                    // A length below the array size shows that the terminator lies inside
                    // szSource.
                    ASSERT_LT(std::strlen(e->szSource), sizeof e->szSource);
                }
            }
        }
    }
}
