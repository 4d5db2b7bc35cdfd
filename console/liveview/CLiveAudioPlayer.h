#pragma once

#include "base/CStdThread.h"
#include "base/media/CWaveOut.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CEnvObj;
class CFfmpegDecA;
class CShmEncAudio_QX;

// Plays the live sound of the focused camera: a worker that follows the environment's focus,
// reads the main-stream audio ring of that camera, decodes it (G.726-32, G.711 mu-law or
// L16) and plays 8 kHz mono 16-bit PCM through the wave output (QX_AUDIO_DEVICE, "null" in
// tests). The system block's live-audio switch (byte 457) turns it off.
//
// A pass answers the pause before the next one: 1000 ms while switched off, 100 ms while
// the camera has no streaming ring, 10 ms while nothing new came, 0 after a frame. A focus
// change, a stream that comes back or a new codec starts again at the newest frame. Frames
// of a codec it does not know are skipped (never played as raw samples), and a payload is
// used only within the ring's slot and the PCM buffer.
class CLiveAudioPlayer
{
public:
    static constexpr unsigned long vs_nOffMs = 1000;
    static constexpr unsigned long vs_nWaitMs = 100;
    static constexpr unsigned long vs_nIdleMs = 10;
    static constexpr int vs_nPcmSize = 16000;
    static constexpr int vs_nCloseMs = 1000;

    // Null: the process environment.
    explicit CLiveAudioPlayer(CEnvObj *pl_pEnv = nullptr);
    ~CLiveAudioPlayer();
    CLiveAudioPlayer(const CLiveAudioPlayer &) = delete;
    CLiveAudioPlayer &operator=(const CLiveAudioPlayer &) = delete;

    // Starts the worker (a running one is ended first); true when it runs.
    bool m_F_b_Start();
    // Ends the worker, closes the output and lets the decoder and the ring go.
    void m_S_Close();
    bool m_F_b_IsRunning() { return vm_objThread.m_F_b_IsCreate(); }

    static unsigned long s_F_n_ThreadProc(void *pl_pSelf);
    // One pass (the worker's body; tests call it directly).
    unsigned long m_F_n_ThreadRun();

    // What the last passes did (for the tests and the screens).
    uint64_t m_F_n_LastFrameTime() const { return vm_nLastFrameTm.load(); }
    uint64_t m_F_n_FramesPlayed() const { return vm_nFramesPlayed.load(); }
    uint64_t m_F_n_FramesSkipped() const { return vm_nFramesSkipped.load(); }
    bool m_F_b_OutputOpen() const { return vm_objWave.m_F_n_IsOpen() != 0; }
    std::string m_F_s_Codec();
    int m_F_n_RingDevice();

private:
    void m_S_ReleaseAll();
    void m_S_ReleaseRing();
    void m_S_MakeDecoder();

    CEnvObj *vm_pEnv;
    CStdThread vm_objThread;
    std::mutex vm_lock; // a pass and a close never overlap
    CWaveOut vm_objWave;
    CFfmpegDecA *vm_pDecoder = nullptr;
    bool vm_bKnownCodec = false;
    std::string vm_sCodec;
    CShmEncAudio_QX *vm_pRing = nullptr;
    bool vm_bNewStream = true;
    unsigned char vm_byPcm[vs_nPcmSize];
    std::atomic<uint64_t> vm_nLastFrameTm{0};
    std::atomic<uint64_t> vm_nFramesPlayed{0};
    std::atomic<uint64_t> vm_nFramesSkipped{0};
};
