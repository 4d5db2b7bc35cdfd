#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CFfmpegDecA;
class CWaveOut;

// A device connection's live sound: decodes the stream's G.711, G.726 or L16 audio and
// plays it on the PC's output while the caller allows it (the control's sound switch and
// the device's audio flag). Packets not played are only counted.
class CNvrAudioPlay
{
public:
    CNvrAudioPlay();
    ~CNvrAudioPlay();
    CNvrAudioPlay(const CNvrAudioPlay &) = delete;
    CNvrAudioPlay &operator=(const CNvrAudioPlay &) = delete;

    // The stream's FFmpeg codec id; false for a codec it cannot play.
    bool m_F_b_Init(int vl_nCodecId, int vl_nBitRate);
    void m_S_Packet(const uint8_t *pl_pData, int vl_nLen, bool vl_bPlay);

    // Audio packets seen and PCM bytes handed to the output (tests and diagnostics).
    uint64_t m_F_n_Heard() const { return vm_nHeard.load(); }
    uint64_t m_F_n_Played() const { return vm_nPlayed.load(); }

private:
    CFfmpegDecA *vm_pDec = nullptr;
    std::unique_ptr<CWaveOut> vm_pOut;
    bool vm_bOpenFailed = false;
    std::vector<unsigned char> vm_pcm;
    std::atomic<uint64_t> vm_nHeard{0};
    std::atomic<uint64_t> vm_nPlayed{0};
};
