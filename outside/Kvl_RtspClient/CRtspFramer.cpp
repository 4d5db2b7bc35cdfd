/*
 * Finds the start codes in each access unit, decides from the unit types whether it is a key frame
 * and fills a stDef_Frame for it. m_S_Reset must come first, because a codec of None rejects every
 * unit; m_F_b_Frame then picks the path by codec. Units that are not key frames pass through as
 * pointers into the input, while H.264 and H.265 key frames are rebuilt in vm_vOut. vm_bHaveKey is
 * shared by all the paths: it opens the stream at the first key frame and stays set until the next
 * reset.
 */
#include "outside/Kvl_RtspClient/CRtspFramer.h"

#include "base/CSFunc.h"

#include <cstring>

namespace
{
    const uint8_t kStart[4] = {0, 0, 0, 1};

    // SPS is 7 and PPS is 8.
    bool H264Param(int t) { return t == 7 || t == 8; }
    // VPS is 32, SPS 33 and PPS 34.
    bool H265Param(int t) { return t >= 32 && t <= 34; }
    // Only an IDR slice counts, so a stream without IDR pictures never opens.
    bool H264Key(int t) { return t == 5; }
    // The random access pictures: BLA 16 to 18, IDR 19 and 20, CRA 21.
    bool H265Key(int t) { return t >= 16 && t <= 21; }
}

void CRtspFramer::m_S_Reset(emDef_Codec vl_eCodec, const uint8_t *pl_pConfig, int vl_nConfigLen)
{
    // The codec is set before m_S_TakeParams runs, which reads it to interpret the unit types. All
    // old state goes before the null check, so a session without a configuration inherits nothing.
    vm_eCodec = vl_eCodec;
    vm_bHaveKey = false;
    vm_sVps.clear();
    vm_sSps.clear();
    vm_sPps.clear();
    vm_vConfig.clear();
    if (!pl_pConfig || vl_nConfigLen <= 0)
        return;
    if (vl_eCodec == emDef_Codec::H264 || vl_eCodec == emDef_Codec::H265)
        m_S_TakeParams(pl_pConfig, s_F_v_Nals(pl_pConfig, size_t(vl_nConfigLen), vl_eCodec == emDef_Codec::H265));
    else if (vl_eCodec == emDef_Codec::Mpeg4)
        vm_vConfig.assign(pl_pConfig, pl_pConfig + vl_nConfigLen);
}

// Returns offsets into d, not copies. The type comes from the first header byte: H.265 0x40 gives
// 32, H.264 0x67 gives 7.
std::vector<CRtspFramer::Nal> CRtspFramer::s_F_v_Nals(const uint8_t *d, size_t n, bool vl_bHevc)
{
    std::vector<Nal> out;
    size_t i = 0;
    while (i + 3 <= n)
    {
        // Start codes end in the only 1 byte of their three: find the 1s, then look back.
        const auto *one = static_cast<const uint8_t *>(std::memchr(d + i + 2, 1, n - (i + 2)));
        if (!one)
            break;
        const size_t k = size_t(one - d);
        // The search began at i + 2, so k is at least 2 and both look-backs stay inside the
        // buffer.
        if (d[k - 1] != 0 || d[k - 2] != 0)
        {
            // The next search starts at i + 2, which is k + 1, just past the rejected byte.
            i = k - 1;
            continue;
        }
        i = k - 2;
        if (!out.empty())
        {
            size_t end = i;
            while (end > out.back().nStart && d[end - 1] == 0)
                --end; // zero bytes before a start code belong to it
            out.back().nEnd = end;
        }
        const size_t p = i + 3;
        // A start code at the very end has no header byte and adds no unit. nEnd is n for now; the
        // next start code shortens it.
        if (p < n)
            out.push_back({p, n, vl_bHevc ? (d[p] >> 1) & 0x3F : d[p] & 0x1F});
        i = p;
    }
    return out;
}

// Each set replaces the stored one of its type, so the last wins when a unit repeats them.
void CRtspFramer::m_S_TakeParams(const uint8_t *d, const std::vector<Nal> &nals)
{
    const bool hevc = vm_eCodec == emDef_Codec::H265;
    for (const Nal &nal : nals)
    {
        std::string s(reinterpret_cast<const char *>(d + nal.nStart), nal.nEnd - nal.nStart);
        if (hevc)
        {
            if (nal.nType == 32) vm_sVps = s;
            else if (nal.nType == 33) vm_sSps = s;
            else if (nal.nType == 34) vm_sPps = s;
        }
        else
        {
            if (nal.nType == 7) vm_sSps = s;
            else if (nal.nType == 8) vm_sPps = s;
        }
    }
}

bool CRtspFramer::m_F_b_Frame(const uint8_t *pl_pData, int vl_nLen, stDef_Frame &pl_stOut)
{
    pl_stOut = stDef_Frame();
    if (!pl_pData || vl_nLen <= 0)
        return false;
    switch (vm_eCodec)
    {
    case emDef_Codec::H264:
    case emDef_Codec::H265:
        return m_F_b_NalFrame(pl_pData, vl_nLen, pl_stOut);
    case emDef_Codec::Mpeg4:
        return m_F_b_Mpeg4Frame(pl_pData, vl_nLen, pl_stOut);
    case emDef_Codec::Jpeg:
        return m_F_b_JpegFrame(pl_pData, vl_nLen, pl_stOut);
    default:
        return false;
    }
}

