#pragma once

#include "base/CStdThread.h"
#include "outside/Kvl_Database/CBitrateLogWrite.h"

#include <cstdint>
#include <functional>
#include <memory>

class CEnvObj;
class CShmEncVideo_QX;
struct stDef_SystemInfo;

// Sums the bit-rate figures of every streaming video ring: the current figures into the
// system block once a second, the last-minute figures per device and in total into the
// bitrate log once a minute (none for the minute the worker started in).
class CBitrateLogWorker
{
public:
    static constexpr int vs_nDevices = 64;
    // Offsets of the two figures in a video ring's head (32-bit each).
    static constexpr int vs_nOffBitrate = 312;
    static constexpr int vs_nOffBitrateMinute = 320;
    // The work of a second is done at or after this many ms into it.
    static constexpr unsigned long vs_nDueMs = 200;

    // Milliseconds since 1970 UTC.
    using Clock = std::function<uint64_t()>;

    CBitrateLogWorker(CEnvObj *pl_pEnv, Clock vl_fnClock = {});
    ~CBitrateLogWorker();
    CBitrateLogWorker(const CBitrateLogWorker &) = delete;
    CBitrateLogWorker &operator=(const CBitrateLogWorker &) = delete;

    bool m_F_b_Start();
    void m_S_Stop();
    // One pass; the result is the pause in ms until the next pass is due (200 ms into the
    // next second, or into this one when that moment is still ahead).
    unsigned long m_F_n_Run();

private:
    void m_S_ReleaseReaders(int vl_nDev);
    static unsigned long s_F_n_Proc(void *pl_pArg);

    CEnvObj *vm_pEnv = nullptr;
    Clock vm_fnClock;
    uint32_t vm_nLastSecond = 0;
    uint32_t vm_nLastMinute = 0;
    int vm_nChannel[vs_nDevices];
    CShmEncVideo_QX *vm_pRing[vs_nDevices][2] = {};
    CBitrateLogWrite vm_objLog;
    CStdThread vm_objThread;
};
