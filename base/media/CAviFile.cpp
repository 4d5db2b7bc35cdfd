/*
 * Records video and audio chunks into an AVI file, with an optional SRT subtitle file beside it.
 * m_F_n_CreateAviFile reserves a zeroed header block, the write methods append chunks behind it
 * through m_F_e_WriteChunk, and m_F_n_CloseAviFile writes the index and then the real header from
 * the totals gathered in stDef_AviState. An audio stream has to be declared with
 * m_F_n_SetAudioInfo before its chunks are accepted. Each write also moves a clock for its kind of
 * data, which tells when the next piece is due.
 */
#include "base/media/CAviFile.h"

#include "base/CFileRW.h"
#include "base/CSFunc.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t kIndexGrowth = 4096;
constexpr uint32_t kFlagKey = 0x10;
constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint32_t kAvihIsInterleaved = 0x10000;

// One idx1 record exactly as it stands in the file: the array is written out as raw memory, so the
// field order and the 16-byte size are part of the file format.
struct stDef_IndexEntry
{
    char tag[4];
    uint32_t flags;
    uint32_t pos;
    uint32_t len;
};
static_assert(sizeof(stDef_IndexEntry) == 16);

// Little-endian field writer over the fixed header block.
class CHeaderOut
{
public:
    // The buffer belongs to the caller and must hold everything written; positions are not checked
    // against its end.
    explicit CHeaderOut(unsigned char *pl_pBuf) : vm_pBuf(pl_pBuf) {}
    void Tag(const char *pl_szTag) { std::memcpy(vm_pBuf + vm_nPos, pl_szTag, 4); vm_nPos += 4; }
    void U32(uint32_t v)
    {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            vm_pBuf[vm_nPos++] = static_cast<unsigned char>(v >> (8 * i));
    }
    void U16(uint16_t v)
    {
        vm_pBuf[vm_nPos++] = static_cast<unsigned char>(v);
        vm_pBuf[vm_nPos++] = static_cast<unsigned char>(v >> 8);
    }
    uint32_t Pos() const { return vm_nPos; }

private:
    unsigned char *vm_pBuf;
    uint32_t vm_nPos = 0;
};

// Whole frames per second for the timing sums, rounded down (29.97 gives 29). The result is at
// least 1, so callers can divide by it, and the cap keeps the conversion within an int.
int WholeFps(double vl_fFps)
{
    // Rates below one frame per second time their frames one second apart.
    return vl_fFps >= 1.0 ? static_cast<int>(std::min(vl_fFps, 1000000.0)) : 1;
}
}

// Everything about the open recording that the closing header needs. It exists only between a
// successful m_F_n_CreateAviFile and the close, so a null vm_pAvi means that no file is open.
struct CAviFile::stDef_AviState
{
    CFileRW file;
    uint32_t width = 0;
    uint32_t height = 0;
    double fps = 0;
    uint32_t compressor = 0;
    uint32_t videoFrames = 0;
    uint16_t audioFormat = 0;
    uint32_t audioChannels = 0;
    int32_t audioRate = 0;
    int32_t audioBits = 0;
    // Payload of the written audio chunks only, without chunk heads or pad bytes.
    uint32_t audioBytes = 0;
    uint32_t textCount = 0;
    int streamCount = 0;
    int videoStream = -1;
    int audioStream = -1;
    int64_t pos = CAviFile::vs_nHeaderSize; // end of the last good chunk
    std::vector<stDef_IndexEntry> index;
};

CAviFile::CAviFile() = default;

CAviFile::~CAviFile()
{
    m_S_CloseAviFile();
}

