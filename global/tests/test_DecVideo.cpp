/*
 * Tests the decoded-picture buffers, both the shared-memory block and the playback buffer. In the
 * first test a child process creates the block and fills it while the parent maps the same block
 * as a viewer; single bytes over two pipes fix the order: ready, go, quit. The parent reads the
 * fields at fixed byte offsets as well as through the class, so a layout change shows up as a
 * failure.
 */
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr uint64_t kTm = 1700000123456ull;

    using QxTest::ReadByte;
    using QxTest::SendByte;

    // The first term alone repeats after 256 bytes; the i >> 9 term alters it per 512-byte
    // stretch, so a picture shifted by such a distance is still noticed. Byte 0 is 7, byte 512 is
    // 6.
    BYTE PixelAt(size_t i) { return BYTE((i * 31 + 7) ^ (i >> 9)); }

    void ExpectYv12Header(const BITMAPINFOHEADER &b, int w, int h)
    {
        EXPECT_EQ(b.biSize, 40u);
        EXPECT_EQ(b.biWidth, w);
        EXPECT_EQ(b.biHeight, h);
        EXPECT_EQ(b.biPlanes, 1);
        EXPECT_EQ(b.biBitCount, 12);
        EXPECT_EQ(std::memcmp(&b.biCompression, "YV12", 4), 0);
    }
}

// Decoder side: creates the block, then on request puts a picture and its new time.
QX_CHILD(dec_writer)
{
    const int toParent = std::stoi(args.at(0)), fromParent = std::stoi(args.at(1));
    CShmDecVideo_QX blk(2, 5, 1, true);
    // Nothing may be written before 'g' arrives, because the parent first checks that the time is
    // still 0.
    if (!blk.m_F_n_IsOpen() || !SendByte(toParent, 'r') || ReadByte(fromParent) != 'g')
        return 2;
    CShmDecVideo::st_VideoDecInfo *d = blk.m_F_p_GetWriteData();
    const int w = 640, h = 480, size = w * h * 3 / 2;
    BYTE *pic = d->m_F_p_Picture();
    blk.m_S_BeginPicture();
    for (size_t i = 0; i < size_t(size); ++i)
        pic[i] = PixelAt(i);
    d->bmih.biWidth = w;
    d->bmih.biHeight = h;
    d->bmih.biSizeImage = DWORD(size);
    blk.m_S_EndPicture(kTm); // the time last: viewers draw when it changes
    // Waiting for 'q' keeps blk alive while the parent compares the picture.
    return ReadByte(fromParent) == 'q' ? 0 : 3;
}

TEST(DecVideo, ViewerProcessSeesNewTimeAndPictureAtTheirOffsets)
{
    QxTest::TempInstance inst;
    QxTest::Pipe up, down;
    pid_t pid = QxTest::SpawnChild("dec_writer", {up.WriteFdArg(), down.ReadFdArg()});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(up.Read(), 'r');
    CShmDecVideo_QX view(2, 5, 1, false);
    ASSERT_TRUE(view.m_F_n_IsOpen());
    EXPECT_EQ(view.m_F_s_GetShmName(), "New_QX_Video_Decoder_0020051");
    // With third argument 1 the picture area is 2457600 bytes, with 0 it is 19567968; both carry
    // 680 bytes on top. The time lies at 624, the 40-byte header at 632 and the picture at 672.
    EXPECT_EQ(view.m_F_n_GetMemSize(), 2457600 + 680);
    const BYTE *raw = reinterpret_cast<const BYTE *>(view.m_F_p_GetReadData());
    uint64_t tm;
    std::memcpy(&tm, raw + 624, 8);
    EXPECT_EQ(tm, 0u);

    ASSERT_TRUE(down.Write('g'));
    // A viewer polls the time, as the live tiles do between draws.
    uint64_t seen = 0;
    // The loop is bounded so that a child that fails before publishing ends in a failed assertion,
    // not a hang.
    for (long n = 0; n < 200000000 && seen == 0; ++n)
    {
        seen = view.m_F_p_GetReadData()->nTm.Load();
        if (seen == 0)
            sched_yield();
    }
    ASSERT_EQ(seen, kTm);
    std::memcpy(&tm, raw + 624, 8);
    EXPECT_EQ(tm, kTm);
    BITMAPINFOHEADER b;
    std::memcpy(&b, raw + 632, sizeof b);
    ExpectYv12Header(b, 640, 480);
    EXPECT_EQ(b.biSizeImage, 640u * 480 * 3 / 2);
    size_t bad = 0;
    for (size_t i = 0; i < b.biSizeImage; ++i)
        bad += raw[672 + i] != PixelAt(i);
    EXPECT_EQ(bad, 0u);
    // The viewer's copy: record, time and picture of one hand-over.
    std::vector<BYTE> copy(size_t(view.m_F_n_GetPicAreaSize()));
    BITMAPINFOHEADER cb;
    uint64_t ct = 0;
    ASSERT_EQ(view.m_F_n_ReadPicture(copy.data(), int(copy.size()), cb, ct), 1);
    EXPECT_EQ(ct, kTm);
    ExpectYv12Header(cb, 640, 480);
    // This has to be fatal, since the size is the length of the memcmp below.
    ASSERT_EQ(cb.biSizeImage, 640u * 480 * 3 / 2);
    EXPECT_EQ(std::memcmp(copy.data(), raw + 672, cb.biSizeImage), 0);
    ASSERT_TRUE(down.Write('q'));
    EXPECT_EQ(QxTest::WaitChild(pid, 10000), 0);
}

