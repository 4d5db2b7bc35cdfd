/*
 * Turns received audio packets into sound: the codec id picks a decoder once, then each packet is
 * counted, decoded to PCM and written to a wave output. Initialisation has to come first, since
 * without a decoder packets are only counted. The output is opened by the first packet that may be
 * played, so a muted connection never holds a sound device.
 */
#include "outside/Kvl_NVR/CNvrAudioPlay.h"

#include "base/media/CWaveOut.h"
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "codec/audio/CFfmpegDec_L16.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

CNvrAudioPlay::CNvrAudioPlay() = default;

CNvrAudioPlay::~CNvrAudioPlay()
{
    if (vm_pOut)
        vm_pOut->m_S_WaveClose();
    if (vm_pDec)
        vm_pDec->m_S_DeleteSelf(&vm_pDec);
}

bool CNvrAudioPlay::m_F_b_Init(int vl_nCodecId, int vl_nBitRate)
{
    switch (vl_nCodecId)
    {
    case AV_CODEC_ID_PCM_MULAW: vm_pDec = new CFfmpegDec_G711(true); break;
    case AV_CODEC_ID_PCM_ALAW: vm_pDec = new CFfmpegDec_G711(false); break;
    // A stream that reports no bit rate is decoded as 32 kbit/s.
    case AV_CODEC_ID_ADPCM_G726: vm_pDec = new CFfmpegDec_G726(vl_nBitRate > 0 ? vl_nBitRate : 32000); break;
    case AV_CODEC_ID_PCM_S16BE: vm_pDec = new CFfmpegDec_L16(); break;
    default: return false;
    }
    return true;
}

void CNvrAudioPlay::m_S_Packet(const uint8_t *pl_pData, int vl_nLen, bool vl_bPlay)
{
    if (!pl_pData || vl_nLen <= 0)
        return;
    vm_nHeard.fetch_add(1);
    if (!vl_bPlay || !vm_pDec || vm_bOpenFailed)
        return;
    if (!vm_pOut)
    {
        vm_pOut = std::make_unique<CWaveOut>();
        WAVEFORMATEX fmt{};
        fmt.wFormatTag = 1;
        fmt.nChannels = 1;
        fmt.nSamplesPerSec = 8000;
        fmt.wBitsPerSample = 16;
        // One channel of 2 bytes gives 2 bytes a frame, and 8000 frames a second give 16000 bytes.
        fmt.nBlockAlign = 2;
        fmt.nAvgBytesPerSec = 16000;
        if (!vm_pOut->m_F_n_WaveOpen(&fmt, 0))
        {
            vm_bOpenFailed = true; // no sound output: the packets are only counted
            vm_pOut.reset();
            return;
        }
    }
    // A packet of 160 bytes gets room for 160 * 8 + 64 = 1344 bytes.
    const int cap = vl_nLen * 8 + 64; // G.726 at 16 kbit/s expands most: 8 bytes of PCM a byte
    if (cap <= 0)
        return;
    vm_pcm.resize(size_t(cap));
    const int n = vm_pDec->m_F_n_Decoder(const_cast<uint8_t *>(pl_pData), vl_nLen, vm_pcm.data(), cap);
    if (n <= 0)
        return;
    vm_pOut->m_S_WavePlay(vm_pcm.data(), n);
    vm_nPlayed.fetch_add(uint64_t(n));
}
