/*
 * Writes AVI files and checks them byte by byte, and where ffmpeg is installed also by decoding
 * them. A test creates a file in a temporary directory, feeds it frames, sound or text, closes it
 * and then reads it back at fixed offsets with U32 and Tag. The writer keeps a due time for each
 * stream, which moves on with every write and decides the interleaving. Headers and filler take up
 * the first 2048 bytes, then come the chunks and last the index. Other tests cover refused input,
 * failed writes and the subtitle file beside the video.
 */
#include "base/media/CAviFile.h"

#include "testkit/H264Units.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error.
Bytes ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Puts the value together from single bytes, so pos needs no alignment and the host's byte order
// does not matter. All four bytes from pos on must lie inside b.
uint32_t U32(const Bytes &b, size_t pos)
{
    // Widened before the shift: a byte of 128 or more moved up by 24 would not fit a signed int.
    return uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 |
           uint32_t(b[pos + 3]) << 24;
}

std::string Tag(const Bytes &b, size_t pos)
{
    return std::string(reinterpret_cast<const char *>(b.data()) + pos, 4);
}

CAviFile::V_INFO VideoInfo(double fps)
{
    // Written low byte first, 0x34363248 becomes the bytes 48 32 36 34.
    return CAviFile::V_INFO{160, 120, fps, 0x34363248}; // "H264"
}
}

