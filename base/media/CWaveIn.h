#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

// A recording input of 8000 Hz mono 16-bit PCM. Read fills at most vl_nCap bytes and answers
// the count, 0 when the device stopped or went away, below 0 when nothing was ready within
// the source's wait (the caller simply reads again).
class CWaveInSource
{
public:
    virtual ~CWaveInSource() = default;
    virtual bool Open() = 0;
    virtual int Read(unsigned char *pl_pBuf, int vl_nCap) = 0;
    virtual void Close() = 0;
};

// ALSA capture on the QX_AUDIO_DEVICE setting ("default" when unset). An overrun or an
// interrupted read prepares and restarts the stream; a device that hands out samples faster
// than real time (ALSA's "null", a file) is held to it, less the buffer a real one may have
// filled.
class CWaveInAlsa : public CWaveInSource
{
public:
    static constexpr int vs_nSampleRate = 8000;

    // vl_nBufferUs: the device buffer; vl_nWaitMs: the longest wait of one read, so that a
    // stop is never held up for long; vl_nSlackMs: how far ahead of real time reads may run.
    CWaveInAlsa(const char *pl_szOwner, unsigned vl_nBufferUs, int vl_nWaitMs, int vl_nSlackMs);
    ~CWaveInAlsa() override;
    CWaveInAlsa(const CWaveInAlsa &) = delete;
    CWaveInAlsa &operator=(const CWaveInAlsa &) = delete;

    bool Open() override;
    int Read(unsigned char *pl_pBuf, int vl_nCap) override;
    void Close() override;

private:
    void m_S_HoldToRealTime(uint64_t vl_nFrames);

    struct stDef_Pcm;
    const char *vm_szOwner;
    unsigned vm_nBufferUs;
    int vm_nWaitMs;
    int vm_nSlackMs;
    std::unique_ptr<stDef_Pcm> vm_pPcm;
    std::chrono::steady_clock::time_point vm_tmStart;
    uint64_t vm_nFrames = 0;
};
