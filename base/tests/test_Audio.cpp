/*
 * Plays generated WAV files and raw buffers through two audio classes on the sound system's null
 * device. MakeWav builds a file in memory and WriteFile puts it into a temporary directory for the
 * player to load. The two test subclasses override the completion callback, note under a mutex
 * what has finished and wake the waiting test. Tests therefore wait on counts, with a limit of ten
 * seconds, instead of sleeping for a guessed time. The device variable has to be set before a
 * player or output is opened.
 */
#include "base/media/CPlayWaveFile.h"
#include "base/media/CWaveOut.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Every test plays into the sound system's "null" device.
struct NullDevice
{
    // The last argument replaces a value already in the environment, so a developer's own setting
    // cannot send the sound to real hardware. Nothing unsets it afterwards.
    NullDevice() { setenv("QX_AUDIO_DEVICE", "null", 1); }
};

// Low byte first whatever the host's byte order: 8000 (0x1F40) is appended as 40 1F 00 00.
void Put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}
void Put16(std::string &s, uint16_t v)
{
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

// A 8000 Hz mono 16-bit WAV; extraChunk puts a "LIST" chunk between "fmt " and "data".
std::string MakeWav(uint32_t dataLen, bool extraChunk, uint32_t declaredLen = 0)
{
    // The size field of RIFF counts what follows it, so the body is built first and the eight-byte
    // header put in front at the end. Without the extra chunk the "data" header starts at 12 + 24
    // = 36 and the samples at 44.
    std::string body = "WAVE";
    body += "fmt ";
    Put32(body, 16);
    Put16(body, 1);
    Put16(body, 1);
    Put32(body, 8000);
    Put32(body, 16000);
    Put16(body, 2);
    Put16(body, 16);
    if (extraChunk)
    {
        body += "LIST";
        // The declared length is odd and leaves out the pad byte. A reader that steps on by 11
        // instead of 12 would miss the "data" tag by one byte.
        Put32(body, 11);
        body += "INFOISFTabc";
        body.push_back('\0'); // pad to even
    }
    body += "data";
    // A non-zero declaredLen makes the chunk header claim a size that differs from the bytes
    // really appended; the RIFF size below still follows the real body.
    Put32(body, declaredLen ? declaredLen : dataLen);
    for (uint32_t i = 0; i < dataLen; ++i)
        body.push_back(char(i * 7));
    std::string file = "RIFF";
    Put32(file, uint32_t(body.size()));
    return file + body;
}

std::string WriteFile(const QxTest::TempDir &dir, const std::string &name, const std::string &bytes)
{
    const std::string path = dir.Path(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a loader can open it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Counts completions and lets a test await them.
class CTestPlayer : public CPlayWaveFile
{
public:
    // Released here and not left to the base class: the mutex, the condition variable and this
    // override are gone by the time the base destructor runs.
    ~CTestPlayer() override { m_S_ReleaseAudioBuf(); }
    void m_S_WomDone() override
    {
        // The base handler runs first and without the lock, so a test that sees the count rise
        // knows the base has finished with that completion.
        CPlayWaveFile::m_S_WomDone();
        std::lock_guard<std::mutex> lock(m);
        ++done;
        cv.notify_all();
    }
    // The predicate runs with m held, so it may read done directly but must not lock m itself. It
    // is checked again after each completion; false means the time ran out.
    template <class Pred> bool Await(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 10s, [&] { return pred(); });
    }
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
};

// Records the length and first byte of each finished buffer, and can hold the completion callback
// to keep the device busy for as long as a test needs.
class CTestWaveOut : public CWaveOut
{
public:
    ~CTestWaveOut() override
    {
        // A callback still waiting on hold must be let go before the device is closed, or it could
        // not return.
        Release();
        m_S_WaveClose();
    }
    void m_S_WomDone(WAVEHDR *pl_pHdr) override
    {
        std::unique_lock<std::mutex> lock(m);
        // Recorded before the wait below, so AwaitCount(1) succeeds while the first callback is
        // still held.
        lengths.push_back(pl_pHdr->dwBufferLength);
        firstBytes.push_back(pl_pHdr->lpData ? (unsigned char)pl_pHdr->lpData[0] : 0);
        cv.notify_all();
        // While held, the device cannot take further buffers.
        cv.wait(lock, [&] { return !hold; });
        lock.unlock();
        CWaveOut::m_S_WomDone(pl_pHdr);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m);
        hold = false;
        cv.notify_all();
    }
    bool AwaitCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 10s, [&] { return lengths.size() >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    std::vector<DWORD> lengths;
    std::vector<unsigned char> firstBytes;
};

WAVEFORMATEX Pcm16Mono()
{
    return WAVEFORMATEX{1, 1, 8000, 16000, 2, 16, 0};
}
}

TEST(CPlayWaveFile, PlaysOnceThenLoops)
{
    NullDevice nd;
    QxTest::TempDir dir;
    // 16000 bytes are one second at 16000 bytes per second. The extra chunk makes the loader step
    // over something it does not need.
    const std::string path = WriteFile(dir, "alarm.wav", MakeWav(16000, true));
    CTestPlayer player;
    QString err;
    player.m_S_LoadFile(QString::fromStdString(path), err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_TRUE(player.m_F_b_IsOpen());
    EXPECT_EQ(player.m_F_n_GetDataSize(), 16000u);
    EXPECT_EQ(player.m_F_GetFormat().nSamplesPerSec, 8000u);
    EXPECT_TRUE(player.m_F_b_IsStopped());

    player.m_S_Play(false);
    ASSERT_TRUE(player.Await([&] { return player.done >= 2; }));
    EXPECT_TRUE(player.m_F_b_IsStopped());
    EXPECT_EQ(player.m_F_n_GetPlayedBytes(), 16000u);

    // In a loop the halves are queued again and again until stopped.
    player.m_S_Play(true);
    EXPECT_FALSE(player.m_F_b_IsStopped());
    // The count runs on from the first playback, so this waits for ten more completions after the
    // first two.
    ASSERT_TRUE(player.Await([&] { return player.done >= 12; }));
    EXPECT_FALSE(player.m_F_b_IsStopped());
    player.m_S_Pause();
    EXPECT_TRUE(player.m_F_b_IsPaused());
    player.m_S_Stop(); // a paused sound stays paused
    EXPECT_TRUE(player.m_F_b_IsPaused());
    EXPECT_FALSE(player.m_F_b_IsStopped());
    const int nBefore = player.done;
    player.m_S_Play(true); // resumes
    EXPECT_FALSE(player.m_F_b_IsPaused());
    ASSERT_TRUE(player.Await([&] { return player.done >= nBefore + 4; }));
    player.m_S_Stop();
    EXPECT_TRUE(player.m_F_b_IsStopped());
    // 96000 bytes are six passes over the data. Where the stop falls is a matter of timing, so the
    // checks are a lower bound and a whole number of two-byte samples.
    EXPECT_GE(player.m_F_n_GetPlayedBytes(), 16000u * 6);
    EXPECT_EQ(player.m_F_n_GetPlayedBytes() % 2, 0u);
}

TEST(CPlayWaveFile, RefusesBrokenFiles)
{
    NullDevice nd;
    QxTest::TempDir dir;
    const std::string good = MakeWav(1000, false);
    std::string notWave = good;
    // Offset 8 is the form type after "RIFF" and its size; a replacement of equal length leaves
    // the rest of the file valid.
    notWave.replace(8, 4, "AVI ");
    std::string noData = good.substr(0, 36);
    // The cuts end inside the form type (10), inside the "fmt " body (28), before the "data"
    // header (36) and right after it (44), where 1000 bytes are declared and none follow.
    const struct
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"empty.wav", ""},
        {"short.wav", good.substr(0, 10)},
        {"notwave.wav", notWave},
        {"cutfmt.wav", good.substr(0, 28)},
        {"nodata.wav", noData},
        {"emptydata.wav", good.substr(0, 44)},
    };
    for (const auto &c : cases)
    {
        const std::string path = WriteFile(dir, c.name, c.bytes);
        CTestPlayer player;
        QString err;
        player.m_S_LoadFile(QString::fromStdString(path), err);
        EXPECT_EQ(err, QStringLiteral("Wave File Error : ") + QString::fromStdString(path)) << c.name;
        EXPECT_FALSE(player.m_F_b_IsOpen()) << c.name;
        player.m_S_Play(false); // harmless
    }

    CTestPlayer player;
    QString err;
    const std::string missing = dir.Path("missing.wav");
    player.m_S_LoadFile(QString::fromStdString(missing), err);
    EXPECT_EQ(err, QStringLiteral("Open File Error : ") + QString::fromStdString(missing));

    // A data size beyond the end of the file is cut to what the file holds.
    const std::string cut = WriteFile(dir, "cut.wav", MakeWav(1000, true, 50000));
    // The message of the missing file is still in err, so the empty check below also shows that a
    // successful load clears it.
    player.m_S_LoadFile(QString::fromStdString(cut), err);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(player.m_F_n_GetDataSize(), 1000u);
    player.m_S_Play(false);
    ASSERT_TRUE(player.Await([&] { return player.m_F_b_IsStopped(); }));
    EXPECT_EQ(player.m_F_n_GetPlayedBytes(), 1000u);
}

