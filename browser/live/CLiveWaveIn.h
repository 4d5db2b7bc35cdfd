#pragma once

#include "base/media/CWaveIn.h"
#include "base/media/CWaveOut.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The live control's microphone: 8000 Hz mono 16-bit PCM captured on a thread of its own
// into the caller's buffers. Each filled buffer is handed back on the receiver's thread
// (the GUI thread), which passes it on and queues it again; the capture never blocks that
// thread. Only queued buffers are filled, so what waits is bounded by the caller's buffers.
class CLiveWaveIn
{
public:
    static constexpr int vs_nSampleRate = 8000;

    // Where the samples come from: ALSA's capture device (QX_AUDIO_DEVICE, else "default")
    // unless a test gives a source of its own.
    using Source = CWaveInSource;
    using SourceFactory = std::function<std::unique_ptr<Source>()>;
    static void s_S_SetSourceFactory(SourceFactory vl_fn);

    // A filled buffer, on the receiver's thread.
    using DataFn = std::function<void(WAVEHDR *)>;
    // The device went away while capturing, on the receiver's thread.
    using LostFn = std::function<void()>;

    explicit CLiveWaveIn(QObject *pl_pReceiver);
    ~CLiveWaveIn();
    CLiveWaveIn(const CLiveWaveIn &) = delete;
    CLiveWaveIn &operator=(const CLiveWaveIn &) = delete;

    // False when the device cannot be opened for the capture format.
    bool m_F_b_Open(DataFn vl_fnData, LostFn vl_fnLost);
    bool m_F_b_IsOpen() const { return vm_pSource != nullptr; }
    // Queues an empty buffer for filling; false when closed or the buffer is empty.
    bool m_F_b_AddBuffer(WAVEHDR *pl_pHdr);
    // Starts the capture thread; false when closed.
    bool m_F_b_Start();
    // Stops capturing and takes back every queued buffer (marked done, 0 bytes recorded);
    // filled buffers not yet handed over are dropped. Nothing is handed over afterwards.
    void m_S_Reset();
    void m_S_Close();

    int m_F_n_Queued() const;

private:
    void m_S_Run();

    QPointer<QObject> vm_pReceiver;
    DataFn vm_fnData;
    LostFn vm_fnLost;
    std::unique_ptr<Source> vm_pSource;
    std::thread vm_thread;
    mutable std::mutex vm_cs;
    std::condition_variable vm_cv;
    std::deque<WAVEHDR *> vm_queue;
    bool vm_bStop = false;
    // Changes with every reset: a handover posted before it is not delivered.
    std::shared_ptr<std::atomic<uint64_t>> vm_pGen = std::make_shared<std::atomic<uint64_t>>(0);
};
