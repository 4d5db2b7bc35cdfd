#pragma once

#include "camdrivers/CDevice.h"

#include "base/CStdThread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <string>

class CEnvObj;

// One usable media profile of an ONVIF camera.
struct stDef_OnvifProfile
{
    int nWidth = 0;
    int nHeight = 0;
    int nFrameRateLimit = 0;
    int nBitrateLimit = 0;
    float fQuality = 0;
    std::string szToken;
    std::string szName;
    std::string szStreamUri;
};

// Driver of ONVIF cameras (device type 3). Learns device information, hardware address and
// media profiles over the device service address, picks a main and a second profile and
// stores their stream addresses; streams from those addresses; hands PTZ to the local ONVIF
// proxy service; searches the LAN by WS-Discovery. No status polling, two-way audio or
// motion editor.
class CCam_ONVIF : public CDevice
{
public:
    static constexpr int vs_nProfiles = 64;
    static constexpr int vs_nSoapTimeOutSec = 20;
    static constexpr int vs_nDefaultOnvifPort = 8487;

    CCam_ONVIF();

    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override;
    using CDevice::m_F_n_Init;
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override { return nullptr; }
    // Starts the search thread for the record, which must live until the final callback.
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo) override;
    // One ONVIF proxy request for a PTZ command code.
    void m_S_ExecCommand(int vl_nCommand, uint64_t vl_nValue, int64_t vl_nExtra, bool vl_bFisheye, int vl_nProfile,
                         int vl_nWindow) override;
    int m_F_n_GetCamInfo(int, uint64_t, int64_t) override { return 0; }
    // 0 and 2 refresh; 1 rebuilds "C000" with only its name, refreshes and tells the user.
    int m_F_n_DetectDev(int vl_nMode) override;
    bool m_F_b_AdvSettingPage(bool vl_bClose) override;
    void m_S_CommStart() override {}
    void m_S_CommStop() override {}

    void m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream) override;
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned vl_nCh, nsBase::stDef_StreamStart vl_stStart) override;
    void *m_F_p_GetMotionSettingBase(void *) override { return nullptr; }
    void m_S_SetParentWnd(void *pl_pParent) override { vm_pParentWnd = pl_pParent; }
    QString m_F_s_GetCamAdvBaseHtml() override { return QString(); }
    QString m_F_s_GetCamAdvBaseParam() override { return QString(); }

    // The refresh of the selected device's node: 1 on success, else 0.
    int m_F_n_GetParam(int vl_nUnused = 0);
    // Tells the user whether the camera changed since the last refresh; 1.
    int m_F_n_UpdateInfo();
    // Device information and the chosen profiles' numbers into the device index's node.
    void m_S_WriteInfoToXml();
    // One delivery of a request text to the ONVIF proxy service.
    void m_S_ExecPTZCmd(const QByteArray &vl_szRequest, int vl_nUnused = 0, bool vl_bUnused = false);

    // The ONVIF proxy request of a PTZ command (nothing else filled in): the "PTZ" part.
    static QByteArray s_F_sz_BuildPtzRequest(const QString &vl_sIP, const QString &vl_sUser, const QString &vl_sPass,
                                             int vl_nCommand, uint64_t vl_nValue);

    // A stream URI taken apart: host (IPv6 without brackets), port (0 when not given), path
    // (without the leading '/'); user information is dropped. False when it names no host.
    struct stDef_UriParts
    {
        std::string szHost;
        int nPort = 0;
        bool bPortGiven = false; // a ':' after the host, whatever follows it
        std::string szPath;
    };
    static bool s_F_b_SplitUri(const std::string &vl_szUri, stDef_UriParts &vl_stParts);
    // What is stored of a stream URI: "host[:port]/path", no scheme, no user information.
    static std::string s_F_sz_StoredUrl(const std::string &vl_szUri);

    int m_F_n_GetMainIndex() const { return vm_nMainIdx; }
    int m_F_n_GetSecondIndex() const { return vm_nSecondIdx; }
    const stDef_OnvifProfile &m_F_r_GetProfile(int vl_nIdx) const { return vm_arrProfile[vl_nIdx]; }
    bool m_F_b_ProxyConnected() const { return vm_bProxyConnected.load() != 0; }

protected:
    ~CCam_ONVIF() override;
    void m_S_DeleteSelf() override { delete this; }

private:
    bool m_F_b_GetDevInfo();
    bool m_F_b_GetMAC();
    bool m_F_b_GetProfiles();
    bool m_F_b_GetStreamURI(int vl_nIdx);

    void m_S_WriteProfile(const QString &vl_sPrefix, int vl_nIdx, bool vl_bFpsBounds);
    void m_S_DeriveRtspPort(const std::string &vl_szUri);
    bool m_F_b_ReadSource(unsigned vl_nCh, const QString &vl_sUrlKey, stDef_StreamSource &vl_stSrc) const;

    static unsigned long s_F_n_SearchThreadProc(void *pl_pArg);
    int m_F_n_SearchThreadProc();

    const QString vm_sProxyAddr = QStringLiteral("127.0.0.1");
    CEnvObj *vm_pEnv;
    CStdThread vm_objSearchThread;
    nsBase::stDef_SearchInfo *vm_pSearchInfo = nullptr;

    std::string vm_szIP, vm_szUser, vm_szPass, vm_szDevService;
    std::string vm_szManufacturer, vm_szModel, vm_szFirmware, vm_szSerial, vm_szMac;
    int vm_nHttpPort = 80;
    int vm_nRtspPort = 554;
    int vm_nMainIdx = -1;
    int vm_nSecondIdx = -1;
    stDef_OnvifProfile vm_arrProfile[vs_nProfiles];
    bool vm_bSheetOpen = false;

    QString vm_sOldMac, vm_sUID, vm_sPWD, vm_sIP;
    int vm_nDevHttpPort = 80;
    std::atomic<uint8_t> vm_bProxyConnected{0};
    int vm_nOnvifPort = vs_nDefaultOnvifPort;
};
