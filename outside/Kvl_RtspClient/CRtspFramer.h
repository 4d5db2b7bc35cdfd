#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Turns the access units a camera sends into ring frames. Every key frame leaves with the
// stream's parameter sets at its head (the newest ones seen in the stream, else those of
// the session description), so a reader can start decoding at any GOP. Frames before the
// first key frame are dropped: no reader could decode them.
class CRtspFramer
{
public:
    enum class emDef_Codec { None, H264, H265, Mpeg4, Jpeg };

    struct stDef_Frame
    {
        const uint8_t *pData = nullptr;
        int nLen = 0;
        bool bKey = false;
        int nParamLen = 0; // bytes of parameter sets at the head of a key frame
        int nWidth = 0;    // picture size read from a key frame, 0 when unknown
        int nHeight = 0;
    };

    // Starts over for a new session; pl_pConfig is the codec configuration of the session
    // description (Annex B parameter sets, or the MPEG-4 configuration), may be null.
    void m_S_Reset(emDef_Codec vl_eCodec, const uint8_t *pl_pConfig, int vl_nConfigLen);

    // False when the unit is dropped. The frame points into the input or into this
    // object, valid until the next call.
    bool m_F_b_Frame(const uint8_t *pl_pData, int vl_nLen, stDef_Frame &pl_stOut);

    emDef_Codec m_F_e_Codec() const { return vm_eCodec; }

private:
    struct Nal
    {
        size_t nStart; // first byte after the start code
        size_t nEnd;   // one past the last byte
        int nType;
    };
    static std::vector<Nal> s_F_v_Nals(const uint8_t *d, size_t n, bool vl_bHevc);
    void m_S_TakeParams(const uint8_t *d, const std::vector<Nal> &nals);
    bool m_F_b_NalFrame(const uint8_t *d, int n, stDef_Frame &out);
    bool m_F_b_Mpeg4Frame(const uint8_t *d, int n, stDef_Frame &out);
    bool m_F_b_JpegFrame(const uint8_t *d, int n, stDef_Frame &out);

    emDef_Codec vm_eCodec = emDef_Codec::None;
    bool vm_bHaveKey = false;
    // Newest parameter sets, each a whole NAL unit without start code: H.264 SPS, PPS;
    // H.265 VPS, SPS, PPS.
    std::string vm_sVps, vm_sSps, vm_sPps;
    std::vector<uint8_t> vm_vConfig; // MPEG-4 configuration header
    std::vector<uint8_t> vm_vOut;    // rebuilt key frame
};
