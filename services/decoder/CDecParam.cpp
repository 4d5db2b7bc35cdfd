/*
 * Runs one decode job, from a stream's encoded ring to its decoded-picture block. m_F_b_InitDecode
 * has to succeed first; after it m_F_n_DecodeStep is called over and over, and a call takes at
 * most one frame out of the ring into the caller's buffer and passes it to m_S_Decode. The restart
 * flag links the steps: while it is set, reading begins at a key frame and the codec is compared
 * again. vm_stBmi keeps the picture size from one decode to the next and decides whether a picture
 * goes straight into the block or through the scaler.
 */
#include "services/decoder/CDecParam.h"

#include "base/CSFunc.h"
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "codec/video/CFfmpegDec_H264.h"
#include "codec/video/CFfmpegDec_MJPG.h"
#include "codec/video/CFfmpegDec_MPG4.h"
#include "codec/video/CHisiDec_H265.h"
#include "codec/video/CScaleYV12.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmEncVideo_QX.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
    uint64_t NowUs()
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    }

    // Index in the capability text of the fisheye flag.
    constexpr int kFishEyeChar = 22;
}

CDecParam::CDecParam() = default;

// Also cleans up after a set-up that stopped half way, so any of the three may still be null here.
CDecParam::~CDecParam()
{
    if (vm_pEnc)
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
    if (vm_pDec)
        vm_pDec->m_S_DeleteSelf(&vm_pDec);
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
}

// The zero fill ends a short name with a null and leaves an empty text when there is no ring.
void CDecParam::m_S_RingCodec(char (&pl_szOut)[16]) const
{
    std::memset(pl_szOut, 0, sizeof pl_szOut);
    if (!vm_pEnc)
        return;
    const std::string codec = vm_pEnc->m_F_s_Codec();
    std::memcpy(pl_szOut, codec.data(), codec.size()); // at most 8 of the 16
}

// On failure, what was already opened stays in the members for the destructor, so the caller only
// has to delete the job.
bool CDecParam::m_F_b_InitDecode(CEnvObj *pl_pEnv, int vl_nDev, int vl_nCh, int vl_nStream)
{
    vm_nDev = vl_nDev;
    vm_nCh = vl_nCh;
    vm_nStream = vl_nStream;
    // A 1280 x 720 picture takes 1382400 bytes and fits the sub limit; 1280 x 960 takes 1843200
    // and does not.
    vm_nOutLimit = vl_nStream <= 0 ? vs_nLimitMain : vs_nLimitSub;
    if (!pl_pEnv)
        return false;

    vm_pEnc = pl_pEnv->m_F_p_NewShmEncVideo(vl_nDev, vl_nCh, vl_nStream, false);
    if (!vm_pEnc || !vm_pEnc->m_F_p_GetData())
        return false;
    // Live: a short lag is decoded in order, a longer one goes on at the newest GOP.
    vm_pEnc->m_S_SetLag(CShmEncVideo::emLag_Live);
    vm_pDec = pl_pEnv->m_F_p_NewShmDecVideo(vl_nDev, vl_nCh, vl_nStream, true);
    if (!vm_pDec || !vm_pDec->m_F_p_GetWriteData())
        return false;

    // Kept for the life of the job: restart reads compare the ring's codec with this text.
    m_S_RingCodec(vm_szCodec);
    vm_szCodec[15] = 0;
    if (std::strstr(vm_szCodec, "MP4V-ES"))
        vm_pDecoder = new CFfmpegDec_MPG4(0, 0, false);
    else if (std::strstr(vm_szCodec, "H264"))
        vm_pDecoder = new CFfmpegDec_H264(0, 0, false);
    else if (std::strstr(vm_szCodec, "JPEG"))
        vm_pDecoder = new CFfmpegDec_MJPG(0, 0, false);
    else if (std::strstr(vm_szCodec, "H265"))
        vm_pDecoder = new CHisiDec_H265();
    if (!vm_pDecoder)
        return false;

    // A fresh decoder has no earlier pictures to build on, so the first read must begin at a key
    // frame.
    vm_bRestart = true;
    vm_nExpiry = 0;

    // The fisheye record: views at their defaults when the channel's capability says so.
    CXmlObj *xml = pl_pEnv->m_F_p_GetSystemXML();
    const QString cap = xml ? xml->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d/C%03d", vl_nDev, vl_nCh),
                                                  QStringLiteral("CamCapability"))
                            : QString();
    stDef_FishEye fish;
    std::memset(&fish, 0, sizeof fish);
    // A text of 22 characters is too short; the 23rd character is the one tested. Without the XML
    // object the text is empty and the record stays zero.
    if (cap.size() > kFishEyeChar && cap.at(kFishEyeChar) == QLatin1Char('1'))
    {
        fish.vm_nMode = 1;
        fish.vm_nSelWnd = 0;
        CDewarp::s_S_CalculateMatrix(&fish, 0, 0.0f, 0.0f, 0.0f);
    }
    vm_pDec->m_S_BeginPicture();
    // Written as a picture would be, with the block's own time handed back at the end so that the
    // time does not change.
    std::memcpy(&vm_pDec->m_F_p_GetWriteData()->stFishEye, &fish, sizeof fish);
    vm_pDec->m_S_EndPicture(vm_pDec->m_F_p_GetWriteData()->nTm.Load());
    return true;
}

