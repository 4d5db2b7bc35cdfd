#include "console/liveview/CCaptureAduio.h"

#include "base/CSFunc.h"
#include "global/shm/CShmAudio.h"

#include <alsa/asoundlib.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <thread>

namespace CaptureImpl
{
    // ALSA capture of 8 kHz mono S16_LE in periods of one block.
    class AlsaSource : public CCaptureAduio::Source
    {
    public:
        ~AlsaSource() override { Close(); }
        bool Open() override
        {
            QByteArray name = qgetenv("QX_AUDIO_DEVICE");
            if (name.isEmpty())
                name = "default";
            snd_pcm_t *pcm = nullptr;
            int err = snd_pcm_open(&pcm, name.constData(), SND_PCM_STREAM_CAPTURE, 0);
            if (err < 0)
            {
                CSFunc::s_S_Debug("CCaptureAduio: cannot open %s: %s", name.constData(), snd_strerror(err));
                return false;
            }
            // Ten periods of 100 ms.
            err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 8000, 1,
                                     unsigned(CCaptureAduio::vs_nBuffers) * 100000u);
            if (err >= 0)
                err = snd_pcm_start(pcm);
            if (err < 0)
            {
                CSFunc::s_S_Debug("CCaptureAduio: %s refuses the recording format: %s", name.constData(),
                                  snd_strerror(err));
                snd_pcm_close(pcm);
                return false;
            }
            vm_pPcm = pcm;
            vm_tmStart = std::chrono::steady_clock::now();
            vm_nFrames = 0;
            return true;
        }
        int Read(unsigned char *pl_pBuf, int vl_nCap) override
        {
            if (!vm_pPcm)
                return 0;
            // Waits up to a block's time so that a close is never held up for long.
            const int ready = snd_pcm_wait(vm_pPcm, 200);
            if (ready == 0)
                return -1;
            const snd_pcm_sframes_t n = snd_pcm_readi(vm_pPcm, pl_pBuf, snd_pcm_uframes_t(vl_nCap / 2));
            if (n == -EPIPE || n == -EAGAIN)
            {
                snd_pcm_prepare(vm_pPcm);
                snd_pcm_start(vm_pPcm);
                return -1;
            }
            if (n < 0)
                return 0;
            m_S_HoldToRealTime(uint64_t(n));
            return int(n) * 2;
        }
        void Close() override
        {
            if (vm_pPcm)
                snd_pcm_close(vm_pPcm);
            vm_pPcm = nullptr;
        }

    private:
        // A device that hands out samples faster than it could record them (ALSA's "null"
        // device) is held to real time, less the buffer a real one may have filled.
        void m_S_HoldToRealTime(uint64_t vl_nFrames)
        {
            vm_nFrames += vl_nFrames;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - vm_tmStart)
                                     .count();
            const int64_t ahead = int64_t(vm_nFrames / 8) - int64_t(elapsed) - CCaptureAduio::vs_nBuffers * 100;
            if (ahead > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(ahead, 200)));
        }

        snd_pcm_t *vm_pPcm = nullptr;
        std::chrono::steady_clock::time_point vm_tmStart;
        uint64_t vm_nFrames = 0;
    };

    CCaptureAduio::SourceFactory &Factory()
    {
        static CCaptureAduio::SourceFactory fn;
        return fn;
    }
}

using namespace CaptureImpl;

void CCaptureAduio::s_S_SetSourceFactory(SourceFactory vl_fn) { Factory() = std::move(vl_fn); }

CCaptureAduio::CCaptureAduio() : vm_pRing(std::make_unique<CShmAudioLocal_QX>(true))
{
    vm_timer.setInterval(vs_nTimerMs);
    QObject::connect(&vm_timer, &QTimer::timeout, [this] { m_S_OnTimer(); });
    vm_timer.start();
}

CCaptureAduio::~CCaptureAduio()
{
    vm_timer.stop();
    m_F_n_CloseWaveIn();
}

bool CCaptureAduio::m_F_b_OpenSource()
{
    if (vm_bOpen)
        return true;
    vm_pSource = Factory() ? Factory()() : std::make_unique<AlsaSource>();
    if (!vm_pSource || !vm_pSource->Open())
    {
        vm_pSource.reset();
        return false;
    }
    vm_bStopped = false;
    vm_bOpen = true;
    if (!vm_objThread.m_F_n_CreaetThread(s_F_n_ThreadProc, this))
    {
        m_S_CloseSource();
        return false;
    }
    return true;
}

void CCaptureAduio::m_S_CloseSource()
{
    // The reader ends its read (at most a block's time) before the input goes.
    if (vm_objThread.m_F_b_IsCreate() && vm_objThread.m_F_n_CloseThread(3000) != 0)
    {
        CSFunc::s_S_Debug("CCaptureAduio: the recorder did not stop; its input stays open");
        vm_pSource.release();
    }
    if (vm_pSource)
        vm_pSource->Close();
    vm_pSource.reset();
    vm_bOpen = false;
}

bool CCaptureAduio::m_F_b_OpenWaveIn()
{
    vm_bWanted = true;
    if (!m_F_b_OpenSource())
    {
        vm_bWanted = false;
        return false;
    }
    return true;
}

int CCaptureAduio::m_F_n_CloseWaveIn()
{
    vm_bWanted = false;
    if (!vm_bOpen && !vm_pSource)
        return 0;
    m_S_CloseSource();
    return 0;
}

void CCaptureAduio::m_S_OnTimer()
{
    if (vm_bStopped && vm_bOpen)
        m_S_CloseSource();
    if (vm_bWanted && !vm_bOpen)
        m_F_b_OpenSource();
}

unsigned long CCaptureAduio::s_F_n_ThreadProc(void *pl_pSelf)
{
    return static_cast<CCaptureAduio *>(pl_pSelf)->m_F_n_ReadPass();
}

unsigned long CCaptureAduio::m_F_n_ReadPass()
{
    if (vm_bStopped || !vm_pSource)
        return 100;
    const int n = vm_pSource->Read(vm_byBuf, vs_nBufSize);
    if (n < 0)
        return CStdThread::vs_nNoSleep;
    if (n == 0 || n > vs_nBufSize)
    {
        // The timer closes the input and opens it again.
        vm_bStopped = true;
        return 100;
    }
    vm_pRing->m_F_n_InsertFrame(CSFunc::s_F_n_GetCurTm(), vm_byBuf, n, false);
    ++vm_nBlocks;
    return CStdThread::vs_nNoSleep;
}
