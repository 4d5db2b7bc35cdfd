#pragma once

#include "camdrivers/CDevice.h"

class CEnvObj;

// Driver of any camera given by RTSP addresses (device type 2): no search, PTZ, polling or
// two-way audio; streams from the addresses of the configuration, the web set-up's
// advanced base texts and the setting sheet through the user-interface hook.
class CCam_RtspUrl : public CDevice
{
public:
    CCam_RtspUrl();

    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override;
    using CDevice::m_F_n_Init;
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *) override { return true; }
    void m_S_ExecCommand(int, uint64_t, int64_t, bool, int, int) override {}
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    // Mode 1 rebuilds channel node "C000" with only its name, mode 2 sets the model; 1.
    int m_F_n_DetectDev(int vl_nMode) override;
    bool m_F_b_AdvSettingPage(bool vl_bClose) override;
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}

    void m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned, nsBase::stDef_StreamStart) override {}
    void *m_F_p_GetMotionSettingBase(void *) override { return nullptr; }
    void m_S_SetParentWnd(void *pl_pParent) override { vm_pParentWnd = pl_pParent; }
    // The page file of the web set-up; "<html></html>" when it cannot be read.
    QString m_F_s_GetCamAdvBaseHtml() override;
    // Nine labels and four values of channel 0, each followed by "&".
    QString m_F_s_GetCamAdvBaseParam() override;
    // "device&protocol&main&second&audio": stores the four values of channel 0 of that
    // device; a device number that is not 0-63 in digits, or a value holding CR, LF or NUL,
    // writes nothing.
    void m_F_s_SetCamAdvBaseParam(const QString &vl_sParam) override;

    // The address of a stream of device node vl_nNode, without credentials.
    QString m_F_s_GetStreamUrl(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream) const;

    static constexpr const char *vs_szModel = "General RTSP";
    static constexpr const char *vs_szPageFile = "www/SystemSetting/CameraSettingPage_BaseAdv_RtspUrl.html";

protected:
    ~CCam_RtspUrl() override = default;
    void m_S_DeleteSelf() override { delete this; }

private:
    // The address and connection values of one stream from device node vl_nNode.
    bool m_F_b_ReadSource(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream, stDef_StreamSource &vl_stSrc) const;

    CEnvObj *vm_pEnv;
};
