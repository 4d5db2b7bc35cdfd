/*
 * Builds the media, record files and engine that playback tests share. The clip and sound are made
 * once per program, and records are cut from them with times that follow from the frame number, so
 * a test can work out which clip frame belongs to a time. A test writes its records, attaches
 * slots, and then compares the queued nodes or the decoded picture with the media. The engine's
 * hooks and the test run on different threads and share their lists under one mutex.
 */
#pragma once

// Recordings made from ffmpeg's test source through the record test writer, and an engine
// in a temporary instance that reports what it queues.

#include "record/playback/CPlaybackProc.h"
#include "record/playback/CRenderObj_A.h"

#include "codec/audio/CFfmpegEnc_G711.h"
#include "testkit/ClipKit.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmSystem.h"
#include "testkit/QxTestKit.h"
#include "testkit/RecTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace PbFix
{
    constexpr uint64_t kDay = 86400000ULL;
    constexpr uint64_t kDayStart = 19700ULL * kDay;      // 2023-12-09 UTC
    constexpr uint64_t kTA = kDayStart + 3600000ULL;      // first record of the day
    constexpr uint64_t kTB = kTA + 9000;                  // second record, 5 s after A ends
    // Starts at 23:00 UTC and lasts 3 s, so going from this record to the next crosses midnight.
    constexpr uint64_t kTC = kDayStart - 3600000ULL;      // the previous day's record
    constexpr uint64_t kFrameMs = 40;
    // Must match the -g 25 of the encoder call, because WriteRecord flags key frames by k % kGop:
    // 0, 25, 50 and 75 in a record of 100.
    constexpr int kGop = 25;
    constexpr int kFramesAB = 100; // 4 s
    constexpr int kFramesC = 75;   // 3 s
    constexpr int W = 320, H = 240;

    // Frame 25 lies 1000 ms after the start, so one GOP covers one second.
    inline uint64_t FrameTm(uint64_t start, int k) { return start + uint64_t(k) * kFrameMs; }

    // The clip, its reference decode and the G.711 sound, made once per program.
    struct Media
    {
        std::vector<uint8_t> data;
        std::vector<ClipKit::Unit> units;
        std::vector<uint8_t> ref;
        std::vector<uint8_t> mulaw;
        // A 4:2:0 frame takes 320 * 240 * 3 / 2 = 115200 bytes. Media left empty by a failed
        // ffmpeg run does not pass.
        bool Ok() const { return units.size() >= size_t(kFramesAB) && ref.size() >= size_t(kFramesAB) * W * H * 3 / 2 && mulaw.size() >= 8000; }
        std::vector<uint8_t> RefYV12(int k) const { return ClipKit::RefToYV12(ref.data() + size_t(k) * W * H * 3 / 2, W, H, false); }
    };

    inline const Media &TheMedia()
    {
        // Runs on the first call only. A failure is kept too, so each later test then stops at the
        // Ok() check in SetUp.
        static Media m = [] {
            Media r;
            QxTest::TempDir dir;
            const std::string clip = dir.Path("c.h264"), yuv = dir.Path("c.yuv");
            // No B-frames, so coded order equals display order and unit k belongs to reference
            // frame k. Scene cuts are off and both key intervals are 25, which keeps the key
            // frames at multiples of 25.
            if (!QxTest::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v " + std::to_string(kFramesAB) +
                                " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 25 -keyint_min 25"
                                " -sc_threshold 0 -f h264 " + clip) ||
                !QxTest::Ffmpeg("-i " + clip + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + yuv))
                return r;
            r.data = ClipKit::ReadFile(clip);
            r.units = ClipKit::Split(r.data, ClipKit::Kind::H264);
            r.ref = ClipKit::ReadFile(yuv);
            // 5 s of a 440 Hz tone, mu-law.
            std::vector<int16_t> pcm(40000);
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
            CFfmpegEncA *enc = new CFfmpegEnc_G711(true);
            r.mulaw.resize(pcm.size());
            const int n = enc->m_F_n_Encoder(reinterpret_cast<unsigned char *>(pcm.data()), int(pcm.size() * 2),
                                             r.mulaw.data(), int(r.mulaw.size()));
            // Mu-law has one byte per sample, so 80000 bytes of PCM become 40000. A failed encode
            // leaves the vector empty.
            r.mulaw.resize(size_t(n > 0 ? n : 0));
            enc->m_S_DeleteSelf(&enc);
            return r;
        }();
        return m;
    }

    // One record of a channel: video frames k = 0..n-1 at start + 40 k ms, and G.711 sound
    // of the same span in 40 ms frames when wanted.
    inline void WriteRecord(const QString &disk, uint32_t ch, uint64_t start, int n, bool audio)
    {
        const Media &m = TheMedia();
        RecTestWriter v(disk, ch, 0, "H264");
        v.vm_nWidth = W;
        v.vm_nHeight = H;
        // The units are indexed without a check, so n must not exceed their number; Ok() vouches
        // for 100.
        for (int k = 0; k < n; ++k)
        {
            const ClipKit::Unit &u = m.units[size_t(k)];
            v.WriteFrame(FrameTm(start, k), k % kGop == 0, m.data.data() + u.offset, uint32_t(u.length));
        }
        v.CloseFile();
        if (!audio)
            return;
        RecTestWriter a(disk, ch, 2, "PCMU");
        // 320 one-byte samples at 8000 a second are 40 ms, the length of a video frame. Frame 100
        // would start again at byte 0. Each sound frame is flagged as a key frame.
        for (int k = 0; k < n; ++k)
            a.WriteFrame(FrameTm(start, k), true, m.mulaw.data() + size_t(k % 100) * 320, 320);
        a.CloseFile();
    }

    // The engine with a record of what it queued and fetched.
    class TestProc : public CPlaybackProc
    {
    public:
        using CPlaybackProc::CPlaybackProc;
        // Closes here, while the mutex and lists used by the hooks still exist and virtual calls
        // still reach this class; in the base destructor both would be gone.
        ~TestProc() override { m_S_Close(); }

        struct Queued
        {
            int slot, track;
            uint64_t tm;
            bool filler;
            bool key;
        };
        // Returns a copy, so the caller can walk through it while the engine goes on queuing.
        std::vector<Queued> Take()
        {
            std::lock_guard<std::mutex> l(lock);
            return queued;
        }
        std::vector<uint64_t> Keys(int slot)
        {
            std::lock_guard<std::mutex> l(lock);
            std::vector<uint64_t> r;
            for (auto &k : keys)
                if (k.first == slot)
                    r.push_back(k.second);
            return r;
        }
        // Index in Take() of the first node queued after the first key-frame fetch.
        size_t FirstFetch()
        {
            std::lock_guard<std::mutex> l(lock);
            return firstFetch;
        }
        void Clear()
        {
            firstFetch = SIZE_MAX;
            std::lock_guard<std::mutex> l(lock);
            queued.clear();
            keys.clear();
        }
        // While set, the read thread holds on the first real frame of this slot.
        std::atomic<int> holdSlot{-1};
        std::atomic<bool> holding{false};

    protected:
        void m_S_OnQueued(int s, int t, const stDef_FrameNode &n) override
        {
            {
                // Released before the wait below, or Take() would block for as long as the slot is
                // held.
                std::lock_guard<std::mutex> l(lock);
                queued.push_back({s, t, n.m_F_n_Time(), n.m_F_b_IsFiller(), n.m_F_b_IsKey()});
            }
            // Waits until the test changes holdSlot; a node of another slot passes straight
            // through.
            while (holdSlot == s)
            {
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            holding = false;
        }
        void m_S_OnKeyFetch(int s, uint64_t t) override
        {
            std::lock_guard<std::mutex> l(lock);
            // Only the first fetch sets the mark: with 12 nodes queued before it the value is 12,
            // the index of the node that comes next.
            if (keys.empty())
                firstFetch = queued.size();
            keys.push_back({s, t});
        }

    private:
        std::mutex lock;
        std::vector<Queued> queued;
        std::vector<std::pair<int, uint64_t>> keys;
        size_t firstFetch = SIZE_MAX;
    };

    class PlaybackTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { ::setenv("QX_AUDIO_DEVICE", "null", 1); }

        void SetUp() override
        {
            ASSERT_TRUE(TheMedia().Ok());
            env = std::make_unique<CEnvObj>();
            sys = env->m_F_p_GetShmSystem(true)->m_F_p_GetData();
            // This value and the focus on cell 0 set below are what CRenderObj_A asks for before
            // it plays, so slot 0 can sound.
            sys->byLiveAudio = 2;
            env->m_S_SetFocus(0, 0);
            env->m_S_SetPlaybackPermission(QString(64, QLatin1Char('1')));
            disk = QString::fromStdString(inst.Path("disk"));
            // The missing folder comes first, so a search has to get past it to reach the records.
            folders << QStringLiteral("/nonexistent-folder") << disk;
            for (auto &p : pic)
                p = std::make_unique<CPlaybackDecVideo>();
            proc = std::make_unique<TestProc>(env.get());
        }
        // The engine goes first, as it was given pointers to the environment, the pictures and the
        // folder list.
        void TearDown() override { proc.reset(); }

        // Channel 0: records C, A (with sound) and B (with sound).
        void WriteDay()
        {
            WriteRecord(disk, 0, kTC, kFramesC, false);
            WriteRecord(disk, 0, kTA, kFramesAB, true);
            WriteRecord(disk, 0, kTB, kFramesAB, true);
        }

        void Attach(int slot, uint32_t ch, uint32_t audioStream = 0)
        {
            CPlaybackProc::stDef_Init in;
            in.nSlot = uint32_t(slot);
            in.nCh = ch;
            in.nStreamV = 0;
            in.nStreamA = audioStream;
            in.pPicture = pic[slot].get();
            in.pFolders = &folders;
            proc->m_S_Init(in);
        }

        CPlaybackDecVideo::stDef_Info &Pic(int slot) { return *pic[slot]->m_F_p_GetReadData(); }
        // k counts clip frames, and each record starts at clip frame 0: the picture for kTB + 1200
        // is compared with k = 30. The match must be exact to the byte.
        bool PictureIs(int slot, int k)
        {
            const auto ref = TheMedia().RefYV12(k);
            return std::memcmp(Pic(slot).byPicture, ref.data(), ref.size()) == 0;
        }

        // Declared first and therefore destroyed last, after the environment and the engine that
        // were created within it.
        QxTest::TempInstance inst;
        std::unique_ptr<CEnvObj> env;
        stDef_SystemInfo *sys = nullptr;
        QString disk;
        QStringList folders;
        std::unique_ptr<CPlaybackDecVideo> pic[CPlaybackProc::vs_nSlots];
        std::unique_ptr<TestProc> proc;
    };
}
