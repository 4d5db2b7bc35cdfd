#pragma once

#include "camdrivers/CDevice.h"

#include "base/CStdThread.h"
#include "base/net/CStdHTTP.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class CEnvObj;
class CShmEncVideo_QX;
class CXmlObj;

// Driver of Tarnvik cameras (device type 1). The camera speaks "key=value" CRLF lines over
// HTTP POST under "cgi-bin/" (Basic or Digest) and streams over RTSP.
//
// Detection, the setting texts and the pushes address the selected device number; the
// initialisation, streams, PTZ and camera queries address the device index.
class CCam_Tarnvik : public CDevice
{
public:
    // One camera encoder profile: index 0 the camera stream "main", 1 "sub".
    struct stDef_ProfileInfo
    {
        char szCodec[40];
        int nWidth;
        int nHeight;
        int nRateControl; // index into vs_RateControlName
        int nFrameRate;
        int nBitRate; // kbit/s
        int nQuality;
        int nStreamType;
        int nMaxBitRate;
        int nMinBitRate;
        int nMaxFrameRate;
        int nMinFrameRate;
        int nMaxQuality;
        int nMinQuality;
    };

    static const char *const vs_RateControlName[3];
    // One character per RTSP transport (HTTP, TCP, UDP, multicast): '1' where offered.
    static const char *const vs_sSupportProtocol;
    static constexpr int vs_nCapabilityLen = 30;
    static constexpr int vs_nDetectTimeOutMs = 5000;
    static constexpr int vs_nCmdTimeOutMs = 3000;
    static constexpr int vs_nCommCloseMs = 1000;

    CCam_Tarnvik();

    // -- camera answers --
    // The value of the first occurrence of the key: up to the first CR after it, else up to
    // the first LF; the rest of the answer when that is empty or neither follows. -1 for a
    // null or empty answer or a missing key, else the value's length.
    static int m_F_n_GetHttpValue(const char *pl_szAnswer, const char *pl_szKey, QByteArray &vl_szValue);

    // -- initialisation --
    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override;
    using CDevice::m_F_n_Init;
    int m_F_n_GetSelectDev() const { return vm_nSetting; }
    void m_S_SetParentWnd(void *pl_pParent) override { vm_pParentWnd = pl_pParent; }

    // -- detection --
    int m_F_n_DetectDev(int vl_nKind) override;
    // 1 on success, 0 on failure.
    int m_F_n_GetParam(int vl_nUnused);
    int m_F_n_UpdateInfo();
    // -1 when detection fails, 1 when the MAC changed, else 0.
    int m_F_n_Ocx_UpdateInfo();
    int m_F_n_GetProfileNum() const { return int(vm_listProfile.size()); }
    int m_F_n_GetProifle(int vl_nIndex, stDef_ProfileInfo &vl_stInfo) const;
    const QByteArray &m_F_a_GetResolutionType() const { return vm_szResolutionType; }
    // Brightness, contrast, hue, saturation, acutance from the last detection.
    const int *m_F_p_GetPicture() const { return vm_nPicture; }
    int m_F_n_GetZoomPos() const { return vm_nZoomPos; }
    void m_S_StartWaitDlg();

    // -- streams --
    using CDevice::stDef_StreamSource;
    void m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned, nsBase::stDef_StreamStart) override {}
    // The source of a live (false) or preview (true) stream; false without a configuration.
    bool m_F_b_ReadSource(unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting, stDef_StreamSource &vl_stSrc) const;

    // -- PTZ and camera commands --
    void m_S_ExecCommand(int vl_nCmd, uint64_t vl_nValue, int64_t vl_nExtra, bool vl_bFisheye, int vl_nProfile,
                         int vl_nWindow) override;
    void m_S_ExecPTZCmd(const QByteArray &vl_szCmd, int vl_nUnused = 0);
    void m_S_GetPtzCurPos();
    // Kind 0 tours, 1 presets into the QString that vl_nList points at.
    int m_F_n_GetCamInfo(int vl_nKind, uint64_t vl_nUnused, int64_t vl_nList) override;
    // Speeds 1-100 onto 1-10; above 100 gives 10, 0 stays 0.
    static int s_F_n_ScaleSpeed(uint64_t vl_nValue);

    // -- communication worker (no camera traffic) --
    void m_S_CommStart() override;
    void m_S_CommStop() override;
    static unsigned long s_F_n_CommThreadRun(void *pl_pDev);
    int m_F_n_CommRun();
    bool m_F_b_IsRunning() const { return vm_bRunning; }

    // -- search --
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo) override;
    // The worker; its argument is the driver, whose search record it serves.
    static unsigned long m_F_n_SearchThreadProc(void *pl_pDev);

    // -- web settings and pushes --
    QString m_F_s_GetCamAdvBaseHtml() override;
    QString m_F_s_GetCamAdvBaseParam() override;
    void m_F_s_SetCamAdvBaseParam(const QString &vl_sParam) override;
    QString m_F_s_GetCamAdvPictureHtml() override;
    QString m_F_s_GetCamAdvPictureParam() override;
    void m_S_SetCamAdvPictureParam(const QString &vl_sParam) override;
    int m_F_n_UpdateParam(CXmlObj &vl_objXml);
    int m_F_n_UpdateParamPicture(CXmlObj &vl_objXml);

    // -- the rest of the slots --
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    void *m_F_p_GetMotionSettingBase(void *) override { return nullptr; }
    bool m_F_b_AdvSettingPage(bool vl_bClose) override;

protected:
    ~CCam_Tarnvik() override;
    void m_S_DeleteSelf() override { delete this; }

private:
    // A "key=value" POST through vl_http with the text/xml header lines; the client's result.
    static int s_F_n_Post(CStdHTTP &vl_http, const char *pl_szPath, const QByteArray &vl_szBody, int vl_nTimeOutMs);
    // True when the last request answered 200 with a body.
    static bool s_F_b_Answered(const CStdHTTP &vl_http, int vl_nResult);
    static const char *s_F_p_Answer(const CStdHTTP &vl_http);
    // A client for the device node vl_nDev; false without IP or a positive HTTP port.
    bool m_F_b_SetupClient(int vl_nDev, int vl_nDefaultPort, CStdHTTP &vl_http) const;
    QString m_F_s_LoadPage(const char *pl_szFile, const char *const (*pl_pMap)[2], int vl_nMap) const;

    QByteArray vm_szResolutionType;
    CEnvObj *vm_pEnv;
    int vm_nPicture[5] = {};
    QString vm_sUser;
    QString vm_sPwd; // stored (encrypted) form
    QString vm_sIP;
    int vm_nHttpPort = 0;
    nsBase::stDef_DeviceInfo *vm_pDevInfo = nullptr;
    void *vm_pLast = nullptr;
    CStdThread vm_objCommThread;
    std::atomic<bool> vm_bRunning{false};
    CStdHTTP vm_objHttp;
    CShmEncVideo_QX *vm_pSubRing = nullptr;
    bool vm_bSheetShown = false;
    int vm_nZoomPos = 1;
    std::vector<stDef_ProfileInfo> vm_listProfile;
    CStdThread vm_objSearchThread;
    nsBase::stDef_SearchInfo *vm_pSearchInfo = nullptr;
    std::atomic<bool> vm_bWait{false};
    QString vm_sPrevMac;
};