bool CRtspFramer::m_F_b_NalFrame(const uint8_t *d, int n, stDef_Frame &out)
{
    const bool hevc = vm_eCodec == emDef_Codec::H265;
    std::vector<Nal> nals = s_F_v_Nals(d, size_t(n), hevc);
    bool key = false, params = false;
    for (const Nal &nal : nals)
    {
        key = key || (hevc ? H265Key(nal.nType) : H264Key(nal.nType));
        params = params || (hevc ? H265Param(nal.nType) : H264Param(nal.nType));
    }
    // Done even when the unit is then dropped: sets sent on their own before the first key frame
    // still reach its head.
    if (params)
        m_S_TakeParams(d, nals);
    if (!key)
    {
        if (!vm_bHaveKey)
            return false;
        out.pData = d;
        out.nLen = n;
        return true;
    }

    // Key frame: the parameter sets first, then the unit's other NAL units.
    vm_vOut.clear();
    auto put = [this](const uint8_t *p, size_t len) {
        vm_vOut.insert(vm_vOut.end(), kStart, kStart + 4);
        vm_vOut.insert(vm_vOut.end(), p, p + len);
    };
    // Decoding order, VPS before SPS before PPS. Sets not yet seen are skipped.
    for (const std::string *ps : {&vm_sVps, &vm_sSps, &vm_sPps})
        if (!ps->empty() && (hevc || ps != &vm_sVps))
            put(reinterpret_cast<const uint8_t *>(ps->data()), ps->size());
    // An SPS of 20 bytes and a PPS of 4 give 24 + 8 = 32, start codes included.
    const size_t paramLen = vm_vOut.size();
    // The unit's own sets were stored above and already stand at the head.
    for (const Nal &nal : nals)
        if (!(hevc ? H265Param(nal.nType) : H264Param(nal.nType)))
            put(d + nal.nStart, nal.nEnd - nal.nStart);

    vm_bHaveKey = true;
    // Taken after the last put, since an insert may move the buffer.
    out.pData = vm_vOut.data();
    out.nLen = int(vm_vOut.size());
    out.bKey = true;
    out.nParamLen = int(paramLen);
    if (!vm_sSps.empty())
    {
        // The size readers take the first unit after a start code, so hand them the SPS
        // itself (an H.265 key frame opens with its VPS).
        std::vector<uint8_t> sps(kStart, kStart + 4);
        sps.insert(sps.end(), vm_sSps.begin(), vm_sSps.end());
        if (hevc)
            CSFunc::s_S_GetH265WH(sps.data(), int(sps.size()), out.nWidth, out.nHeight);
        else
            CSFunc::s_S_GetH264WH(sps.data(), int(sps.size()), out.nWidth, out.nHeight);
    }
    return true;
}

bool CRtspFramer::m_F_b_Mpeg4Frame(const uint8_t *d, int n, stDef_Frame &out)
{
    // An intra VOP (vop_coding_type 0) makes the key frame.
    bool key = false;
    bool hasConfig = false;
    int picStart = 0;
    // The byte after the four-byte start code is read too, hence i + 4.
    for (int i = 0; i + 4 < n; ++i)
    {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        // A visual object sequence, a video object or a video object layer: the unit brings its
        // own configuration.
        if (code == 0xB0 || code <= 0x2F)
            hasConfig = true;
        if (code == 0xB3 && !picStart)
            picStart = i;
        if (code == 0xB6)
        {
            if (!picStart)
                picStart = i;
            // The type is the top two bits: 0x10 gives 0, intra; 0x50 gives 1, predicted.
            key = (d[i + 4] >> 6) == 0;
            break;
        }
    }
    if (!key)
    {
        if (!vm_bHaveKey)
            return false;
        out.pData = d;
        out.nLen = n;
        return true;
    }
    vm_bHaveKey = true;
    out.bKey = true;
    // With a configuration of 30 bytes in the unit, picStart and so nParamLen are 30.
    if (hasConfig || vm_vConfig.empty())
    {
        out.pData = d;
        out.nLen = n;
        out.nParamLen = hasConfig ? picStart : 0;
    }
    else
    {
        vm_vOut.assign(vm_vConfig.begin(), vm_vConfig.end());
        vm_vOut.insert(vm_vOut.end(), d, d + n);
        out.pData = vm_vOut.data();
        out.nLen = int(vm_vOut.size());
        out.nParamLen = int(vm_vConfig.size());
    }
    CSFunc::s_S_GetMpg4WH(const_cast<uint8_t *>(out.pData), out.nLen, out.nWidth, out.nHeight);
    return true;
}

bool CRtspFramer::m_F_b_JpegFrame(const uint8_t *d, int n, stDef_Frame &out)
{
    // Every whole JPEG opens with FF D8 and is a key frame by itself.
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return false; // not a whole picture
    vm_bHaveKey = true;
    out.pData = d;
    out.nLen = n;
    out.bKey = true;
    CSFunc::s_S_GetJpegWH(const_cast<uint8_t *>(d), n, out.nWidth, out.nHeight);
    return true;
}