QString CAviFile::s_F_s_SubtitlePath(const QString &vl_strAviPath)
{
    // A dot counts as the start of an extension only after the last slash: "/a/clip.avi" gives
    // "/a/clip.srt", while "/v.1/clip" gives "/v.1/clip.srt".
    int nSlash = vl_strAviPath.lastIndexOf(QLatin1Char('/'));
    int nDot = vl_strAviPath.lastIndexOf(QLatin1Char('.'));
    QString strSub = nDot > nSlash ? vl_strAviPath.left(nDot + 1) + QStringLiteral("srt")
                                   : vl_strAviPath + QStringLiteral(".srt");
    // Never let the subtitle file be the video file itself.
    if (strSub == vl_strAviPath)
        strSub += QStringLiteral(".srt");
    return strSub;
}

int CAviFile::m_F_n_CreateAviFile(const QString &vl_strPath, const V_INFO *pl_pVideo,
                                  const char *pl_szSubHeader, bool vl_bSubtitle)
{
    // A recording still open is finished first, even when the new arguments are then refused.
    m_S_CloseAviFile();
    if (!pl_pVideo || vl_strPath.isEmpty())
        return 0;
    // NaN, infinite and negative rates are refused; 0 passes and is timed as one frame per second.
    if (!std::isfinite(pl_pVideo->fps) || pl_pVideo->fps < 0)
    {
        CSFunc::s_S_Debug("CAviFile: frame rate is not usable");
        return 0;
    }

    // The state is built locally and handed to vm_pAvi only after the file has accepted its header
    // block, so a failure on the way leaves no half-open recording.
    auto pAvi = std::make_unique<stDef_AviState>();
    if (!pAvi->file.m_F_n_Open(vl_strPath, CFileRW::emDef_OpenOrCreate, true))
    {
        CSFunc::s_S_Debug("CAviFile: cannot open %s", qUtf8Printable(vl_strPath));
        return 0;
    }
    // Zeros hold the place of the header, whose counts and sizes are not known until the file is
    // closed.
    std::vector<unsigned char> zeros(vs_nHeaderSize, 0);
    pAvi->file.m_F_n_SeekToBegin();
    pAvi->file.m_S_Write(zeros.data(), vs_nHeaderSize);
    if (pAvi->file.m_F_n_GetError() != 0)
    {
        CSFunc::s_S_Debug("CAviFile: cannot write %s", qUtf8Printable(vl_strPath));
        return 0;
    }

    vm_strFileName = vl_strPath;
    int nFps = WholeFps(pl_pVideo->fps);
    // The milliseconds lost to rounding are kept for m_S_CalNextVideoTime: 30 fps gives 33 ms per
    // frame and 1000 - 990 = 10 spare ms per second.
    vm_nFrameMS = 1000 / nFps;
    vm_nSpareMS = 1000 - vm_nFrameMS * nFps;
    pAvi->videoStream = pAvi->streamCount++;
    pAvi->width = pl_pVideo->width;
    pAvi->height = pl_pVideo->height;
    pAvi->fps = pl_pVideo->fps;
    pAvi->compressor = pl_pVideo->compressor;
    vm_pAvi = std::move(pAvi);

    // Subtitles are optional: when their file cannot be opened the video is still recorded, and
    // m_F_n_WriteText returns -1.
    if (vl_bSubtitle)
    {
        QString strSub = s_F_s_SubtitlePath(vl_strPath);
        vm_pSubFile = std::fopen(QFile::encodeName(strSub).constData(), "w+b");
        if (!vm_pSubFile)
            CSFunc::s_S_Debug("CAviFile: cannot open subtitle file %s", qUtf8Printable(strSub));
        else if (pl_szSubHeader && *pl_szSubHeader)
            std::fwrite(pl_szSubHeader, 1, std::strlen(pl_szSubHeader), vm_pSubFile);
    }
    vm_nWriteSize = 0;
    return 1;
}