int CDecParam::m_F_n_FrameCap() const
{
    return vm_pEnc ? vm_pEnc->m_F_n_GetGopSize() : 0;
}

bool CDecParam::m_F_b_CopyFrame(CShmEncVideo::stDef_FrameInfo &pl_stInfo, BYTE *pl_pBuf, int vl_nCap)
{
    const int hdr = int(sizeof(nsRecord::stDef_FrameHeader));
    if (!pl_stInfo.pFrame || !pl_pBuf || vl_nCap < hdr)
        return false;
    std::memcpy(pl_pBuf, pl_stInfo.pFrame, size_t(hdr));
    // The size is taken from the copy, not from the ring, so the bounds check and the copy below
    // use the same number even if the ring is written meanwhile.
    uint32_t size;
    std::memcpy(&size, pl_pBuf, sizeof size);
    if (size > uint32_t(vl_nCap - hdr))
        return false;
    std::memcpy(pl_pBuf + hdr, reinterpret_cast<const BYTE *>(pl_stInfo.pFrame) + hdr, size);
    // Checked after the copy: a check made earlier would say nothing about bytes overwritten while
    // they were being copied.
    if (!vm_pEnc->m_F_b_FrameIntact(pl_stInfo))
        return false;
    // From here on the frame is read from the private buffer, which the ring's writer cannot
    // change.
    pl_stInfo.pFrame = reinterpret_cast<const nsRecord::stDef_FrameHeader *>(pl_pBuf);
    return true;
}