TEST(CAviFile, H264AndPcmReadByFfprobe)
{
    if (!QxTest::HaveProgram("ffmpeg") || !QxTest::HaveProgram("ffprobe"))
        QX_SKIP_MISSING() << "ffmpeg not installed";
    QxTest::TempDir dir;
    const std::string h264 = dir.Path("clip.h264"), avi = dir.Path("clip.avi");
    // Without B-frames (-bf 0) the stored order is also the display order, so frames can be
    // written just as they are split. 50 frames at 25 per second last 2 s.
    ASSERT_EQ(0, QxTest::Shell("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 50 "
                               "-c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p -f h264 " + h264));
    const auto units = QxTest::SplitAccessUnits(ReadAll(h264));
    ASSERT_EQ(units.size(), 50u);
    ASSERT_TRUE(units[0].key);

    CAviFile file;
    const auto vi = VideoInfo(25);
    ASSERT_EQ(1, file.m_F_n_CreateAviFile(QString::fromStdString(avi), &vi, nullptr, false));
    const CAviFile::A_INFO ai{1, 8000, 16};
    ASSERT_EQ(1, file.m_F_n_SetAudioInfo(&ai));
    // A start other than zero shows that the due times are absolute: both streams must end at 1000
    // + 2000.
    file.m_S_SetStartTime(1000);

    // 2 s of a 440 Hz tone in 40 ms chunks, interleaved by due time.
    std::vector<int16_t> pcm(16000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    // 640 bytes are 320 samples or 40 ms, as long as one video frame. The 32000 bytes divide into
    // exactly 50 chunks, so the last write does not run past the end.
    const int kChunk = 640;
    size_t nVideo = 0, nAudioPos = 0;
    const char *pAudio = reinterpret_cast<const char *>(pcm.data());
    while (nVideo < units.size() || nAudioPos < pcm.size() * 2)
    {
        // Once the sound is used up, the remaining turns go to video, and the other way round. A
        // tie goes to video, which is why the first chunk in the file is a frame.
        const bool bVideo = nAudioPos >= pcm.size() * 2 ||
                            (nVideo < units.size() && file.m_F_n_GetNextVideoTime() <= file.m_F_n_GetNextAudioTime());
        if (bVideo)
        {
            const auto &u = units[nVideo++];
            ASSERT_EQ(1, file.m_F_n_WriteVideo(reinterpret_cast<const char *>(u.data.data()), int(u.data.size()), u.key));
        }
        else
        {
            ASSERT_EQ(1, file.m_F_n_WriteAudio(pAudio + nAudioPos, kChunk));
            nAudioPos += kChunk;
        }
    }
    EXPECT_EQ(file.m_F_n_GetNextVideoTime(), 3000u);
    EXPECT_EQ(file.m_F_n_GetNextAudioTime(), 3000u);
    // 50 frames are a whole multiple of the 25 in a second.
    EXPECT_TRUE(file.m_F_b_IsMultipleFPS());
    file.m_S_CloseAviFile();
    EXPECT_FALSE(file.m_F_b_IsCreate());

    // Video: 50 decoded frames over 2 s. Audio: 16000 samples (2 s at 8000 Hz) in 50 chunks.
    const std::string out = QxTest::ShellOutput("ffprobe -v error -count_frames -show_entries "
                                       "stream=codec_name,codec_type,duration,nb_frames,nb_read_frames:"
                                       "format=duration -of csv=p=0 " + avi);
    EXPECT_NE(out.find("h264,video,2.000000,50,50\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pcm_s16le,audio,N/A,16000,50\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n2.000000\n"), std::string::npos) << out;
    // The decoder takes every frame without complaint.
    EXPECT_EQ(0, QxTest::Shell("ffmpeg -v error -xerror -i " + avi + " -f null - 2>/dev/null"));

    // Header offsets and sizes.
    const Bytes b = ReadAll(avi);
    ASSERT_GT(b.size(), 2048u);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, eight bytes together.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(Tag(b, 8), "AVI ");
    EXPECT_EQ(Tag(b, 12), "LIST");
    // 4 for the list type, 64 for the main header, 132 for the video stream list and 108 for the
    // audio stream list, each with its eight-byte chunk header.
    EXPECT_EQ(U32(b, 16), 308u);
    EXPECT_EQ(Tag(b, 24), "avih");
    EXPECT_EQ(U32(b, 32), 40000u);      // microseconds per frame
    EXPECT_EQ(U32(b, 44), 0x10010u);    // flags: interleaved, has index
    EXPECT_EQ(U32(b, 48), 50u);         // total frames
    EXPECT_EQ(U32(b, 56), 2u);          // streams
    EXPECT_EQ(Tag(b, 88), "LIST");
    EXPECT_EQ(U32(b, 92), 124u);
    EXPECT_EQ(Tag(b, 108), "vids");
    EXPECT_EQ(U32(b, 112), vi.compressor);
    EXPECT_EQ(Tag(b, 220), "LIST");
    EXPECT_EQ(U32(b, 224), 100u);
    EXPECT_EQ(Tag(b, 240), "auds");
    EXPECT_EQ(Tag(b, 328), "JUNK");
    // The filler takes up what the stream headers leave: 328 + 8 + 1700 = 2036. The chunk list
    // thus starts at the same place with or without sound.
    EXPECT_EQ(U32(b, 332), 2028u - 328u);
    EXPECT_EQ(Tag(b, 2036), "LIST");
    EXPECT_EQ(Tag(b, 2044), "movi");
    EXPECT_EQ(Tag(b, 2048), "00db");
    // The list size counts from the "movi" tag at 2044, so adding it there gives the first byte
    // after the list.
    const uint32_t nMoviEnd = 2044 + U32(b, 2040);
    EXPECT_EQ(Tag(b, nMoviEnd), "idx1");
    // An index entry has 16 bytes: tag, flags, offset and length, four bytes each.
    const uint32_t nEntries = U32(b, nMoviEnd + 4) / 16;
    EXPECT_EQ(nEntries, 50u + 50u);
    EXPECT_EQ(nMoviEnd + 8 + nEntries * 16, b.size());
    // First index entry: key video at the first chunk's tag.
    EXPECT_EQ(Tag(b, nMoviEnd + 8), "00db");
    EXPECT_EQ(U32(b, nMoviEnd + 12), 0x10u);
    // The offset counts from the start of the file, not from the "movi" tag.
    EXPECT_EQ(U32(b, nMoviEnd + 16), 2048u);
    EXPECT_EQ(U32(b, nMoviEnd + 20), units[0].data.size());
}

TEST(CAviFile, VideoOnlyLayoutPaddingAndTruncation)
{
    QxTest::TempDir dir;
    const std::string avi = dir.Path("v.avi");
    // The new file will have 2112 bytes, so without truncation most of these would remain behind
    // the index.
    std::ofstream(avi, std::ios::binary) << std::string(100000, 'x'); // an older, longer file

    CAviFile file;
    const auto vi = VideoInfo(25);
    ASSERT_EQ(1, file.m_F_n_CreateAviFile(QString::fromStdString(avi), &vi, nullptr, false));
    ASSERT_EQ(1, file.m_F_n_WriteVideo("abc", 3, true));
    ASSERT_EQ(1, file.m_F_n_WriteVideo("defg", 4, false));
    // Payload alone is counted, 3 + 4, without chunk headers or padding.
    EXPECT_EQ(file.m_F_n_GetWriteSize(), 7u);
    file.m_S_CloseAviFile();

    const Bytes b = ReadAll(avi);
    // 108 less than with sound, since the audio stream list is absent; the filler below grows by
    // the same amount.
    EXPECT_EQ(U32(b, 16), 200u);
    EXPECT_EQ(U32(b, 56), 1u);
    EXPECT_EQ(Tag(b, 220), "JUNK");
    EXPECT_EQ(U32(b, 224), 2028u - 220u);
    EXPECT_EQ(Tag(b, 2048), "00db");
    // The three bytes sit at 2056 to 2058. The zero at 2059 keeps the next chunk on an even
    // offset, 2060.
    EXPECT_EQ(b[2048 + 8 + 3], 0); // padding byte
    // The tag follows the key flag: "00db" for a key frame, "00dc" for any other.
    EXPECT_EQ(Tag(b, 2060), "00dc");
    EXPECT_EQ(U32(b, 2040), 2072u - 2044u);
    EXPECT_EQ(Tag(b, 2072), "idx1");
    EXPECT_EQ(U32(b, 2080 + 8), 2048u);
    EXPECT_EQ(U32(b, 2080 + 12), 3u); // unpadded length
    EXPECT_EQ(Tag(b, 2096), "00dc");
    // No key flag for the second frame.
    EXPECT_EQ(U32(b, 2096 + 4), 0u);
    EXPECT_EQ(U32(b, 2096 + 8), 2060u);
    EXPECT_EQ(b.size(), 2080u + 32u); // the old tail is gone
}

// A frame's time is a whole number of milliseconds, so the remainder of a second is spread over
// some of its frames. At 30 per second, 30 * 33 = 990 and ten frames take 34; at 7 per second, 7 *
// 142 = 994 and six take 143.
TEST(CAviFile, VideoTimeSteps)
{
    struct Case
    {
        double fps;
        int frameMs;
        int longFrames; // frames per second that take one ms more
    };
    for (const Case c : {Case{25, 40, 0}, Case{30, 33, 10}, Case{7, 142, 6}, Case{0.5, 1000, 0}})
    {
        QxTest::TempDir dir;
        CAviFile file;
        const auto vi = VideoInfo(c.fps);
        ASSERT_EQ(1, file.m_F_n_CreateAviFile(QString::fromStdString(dir.Path("t.avi")), &vi, nullptr, false));
        file.m_S_SetStartTime(0);
        // A rate below one counts as one frame per second: 0.5 turns into 0 and is raised to 1.
        const int nWhole = std::max(1, int(c.fps));
        int nLong = 0;
        for (int i = 1; i <= nWhole; ++i)
        {
            const uint64_t before = file.m_F_n_GetNextVideoTime();
            file.m_F_n_WriteVideo("x", 1, i == 1);
            const uint64_t step = file.m_F_n_GetNextVideoTime() - before;
            EXPECT_TRUE(step == uint64_t(c.frameMs) || step == uint64_t(c.frameMs + 1)) << c.fps;
            if (step == uint64_t(c.frameMs + 1))
            {
                ++nLong;
                // The longer frames are those whose number modulo the rate is below longFrames. At
                // 30 per second they are frames 1 to 9 and frame 30, whose remainder is 0.
                EXPECT_LT(i % nWhole, c.longFrames) << "frame " << i << " at " << c.fps;
            }
            // True once the second is full, not before; at one frame per second that is at once.
            EXPECT_EQ(file.m_F_b_IsMultipleFPS(), i == nWhole);
        }
        EXPECT_EQ(nLong, c.longFrames) << c.fps;
        // Each second must add up to exactly 1000 ms, or video would drift away from the sound in
        // a long recording.
        EXPECT_EQ(file.m_F_n_GetNextVideoTime(), 1000u) << c.fps;
    }
}

TEST(CAviFile, ClosedAndBadInput)
{
    CAviFile file;
    // Writing to a closed file gives -1, which sets it apart from the 0 of a write that was tried
    // and failed.
    EXPECT_EQ(file.m_F_n_WriteVideo("x", 1, true), -1);
    EXPECT_EQ(file.m_F_n_WriteAudio("x", 1), -1);
    EXPECT_EQ(file.m_F_n_WriteText("x", 1), -1);
    EXPECT_EQ(file.m_F_n_SetAudioInfo(nullptr), 0);

    QxTest::TempDir dir;
    const QString path = QString::fromStdString(dir.Path("b.avi"));
    EXPECT_EQ(file.m_F_n_CreateAviFile(path, nullptr, nullptr, false), 0);
    // Not-a-number makes every ordering comparison false, so a check such as fps <= 0 alone would
    // let it through.
    auto vi = VideoInfo(NAN);
    EXPECT_EQ(file.m_F_n_CreateAviFile(path, &vi, nullptr, false), 0);
    vi = VideoInfo(25);
    EXPECT_EQ(file.m_F_n_CreateAviFile(QString::fromStdString(dir.Path("no/such/dir/b.avi")), &vi, nullptr, false), 0);
    EXPECT_FALSE(file.m_F_b_IsCreate());

    // The same object is used after three refusals, so a failed creation must leave nothing behind
    // that blocks the next one.
    ASSERT_EQ(file.m_F_n_CreateAviFile(path, &vi, nullptr, false), 1);
    EXPECT_EQ(file.m_F_n_WriteText("x", 1), -1); // no subtitle file
    // A null frame is dropped but still takes its time.
    EXPECT_EQ(file.m_F_n_WriteVideo(nullptr, 10, true), 1);
    EXPECT_EQ(file.m_F_n_GetNextVideoTime(), 40u);
    file.m_S_CloseAviFile();
    const Bytes b = ReadAll(dir.Path("b.avi"));
    EXPECT_EQ(U32(b, 48), 0u);
    // The fixed header area and an index header without entries.
    EXPECT_EQ(b.size(), 2048u + 8u);
}

// A write that does not reach the disk (a file-size limit stands in for a full disk) is
// reported as failed at once, for video, audio and subtitles, and so is the closing.
TEST(CAviFile, FailedWritesAreReported)
{
    QxTest::TempDir dir;
    CAviFile file;
    auto vi = VideoInfo(25);
    ASSERT_EQ(file.m_F_n_CreateAviFile(QString::fromStdString(dir.Path("f.avi")), &vi, "", true), 1);
    CAviFile::A_INFO ai{1, 8000, 16};
    ASSERT_EQ(file.m_F_n_SetAudioInfo(&ai), 1);
    const std::string chunk(3000, 'v');
    EXPECT_EQ(file.m_F_n_WriteVideo(chunk.data(), int(chunk.size()), true), 1);
    EXPECT_EQ(file.m_F_n_WriteText("t", 1), 1);

    struct rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. Once it is ignored, a write over the limit returns
    // an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The first chunk takes 8 + 3000 bytes after the 2048 of headers, which leaves four bytes.
    // Lowering just the soft limit allows it to be raised again below.
    small.rlim_cur = 2048 + 3008 + 4; // no room for the next chunk, nor for the index
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int video = file.m_F_n_WriteVideo(chunk.data(), int(chunk.size()), false);
    const int audio = file.m_F_n_WriteAudio(chunk.data(), int(chunk.size()));
    // Longer than the whole limit of 5060 bytes, so it cannot fit into the subtitle file either,
    // which has a size of its own.
    const std::string text(7000, 's');
    const int subtitle = file.m_F_n_WriteText(text.data(), int(text.size()));
    const int closed = file.m_F_n_CloseAviFile();
    // Limit and signal handler are restored before the first check, so a failing check can still
    // write its report.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(video, 0);
    EXPECT_EQ(audio, 0);
    EXPECT_EQ(subtitle, 0);
    EXPECT_EQ(closed, 0);
    // A failed frame still takes its time.
    EXPECT_EQ(file.m_F_n_GetNextVideoTime(), 80u);
}

TEST(CAviFile, SubtitleFile)
{
    QxTest::TempDir dir;
    // The dot in the directory name would mislead a search for the last dot in the whole path.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.Path("rec.v2"))));
    const std::string avi = dir.Path("rec.v2/cam1.avi");
    CAviFile file;
    const auto vi = VideoInfo(25);
    ASSERT_EQ(1, file.m_F_n_CreateAviFile(QString::fromStdString(avi), &vi, const_cast<char *>("HDR\n"), true));
    // The start time moves the due times but not the subtitle stamps, which begin at zero. Three
    // texts of one second each end at 500 + 3000.
    file.m_S_SetStartTime(500);
    EXPECT_EQ(1, file.m_F_n_WriteText("one", 3));
    // The length decides, not the terminator: just "two" is written.
    EXPECT_EQ(1, file.m_F_n_WriteText("two and more", 3));
    EXPECT_EQ(1, file.m_F_n_WriteText("three", 5));
    EXPECT_EQ(file.m_F_n_GetNextTextTime(), 3500u);
    file.m_S_CloseAviFile();

    const Bytes srt = ReadAll(dir.Path("rec.v2/cam1.srt"));
    // Each text ends one millisecond before the next begins, so two are not shown together.
    EXPECT_EQ(std::string(srt.begin(), srt.end()),
              "HDR\n"
              "1\n00:00:00,000 --> 00:00:00,999\none\n\n"
              "2\n00:00:01,000 --> 00:00:01,999\ntwo\n\n"
              "3\n00:00:02,000 --> 00:00:02,999\nthree\n\n");
}

TEST(CAviFile, SubtitlePath)
{
    // Of several extensions just the last is replaced, and dots in directory names do not count. A
    // path that already ends in ".srt" gets a second one, so the subtitles cannot overwrite the
    // file they belong to.
    const std::pair<const char *, const char *> cases[] = {
        {"/a/b/cam.avi", "/a/b/cam.srt"},
        {"/a.dir/cam", "/a.dir/cam.srt"},
        {"/a/cam.x.avi", "/a/cam.x.srt"},
        {"/a/cam.srt", "/a/cam.srt.srt"},
        {"cam.", "cam.srt"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(CAviFile::s_F_s_SubtitlePath(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
