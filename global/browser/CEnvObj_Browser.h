#pragma once

// Included through global/env/CEnvObj.h, which holds what both builds declare alike.

#include <atomic>

class CMemDev_OCX;
class CDecVideo_OCX;
class CMemDecAudio;

// The environment of one browser control: device blocks, decoded pictures and decoded
// audio live in process memory; the control fills the documents with the recorder's
// configuration text. Each control owns its own object.
class CEnvObj
{
public:
    static constexpr int vs_nDevices = 64;
    static constexpr int vs_nPlaybackBufs = 16;
    static constexpr int vs_nStatusImages = 9;

    CEnvObj();
    ~CEnvObj();
    CEnvObj(const CEnvObj &) = delete;
    CEnvObj &operator=(const CEnvObj &) = delete;

    // Allocates the 64 zeroed device buffers; 1, or 0 when memory runs out.
    int m_F_n_Init();
    // Main-stream picture and audio buffers for each wanted channel; 1, or 0 when memory runs out.
    int m_F_n_InitShm(const bool vl_bWanted[vs_nDevices]);
    // Releases what the connected view owns: the device objects and the picture and audio
    // buffers. The device blocks stay with their contents (the setting view and the player's
    // parts may still hold them); they go with the environment.
    void m_S_ReleaseMem();

    CMemDev_OCX *m_F_p_GetShmDevOcx(int vl_nDev) const;
    nsBase::stDef_DeviceInfo *m_F_p_GetShmDevInfo(int vl_nDev) const;
    CDevice_Base *m_F_p_GetObjDevice(int vl_nDev) const;
    bool m_F_b_SetObjDevice(int vl_nDev, CDevice_Base *pl_pDev);
    CDecVideo_OCX *m_F_p_GetShmDecVideo(int vl_nCh) const;
    BYTE *m_F_p_GetShmDecVideoData(int vl_nCh) const;
    CMemDecAudio *m_F_p_GetShmDecAudio(int vl_nCh) const;

    CXmlObj *m_F_p_GetSystemXML() { return &vm_objSystemXml; }
    CXmlObj *m_F_p_GetEventXML() { return &vm_objEventXml; }
    CXmlObj *m_F_p_GetExternalIOXML() { return &vm_objExternalIOXml; }
    CLangXML *m_F_p_GetLangXml() { return &vm_objLang; }
    // Looks the key up in the table as it stands; nothing is loaded here.
    int m_F_n_LoadString(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault) const;

    // Status pictures 0..8; the environment owns a picture once it is set.
    QImage *m_S_GetConnectStatusBmp(int vl_nIndex) const;
    void m_S_SetStatArrayImage(QImage *pl_pImage, int vl_nIndex);

    void m_S_SetFocus(int vl_nDivision, int vl_nCh);
    void m_S_GettFocus(int &vl_nDivision, int &vl_nCh) const;
    TIME_ZONE_INFORMATION *m_F_p_GetTimeZoneInfo() { return &vm_stTimeZone; }
    void m_S_SetTimeZoneInfo(const TIME_ZONE_INFORMATION *pl_pZone);
    QString m_F_s_GetHostName() const { return vm_sHostName; }
    void m_S_SetHostName(const QString &vl_sName) { vm_sHostName = vl_sName; }
    uint64_t m_F_n_GetQorvID() const { return vm_nQorvID; }
    void m_S_SetQorvID(uint64_t vl_nID) { vm_nQorvID = vl_nID; }

    CPlaybackDecVideo *m_F_p_GetPlaybackDecVideo(unsigned vl_nIndex, bool vl_bCreate);
    void m_S_ClosePlaybackDecVideo(unsigned vl_nIndex);

    // Shared with the playback library: it plays audio only while the sound byte is 2, writes
    // the display speed (negative in reverse, 0 paused or stepping) and posts its notices
    // (message 2024) to the notify window, a message-layer handle.
    std::atomic<uint8_t> vm_bySound{0};
    std::atomic<double> vm_dPlaybackSpeed{0.0};
    HWND vm_hNotifyWnd = 0;

    // Set by the live-view control.
    int vm_nRtspPort = 554;
    int vm_nLiveFlag = 1;

    static void s_S_ReadSystemTimeZone(TIME_ZONE_INFORMATION &vl_stZone);

private:
    void m_S_ReleaseDeviceBlocks();

    CXmlObj vm_objSystemXml;
    CXmlObj vm_objEventXml;
    CXmlObj vm_objExternalIOXml;
    CMemDev_OCX *vm_pDev[vs_nDevices] = {};
    CDevice_Base *vm_pObjDevice[vs_nDevices] = {};
    CDecVideo_OCX *vm_pDecVideo[vs_nDevices] = {};
    CMemDecAudio *vm_pDecAudio[vs_nDevices] = {};
    CPlaybackDecVideo *vm_pPlayback[vs_nPlaybackBufs] = {};
    CLangXML vm_objLang;
    int vm_nFocusDivision = 0;
    int vm_nFocusCh = 0;
    QString vm_sHostName;
    uint64_t vm_nQorvID = 0;
    TIME_ZONE_INFORMATION vm_stTimeZone{};
    QImage *vm_pStatusImage[vs_nStatusImages] = {};
    // Taken by the members both builds share; a control uses its environment from one thread.
    mutable std::recursive_mutex vm_csLazy;
};
