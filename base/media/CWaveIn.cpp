/*
 * Records sound through an ALSA handle kept in vm_pPcm, where null means closed. Open starts the
 * stream and zeroes the frame count and start time; Read waits for samples, fetches them, then
 * lets m_S_HoldToRealTime pace the caller against those two values. Nothing here locks, so Read
 * and Close must not overlap.
 */
#include "base/media/CWaveIn.h"

#include "base/CSFunc.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

struct CWaveInAlsa::stDef_Pcm
{
    snd_pcm_t *pPcm = nullptr;
};

CWaveInAlsa::CWaveInAlsa(const char *pl_szOwner, unsigned vl_nBufferUs, int vl_nWaitMs, int vl_nSlackMs)
    : vm_szOwner(pl_szOwner), vm_nBufferUs(vl_nBufferUs), vm_nWaitMs(vl_nWaitMs), vm_nSlackMs(vl_nSlackMs),
      vm_pPcm(std::make_unique<stDef_Pcm>())
{
}

CWaveInAlsa::~CWaveInAlsa()
{
    Close();
}

bool CWaveInAlsa::Open()
{
    Close();
    const char *env = std::getenv("QX_AUDIO_DEVICE");
    const std::string name = env && *env ? env : "default";
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0)
    {
        CSFunc::s_S_Debug("%s: cannot open %s: %s", vm_szOwner, name.c_str(), snd_strerror(err));
        return false;
    }
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, vs_nSampleRate, 1,
                             vm_nBufferUs);
    // Read waits before it reads, and a capture stream that is not running never becomes ready, so
    // it is started here.
    if (err >= 0)
        err = snd_pcm_start(pcm);
    if (err < 0)
    {
        CSFunc::s_S_Debug("%s: %s refuses the recording format: %s", vm_szOwner, name.c_str(), snd_strerror(err));
        snd_pcm_close(pcm);
        return false;
    }
    vm_pPcm->pPcm = pcm;
    vm_tmStart = std::chrono::steady_clock::now();
    vm_nFrames = 0;
    return true;
}

int CWaveInAlsa::Read(unsigned char *pl_pBuf, int vl_nCap)
{
    snd_pcm_t *pcm = vm_pPcm->pPcm;
    if (!pcm)
        return 0;
    // Only a timeout ends here; an error falls through to snd_pcm_readi, which reports it again as
    // a code.
    if (snd_pcm_wait(pcm, vm_nWaitMs) == 0)
        return -1;
    // A frame is 2 bytes, so an odd vl_nCap leaves its last byte unused.
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm, pl_pBuf, snd_pcm_uframes_t(vl_nCap / 2));
    if (n == -EPIPE || n == -EAGAIN || n == -EINTR || n == -ESTRPIPE)
    {
        // After an overrun the stream stays stopped until it is started again.
        snd_pcm_prepare(pcm);
        snd_pcm_start(pcm);
        return -1;
    }
    if (n < 0)
        return 0;
    m_S_HoldToRealTime(uint64_t(n));
    return int(n) * 2;
}

void CWaveInAlsa::Close()
{
    if (vm_pPcm->pPcm)
        snd_pcm_close(vm_pPcm->pPcm);
    vm_pPcm->pPcm = nullptr;
}

void CWaveInAlsa::m_S_HoldToRealTime(uint64_t vl_nFrames)
{
    vm_nFrames += vl_nFrames;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - vm_tmStart).count();
    // With a slack of 200, 8000 frames read after 300 ms give 1000 - 300 - 200 = 500 ms ahead. One
    // call sleeps at most 200 ms; later reads work off the rest.
    const int64_t ahead = int64_t(vm_nFrames * 1000 / vs_nSampleRate) - int64_t(elapsed) - vm_nSlackMs;
    if (ahead > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ahead, 200)));
}
