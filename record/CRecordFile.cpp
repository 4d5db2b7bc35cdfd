/*
 * Reads and writes the byte layout of recordings: the image file with its header and frames, the
 * GOP index beside it, the info block that may stand in front, and the folder and file names. The
 * methods keep no state of their own but share the position of the file handed in, so the order of
 * calls matters. s_F_b_SkipFileInfo leaves that position where the content starts, and the header
 * and index readers go on from there. Index entries of both versions end up as time, offset and
 * size, checked against the image length.
 */
#include "record/CRecordFile.h"

#include "record/CRecordLock.h"

#include "global/env/CGFunc.h"
#include "global/shm/RecordFrameHeader.h"
#include "base/CSFunc.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/uio.h>

namespace
{
    constexpr uint32_t kHeaderSize = sizeof(nsRecord::stDef_FileHeader);
    constexpr uint32_t kInfoSize = sizeof(nsRecord::stDef_FileInfo);
    constexpr uint64_t kDayMs = 86400000ULL;
    // A GOP index larger than this cannot belong to an image file below 4 GiB.
    constexpr uint64_t kMaxGopIndexLen = 1ULL << 31;

    // Frame header fields; frames lie at any byte offset, so fields are copied out.
    constexpr int kFrmSize = offsetof(nsRecord::stDef_FrameHeader, nSize);
    constexpr int kFrmOffset = offsetof(nsRecord::stDef_FrameHeader, nGopFilePos);
    constexpr int kFrmTime = offsetof(nsRecord::stDef_FrameHeader, nTm);
    constexpr int kFrmFlags = offsetof(nsRecord::stDef_FrameHeader, byFlag);
    constexpr int kFrmSpare = offsetof(nsRecord::stDef_FrameHeader, byHasExtra);
    constexpr int kFrmKeyValue = offsetof(nsRecord::stDef_FrameHeader, wExtra);
    // Frame headers are handled as raw byte arrays of this size, so the struct behind the offsets
    // must match it exactly.
    static_assert(sizeof(nsRecord::stDef_FrameHeader) == nsRecord::vs_nFrameHeaderSize);
    static_assert(nsRecord::QX_FRAME_KEY == nsRecord::vs_nKeyFrameFlag);

    uint32_t FourCC(const char *p)
    {
        uint32_t n;
        std::memcpy(&n, p, 4);
        return n;
    }

    bool Same(const char *a, const char *b)
    {
        return a && std::strcmp(a, b) == 0;
    }

    template <typename T>
    T Get(const BYTE *p, int at)
    {
        T v;
        std::memcpy(&v, p + at, sizeof(T));
        return v;
    }

    void FillName(char (&dst)[66], const QString &name)
    {
        // Zeroing first pads the field, and the limit of 65 bytes leaves the last one as the
        // terminator.
        std::memset(dst, 0, sizeof(dst));
        const QByteArray utf8 = name.toUtf8();
        std::memcpy(dst, utf8.constData(),
                    CRecordFile::s_F_n_Utf8Fit(utf8.constData(), size_t(utf8.size()), sizeof(dst) - 1));
    }

    bool FileOk(CFileRW &f)
    {
        // The writers below take no result from m_S_Write, so they learn of a failure from the
        // file's error state here.
        return f.m_F_b_IsOpen() && f.m_F_n_GetError() == 0;
    }
}

// ---------------------------------------------------------------- names

