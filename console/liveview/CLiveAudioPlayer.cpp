/*
 * Plays the focused camera's sound, at most one frame per worker pass. A pass checks the switch,
 * follows the focus to a shared-memory ring, matches the decoder to the ring's codec, then decodes
 * a frame and hands it to the wave output. The pass holds vm_lock from start to end, so closing
 * and the codec and ring getters wait for it. vm_bNewStream links the steps: a step that notices a
 * break sets it, and the frame step then closes the output and takes the newest frame.
 */
#include "console/liveview/CLiveAudioPlayer.h"

#include "codec/audio/CFfmpegDecA.h"
#include "codec/audio/CFfmpegDec_G711.h"
#include "codec/audio/CFfmpegDec_G726.h"
#include "codec/audio/CFfmpegDec_L16.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_SystemInfo.h"

#include <cstring>
#include <new>

CLiveAudioPlayer::CLiveAudioPlayer(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv) {}

CLiveAudioPlayer::~CLiveAudioPlayer()
{
    // A pass may wait for a free output slot; give it time to end before the state goes.
    if (vm_objThread.m_F_b_IsCreate())
        vm_objThread.m_F_n_CloseThread(5000);
    std::lock_guard lock(vm_lock);
    m_S_ReleaseAll();
}

bool CLiveAudioPlayer::m_F_b_Start()
{
    return vm_objThread.m_F_n_CreaetThread(s_F_n_ThreadProc, this) != 0;
}

void CLiveAudioPlayer::m_S_Close()
{
    // The worker is stopped before the lock is taken: a pass needs vm_lock, so waiting for the
    // thread while holding it would stall both until the time-out.
    vm_objThread.m_F_n_CloseThread(vs_nCloseMs);
    std::lock_guard lock(vm_lock);
    m_S_ReleaseAll();
}

unsigned long CLiveAudioPlayer::s_F_n_ThreadProc(void *pl_pSelf)
{
    return static_cast<CLiveAudioPlayer *>(pl_pSelf)->m_F_n_ThreadRun();
}

void CLiveAudioPlayer::m_S_ReleaseRing()
{
    if (vm_pRing)
        vm_pRing->m_S_DeleteSelf(&vm_pRing);
    vm_pRing = nullptr;
}

// Puts the stream state back to its start; the caller holds vm_lock. With the codec name cleared,
// the next pass sees a named codec as changed and builds its decoder again.
void CLiveAudioPlayer::m_S_ReleaseAll()
{
    vm_objWave.m_S_WaveClose();
    m_S_ReleaseRing();
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    vm_pDecoder = nullptr;
    vm_bKnownCodec = false;
    vm_sCodec.clear();
    vm_bNewStream = true;
}

// An unknown name and a failed allocation end alike: no decoder and vm_bKnownCodec false, so the
// pass skips the frames before it reaches the decoder call.
void CLiveAudioPlayer::m_S_MakeDecoder()
{
    if (vm_pDecoder)
        vm_pDecoder->m_S_DeleteSelf(&vm_pDecoder);
    vm_pDecoder = nullptr;
    if (vm_sCodec == "G726-32")
        vm_pDecoder = new (std::nothrow) CFfmpegDec_G726(32000);
    else if (vm_sCodec == "PCMU")
        vm_pDecoder = new (std::nothrow) CFfmpegDec_G711(true);
    else if (vm_sCodec == "L16")
        vm_pDecoder = new (std::nothrow) CFfmpegDec_L16();
    vm_bKnownCodec = vm_pDecoder != nullptr;
}

std::string CLiveAudioPlayer::m_F_s_Codec()
{
    std::lock_guard lock(vm_lock);
    return vm_sCodec;
}

int CLiveAudioPlayer::m_F_n_RingDevice()
{
    std::lock_guard lock(vm_lock);
    return vm_pRing ? vm_pRing->m_F_n_GetDev() : -1;
}

