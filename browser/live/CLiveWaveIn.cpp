/*
 * Captures microphone sound on a thread of its own and hands filled buffers back through the
 * receiver's event loop. Buffers wait in vm_queue under vm_cs; the thread fills the front one,
 * marks it done and posts it, and the receiver may queue it again. A reset joins the thread,
 * changes the generation number and takes back the queue, so handovers posted earlier find an old
 * number and do nothing. Opening has to come before adding buffers and starting.
 */
#include "browser/live/CLiveWaveIn.h"

#include "base/CSFunc.h"

#include <algorithm>
#include <chrono>

namespace
{
    CLiveWaveIn::SourceFactory &Factory()
    {
        // A function-local static is created on first use, so it does not depend on the order in
        // which source files initialise.
        static CLiveWaveIn::SourceFactory fn;
        return fn;
    }
}

void CLiveWaveIn::s_S_SetSourceFactory(SourceFactory vl_fn)
{
    Factory() = std::move(vl_fn);
}

CLiveWaveIn::CLiveWaveIn(QObject *pl_pReceiver) : vm_pReceiver(pl_pReceiver) {}

CLiveWaveIn::~CLiveWaveIn()
{
    m_S_Close();
}

bool CLiveWaveIn::m_F_b_Open(DataFn vl_fnData, LostFn vl_fnLost)
{
    m_S_Close();
    std::unique_ptr<Source> src =
        Factory() ? Factory()() : std::make_unique<CWaveInAlsa>("CLiveWaveIn", 500000u, 100, 0);
    if (!src || !src->Open())
        return false;
    vm_pSource = std::move(src);
    vm_fnData = std::move(vl_fnData);
    vm_fnLost = std::move(vl_fnLost);
    return true;
}

bool CLiveWaveIn::m_F_b_AddBuffer(WAVEHDR *pl_pHdr)
{
    if (!vm_pSource || !pl_pHdr || !pl_pHdr->lpData || pl_pHdr->dwBufferLength < 2)
        return false;
    std::lock_guard<std::mutex> lock(vm_cs);
    pl_pHdr->dwFlags = (pl_pHdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    pl_pHdr->dwBytesRecorded = 0;
    vm_queue.push_back(pl_pHdr);
    vm_cv.notify_all();
    return true;
}

bool CLiveWaveIn::m_F_b_Start()
{
    if (!vm_pSource)
        return false;
    // A joinable thread counts as started until m_S_Reset joins it, so a second call starts no
    // second thread.
    if (vm_thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(vm_cs);
        vm_bStop = false;
    }
    try
    {
        vm_thread = std::thread([this] { m_S_Run(); });
    }
    catch (...)
    {
        return false;
    }
    return true;
}

int CLiveWaveIn::m_F_n_Queued() const
{
    std::lock_guard<std::mutex> lock(vm_cs);
    return int(vm_queue.size());
}

void CLiveWaveIn::m_S_Run()
{
    // Read once: m_S_Reset joins this thread before it raises the number, so it cannot change
    // during the run.
    const uint64_t gen = vm_pGen->load();
    for (;;)
    {
        WAVEHDR *hdr = nullptr;
        {
            std::unique_lock<std::mutex> lock(vm_cs);
            vm_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return vm_bStop || !vm_queue.empty(); });
            if (vm_bStop)
                return;
            if (vm_queue.empty())
            {
                // No buffer to fill: the samples of this moment are dropped.
                lock.unlock();
                // At 8000 Hz mono 16-bit, 320 bytes are 20 ms; reading them off keeps old sound
                // out of the next buffer.
                unsigned char skip[320];
                if (vm_pSource->Read(skip, sizeof skip) == 0)
                    break;
                continue;
            }
            hdr = vm_queue.front();
        }
        // The buffer stays queued while it fills, so a reset takes it back.
        std::vector<unsigned char> fill(hdr->dwBufferLength);
        size_t got = 0;
        bool lost = false;
        while (got < fill.size())
        {
            {
                std::lock_guard<std::mutex> lock(vm_cs);
                if (vm_bStop)
                    return;
            }
            // Read without the lock and into a private copy, so queueing a buffer need not wait
            // for the device. 0 ends the capture, a negative result is tried again, and a short
            // read continues until the buffer is full.
            const int n = vm_pSource->Read(fill.data() + got, int(fill.size() - got));
            if (n == 0)
            {
                lost = true;
                break;
            }
            if (n > 0)
                got += size_t(n);
        }
        if (lost)
            break;
        {
            std::lock_guard<std::mutex> lock(vm_cs);
            if (vm_bStop || vm_queue.empty() || vm_queue.front() != hdr)
                return;
            vm_queue.pop_front();
            std::copy(fill.begin(), fill.end(), reinterpret_cast<unsigned char *>(hdr->lpData));
            hdr->dwBytesRecorded = DWORD(fill.size());
            hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        }
        // The posted call holds its own copies and no pointer to this object, which may be gone
        // when it runs.
        std::shared_ptr<std::atomic<uint64_t>> genRef = vm_pGen;
        DataFn fn = vm_fnData;
        if (vm_pReceiver)
            QMetaObject::invokeMethod(
                vm_pReceiver.data(),
                [genRef, gen, fn, hdr] {
                    if (genRef->load() == gen && fn)
                        fn(hdr);
                },
                Qt::QueuedConnection);
    }
    // The device went away: told once on the receiver's thread.
    CSFunc::s_S_Debug("CLiveWaveIn: the capture device stopped delivering");
    std::shared_ptr<std::atomic<uint64_t>> genRef = vm_pGen;
    LostFn fn = vm_fnLost;
    if (vm_pReceiver)
        QMetaObject::invokeMethod(
            vm_pReceiver.data(),
            [genRef, gen, fn] {
                if (genRef->load() == gen && fn)
                    fn();
            },
            Qt::QueuedConnection);
}

void CLiveWaveIn::m_S_Reset()
{
    {
        std::lock_guard<std::mutex> lock(vm_cs);
        vm_bStop = true;
        vm_cv.notify_all();
    }
    if (vm_thread.joinable())
        vm_thread.join();
    // Comes after the join, so the thread can post nothing under the new number; calls already
    // posted carry the old one and are dropped.
    vm_pGen->fetch_add(1);
    std::lock_guard<std::mutex> lock(vm_cs);
    for (WAVEHDR *hdr : vm_queue)
    {
        hdr->dwBytesRecorded = 0;
        hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    vm_queue.clear();
}

void CLiveWaveIn::m_S_Close()
{
    // The thread reads vm_pSource and the callbacks without the lock, so it has to be joined
    // before they are cleared.
    m_S_Reset();
    if (vm_pSource)
        vm_pSource->Close();
    vm_pSource.reset();
    vm_fnData = nullptr;
    vm_fnLost = nullptr;
}