int CAviFile::m_F_n_SetAudioInfo(const A_INFO *pl_pAudio)
{
    if (!vm_pAvi)
        return 0;
    stDef_AviState &avi = *vm_pAvi;
    // The video stream took number 0 at creation, so the first audio stream is 1 and its chunks
    // are tagged "01wb".
    avi.audioStream = avi.streamCount++;
    if (pl_pAudio)
    {
        avi.audioFormat = 1;
        avi.audioChannels = pl_pAudio->channels;
        avi.audioRate = pl_pAudio->samplesPerSec;
        avi.audioBits = pl_pAudio->bitsPerSample;
        vm_nAudioBytesPerMS = pl_pAudio->samplesPerSec / 1000 * (pl_pAudio->bitsPerSample / 8);
    }
    else
    {
        avi.audioFormat = 0;
        avi.audioChannels = 0;
        avi.audioRate = 0;
        avi.audioBits = 0;
        vm_nAudioBytesPerMS = 0;
    }
    return 1;
}

void CAviFile::m_S_SetStartTime(uint64_t vl_nTime)
{
    // All three clocks start from the same time. Opening or closing a file does not reset them.
    vm_nNextVideo = vm_nNextAudio = vm_nNextText = vl_nTime;
}

CAviFile::emDef_Chunk CAviFile::m_F_e_WriteChunk(const char *pl_szTag, uint32_t vl_nFlags, const char *pl_pData,
                                                 int vl_nLen)
{
    stDef_AviState &avi = *vm_pAvi;
    if (vl_nLen < 0 || (!pl_pData && vl_nLen > 0))
        return emDef_Chunk::Dropped;
    // The 32 bytes stand for this chunk's head (8), its index entry (16) and the head of the index
    // (8). A chunk beyond the limit is dropped, which the write methods do not report as an error.
    if (int64_t(vl_nLen) + 16 * int64_t(avi.index.size()) + avi.pos + 32 > vs_nMaxFileSize)
        return emDef_Chunk::Dropped;

    try
    {
        // Index space is secured before anything is written, so the push_back below cannot fail
        // and leave a chunk in the file without its entry.
        if (avi.index.size() == avi.index.capacity())
            avi.index.reserve(avi.index.size() + kIndexGrowth);
    }
    catch (const std::bad_alloc &)
    {
        return emDef_Chunk::Failed;
    }

    unsigned char head[8];
    std::memcpy(head, pl_szTag, 4);
    for (int i = 0; i < 4; ++i)
        head[4 + i] = static_cast<unsigned char>(uint32_t(vl_nLen) >> (8 * i));
    avi.file.m_S_ClearError();
    // Seeks each time instead of relying on the current position, because a failed chunk may have
    // left the file pointer further on.
    avi.file.m_F_n_Seek(avi.pos, 0);
    avi.file.m_S_Write(head, 8);
    avi.file.m_S_Write(pl_pData, uint32_t(vl_nLen));
    // RIFF chunks start on even offsets. The pad byte is not counted in the stored length: 5 data
    // bytes are recorded as 5 but move the position by 8 + 5 + 1 = 14.
    if (vl_nLen & 1)
    {
        const char pad = 0;
        avi.file.m_S_Write(&pad, 1);
    }
    if (avi.file.m_F_n_GetError() != 0)
    {
        // The next chunk overwrites what this one left behind.
        CSFunc::s_S_Debug("CAviFile: cannot write %s", qUtf8Printable(vm_strFileName));
        avi.file.m_S_ClearError();
        return emDef_Chunk::Failed;
    }

    stDef_IndexEntry entry;
    std::memcpy(entry.tag, pl_szTag, 4);
    entry.flags = vl_nFlags;
    entry.pos = uint32_t(avi.pos);
    entry.len = uint32_t(vl_nLen);
    // Entry and position change only after a complete write, so the index never lists a failed
    // chunk.
    avi.index.push_back(entry);
    avi.pos += 8 + vl_nLen + (vl_nLen & 1);
    return emDef_Chunk::Written;
}

