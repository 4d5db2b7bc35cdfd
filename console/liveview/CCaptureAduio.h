#pragma once

#include "base/CStdThread.h"
#include "base/media/CWaveIn.h"

#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CShmAudioLocal_QX;

// The microphone for two-way audio: blocks of 100 ms (1600 bytes of 8 kHz mono 16-bit PCM)
// recorded into the local audio ring "New_Aduio_Data", which this object creates and keeps.
// The input is opened by the two-way audio command and closed when it stops; a block of 0
// bytes (a device that stopped or went away) closes the input, and timer 1000 (100 ms)
// opens it again while it is wanted.
//
// The input is ALSA capture on QX_AUDIO_DEVICE ("default" when unset) with 10 periods of
// 1600 bytes; tests put their own source in its place (s_S_SetSourceFactory).
class CCaptureAduio
{
public:
    static constexpr int vs_nBuffers = 10;
    static constexpr int vs_nBufSize = 1600;
    static constexpr int vs_nTimerMs = 100;

    using Source = CWaveInSource;
    using SourceFactory = std::function<std::unique_ptr<Source>()>;
    // Null: the ALSA input.
    static void s_S_SetSourceFactory(SourceFactory vl_fn);

    CCaptureAduio();
    ~CCaptureAduio();
    CCaptureAduio(const CCaptureAduio &) = delete;
    CCaptureAduio &operator=(const CCaptureAduio &) = delete;

    // Opens the input and starts recording; true when the input is open.
    bool m_F_b_OpenWaveIn();
    // Stops recording and closes the input; 0 also when nothing was open.
    int m_F_n_CloseWaveIn();
    bool m_F_b_IsOpen() const { return vm_bOpen.load(); }
    // Timer 1000: an input that closed itself while wanted is opened again.
    void m_S_OnTimer();
    // Blocks put into the ring since the object was made.
    uint64_t m_F_n_Blocks() const { return vm_nBlocks.load(); }

    static unsigned long s_F_n_ThreadProc(void *pl_pSelf);

private:
    unsigned long m_F_n_ReadPass();
    bool m_F_b_OpenSource();
    void m_S_CloseSource();

    std::unique_ptr<CShmAudioLocal_QX> vm_pRing;
    std::unique_ptr<Source> vm_pSource;
    CStdThread vm_objThread;
    QTimer vm_timer;
    std::atomic<bool> vm_bWanted{false};
    std::atomic<bool> vm_bOpen{false};
    std::atomic<bool> vm_bStopped{false};
    std::atomic<uint64_t> vm_nBlocks{0};
    unsigned char vm_byBuf[vs_nBufSize];
};
