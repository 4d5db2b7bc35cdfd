/*
 * Checks the audio encoders and decoders against generated sine tones, hand-picked code bytes and
 * the ffmpeg command line. The parameterised tests take one codec row at a time, create fresh
 * coder objects from its factories and push packets of 160 samples through them in order, since
 * G.726 carries its adaptive state from one packet to the next. The remaining tests pin exact
 * sample values and the handling of odd lengths, short buffers, unusable rates and bad arguments.
 * Guard bytes behind the buffers reveal writes past the expected end.
 */
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "codec/audio/CFfmpegDec_L16.h"
#include "codec/audio/CFfmpegEnc_G711.h"
#include "codec/audio/CFfmpegEnc_G726.h"
#include "testkit/ClipKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace
{
    constexpr int kPacketSamples = 160; // 20 ms at 8000 Hz
    constexpr int kPackets = 25;

    // The amplitude must stay within 32767, or the rounded value no longer fits int16_t. At 1000
    // Hz the wave repeats every 8 samples, so a packet of 160 holds 20 whole periods.
    std::vector<int16_t> Tone(int samples, double hz = 1000.0, double amplitude = 8000.0)
    {
        std::vector<int16_t> pcm(samples);
        for (int i = 0; i < samples; ++i)
            pcm[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000.0)));
        return pcm;
    }

    // Signal-to-noise ratio in dB of b against a, from sample `from` on.
    double Snr(const std::vector<int16_t> &a, const std::vector<int16_t> &b, size_t from)
    {
        double sig = 0, noise = 0;
        // Only the overlap of the two signals is compared, so a length mismatch has to be caught
        // by the caller.
        for (size_t i = from; i < a.size() && i < b.size(); ++i)
        {
            sig += double(a[i]) * a[i];
            noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        }
        // Zero noise would divide by zero; 200 dB stands for a perfect match and clears every
        // floor in the table.
        return noise == 0 ? 200.0 : 10 * std::log10(sig / noise);
    }

    // The coder destructors are not public, so objects have to go through m_S_DeleteSelf. Passing
    // the address of the caller's own pointer gets it nulled as well. T has to be the abstract
    // encoder or decoder type, because the holder parameter is a pointer to exactly that pointer
    // type.
    template <class T> void Delete(T *&obj)
    {
        if (obj)
            obj->m_S_DeleteSelf(&obj);
    }

    struct RoundTrip
    {
        const char *name;
        // Factories rather than objects: each test needs coders with no state left over from
        // another stream.
        std::function<CFfmpegEncA *()> enc;
        std::function<CFfmpegDecA *()> dec;
        // 160 samples times the code-word size over 8: G.726 at 24000 has 3 bits, so 160 * 3 / 8 =
        // 60.
        int codedPerPacket; // bytes for 160 samples
        double minSnr;      // dB, after the first packet (ADPCM settles)
        const char *cliFormat; // ffmpeg's raw format and options for the same stream
    };

    void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.name; }

    // The G.726 floors rise with the code-word size, from 15 dB at 2 bits to 33 dB at 5. In the
    // last column "-f" and its format must come last, because MatchesCommandLineCoder cuts the
    // string there to get the decoding options.
    const RoundTrip kRoundTrips[] = {
        {"G711MuLaw", [] { return new CFfmpegEnc_G711(true); }, [] { return new CFfmpegDec_G711(true); }, 160,
         30.0, "-f mulaw"},
        {"G711ALaw", [] { return new CFfmpegEnc_G711(false); }, [] { return new CFfmpegDec_G711(false); },
         160, 30.0, "-f alaw"},
        {"G726_16k", [] { return new CFfmpegEnc_G726(16000); }, [] { return new CFfmpegDec_G726(16000); }, 40,
         15.0, "-c:a g726 -b:a 16k -f g726"},
        {"G726_24k", [] { return new CFfmpegEnc_G726(24000); }, [] { return new CFfmpegDec_G726(24000); }, 60,
         20.0, "-c:a g726 -b:a 24k -f g726"},
        {"G726_32k", [] { return new CFfmpegEnc_G726(32000); }, [] { return new CFfmpegDec_G726(32000); }, 80,
         28.0, "-c:a g726 -b:a 32k -f g726"},
        {"G726_40k", [] { return new CFfmpegEnc_G726(40000); }, [] { return new CFfmpegDec_G726(40000); }, 100,
         33.0, "-c:a g726 -b:a 40k -f g726"},
    };

    class AudioRoundTrip : public testing::TestWithParam<RoundTrip>
    {
    };

    // 20 ms packets of a 1 kHz tone: each packet codes to its codec's fixed size, decodes to 320
    // bytes, and the decoded tone stays close to the original.
    TEST_P(AudioRoundTrip, TonePacketsKeepSizeAndShape)
    {
        const RoundTrip &c = GetParam();
        CFfmpegEncA *enc = c.enc();
        CFfmpegDecA *dec = c.dec();
        const std::vector<int16_t> tone = Tone(kPacketSamples * kPackets);
        std::vector<int16_t> decoded;
        EXPECT_FALSE(enc->m_F_n_IsKey());
        for (int p = 0; p < kPackets; ++p)
        {
            // The 16 spare bytes hold a marker, so a write just past the packet shows up below.
            std::vector<unsigned char> coded(c.codedPerPacket + 16, 0xEE);
            // The encoder takes a non-const pointer, hence the cast; the offset counts samples,
            // not bytes.
            auto *pcm = const_cast<unsigned char *>(
                reinterpret_cast<const unsigned char *>(tone.data() + p * kPacketSamples));
            // No capacity is passed, so the encoder works it out from the sample count and must
            // arrive at exactly this size.
            ASSERT_EQ(enc->m_F_n_Encoder(pcm, kPacketSamples * 2, coded.data()), c.codedPerPacket) << p;
            EXPECT_EQ(coded[c.codedPerPacket], 0xEE);

            std::vector<int16_t> out(kPacketSamples + 8, 0x5A5A);
            // The default capacity is derived from the coded length: 60 bytes at 3 bits are 160
            // samples, hence 320 bytes.
            ASSERT_EQ(dec->m_F_n_Decoder(coded.data(), c.codedPerPacket,
                                         reinterpret_cast<unsigned char *>(out.data())),
                      kPacketSamples * 2)
                << p;
            EXPECT_EQ(out[kPacketSamples], 0x5A5A);
            // The 8 guard samples stay out, otherwise the decoded signal would shift against the
            // tone.
            decoded.insert(decoded.end(), out.begin(), out.begin() + kPacketSamples);
        }
        EXPECT_TRUE(enc->m_F_n_IsKey());
        EXPECT_GE(Snr(tone, decoded, kPacketSamples), c.minSnr);
        Delete(enc);
        Delete(dec);
        EXPECT_EQ(enc, nullptr);
        EXPECT_EQ(dec, nullptr);
    }

    // The command-line coder of the same codec agrees with ours byte for byte: our decoder
    // reads its stream as it does, and our encoder writes the stream it writes.
    TEST_P(AudioRoundTrip, MatchesCommandLineCoder)
    {
        const RoundTrip &c = GetParam();
        if (!QxTest::HaveProgram("ffmpeg"))
            QX_SKIP_MISSING() << "ffmpeg not installed";
        QxTest::TempDir dir;
        // A period of 440 Hz is about 18.2 samples, so packets start at differing phases, unlike
        // with the 1 kHz tone.
        const std::vector<int16_t> tone = Tone(kPacketSamples * 10, 440.0, 12000.0);
        {
            std::ofstream f(dir.Path("in.raw"), std::ios::binary);
            f.write(reinterpret_cast<const char *>(tone.data()), tone.size() * 2);
        }
        // Raw PCM has no header, so format, rate and channel count must be given ahead of the
        // input they describe.
        const std::string raw = "-f s16le -ar 8000 -ac 1 ";
        ASSERT_TRUE(ClipKit::Ffmpeg(raw + "-i " + dir.Path("in.raw") + " " + c.cliFormat + " " + dir.Path("cli.enc")));
        std::vector<uint8_t> cliCoded = ClipKit::ReadFile(dir.Path("cli.enc"));
        // These raw formats add no header either, so the file is exactly ten packets long.
        ASSERT_EQ(cliCoded.size(), size_t(c.codedPerPacket) * 10);

        // One encoder codes all ten packets in order. A new one per packet would restart the G.726
        // adaptation and drift from the command line's continuous stream.
        CFfmpegEncA *enc = c.enc();
        std::vector<uint8_t> ours(cliCoded.size());
        for (int p = 0; p < 10; ++p)
        {
            auto *pcm = const_cast<unsigned char *>(
                reinterpret_cast<const unsigned char *>(tone.data() + p * kPacketSamples));
            ASSERT_EQ(enc->m_F_n_Encoder(pcm, kPacketSamples * 2, ours.data() + p * c.codedPerPacket),
                      c.codedPerPacket);
        }
        EXPECT_EQ(ours, cliCoded);
        Delete(enc);

        // Decode the command line's stream with both.
        std::string in = std::string(c.cliFormat);
        in = in.substr(in.find("-f "));
        // Encoder options such as "-b:a 24k" are cut off by now. A raw G.726 file does not tell
        // its code-word size, so it is computed back: 60 * 8 / 160 = 3.
        if (in == "-f g726")
            in += " -code_size " + std::to_string(c.codedPerPacket * 8 / kPacketSamples) + " -sample_rate 8000";
        ASSERT_TRUE(ClipKit::Ffmpeg(in + " -i " + dir.Path("cli.enc") + " -f s16le " + dir.Path("cli.pcm")));
        std::vector<uint8_t> cliPcm = ClipKit::ReadFile(dir.Path("cli.pcm"));
        ASSERT_EQ(cliPcm.size(), tone.size() * 2);

        // A fresh decoder starts from the same initial state as the command line's.
        CFfmpegDecA *dec = c.dec();
        std::vector<uint8_t> pcm(cliPcm.size());
        for (int p = 0; p < 10; ++p)
            ASSERT_EQ(dec->m_F_n_Decoder(cliCoded.data() + p * c.codedPerPacket, c.codedPerPacket,
                                         pcm.data() + p * kPacketSamples * 2),
                      kPacketSamples * 2);
        EXPECT_EQ(pcm, cliPcm);
        Delete(dec);
    }

    // The row name becomes part of the test name, so it must be unique and hold only letters,
    // digits and underscores.
    INSTANTIATE_TEST_SUITE_P(Codecs, AudioRoundTrip, testing::ValuesIn(kRoundTrips),
                             [](const auto &info) { return std::string(info.param.name); });

    // The same bytes mean different samples in mu-law and A-law (G.711 tables).
    TEST(AudioG711, MuLawAndALawReadTheSameBytesDifferently)
    {
        unsigned char coded[kPacketSamples];
        // Even positions get 0x00 and odd ones 0xFF; positions 2 and 3 are then replaced, and only
        // the first four samples are checked.
        for (int i = 0; i < kPacketSamples; ++i)
            coded[i] = (i % 2) ? 0xFF : 0x00;
        coded[2] = 0xD5;
        coded[3] = 0x55;

        struct Expect { bool mu; int16_t s0, s1, s2, s3; };
        // Byte 0x00 is the largest negative mu-law value, -32124, but a mid-range -5504 in A-law.
        // 0xD5 and 0x55 are the A-law codes nearest zero, 8 and -8, while mu-law reads them as 716
        // and -716.
        const Expect cases[] = {{true, -32124, 0, 716, -716}, {false, -5504, 848, 8, -8}};
        for (const Expect &e : cases)
        {
            CFfmpegDecA *dec = new CFfmpegDec_G711(e.mu);
            int16_t pcm[kPacketSamples];
            ASSERT_EQ(dec->m_F_n_Decoder(coded, kPacketSamples, reinterpret_cast<unsigned char *>(pcm)), 320);
            EXPECT_EQ(pcm[0], e.s0) << e.mu;
            EXPECT_EQ(pcm[1], e.s1) << e.mu;
            EXPECT_EQ(pcm[2], e.s2) << e.mu;
            EXPECT_EQ(pcm[3], e.s3) << e.mu;
            // A null holder is allowed; the local pointer dangles afterwards but is not used
            // again.
            dec->m_S_DeleteSelf(nullptr);
        }
    }

    TEST(AudioL16, BigEndianSamplesBecomeNative)
    {
        // Big-endian pairs covering an asymmetric value, a small negative one and both ends of the
        // range; 0xFF 0xFE is -2.
        unsigned char be[] = {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF};
        CFfmpegDecA *dec = new CFfmpegDec_L16;
        int16_t pcm[4] = {};
        ASSERT_EQ(dec->m_F_n_Decoder(be, sizeof be, reinterpret_cast<unsigned char *>(pcm)), int(sizeof be));
        EXPECT_EQ(pcm[0], 0x1234);
        EXPECT_EQ(pcm[1], -2);
        EXPECT_EQ(pcm[2], -32768);
        EXPECT_EQ(pcm[3], 32767);
        Delete(dec);
    }

    TEST(AudioEncoder, OddLengthDropsTheLastByte)
    {
        // One sample more than is coded, so the odd 321st byte still lies inside the buffer.
        std::vector<int16_t> tone = Tone(kPacketSamples + 1);
        CFfmpegEncA *enc = new CFfmpegEnc_G711(true);
        unsigned char out[kPacketSamples + 4];
        EXPECT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), kPacketSamples * 2 + 1, out),
                  kPacketSamples);
        unsigned char one = 0;
        // A single byte is less than one sample, so the call returns 0 before anything reaches
        // FFmpeg.
        EXPECT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), 1, &one), 0);
        Delete(enc);
    }

    // G.726 keeps coding when the packet length changes from call to call.
    TEST(AudioEncoder, G726TakesAnyPacketLength)
    {
        std::vector<int16_t> tone = Tone(400);
        CFfmpegEncA *enc = new CFfmpegEnc_G726(32000);
        unsigned char out[256];
        // At 4 bits two samples share a byte, so 240 samples give 120 bytes and 2 give 1. The
        // encoder resets its frame size on every call; without that, a shorter frame would count
        // as the last of the stream and later ones would be refused.
        for (int samples : {160, 80, 240, 160, 2})
            EXPECT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), samples * 2, out),
                      samples / 2)
                << samples;
        Delete(enc);
    }

    // A capacity below what a packet needs is refused whole; nothing past it is touched.
    TEST(AudioCapacity, SmallOutputIsNeverOverrun)
    {
        std::vector<int16_t> tone = Tone(kPacketSamples);
        unsigned char coded[kPacketSamples];
        CFfmpegEncA *enc = new CFfmpegEnc_G711(false);
        std::vector<unsigned char> small(kPacketSamples, 0xEE);
        // The packet needs 160 bytes and only 100 are offered: it is dropped whole, not cut, and
        // the result is 0.
        EXPECT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), 320, small.data(), 100), 0);
        EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), kPacketSamples);
        // The dropped packet leaves the encoder usable, and this call supplies the input for the
        // decoder half.
        ASSERT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), 320, coded), 160);

        CFfmpegDecA *dec = new CFfmpegDec_G711(false);
        std::vector<unsigned char> pcm(400, 0xEE);
        // One byte short of the 320 needed, the tightest capacity that must still be refused.
        EXPECT_EQ(dec->m_F_n_Decoder(coded, 160, pcm.data(), 319), 0);
        EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 0xEE), 400);
        EXPECT_EQ(dec->m_F_n_Decoder(coded, 160, pcm.data(), 400), 320);
        Delete(enc);
        Delete(dec);
    }

    // Rates whose code-word size is not 2 to 5 bits give objects that code nothing.
    TEST(AudioG726, UnusableRatesCodeNothing)
    {
        std::vector<int16_t> tone = Tone(kPacketSamples);
        unsigned char buf[1024];
        // Divided by 8000, the positive rates give 1, 8 and 16 bits; zero and negative rates are
        // turned down before any division in the encoder.
        for (int rate : {0, -32000, 8000, 64000, 128000})
        {
            CFfmpegDecA *dec = new CFfmpegDec_G726(rate);
            CFfmpegEncA *enc = new CFfmpegEnc_G726(rate);
            // The buffer is ample and its size is passed, so a 0 here comes from the unopened
            // coder and not from a lack of room.
            EXPECT_EQ(enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(tone.data()), 320, buf, sizeof buf), 0)
                << rate;
            EXPECT_EQ(dec->m_F_n_Decoder(reinterpret_cast<unsigned char *>(tone.data()), 80, buf, sizeof buf), 0)
                << rate;
            // Objects that failed to open still own their FFmpeg allocations and are destroyed the
            // same way.
            Delete(enc);
            Delete(dec);
        }
    }

    // The decoder checks its arguments before it touches the codec context, so rejected calls must
    // not disturb the stream: 80 bytes at 4 bits still decode to 160 samples, or 320 bytes.
    TEST(AudioDecoder, BadArgumentsGiveZero)
    {
        CFfmpegDecA *dec = new CFfmpegDec_G726(32000);
        unsigned char in[80] = {}, out[320];
        EXPECT_EQ(dec->m_F_n_Decoder(nullptr, 80, out), 0);
        EXPECT_EQ(dec->m_F_n_Decoder(in, 0, out), 0);
        EXPECT_EQ(dec->m_F_n_Decoder(in, 80, nullptr), 0);
        EXPECT_EQ(dec->m_F_n_Decoder(in, 80, out), 320); // still usable
        Delete(dec);
    }
}
