/*
 * Stands in for a device driver in tests: the calls it overrides answer with fixed results, and a
 * release can be counted by the test that made it.
 */
#pragma once

#include "global/device/CDevice_Base.h"

// The smallest driver: counts its releases.
class CTestDevice : public CDevice_Base
{
public:
    // The counter stays the caller's and must outlive the driver; null turns counting off.
    explicit CTestDevice(int *pl_pDeleted = nullptr) : vm_pDeleted(pl_pDeleted) {}
    void m_S_DeleteSelf() override
    {
        // Counted before the delete, since the member is gone afterwards.
        if (vm_pDeleted)
            ++*vm_pDeleted;
        delete this;
    }
    bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return true; }
    bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return true; }
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    int m_F_n_DetectDev(int) override { return 1; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}

private:
    int *vm_pDeleted;
};