TEST(CWaveOut, RingOfEightNeverTouchesABusySlot)
{
    NullDevice nd;
    CTestWaveOut out;
    const WAVEFORMATEX fmt = Pcm16Mono();
    // Set before the device is opened, while no callback can run yet.
    out.hold = true;
    ASSERT_EQ(out.m_F_n_WaveOpen(&fmt, 0), 1);
    EXPECT_EQ(out.m_F_n_IsOpen(), 1);

    std::vector<unsigned char> buf(320);
    for (int i = 0; i < 8; ++i)
    {
        // The fill values 1 to 8 mark each buffer, so firstBytes later proves the playing order.
        std::fill(buf.begin(), buf.end(), (unsigned char)(i + 1));
        out.m_S_WavePlay(buf.data(), int(buf.size()));
    }
    ASSERT_TRUE(out.AwaitCount(1)); // the device is now held inside the first completion
    // The held completion has not reached the base handler yet, so its slot still counts as used.
    EXPECT_EQ(out.m_F_n_UseBuf(), 8);
    // The ninth buffer would go to slot 0, which the device still holds: it is dropped,
    // and no buffer of that slot is handed out for decoding.
    std::fill(buf.begin(), buf.end(), 0xEE);
    out.m_S_WavePlay(buf.data(), int(buf.size()));
    EXPECT_EQ(out.m_F_b_GetBufPoint(100), nullptr);
    EXPECT_EQ(out.m_F_n_UseBuf(), 8);

    out.Release();
    ASSERT_TRUE(out.AwaitCount(8));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out.firstBytes[i], i + 1) << i;

    // Silence for no data; decoding straight into a free slot.
    out.m_S_WavePlay(nullptr, 0);
    // Index 8 follows the eight marked buffers. Had the dropped 0xEE buffer been queued, it would
    // have finished here in place of the silence.
    ASSERT_TRUE(out.AwaitCount(9));
    EXPECT_EQ(out.lengths[8], DWORD(CWaveOut::vs_nMuteBuf));
    unsigned char *p = out.m_F_b_GetBufPoint(64);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x42, 64);
    out.m_S_WavePlay(p, 64);
    ASSERT_TRUE(out.AwaitCount(10));
    EXPECT_EQ(out.lengths[9], 64u);
    EXPECT_EQ(out.firstBytes[9], 0x42);
    // The destructor closes once more, so m_S_WaveClose has to bear a second call.
    out.m_S_WaveClose();
    EXPECT_EQ(out.m_F_n_IsOpen(), 0);
    EXPECT_EQ(out.m_F_n_UseBuf(), 0);
}

TEST(CWaveOut, RefusedFormatLeavesItUsable)
{
    NullDevice nd;
    CTestWaveOut out;
    WAVEFORMATEX bad = Pcm16Mono();
    bad.wBitsPerSample = 12;
    EXPECT_EQ(out.m_F_n_WaveOpen(&bad, 0), 0);
    EXPECT_EQ(out.m_F_n_WaveOpen(nullptr, 0), 0);
    out.m_S_WavePlay(nullptr, 0); // closed: nothing
    EXPECT_EQ(out.m_F_n_IsOpen(), 0);
    const WAVEFORMATEX fmt = Pcm16Mono();
    EXPECT_EQ(out.m_F_n_WaveOpen(&fmt, 0), 1);
    out.m_S_SetWaveVolume(0x80008000u);
    out.m_S_WavePlay(nullptr, 0);
    ASSERT_TRUE(out.AwaitCount(1));
}
