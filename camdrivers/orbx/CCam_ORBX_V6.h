#pragma once

#include "camdrivers/CDevice.h"

#include "base/CStdThread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CEnvObj;
class CHTTP;
class CMemManage;
class CShmEncVideo_QX;

// Driver of the maker's own cameras (device type 0). The camera answers a plain HTTP
// configuration interface ("config.cgi") with lines of "key=value" ended by LF, pushes its
// event state as a multipart stream and streams over RTSP.
//
// Two device numbers: the device index (shared-memory slot) addresses live work; the
// selected device number (the "D%03d" node a set-up host works on) addresses detection,
// the update decision and the setting texts.
//
// Camera answers are untrusted: an answer is read only up to vs_nMaxAnswer bytes, every
// value is cut to its field, numbers saturate instead of overflowing, and detection changes
// the configuration only once the answer passed its refusal checks.
class CCam_ORBX_V6 : public CDevice
{
public:
    // One encoder profile of the camera. Records are copied whole by the setting pages.
    struct stDef_ProfileInfo
    {
        uint8_t byEnabled;
        char szType[20];
        char szFormat[20];
        char szResolution[20]; // the camera's value unchanged ("1280x720", "720p" ...)
        char szName[65];       // the name the RTSP address carries
        int nRateMode;         // 1 "cbr", 2 "vbr", 0 otherwise
        int nMaxFPS;
        int nMinFPS;
        int nFPS;
        int nTargetBitrate;    // kbit/s
        int nMaxTargetBitrate; // kbit/s
        int nCompression;
        int nWidth;
        int nHeight;
        int nCBRMax;
        int nCBRMin;
        int nVBRMax;
        int nVBRMin;
    };

    // Stream settings chosen by detection and written by m_S_WriteAdvInfoToXml.
    struct stDef_StreamSetting
    {
        QString sFormat;
        QString sResolution;
        QString sProfileName;
        int nMainProfileID = -1;
        int nMainFPS = -1;
        int nMainRateControl = -1;
        int nMainQuality = -1;
        int nMainBitrate = -1;
        int nProtocol = 0; // never changed by detection
        int nSecondProfileID = -1;
        int nWithFPS = -1;
        int nSecondFPS = -1;
        int nSecondRateControl = -1;
        int nSecondQuality = -1;
        int nSecondBitrate = -1;
        int nInputGain = -1;
        int nOutputGain = -1;
        int nMaxFPS = -1;
        int nMinFPS = -1;
    };

    // Picture values found by detection.
    struct stDef_Picture
    {
        int nColorLevel = 0;
        int nBrightness = 0;
        int nContrast = 0;
        int nSharpness = 0;
        int nRotation = 0;
        QString sDeNoise;
        QString sICR;
    };

    static constexpr int vs_nPollBufSize = 1024;
    static constexpr int vs_nMotionWindows = 10;
    // Longest camera answer read; a longer one is refused as malformed.
    static constexpr long vs_nMaxAnswer = 4L * 1024 * 1024;
    // Longest value taken from an answer line (bytes); the rest of the line is dropped.
    static constexpr int vs_nMaxValue = 4096;
    // Most profiles read from one answer.
    static constexpr int vs_nMaxProfiles = 64;
    static constexpr int vs_nCapabilityLen = 30;
    static constexpr int vs_nDetectTimeOutMs = 5000;
    // Wait for the communication worker to end: longer than its longest pass (a silent
    // camera holds one read for up to three 1000 ms time-outs), so that no pass outlives
    // the driver.
    static constexpr int vs_nCommCloseMs = 5000;
    // Result for an answer that is too long.
    static constexpr int vs_nAnswerTooLong = -3;

    CCam_ORBX_V6();

    // -- initialisation by the live hosts --
    // 0 when the device node has no address; else 1. Without the device block or the
    // monitoring byte the HTTP clients and the sub-stream ring are left unset.
    int m_F_n_Init(nsBase::stDef_DevInit vl_stInit) override;
    using CDevice::m_F_n_Init;
    int m_F_n_GetSelectDev() const { return vm_nSetting; }
    void m_S_SetParentWnd(void *pl_pParent) override { vm_pParentWnd = pl_pParent; }

    // -- camera answers --
    // The value of the first occurrence of the key (which includes its '=') anywhere in the
    // answer, up to the next LF; empty without an occurrence or without that LF. The answer
    // ends at its first NUL byte. Result: the value's length.
    static int m_F_n_GetValue(const CMemManage *pl_objAnswer, const QString &vl_sKey, QString &vl_sValue);
    static QString m_F_s_ParserString(const QByteArray &vl_answer, const QString &vl_sKey);
    // The raw 8-bit value (at most vs_nMaxValue bytes); empty as above.
    static QByteArray s_F_a_RawValue(const QByteArray &vl_answer, const QByteArray &vl_key);
    // Leading decimal number (blanks, sign, digits; none gives 0), saturated to int.
    static int s_F_n_ToInt(const QByteArray &vl_text);
    static int s_F_n_ToInt(const QString &vl_text) { return s_F_n_ToInt(vl_text.toLatin1()); }