unsigned long CLiveAudioPlayer::m_F_n_ThreadRun()
{
    std::lock_guard lock(vm_lock);
    // 1. The switch.
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    const stDef_SystemInfo *sys = shm ? shm->m_F_p_GetData() : nullptr;
    if (!sys || sys->byLiveAudio != 1)
    {
        m_S_ReleaseAll();
        return vs_nOffMs;
    }
    // 2., 3. The focus, and the ring of another camera let go.
    int dev = -1, ch = -1;
    vm_pEnv->m_S_GettFocus(dev, ch);
    // Both numbers must match: moving from device 3 channel 0 to device 3 channel 1 also lets the
    // ring go.
    if (vm_pRing && (vm_pRing->m_F_n_GetDev() != dev || vm_pRing->m_F_n_GetDevCh() != ch))
        m_S_ReleaseRing();
    // 4. The focused camera's ring.
    if (!vm_pRing)
    {
        vm_pRing = dev >= 0 && ch >= 0 ? vm_pEnv->m_F_p_NewShmEncAudio(dev, ch, 0, false) : nullptr;
        // A ring object without data is released as well, so that the next pass makes a new one.
        if (!vm_pRing || !vm_pRing->m_F_p_GetData())
        {
            m_S_ReleaseRing();
            return vs_nWaitMs;
        }
        vm_bNewStream = true;
    }
    CShmEncAudio::st_AudioInfo *head = vm_pRing->m_F_p_GetData();
    // 5. Only a streaming ring.
    if (head->nStatus.Load() != 2)
    {
        vm_bNewStream = true;
        return vs_nWaitMs;
    }
    // 6. The codec of the stream.
    const std::string codec = vm_pRing->m_F_s_Codec();
    if (codec != vm_sCodec)
    {
        vm_sCodec = codec;
        m_S_MakeDecoder();
        vm_bNewStream = true;
    }
    // 7. The frame.
    if (vm_bNewStream)
        vm_objWave.m_S_WaveClose();
    const nsRecord::stDef_FrameHeader *frame =
        vm_bNewStream ? vm_pRing->m_F_p_GetFrameNewest() : vm_pRing->m_F_p_GetFrameNext();
    vm_bNewStream = false;
    if (!frame)
        return vs_nIdleMs;
    // The header lies in shared memory: one copy, bounded by the ring's slot.
    nsRecord::stDef_FrameHeader fh;
    std::memcpy(&fh, frame, sizeof fh);
    // Tested on the local header copy, because fh.nSize is the length copied into coded below,
    // which holds vs_nMaxPayload bytes.
    if (!vm_bKnownCodec || fh.nSize == 0 || fh.nSize > uint32_t(CShmEncAudio::vs_nMaxPayload))
    {
        ++vm_nFramesSkipped;
        return 0;
    }
    // 8. The output.
    if (!vm_objWave.m_F_n_IsOpen())
    {
        // 8000 samples of 2 bytes make 16000 bytes a second, so vm_byPcm holds one second of
        // sound.
        WAVEFORMATEX fmt{};
        fmt.wFormatTag = 1;
        fmt.nChannels = 1;
        fmt.nSamplesPerSec = 8000;
        fmt.nAvgBytesPerSec = 16000;
        fmt.nBlockAlign = 2;
        fmt.wBitsPerSample = 16;
        vm_objWave.m_F_n_WaveOpen(&fmt, 0);
    }
    // 9., 10. Decoded into the PCM buffer, played.
    const unsigned char *payload = reinterpret_cast<const unsigned char *>(frame) + sizeof fh;
    // The decoder works on a private copy, which a writer to the shared ring can no longer change.
    unsigned char coded[CShmEncAudio::vs_nMaxPayload];
    std::memcpy(coded, payload, fh.nSize);
    const int len = vm_pDecoder->m_F_n_Decoder(coded, int(fh.nSize), vm_byPcm, vs_nPcmSize);
    vm_nLastFrameTm = fh.nTm;
    // If the output did not open, this frame is dropped and the next one tries to open it again.
    if (len > 0 && len <= vs_nPcmSize && vm_objWave.m_F_n_IsOpen())
    {
        vm_objWave.m_S_WavePlay(vm_byPcm, len);
        ++vm_nFramesPlayed;
    }
    return 0;
}
