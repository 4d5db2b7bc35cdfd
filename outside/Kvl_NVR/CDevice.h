#pragma once

#include "global/device/CDevice_Base.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class CEnvObj;
class CNvrAudioUpload;
struct WAVEHDR;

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

    // Two-way audio: the PC's microphone (8000 Hz mono 16-bit PCM) sent to the device
    // through the recorder's "cgi-bin/transmit.cgi" in the format the device takes.
    // 1 when started, 0 without a connection record or when it runs already.
    int m_F_n_StartAudioUpLoad();
    // Takes a copy of the buffer's recorded bytes before it returns; the oldest waiting
    // data is dropped beyond a bounded backlog.
    void m_S_SetOutput_SoundData(int vl_nChannel, const WAVEHDR *pl_pHdr);
    // 1 when an upload was stopped, else 0.
    int m_F_n_StopAudioUpLoad();
    bool m_F_b_AudioUpLoading() const;
    // The upload's state for tests and diagnostics: bytes of PCM taken, bytes posted.
    uint64_t m_F_n_AudioTaken() const;
    uint64_t m_F_n_AudioSent() const;
    // The device's received sound: audio packets seen, PCM bytes played (played only while
    // the environment's sound switch is 1 and the device's audio flag is set).
    uint64_t m_F_n_AudioHeard() const;
    uint64_t m_F_n_AudioPlayed() const;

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
    nsOcx::stDef_Ocx_Info vm_stInfo{}; // the last connection record
    bool vm_bHaveInfo = false;
    std::unique_ptr<CNvrAudioUpload> vm_pAudio;
};