    // -- detection and profiles --
    // Kind 0 plain, 1 interactive (rebuilds C000), 2 writes the stream settings, 3 silent
    // update decision; -1 for any other kind.
    int m_F_n_DetectDev(int vl_nKind) override;
    // The answer's length on success; 0 without an address, for a recorder or an
    // unsupported firmware; the client's negative code when the request failed.
    int m_F_n_GetParam(int vl_nTemplate);
    int m_F_n_GetProfileNum() const { return vm_nProfileNum; }
    int m_F_n_GetProifle(int vl_nIndex, stDef_ProfileInfo &vl_stInfo) const;
    int m_F_n_GetDefaultProfileID() const;
    int m_F_n_GetTemplateProfile(int vl_nClass) const;
    static void m_S_GetMinMaxBitrate(const QString &vl_sFirmware, int vl_nWidth, int *pl_nCBRMin, int *pl_nCBRMax,
                                     int *pl_nVBRMin, int *pl_nVBRMax);
    // Parses one resolution value into width and height ("720p" and the other aliases
    // mapped first).
    static void s_S_ParseResolution(const QByteArray &vl_value, int &vl_nWidth, int &vl_nHeight);
    void m_S_WriteAdvInfoToXml();
    int m_F_n_UpdateInfo();
    int m_F_n_Ocx_UpdateInfo();

    const stDef_StreamSetting &m_F_r_GetStreamSetting() const { return vm_stSetting; }
    const stDef_Picture &m_F_r_GetPicture() const { return vm_stPicture; }
    bool m_F_b_IsWatchedWindow(int vl_nWnd) const
    {
        return vl_nWnd >= 0 && vl_nWnd < vs_nMotionWindows && vm_bWatched[vl_nWnd];
    }
    // True once m_F_n_Init set up the status and output clients.
    bool m_F_b_HasCommClients() const { return vm_pStatusHttp && vm_pOutputHttp; }

    // -- PTZ, camera commands, two-way audio and LAN search --
    // Longest tour or preset name taken from an answer (bytes).
    static constexpr int vs_nMaxListName = 256;
    // Sends "com/ptz.cgi?<cmd>[&speed=<speed>]" (or the text itself when raw) and waits for
    // the answer (at most 10000 ms).
    void m_S_ExecPTZCmd(const char *pl_szCmd, int vl_nSpeed, bool vl_bRaw);
    void m_S_ExecCommand(int vl_nCode, uint64_t vl_nValue, int64_t vl_nPos, bool vl_bFisheye, int vl_nProfile,
                         int vl_nWindow) override;
    // Kind 0 guard tours, 1 presets into the QString whose address vl_nText carries, one
    // "number:name" line each.
    int m_F_n_GetCamInfo(int vl_nKind, uint64_t vl_nUnused, int64_t vl_nText) override;
    static QString s_F_s_ParseTours(const QByteArray &vl_answer);
    static QString s_F_s_ParsePresets(const QByteArray &vl_answer);
    // A new uploader owned by the caller (released through its m_S_DeleteSelf).
    CUploadAudio_Base *m_F_p_GetUploadAudioObject() override;
    bool m_F_b_StartSearchDev(nsBase::stDef_SearchInfo *pl_pInfo) override;
    static unsigned long m_F_n_SearchThreadProc(void *pl_pInfo);
    void m_S_CreateNewStream_For_OnvifProfileG(unsigned, nsBase::stDef_StreamStart) override {}

    // -- streams --
    // Live stream of the device index; nothing when the fisheye check says not now.
    void m_S_CreateNewStream(unsigned vl_nCh, unsigned vl_nStream) override;
    // Set-up preview: the selected device's configuration, the device index's rings, the
    // HTTP tunnel and no audio.
    void m_S_CreateNewStream_For_Setting(unsigned vl_nCh, unsigned vl_nStream) override;
    // True when the stream may be created. For a fisheye camera it asks the camera and
    // publishes the stream's fisheye mode and view count in the device block; false when
    // the camera cannot be asked now.
    bool m_F_b_CheckFisheyeMode(unsigned vl_nStream) override;
    // The address path (after host and port) of a live or preview stream; empty without a
    // configuration.
    QString m_F_s_GetStreamPath(unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting) const;
    // Fisheye mode code of a camera's dewarping value; 0 for none of the known values.
    static int s_F_n_FisheyeMode(const QByteArray &vl_value);
    // Number of bracketed views in a position list, at most 9.
    static int s_F_n_FisheyeViews(const QByteArray &vl_value);