int CDecParam::m_F_n_DecodeStep(BYTE *pl_pBuf, int vl_nCap)
{
    const stDef_EncVideoInfo *ring = vm_pEnc ? vm_pEnc->m_F_p_GetData() : nullptr;
    if (!ring || !vm_pDec || !vm_pDecoder)
        return QX_STEP_NONE;
    if (ring->nStatus.Load() != 2)
    {
        // When the ring returns to status 2 it may carry another codec or a broken sequence; the
        // restart read deals with both.
        vm_bRestart = true;
        return QX_STEP_NONE;
    }
    if (NowUs() < vm_nLastDecodeUs)
        return QX_STEP_NONE;

    CShmEncVideo::stDef_FrameInfo info;
    int r;

    if (vm_bRestart)
    {
        r = vm_pEnc->m_F_n_GetFrameNewestFromI(info, true);
        if (r == 1)
        {
            char codec[16];
            m_S_RingCodec(codec);
            codec[15] = 0;
            // Compared before the frame is copied or decoded, so the old decoder is not fed the
            // new codec. The job cannot change decoders itself; its owner replaces it.
            if (std::strcmp(codec, vm_szCodec) != 0)
            {
                CSFunc::s_S_Debug("Decoder: stream %03d/%03d/%d changed codec from \"%s\" to \"%s\"", vm_nDev, vm_nCh,
                                  vm_nStream, vm_szCodec, codec);
                return QX_STEP_RETIRE;
            }
            if (!m_F_b_CopyFrame(info, pl_pBuf, vl_nCap))
                return QX_STEP_NONE; // overwritten or too large: the next read starts again
            vm_bRestart = false;
            ++vm_nRestarts;
        }
    }
    else
        r = vm_pEnc->m_F_n_ReadFrameNext(info, false, pl_pBuf, vl_nCap);

    // The late frame is dropped and the next step makes the jump. At 2000 ms behind the job
    // restarts, at 1999 ms it reads on. Inside the newest GOP it reads on whatever the delay,
    // since a restart would only go back to that GOP's own key frame.
    if (r == 2 || (r == 1 && !info.bNewestGop && info.nDelay >= vs_nBehindMs))
    {
        vm_bRestart = true;
        return QX_STEP_NONE;
    }
    if (r != 1 || !info.pFrame)
        return QX_STEP_NONE;
    m_S_Decode(info);
    return QX_STEP_FRAME;
}

// Within the limit the size comes back unchanged. For a sub stream, 1920 x 1920 is 5529600 bytes:
// over 1638400 but under the main limit, so a smaller size is sought. At 4096 x 2160, 13271040
// bytes, the main limit is passed too and the result is false.
bool CDecParam::m_F_b_OutputSize(int64_t vl_nLimit, int &pl_nW, int &pl_nH)
{
    const int w = int(vm_stBmi.biWidth), h = int(vm_stBmi.biHeight);
    pl_nW = w;
    pl_nH = h;
    if (CVDecBase::s_F_n_YV12Bytes(w, h) <= vl_nLimit)
        return true;
    const bool fits = CVDecBase::s_F_n_YV12Bytes(w, h) <= int64_t(vs_nLimitMain) &&
                      CScaleYV12::s_F_b_FitSize(w, h, vl_nLimit, pl_nW, pl_nH);
    if (!vm_bOverLimit)
    {
        // Silences further messages until m_S_Decode has written a picture unscaled.
        vm_bOverLimit = true;
        if (fits)
            CSFunc::s_S_Debug("Decoder: stream %03d/%03d/%d picture %dx%d is over its limit of %lld bytes; scaled to %dx%d",
                              vm_nDev, vm_nCh, vm_nStream, w, h, (long long)vl_nLimit, pl_nW, pl_nH);
        else
            CSFunc::s_S_Debug("Decoder: stream %03d/%03d/%d picture %dx%d cannot fit its limit of %lld bytes; skipped",
                              vm_nDev, vm_nCh, vm_nStream, w, h, (long long)vl_nLimit);
    }
    return fits;
}