// Returns -1 without an open file, 0 when writing failed and 1 otherwise, which includes a dropped
// chunk.
int CAviFile::m_F_n_WriteVideo(const char *pl_pData, int vl_nLen, bool vl_bKey)
{
    if (!vm_pAvi)
        return -1;
    char tag[16];
    // Stream 0 gives "00db" for a key frame and "00dc" for any other.
    std::snprintf(tag, sizeof tag, vl_bKey ? "%02ddb" : "%02ddc", vm_pAvi->videoStream);
    const emDef_Chunk r = m_F_e_WriteChunk(tag, vl_bKey ? kFlagKey : 0, pl_pData, vl_nLen);
    if (r == emDef_Chunk::Written)
        ++vm_pAvi->videoFrames;
    // The clock moves on even when the frame was dropped or failed, so the caller's pacing does
    // not stall. It comes after the count, which selects the longer frames.
    m_S_CalNextVideoTime();
    if (vl_nLen > 0)
        vm_nWriteSize += uint32_t(vl_nLen);
    return r == emDef_Chunk::Failed ? 0 : 1;
}

int CAviFile::m_F_n_WriteAudio(const char *pl_pData, int vl_nLen)
{
    if (!vm_pAvi)
        return -1;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%02dwb", vm_pAvi->audioStream < 0 ? 0 : vm_pAvi->audioStream);
    // Audio chunks belong to a declared audio stream only.
    const emDef_Chunk r =
        vm_pAvi->audioStream >= 0 ? m_F_e_WriteChunk(tag, kFlagKey, pl_pData, vl_nLen) : emDef_Chunk::Dropped;
    if (r == emDef_Chunk::Written)
        vm_pAvi->audioBytes += uint32_t(vl_nLen);
    // Time passes for audio that was not stored as well, just as for video.
    m_S_CalNextAudioTime(vl_nLen);
    if (vl_nLen > 0)
        vm_nWriteSize += uint32_t(vl_nLen);
    return r == emDef_Chunk::Failed ? 0 : 1;
}

int CAviFile::m_F_n_WriteText(const char *pl_szText, int vl_nLen)
{
    if (!vm_pAvi || !vm_pSubFile)
        return -1;
    m_S_CalNextTextTime();
    // The running number alone sets the caption's time, one second each: number 3662 covers second
    // 3661, shown as 01:01:01,000 to 01:01:01,999. A caption that fails still uses up its number.
    uint32_t n = ++vm_pAvi->textCount;
    uint32_t nSec = n - 1;
    unsigned h = nSec / 3600, m = nSec / 60 % 60, s = nSec % 60;
    // The text ends at vl_nLen or at an earlier terminator. Without text the timed entry is still
    // written, empty.
    size_t nText = (pl_szText && vl_nLen > 0) ? strnlen(pl_szText, size_t(vl_nLen)) : 0;
    bool ok = std::fprintf(vm_pSubFile, "%u\n%02u:%02u:%02u,000 --> %02u:%02u:%02u,999\n", n, h, m, s, h, m, s) > 0;
    if (nText)
        ok = std::fwrite(pl_szText, 1, nText, vm_pSubFile) == nText && ok;
    ok = std::fputs("\n\n", vm_pSubFile) >= 0 && ok;
    // Written through at once, so that a full disk shows here and not only at closing.
    ok = std::fflush(vm_pSubFile) == 0 && ok;
    if (!ok)
    {
        CSFunc::s_S_Debug("CAviFile: cannot write the subtitles of %s", qUtf8Printable(vm_strFileName));
        // Clears the stream's error mark so that the next caption is judged on its own.
        std::clearerr(vm_pSubFile);
        return 0;
    }
    return 1;
}

void CAviFile::m_S_CalNextVideoTime()
{
    uint32_t nFrames = vm_pAvi ? vm_pAvi->videoFrames : 0;
    int nFps = vm_pAvi ? WholeFps(vm_pAvi->fps) : 1;
    // Spreads the spare milliseconds over the first frames of each second: at 30 fps ten frames
    // last 34 ms and twenty last 33 ms, together exactly 1000.
    bool bLong = int(nFrames % uint32_t(nFps)) < vm_nSpareMS;
    vm_nNextVideo += uint64_t(vm_nFrameMS + (bLong ? 1 : 0));
}

