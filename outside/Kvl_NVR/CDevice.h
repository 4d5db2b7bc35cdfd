#pragma once

#include "global/device/CDevice_Base.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class CEnvObj;

// The live control's connection to one of the recorder's devices: reads the device's live
// stream ("CH%03d", the sub stream "SCH%03d") from the recorder's RTSP service, decodes it
// to YV12 into the environment's picture record of its index and keeps the connection
// state, frames per second and bit rate in the tail of the device's block.
//
// The connection runs on a thread of its own and does not retry by itself. A refused
// stream is told apart: when the recorder accepts the credentials on their own, the
// refusal was the device's preview right (state 3), else the credentials (state 7).
class CDevice : public CDevice_Base
{
public:
    CDevice();
    CDevice(const CDevice &) = delete;
    CDevice &operator=(const CDevice &) = delete;

    void m_S_SetEnvobj(CEnvObj *pl_pEnv) { vm_pEnv = pl_pEnv; }
    // Starts connecting in the background; false without an environment or a device index.
    bool m_F_b_StartConnect(nsOcx::stDef_Ocx_Info vl_info);
    // Ends the connection and waits for its thread; 1, or 0 when none ran.
    int m_F_n_DisConnect();

    // The stream's address without credentials, as the connection uses it (diagnostics, tests).
    static std::string s_F_s_StreamUrl(const nsOcx::stDef_Ocx_Info &vl_info, bool vl_bWithCredentials);

    void m_S_DeleteSelf() override;
    bool m_F_b_StreamStart(int, nsBase::stDef_StreamStart, int) override { return false; }
    bool m_F_b_StreamStop(int, nsBase::stDef_StreamStop) override { return false; }
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return false; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    int m_F_n_DetectDev(int) override { return 0; }
    bool m_F_b_AdvSettingPage(bool) override { return false; }
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}

protected:
    ~CDevice() override;

private:
    struct Impl;
    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<Impl> vm_pImpl;
};