TEST(DecVideo, CreatedBlockIsBlackPictureWithValidHeader)
{
    QxTest::TempInstance inst;
    // A negative first argument yields no block even when creation is requested; the next object
    // asks to open a block that nobody created.
    CShmDecVideo_QX none(-1, 0, 0, true);
    EXPECT_EQ(none.m_F_p_GetReadData(), nullptr);
    CShmDecVideo_QX missing(0, 0, 0, false);
    EXPECT_EQ(missing.m_F_p_GetReadData(), nullptr);

    CShmDecVideo_QX *blk = new CShmDecVideo_QX(0, 63, 0, true);
    ASSERT_NE(blk->m_F_p_GetWriteData(), nullptr);
    EXPECT_EQ(blk->m_F_n_GetMemSize(), 19567968 + 680);
    const CShmDecVideo::st_VideoDecInfo *d = blk->m_F_p_GetReadData();
    ExpectYv12Header(d->bmih, 0, 0);
    EXPECT_EQ(d->nTm.Load(), 0u);
    const BYTE *raw = reinterpret_cast<const BYTE *>(d);
    size_t nonZero = 0;
    // Bytes 632 to 671 hold the header and are skipped; it is nonzero even in a fresh block.
    for (int i = 0; i < 19567968 + 680; ++i)
        nonZero += (i < 632 || i >= 672) && raw[i] != 0;
    EXPECT_EQ(nonZero, 0u) << "only the picture header is set";
    CShmDecVideo *base = blk;
    // The call nulls the pointer whose address it gets; blk keeps its old value and must not be
    // used afterwards.
    base->m_S_DeleteSelf(&base);
    EXPECT_EQ(base, nullptr);
}

TEST(DecVideo, PlaybackBufferHeaderAndFlags)
{
    CPlaybackDecVideo *p = new CPlaybackDecVideo;
    CPlaybackDecVideo::stDef_Info *d = p->m_F_p_GetWriteData();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p->m_F_p_GetReadData(), d);
    EXPECT_EQ(p->m_F_n_GetMaxImageSize(), 19567968);
    ExpectYv12Header(d->bmih, 0, 0);
    EXPECT_EQ(d->nTm.Load(), 0u);
    EXPECT_EQ(d->byNotCurrent, 0);
    EXPECT_FALSE(p->m_F_b_IsPreviewError());

    // Each field that the reset must restore gets a different value first, and the last picture
    // byte is marked to show that the reset does not clear the picture.
    d->byNotCurrent = 1;
    d->nTm = kTm;
    d->bmih.biWidth = 1920;
    d->byPicture[QX_DEC_PIC_MAIN - 1] = 0x55;
    p->m_S_SetPreviewError(true);
    EXPECT_TRUE(p->m_F_b_IsPreviewError());
    p->m_S_ResetBuf();
    EXPECT_FALSE(p->m_F_b_IsPreviewError());
    EXPECT_EQ(d->byNotCurrent, 0);
    EXPECT_EQ(d->nTm.Load(), 0u);
    ExpectYv12Header(d->bmih, 0, 0);
    EXPECT_EQ(d->byPicture[QX_DEC_PIC_MAIN - 1], 0x55) << "the picture itself is left alone";
    p->m_S_DeleteSelf(&p);
    EXPECT_EQ(p, nullptr);
}