void CAviFile::m_S_CalNextAudioTime(int vl_nLen)
{
    // Only whole milliseconds count: at 16 bytes per ms, 320 bytes advance the clock by 20. With
    // no known byte rate the clock stands still.
    if (vm_nAudioBytesPerMS > 0 && vl_nLen > 0)
        vm_nNextAudio += uint64_t(vl_nLen / vm_nAudioBytesPerMS);
}

void CAviFile::m_S_CalNextTextTime()
{
    vm_nNextText += 1000;
}

bool CAviFile::m_F_b_IsMultipleFPS() const
{
    if (!vm_pAvi)
        return false;
    // True on each full second's worth of written frames, at 25 fps after 25, 50 and so on, and
    // also before the first frame.
    return vm_pAvi->videoFrames % uint32_t(WholeFps(vm_pAvi->fps)) == 0;
}

// Needs an open recording. The index goes first because the header must state whether it was
// written and where the file ends.
bool CAviFile::m_F_b_WriteIndexAndHeader()
{
    stDef_AviState &avi = *vm_pAvi;

    // Index after the last good chunk.
    unsigned char idxHead[8];
    CHeaderOut ih(idxHead);
    ih.Tag("idx1");
    ih.U32(uint32_t(16 * avi.index.size()));
    avi.file.m_S_ClearError();
    avi.file.m_F_n_Seek(avi.pos, 0);
    avi.file.m_S_Write(idxHead, 8);
    if (!avi.index.empty())
        avi.file.m_S_Write(avi.index.data(), uint32_t(16 * avi.index.size()));
    // A failed index does not stop the header from being written; it only leaves out the index
    // flag and makes the result false.
    bool bIndex = avi.file.m_F_n_GetError() == 0;
    int64_t nFileEnd = avi.pos + 8 + 16 * int64_t(avi.index.size());

    const bool bAudio = avi.audioChannels != 0 && avi.audioBytes != 0;
    // Microseconds per frame, 40000 at 25 fps. Rates near zero give 0, which avoids dividing by
    // zero and overflowing 32 bits.
    const uint32_t nMicro = avi.fps < 0.001 ? 0u : uint32_t(1000000.0 / avi.fps);
    std::vector<unsigned char> hdr(vs_nHeaderSize, 0);
    CHeaderOut o(hdr.data());

    o.Tag("RIFF");
    o.U32(uint32_t(nFileEnd - 8));
    o.Tag("AVI ");
    o.Tag("LIST");
    // Must match the bytes that follow: "hdrl" 4, avih 8 + 56 and the video list 8 + 124 make 200;
    // the audio list adds 8 + 100.
    o.U32(bAudio ? 308 : 200);
    o.Tag("hdrl");

    o.Tag("avih");
    o.U32(56);
    o.U32(nMicro);
    o.U32(10000000);
    o.U32(0);
    o.U32(kAvihIsInterleaved | (bIndex ? kAvihHasIndex : 0));
    o.U32(avi.videoFrames);
    o.U32(0);
    // The stream lists actually written; a set-up audio stream without data has none.
    o.U32(bAudio ? 2 : 1);
    o.U32(0);
    o.U32(avi.width);
    o.U32(avi.height);
    for (int i = 0; i < 4; ++i)
        o.U32(0);

    o.Tag("LIST");
    // "strl" 4, strh 8 + 64 and strf 8 + 40. Adding a field below means changing this size and the
    // one of the outer list.
    o.U32(124);
    o.Tag("strl");
    o.Tag("strh");
    o.U32(64);
    o.Tag("vids");
    o.U32(avi.compressor);
    o.U32(0);
    o.U16(0);
    o.U16(0);
    o.U32(0);
    // The frame rate is the next value divided by this one: 1000000 / 40000 = 25.
    o.U32(nMicro);
    o.U32(1000000);
    o.U32(0);
    o.U32(avi.videoFrames);
    o.U32(0);
    o.U32(0xFFFFFFFFu);
    o.U32(0);
    for (int i = 0; i < 4; ++i)
        o.U32(0); // frame rectangle: four 32-bit values
    o.Tag("strf");
    o.U32(40);
    o.U32(40);
    o.U32(avi.width);
    o.U32(avi.height);
    o.U16(1);
    o.U16(24);
    o.U32(avi.compressor);
    o.U32(avi.width * avi.height);
    for (int i = 0; i < 4; ++i)
        o.U32(0);

    if (bAudio)
    {
        // Bytes per sample over all channels, with bits rounded up to whole bytes: 2 channels of
        // 12 bits give 4. It must not be 0, as the stream length below is divided by it.
        uint32_t nBlock = avi.audioChannels * uint32_t((avi.audioBits + 7) / 8);
        if (nBlock == 0)
            nBlock = 1;
        o.Tag("LIST");
        o.U32(100);
        o.Tag("strl");
        o.Tag("strh");
        o.U32(64);
        o.Tag("auds");
        o.U32(0);
        o.U32(0);
        o.U16(0);
        o.U16(0);
        o.U32(0);
        o.U32(nBlock);
        o.U32(nBlock * uint32_t(avi.audioRate));
        o.U32(0);
        o.U32(avi.audioBytes / nBlock);
        o.U32(0);
        o.U32(0xFFFFFFFFu);
        o.U32(nBlock);
        for (int i = 0; i < 4; ++i)
            o.U32(0); // frame rectangle: four 32-bit values
        o.Tag("strf");
        o.U32(16);
        o.U16(avi.audioFormat);
        o.U16(uint16_t(avi.audioChannels));
        o.U32(uint32_t(avi.audioRate));
        o.U32(nBlock * uint32_t(avi.audioRate));
        o.U16(uint16_t(nBlock));
        o.U16(uint16_t(avi.audioBits));
    }

    uint32_t nJunk = o.Pos();
    o.Tag("JUNK");
    // Fills the gap up to offset 2036, where the movi list head begins. After a video-only header
    // of 220 bytes the filler is 1808 bytes long.
    o.U32(2028 - nJunk);
    CHeaderOut movi(hdr.data() + 2036);
    movi.Tag("LIST");
    // List sizes count from behind the size field, here from "movi" at offset 2044 to the end of
    // the last good chunk.
    movi.U32(uint32_t(avi.pos - 2044));
    movi.Tag("movi");

    avi.file.m_F_n_SeekToBegin();
    avi.file.m_S_Write(hdr.data(), vs_nHeaderSize);
    // Cuts off anything behind the index, such as the remains of a chunk that failed to write.
    if (::ftruncate(avi.file.m_F_h_GetFileHandle(), off_t(nFileEnd)) != 0 ||
        avi.file.m_F_n_GetError() != 0 || !bIndex)
    {
        CSFunc::s_S_Debug("CAviFile: cannot finish %s", qUtf8Printable(vm_strFileName));
        return false;
    }
    return true;
}

int CAviFile::m_F_n_CloseAviFile()
{
    bool ok = true;
    if (vm_pAvi)
    {
        // Has to run while the file is open and before the name is cleared, since its error
        // message uses both the state and the name.
        ok = m_F_b_WriteIndexAndHeader();
        vm_pAvi->file.m_S_Close();
        vm_pAvi.reset();
    }
    vm_strFileName.clear();
    if (vm_pSubFile)
    {
        // fclose stands first in the expression so that the subtitle file is closed even when the
        // video part has already failed.
        ok = std::fclose(vm_pSubFile) == 0 && ok;
        vm_pSubFile = nullptr;
    }
    return ok ? 1 : 0;
}