    // -- event and output poll --
    // Starts the communication worker once the sub stream's ring exists; cheap to repeat.
    void m_S_CommStart() override;
    void m_S_CommStop() override;
    static unsigned long s_F_n_CommThreadRun(void *pl_pDev);
    // One pass; the pause before the next in ms.
    int m_F_n_CommRun();
    // Reads one event part and writes channel 0's event bytes.
    void m_S_GetDeviceStatus();
    // Writes the event bytes of one part (at most vl_nLen bytes).
    void m_S_ParseDeviceStatus(const char *pl_szPart, size_t vl_nLen);
    // Hands the pending output, preset and auto-pan requests to the camera.
    void m_S_OutputAction();
    bool m_F_b_IsRunning() const { return vm_bRunning; }

    // -- web set-up texts (items each followed by '&') --
    QString m_F_s_GetCamAdvBaseHtml() override;
    QString m_F_s_GetCamAdvPictureHtml() override;
    QString m_F_s_GetCamAdvBaseParam() override;
    // Writes the answer's values to the selected device's channel node and pushes them;
    // nothing at all for an answer that fails its checks.
    void m_F_s_SetCamAdvBaseParam(const QString &vl_sParam) override;
    QString m_F_s_GetCamAdvPictureParam() override;
    void m_S_SetCamAdvPictureParam(const QString &vl_sParam) override;
    // A page file's text after an optional UTF-8 byte-order mark; "<html></html>" when it
    // cannot be read.
    static QString s_F_s_ReadPageFile(const QString &vl_sPath);
    // The picture answer's request path; empty when nothing is to be sent.
    static QByteArray s_F_a_PicturePath(const QString &vl_sParam);

    // -- user interface, through the hook --
    bool m_F_b_AdvSettingPage(bool vl_bClose) override;
    // The motion-window editor when channel 0's capability text has at least 29 characters.
    void *m_F_p_GetMotionSettingBase(void *pl_pParent) override;

protected:
    ~CCam_ORBX_V6() override;
    void m_S_DeleteSelf() override { delete this; }

private:
    struct stDef_Fetch;

    // Address and connection values of a stream from device node vl_nNode.
    bool m_F_b_ReadSource(int vl_nNode, unsigned vl_nCh, unsigned vl_nStream, bool vl_bSetting,
                          stDef_StreamSource &vl_stSrc) const;
    // The device block: the live host's, or the shared one of the device index.
    nsBase::stDef_DeviceInfo *m_F_p_DeviceBlock() const;
    // One GET on a client made for the call; returns once answered or after 10000 ms.
    void m_S_SendPath(const char *pl_szPath, int vl_nTimeOutMs) const;
    // Starts one request on the output client; true when it was really started.
    bool m_F_b_SendOutput(const char *pl_szPath);

    void m_S_ParseMotionList(const char *pl_szList, int vl_nSize);
    // Steps before any write: address, request, size and refusal checks.
    int m_F_n_Fetch(stDef_Fetch &vl_fetch);
    // Everything detection writes, from an answer that passed m_F_n_Fetch.
    void m_S_Apply(const stDef_Fetch &vl_fetch, int vl_nTemplate);
    void m_S_ReadProfiles(const QByteArray &vl_answer, const QString &vl_sFirmware);
    QString m_F_s_ProfileName(const QByteArray &vl_answer, int vl_nProfile) const;
    void m_S_ApplyTemplate(const QByteArray &vl_answer);
    static QString s_F_s_Capability(const QByteArray &vl_answer);
    // The configured choice, read before anything is written.
    struct stDef_Decision
    {
        bool bChanged = false;
        bool bNewCamera = false;
        bool bMainWasUnset = false;
    };
    stDef_Decision m_F_st_Decide() const;
    int m_F_n_Ask(const char *pl_szKey, unsigned vl_nType, int vl_nDefault);
    void m_S_RunSheet();

    CEnvObj *vm_pEnv;
    QString vm_sUser;
    QString vm_sPwd; // the stored (encrypted) form
    QString vm_sIP;
    int vm_nHttpPort = 0;
    nsBase::stDef_DeviceInfo *vm_pDevInfo = nullptr;
    BYTE *vm_pMonitor = nullptr;
    CStdThread vm_objCommThread;
    std::atomic<bool> vm_bRunning{false};
    std::unique_ptr<CHTTP> vm_pStatusHttp;
    std::unique_ptr<CHTTP> vm_pOutputHttp;
    std::unique_ptr<char[]> vm_pPollBuf;
    bool vm_bWatched[vs_nMotionWindows] = {};
    CShmEncVideo_QX *vm_pSubRing = nullptr;
    std::vector<stDef_ProfileInfo> vm_listProfile;
    int vm_nProfileNum = 0;
    CStdThread vm_objSearchThread;
    std::atomic<bool> vm_bWait{false};
    stDef_StreamSetting vm_stSetting;
    QString vm_sPrevModel;
    QString vm_sPrevMac;
    QString vm_sMac;
    QString vm_sModel;
    stDef_Picture vm_stPicture;
};