// The path is chosen from the size known before this frame. On the first frame vm_stBmi is still
// zero, so the decoder is pointed at the block with the limit as its capacity; once vm_stBmi holds
// an oversized picture that can be scaled, later frames go through vm_vFull.
void CDecParam::m_S_Decode(const CShmEncVideo::stDef_FrameInfo &vl_stInfo)
{
    nsRecord::stDef_FrameHeader head;
    std::memcpy(&head, vl_stInfo.pFrame, sizeof head);
    stDef_VideoDecInfo *blk = vm_pDec->m_F_p_GetWriteData();
    // Nothing is written past the stream's limit nor past the block's picture area.
    const int64_t limit = std::min<int64_t>(vm_nOutLimit, vm_pDec->m_F_n_GetPicAreaSize());

    // A size known to be over the limit decodes apart, then is scaled into the block.
    int outW = 0, outH = 0;
    const int64_t known = CVDecBase::s_F_n_YV12Bytes(vm_stBmi.biWidth, vm_stBmi.biHeight);
    const bool scale = known > limit && m_F_b_OutputSize(limit, outW, outH) && (outW != vm_stBmi.biWidth || outH != vm_stBmi.biHeight);
    // Grows only, so a later smaller size reuses the memory.
    if (scale && vm_vFull.size() < size_t(known))
        vm_vFull.resize(size_t(known));

    CVDecBase::stDef_DecParam p;
    p.pInput = const_cast<BYTE *>(reinterpret_cast<const BYTE *>(vl_stInfo.pFrame)) + sizeof head;
    // The size found with the frame lies inside its slot; the header's may have changed since.
    p.nInputLen = int32_t(std::min(head.nSize, vl_stInfo.nSize));
    p.nParamSetLen = int32_t(head.wExtra);
    p.pOutput = scale ? vm_vFull.data() : blk->m_F_p_Picture();
    p.nOutputCap = scale ? int32_t(vm_vFull.size()) : int32_t(limit);
    p.pBmi = &vm_stBmi;

    if (head.byFlag & nsRecord::QX_FRAME_KEY)
        vm_nLastKeyTm = head.nTm;
    // The decoder may change vm_stBmi during the call; these copies tell whether the picture still
    // has the size the scaling was planned for.
    const LONG decW = vm_stBmi.biWidth, decH = vm_stBmi.biHeight;
    // Opened before decoding because the unscaled path writes straight into the block. No return
    // may come between this and m_S_EndPicture, or the block would stay marked as being written.
    vm_pDec->m_S_BeginPicture();
    int got = vm_pDecoder->m_F_n_Decoder(p);
    if (got > 0 && scale && (vm_stBmi.biWidth != decW || vm_stBmi.biHeight != decH))
        got = 0; // the size changed under the scaled path; the next frame takes the new one
    if (got > 0 && scale)
    {
        if (!vm_pScale)
            vm_pScale = std::make_unique<CScaleYV12>();
        got = vm_pScale->m_F_b_Scale(vm_vFull.data(), int(decW), int(decH), blk->m_F_p_Picture(), outW, outH) ? 1 : 0;
    }
    if (got > 0)
    {
        // Set only after a successful picture, so a failed frame leaves the size that viewers
        // already have.
        blk->bmih.biWidth = scale ? outW : vm_stBmi.biWidth;
        blk->bmih.biHeight = scale ? outH : vm_stBmi.biHeight;
        blk->bmih.biSizeImage = scale ? DWORD(CVDecBase::s_F_n_YV12Bytes(outW, outH)) : vm_stBmi.biSizeImage;
        if (!scale)
            vm_bOverLimit = false;
    }
    else if (CVDecBase::s_F_n_YV12Bytes(vm_stBmi.biWidth, vm_stBmi.biHeight) > limit)
        m_F_b_OutputSize(limit, outW, outH); // says once what becomes of this size
    // The time moves on with every frame, picture or not.
    vm_pDec->m_S_EndPicture(head.nTm);
    vm_nLastDecodeUs = NowUs();
    ++vm_nFrames;
}

void CDecParam::m_S_ResetBlock()
{
    if (!vm_pDec || !vm_pDec->m_F_p_GetWriteData())
        return;
    stDef_VideoDecInfo *blk = vm_pDec->m_F_p_GetWriteData();
    vm_pDec->m_S_BeginPicture();
    // Read after m_S_BeginPicture, because the store below ends the write in place of
    // m_S_EndPicture: if 9 is read here, the block is left at 10, whatever the reset put there.
    const uint32_t seq = blk->nSeq.Load();
    vm_pDec->m_S_ResetBuf();
    // The counter moves on past the reset, so a viewer mid-copy drops what it read.
    blk->nSeq = seq + 1;
}