size_t CRecordFile::s_F_n_Utf8Fit(const char *pl_szText, size_t vl_nLen, size_t vl_nMax)
{
    // Gives the longest length up to vl_nMax that does not cut the last character. For the bytes
    // 61 C3 A9 and a limit of 2, the last byte kept is the lead C3, whose character needs 2 bytes
    // and would end at 3, so the result is 1.
    if (!pl_szText)
        return 0;
    const size_t m = std::min(vl_nLen, vl_nMax);
    // Back over the continuation bytes at the end to the lead byte of the last character;
    // that character stays only when all its bytes are there.
    size_t i = m;
    while (i > 0 && m - i < 4 && (static_cast<unsigned char>(pl_szText[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i == 0)
        return m;
    const unsigned char lead = static_cast<unsigned char>(pl_szText[i - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return need > 1 && i - 1 + need > m ? i - 1 : m;
}

QString CRecordFile::s_F_s_DayFolderName(uint64_t vl_nTimeMs)
{
    using namespace std::chrono;
    // Whole days since 1970 in UTC, so the folder does not depend on the local time zone; 86400000
    // gives 19700102UTC.
    const year_month_day ymd{sys_days{days{static_cast<int64_t>(vl_nTimeMs / kDayMs)}}};
    return QString::asprintf("%04d%02d%02dUTC", static_cast<int>(ymd.year()),
                             static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

QString CRecordFile::s_F_s_ChannelFolderName(uint32_t vl_nChannel)
{
    return QString::asprintf("CH%03u", vl_nChannel);
}

QString CRecordFile::s_F_s_RecordFolder(const QString &vl_sRecordPath, uint64_t vl_nTimeMs,
                                        uint32_t vl_nChannel)
{
    return QString("%1/%2/%3").arg(vl_sRecordPath, s_F_s_DayFolderName(vl_nTimeMs),
                                   s_F_s_ChannelFolderName(vl_nChannel));
}

QString CRecordFile::s_F_s_DelFolder(const QString &vl_sDisk)
{
    return vl_sDisk + "/del";
}

QString CRecordFile::s_F_s_FileBaseName(const QString &vl_sPrefix, uint32_t vl_nChannel,
                                        uint64_t vl_nStartMs)
{
    return vl_sPrefix + QString::asprintf("CH%03u%lld", vl_nChannel, static_cast<long long>(vl_nStartMs));
}

QString CRecordFile::s_F_s_GopIndexPath(const QString &vl_sImgPath)
{
    // What follows the last dot is replaced, so video.img gives video.dat; a path without a dot
    // comes back unchanged.
    const qsizetype nDot = vl_sImgPath.lastIndexOf('.');
    if (nDot < 0)
        return vl_sImgPath;
    return vl_sImgPath.left(nDot + 1) + "dat";
}

QString CRecordFile::s_F_s_BaseName(const QString &vl_sPath)
{
    qsizetype n = vl_sPath.lastIndexOf('\\');
    if (n < 0)
        n = vl_sPath.lastIndexOf('/');
    return n < 0 ? vl_sPath : vl_sPath.mid(n + 1);
}

QString CRecordFile::s_F_s_IndexFileName(bool vl_bAudio, int vl_nStream)
{
    if (vl_bAudio)
        return vl_nStream == 0 ? QStringLiteral("a_fileindex") : QString();
    if (vl_nStream == 0)
        return QStringLiteral("v_fileindex");
    return vl_nStream == 1 ? QStringLiteral("Sv_fileindex") : QString();
}

// ---------------------------------------------------------------- header

uint32_t CRecordFile::s_F_n_VideoFourCC(const char *pl_szRingCodec)
{
    // The stored code differs from the ring's name for JPEG and MP4V-ES, which become MJPG and
    // XVID. An unknown or null name gives 0, which the header stores as four zero bytes.
    if (Same(pl_szRingCodec, "H264"))
        return FourCC("H264");
    if (Same(pl_szRingCodec, "H265"))
        return FourCC("H265");
    if (Same(pl_szRingCodec, "JPEG"))
        return FourCC("MJPG");
    if (Same(pl_szRingCodec, "MP4V-ES"))
        return FourCC("XVID");
    return 0;
}

uint32_t CRecordFile::s_F_n_AudioFourCC(const char *pl_szRingCodec)
{
    if (Same(pl_szRingCodec, "G726-32"))
        return FourCC("G726");
    if (Same(pl_szRingCodec, "PCMU"))
        return FourCC("PCMU");
    if (Same(pl_szRingCodec, "L16"))
        return FourCC("L16 ");
    return 0;
}

WORD CRecordFile::s_F_n_AudioBitRate(const char *pl_szRingCodec)
{
    if (Same(pl_szRingCodec, "G726-32"))
        return 32000;
    if (Same(pl_szRingCodec, "PCMU"))
        return 64000;
    // 128000 bit/s does not fit the 16-bit word; stored files carry its low 16 bits.
    if (Same(pl_szRingCodec, "L16"))
        return static_cast<WORD>(128000 & 0xFFFF);
    return 0;
}

void CRecordFile::s_S_InitFileHeader_V(nsRecord::stDef_FileHeader &vl_header, const QString &vl_sDevName,
                                       uint32_t vl_nDevIndex, int vl_nRecMode, WORD vl_nWidth,
                                       WORD vl_nHeight, const char *pl_szRingCodec)
{
    std::memset(&vl_header, 0, sizeof(vl_header));
    FillName(vl_header.szDevName, vl_sDevName);
    vl_header.nChannel = static_cast<BYTE>(vl_nDevIndex);
    vl_header.nRecMode = static_cast<BYTE>(vl_nRecMode);
    vl_header.nWidthOrBitRate = vl_nWidth;
    vl_header.nHeightOrRate = vl_nHeight;
    vl_header.nDepthOrChannels = 24;
    const uint32_t n = s_F_n_VideoFourCC(pl_szRingCodec);
    std::memcpy(vl_header.szCodec, &n, 4);
}

void CRecordFile::s_S_InitFileHeader_A(nsRecord::stDef_FileHeader &vl_header, const QString &vl_sDevName,
                                       uint32_t vl_nDevIndex, int vl_nRecMode, const char *pl_szRingCodec)
{
    std::memset(&vl_header, 0, sizeof(vl_header));
    FillName(vl_header.szDevName, vl_sDevName);
    vl_header.nChannel = static_cast<BYTE>(vl_nDevIndex);
    vl_header.nRecMode = static_cast<BYTE>(vl_nRecMode);
    // s_F_st_AudioFormat later divides this by the sample rate to get the bits per sample, so the
    // two values must agree.
    vl_header.nWidthOrBitRate = s_F_n_AudioBitRate(pl_szRingCodec);
    vl_header.nHeightOrRate = 8000;
    vl_header.nDepthOrChannels = 1;
    const uint32_t n = s_F_n_AudioFourCC(pl_szRingCodec);
    std::memcpy(vl_header.szCodec, &n, 4);
}

CRecordFile::stDef_AudioFormat CRecordFile::s_F_st_AudioFormat(const nsRecord::stDef_FileHeader &vl_header)
{
    // The stored bit rate of L16 is 128000 cut to 16 bits, which is 62464, and 62464 / 8000 would
    // give 7 bits, so its format is fixed here.
    if (std::memcmp(vl_header.szCodec, "L16 ", 4) == 0)
        return {16, 8000, 1};
    const int nRate = vl_header.nHeightOrRate;
    // Bits per sample are bit rate over sample rate: 32000 / 8000 is 4 for G726 and 64000 / 8000
    // is 8 for PCMU. A zero rate gives 0 bits instead of a division by zero.
    return {nRate ? vl_header.nWidthOrBitRate / nRate : 0, nRate, vl_header.nDepthOrChannels & 0xFF};
}

CRecordFile::stDef_AudioFormat CRecordFile::s_F_st_AudioFormat(const nsRecord::stDef_ProfileData &vl_record)
{
    if (std::memcmp(vl_record.szCodec, "L16 ", 4) == 0)
        return {16, 8000, 1};
    return {vl_record.a.nBitsPerSample, vl_record.a.nSampleRate, vl_record.a.nChannels};
}

int CRecordFile::s_F_n_ReadFileHeader(CFileRW &vl_img, nsRecord::stDef_FileHeader &vl_header)
{
    if (!vl_img.m_F_b_IsOpen())
        return emDef_Err_Open;
    const uint64_t nLen = vl_img.m_F_n_GetLength();
    // The call also sets the read position, to just after the block or to 0, so the header read
    // below needs no seek of its own.
    const uint64_t nStart = s_F_b_SkipFileInfo(vl_img, nsRecord::vs_szKindImg) ? kInfoSize : 0;
    if (nLen < nStart + kHeaderSize)
        return emDef_Err_Short;
    if (vl_img.m_F_n_Read(&vl_header, kHeaderSize) != kHeaderSize)
        return emDef_Err_Short;
    vl_header.szDevName[sizeof(vl_header.szDevName) - 1] = 0;
    return static_cast<int>(nStart + kHeaderSize);
}

bool CRecordFile::s_F_b_WriteFileHeader(CFileRW &vl_img, const nsRecord::stDef_FileHeader &vl_header)
{
    // The header goes over the first bytes of the file, and the position is left behind it; a
    // caller rewriting it later must move on before adding frames.
    if (vl_img.m_F_n_Seek(0, 0) != 0)
        return false;
    vl_img.m_S_Write(&vl_header, kHeaderSize);
    return FileOk(vl_img);
}

// ---------------------------------------------------------------- frames

void CRecordFile::s_S_SetFrameFields(BYTE *pl_pFrameHeader, uint32_t vl_nOffset, int vl_nRecMode,
                                     bool vl_bMarkMode)
{
    std::memcpy(pl_pFrameHeader + kFrmOffset, &vl_nOffset, 4);
    // Mode bits are added to the flag byte without clearing those already set, and the mask keeps
    // the mode out of bit 7: a mode of 0x85 adds only 0x05.
    if (vl_bMarkMode)
        pl_pFrameHeader[kFrmFlags] |= static_cast<BYTE>(vl_nRecMode & 0x7F);
}

bool CRecordFile::s_F_b_IsKeyFrame(const BYTE *pl_pFrameHeader)
{
    return (pl_pFrameHeader[kFrmFlags] & nsRecord::vs_nKeyFrameFlag) != 0;
}

bool CRecordFile::s_F_b_WriteFrame(CFileRW &vl_img, const BYTE *pl_pFrameHeader, const BYTE *pl_pPayload,
                                   uint32_t vl_nSize)
{
    const int fd = vl_img.m_F_h_GetFileHandle();
    if (fd < 0 || !pl_pFrameHeader || (vl_nSize && !pl_pPayload))
        return false;
    // Header and payload go out in one call without being joined in a buffer first. When the
    // result is false, part of the frame may already be in the file.
    iovec iov[2] = {{const_cast<BYTE *>(pl_pFrameHeader), nsRecord::vs_nFrameHeaderSize},
                    {const_cast<BYTE *>(pl_pPayload), vl_nSize}};
    int nIov = vl_nSize ? 2 : 1;
    iovec *pIov = iov;
    while (nIov > 0)
    {
        const ssize_t n = ::writev(fd, pIov, nIov);
        // A signal that came before any byte was written is no error, so the call is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write: go on after the bytes that were taken.
        size_t nDone = static_cast<size_t>(n);
        // If the header and 10 of 100 payload bytes were taken, the header entry is dropped and
        // the payload entry goes on 10 bytes in, with 90 left.
        while (nIov > 0 && nDone >= pIov->iov_len)
        {
            nDone -= pIov->iov_len;
            ++pIov;
            --nIov;
        }
        if (nIov > 0)
        {
            pIov->iov_base = static_cast<BYTE *>(pIov->iov_base) + nDone;
            pIov->iov_len -= nDone;
        }
    }
    return true;
}

int64_t CRecordFile::s_F_n_ReadFrame(CFileRW &vl_img, uint64_t vl_nOffset, uint64_t vl_nLimit,
                                     stDef_FrameInfo &vl_info, std::vector<BYTE> &vl_payload)
{
    if (!vl_img.m_F_b_IsOpen())
        return emDef_Err_Open;
    const uint64_t nLimit = std::min(vl_nLimit, vl_img.m_F_n_GetLength());
    // The order of the tests matters: the offset is known not to pass nLimit before it is
    // subtracted from it.
    if (vl_nOffset < kHeaderSize || vl_nOffset > nLimit || nLimit - vl_nOffset < nsRecord::vs_nFrameHeaderSize)
        return emDef_Err_Short;
    BYTE hdr[nsRecord::vs_nFrameHeaderSize];
    if (vl_img.m_F_n_Seek(static_cast<int64_t>(vl_nOffset), 0) != vl_nOffset ||
        vl_img.m_F_n_Read(hdr, sizeof(hdr)) != sizeof(hdr))
        return emDef_Err_Short;
    vl_info.nSize = Get<uint32_t>(hdr, kFrmSize);
    vl_info.nPrevOffset = Get<uint32_t>(hdr, kFrmOffset);
    vl_info.nTime = Get<uint64_t>(hdr, kFrmTime);
    vl_info.nFlags = hdr[kFrmFlags];
    vl_info.nReserved = hdr[kFrmSpare];
    vl_info.nKeyValue = Get<WORD>(hdr, kFrmKeyValue);
    // The sum is 64-bit, so a size near 4 GiB does not wrap round and slip under the limit.
    const uint64_t nEnd = vl_nOffset + nsRecord::vs_nFrameHeaderSize + vl_info.nSize;
    if (nEnd > nLimit)
    {
        CSFunc::s_S_Debug("CRecordFile frame at %llu size %u passes %llu",
                          static_cast<unsigned long long>(vl_nOffset), vl_info.nSize,
                          static_cast<unsigned long long>(nLimit));
        return emDef_Err_Damaged;
    }
    // Sized only after the limit test, so a damaged size cannot ask for more memory than the file
    // has bytes.
    vl_payload.resize(vl_info.nSize);
    if (vl_info.nSize && vl_img.m_F_n_Read(vl_payload.data(), vl_info.nSize) != vl_info.nSize)
        return emDef_Err_Short;
    // Header plus payload, so adding the result to vl_nOffset gives the next frame.
    return static_cast<int64_t>(nEnd - vl_nOffset);
}

// ---------------------------------------------------------------- GOP index

bool CRecordFile::s_F_b_WriteGopEntry(CFileRW &vl_dat, uint32_t vl_nOffset, uint64_t vl_nTime)
{
    // Version 0 stores no size; the reader takes it from the next entry's offset, so entries must
    // be appended in file order.
    const nsRecord::stDef_GopEntry_V0 e{vl_nOffset, vl_nTime};
    vl_dat.m_S_Write(&e, sizeof(e));
    return FileOk(vl_dat);
}

bool CRecordFile::s_F_b_WriteGopEntry_V1(CFileRW &vl_dat, uint64_t vl_nTime, uint32_t vl_nOffset,
                                         uint32_t vl_nSize)
{
    const nsRecord::stDef_GopEntry_V1 e{vl_nTime, vl_nOffset, vl_nSize};
    vl_dat.m_S_Write(&e, sizeof(e));
    return FileOk(vl_dat);
}

namespace
{
    // Reads the entries after the fixed part; false on a short read.
    template <typename E>
    bool ReadEntries(CFileRW &f, uint64_t nCount, std::vector<E> &out)
    {
        // The byte count is cast to 32 bits below, which holds because s_F_n_ReadGopIndex refuses
        // files above kMaxGopIndexLen.
        out.resize(nCount);
        const uint64_t nBytes = nCount * sizeof(E);
        return f.m_F_n_Read(out.data(), static_cast<uint32_t>(nBytes)) == nBytes;
    }

    // Index of the first entry from 1 on that is not before the visible start.
    template <typename E>
    size_t FirstVisible(const std::vector<E> &e)
    {
        // Entry 0 serves only as the visible start time. With times 500, 300, 400, 500 and 600 the
        // result is 3, the first entry that reaches 500; if none does, the result is the size and
        // the callers' loops do not run.
        size_t i = 1;
        while (i < e.size() && e[i].nTime < e[0].nTime)
            ++i;
        return i;
    }

    bool InsideImage(uint64_t nOffset, uint64_t nSize, uint64_t nImgLen)
    {
        return nOffset >= kHeaderSize && nOffset + nSize <= nImgLen;
    }
}

int CRecordFile::s_F_n_ReadGopIndex(const QString &vl_sDatPath, uint64_t vl_nImgLen,
                                    std::vector<stDef_GopInfo> &vl_gops)
{
    // Cleared before anything can fail, so an error never leaves the GOPs of an earlier call
    // behind.
    vl_gops.clear();
    CFileRW dat;
    if (!CRecordLock::s_F_n_OpenReader(dat, vl_sDatPath))
        return emDef_Err_Open;
    const uint64_t nLen = dat.m_F_n_GetLength();
    if (nLen > kMaxGopIndexLen)
        return emDef_Err_Damaged;
    // Image offsets and sizes are 32-bit; a larger length cannot be right.
    const uint64_t nImgLen = std::min<uint64_t>(vl_nImgLen, 0xFFFFFFFFULL);
    int16_t nVersion = 0;
    int nDamaged = 0;

    if (s_F_b_SkipFileInfo(dat, nsRecord::vs_szKindDat, &nVersion))
    {
        if (nVersion != 1)
            return emDef_Err_Version;
        // One entry alone is just the visible start, so fewer than two mean an index without GOPs,
        // not an error.
        if (nLen < kInfoSize + 2 * sizeof(nsRecord::stDef_GopEntry_V1))
            return 0;
        std::vector<nsRecord::stDef_GopEntry_V1> e;
        // The division drops an entry at the end that is only partly written.
        if (!ReadEntries(dat, (nLen - kInfoSize) / sizeof(nsRecord::stDef_GopEntry_V1), e))
            return emDef_Err_Short;
        for (size_t i = FirstVisible(e); i < e.size(); ++i)
        {
            if (!e[i].nOffset || !e[i].nSize)
                continue;
            if (!InsideImage(e[i].nOffset, e[i].nSize, nImgLen))
            {
                ++nDamaged;
                continue;
            }
            vl_gops.push_back({e[i].nTime, e[i].nOffset, e[i].nSize});
        }
    }
    else
    {
        if (nLen < 2 * sizeof(nsRecord::stDef_GopEntry_V0))
            return 0;
        std::vector<nsRecord::stDef_GopEntry_V0> e;
        if (!ReadEntries(dat, nLen / sizeof(nsRecord::stDef_GopEntry_V0), e))
            return emDef_Err_Short;
        for (size_t i = FirstVisible(e); i < e.size(); ++i)
        {
            // Offsets 1000 and 5000 in an image of 9000 bytes, both past the header, give two GOPs
            // of 4000 bytes; the last one ends at the image length.
            const uint64_t nEnd = i + 1 < e.size() ? e[i + 1].nOffset : nImgLen;
            if (e[i].nOffset < kHeaderSize)
            {
                ++nDamaged;
                continue;
            }
            // Not yet readable: the GOP reaches past the registered length (entries appended
            // after the newest registration, or a reader holding an older record).
            if (nEnd <= e[i].nOffset || nEnd > nImgLen)
                continue;
            vl_gops.push_back({e[i].nTime, e[i].nOffset, static_cast<uint32_t>(nEnd - e[i].nOffset)});
        }
    }

    if (nDamaged)
    {
        CSFunc::s_S_Debug("CRecordFile %s: %d GOP entries outside the image file",
                          vl_sDatPath.toUtf8().constData(), nDamaged);
        // Damaged entries are dropped as long as some GOP remains; only a list with nothing left
        // is reported as an error.
        if (vl_gops.empty())
            return emDef_Err_Damaged;
    }
    return static_cast<int>(vl_gops.size());
}

// ---------------------------------------------------------------- file-info block

void CRecordFile::s_S_MakeFileInfo(nsRecord::stDef_FileInfo &vl_info, const char *pl_szKind)
{
    std::memset(&vl_info, 0, sizeof(vl_info));
    vl_info.nVersion = 1;
    // A kind that fills the field has no ending zero, and a shorter one is padded by the zeros
    // above.
    if (pl_szKind)
        std::memcpy(vl_info.szKind, pl_szKind, strnlen(pl_szKind, sizeof(vl_info.szKind)));
    vl_info.szMark[0] = '#';
    vl_info.szMark[1] = '$';
    CGFunc::s_F_b_CalFileInfoChecksum(&vl_info);
}

bool CRecordFile::s_F_b_WriteFileInfo(CFileRW &vl_file, const char *pl_szKind)
{
    nsRecord::stDef_FileInfo info;
    s_S_MakeFileInfo(info, pl_szKind);
    // Written at the current position, so the caller must be at the start of the file for
    // s_F_b_SkipFileInfo to find the block.
    vl_file.m_S_Write(&info, sizeof(info));
    return FileOk(vl_file);
}

bool CRecordFile::s_F_b_SkipFileInfo(CFileRW &vl_file, const char *pl_szKind, int16_t *pl_pVersion)
{
    nsRecord::stDef_FileInfo info;
    if (vl_file.m_F_n_Seek(0, 0) != 0)
        return false;
    // A file shorter than the block is not read at all. pl_pVersion is written only when the block
    // is accepted, so callers should give it a starting value.
    if (vl_file.m_F_n_GetLength() >= kInfoSize && vl_file.m_F_n_Read(&info, kInfoSize) == kInfoSize &&
        CGFunc::s_F_b_ChkFileInfo(&info, pl_szKind))
    {
        if (pl_pVersion)
            *pl_pVersion = info.nVersion;
        return true;
    }
    // The bytes just read were content, not a block, so the position goes back for the caller to
    // read them.
    vl_file.m_F_n_Seek(0, 0);
    return false;
}
