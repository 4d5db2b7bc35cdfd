#pragma once

#include "global/device/CDevice_Base.h"

#include <atomic>

// A scripted camera driver: the system document is its script. Device types 0 to 3 get a
// driver, any other none; the driver initialises as the base does (1 when the device has
// an address) and puts streams in service through the base. It opens no connection.
class CFakeDriver : public CDevice_Base
{
public:
    static inline std::atomic<int> vs_nLive{0};    // drivers alive in this process
    static inline std::atomic<int> vs_nNotify{0};  // stream-notify calls so far

    CFakeDriver() { ++vs_nLive; }

    static CDevice_Base *s_F_p_Create(int vl_nDevType)
    {
        return (vl_nDevType >= 0 && vl_nDevType <= 3) ? new CFakeDriver : nullptr;
    }

    void m_S_DeleteSelf() override { delete this; }
    bool m_F_b_StreamNotify(int vl_nCh, nsBase::stDef_StreamNotify vl_stNotify) override
    {
        ++vs_nNotify;
        return CDevice_Base::m_F_b_StreamNotify(vl_nCh, vl_stNotify);
    }
    bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return true; }
    bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return false; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    int m_F_n_DetectDev(int) override { return 0; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}

protected:
    ~CFakeDriver() override { --vs_nLive; }
};
