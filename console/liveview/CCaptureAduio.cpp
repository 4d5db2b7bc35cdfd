/*
 * Records microphone blocks into a shared audio ring on a worker thread, while a Qt timer looks
 * after the input. Opening marks the input as wanted, makes the source and starts the reader. When
 * the input ends, the reader only raises the stopped flag; the next timer tick closes the source
 * and, while it is still wanted, opens a new one.
 */
#include "console/liveview/CCaptureAduio.h"

#include "base/CSFunc.h"
#include "base/media/CWaveIn.h"
#include "global/shm/CShmAudio.h"

namespace CaptureImpl
{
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
    // Ten periods of 100 ms; reads may run a whole buffer ahead of real time.
    vm_pSource = Factory() ? Factory()()
                           : std::make_unique<CWaveInAlsa>("CCaptureAduio", unsigned(vs_nBuffers) * 100000u, 200,
                                                           vs_nBuffers * 100);
    if (!vm_pSource || !vm_pSource->Open())
    {
        vm_pSource.reset();
        return false;
    }
    // Cleared before the reader starts: left set from the last input, it would make every pass
    // return without reading.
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
        // The reader may still be inside Read on this source, so it is given up without being
        // deleted.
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
        // A failed first open is not retried by the timer. Once an open has worked, wanted stays
        // set and each tick tries again.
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
    // A negative result leaves the input open and is tried again at once.
    if (n < 0)
        return CStdThread::vs_nNoSleep;
    // Closing waits for this very thread to end, so the pass only sets the flag.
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
