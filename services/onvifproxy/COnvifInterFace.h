#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct soap;

// The ONVIF client of one device: service discovery, the device refresh calls, the
// recordings query and the PTZ commands. Every call runs on a fresh gSOAP context with the
// client's time-outs and one digest retry after 401; a failed call prints its fault on
// standard error. Used by one thread only.
class COnvifInterFace
{
public:
    static constexpr int vs_nServices = 18;
    // Service namespaces; a service's address is kept at the index of its namespace.
    static const char *const vs_arrServiceNs[vs_nServices];
    enum emDef_Service
    {
        emVal_Device = 0,
        emVal_Media = 10,
        emVal_PTZ = 12,
        emVal_Recording = 15,
        emVal_Replay = 16,
        emVal_Search = 17,
    };

    struct stDef_Track
    {
        std::string szToken;
        int nType = 0;
        int64_t nDataFrom = 0;
        int64_t nDataTo = 0;
    };
    struct stDef_Recording
    {
        std::string szToken;
        std::string szReplayUri;
        int64_t nEarliest = 0;
        int64_t nLatest = 0;
        std::vector<stDef_Track> arrTrack;
    };
    struct stDef_NetInterface
    {
        std::string szHwAddress;
        std::string szName;
    };

    COnvifInterFace(const std::string &vl_szIP, const std::string &vl_szUser, const std::string &vl_szPass);
    virtual ~COnvifInterFace() = default;

    // Time-out in seconds; every address back to the device service of the IP.
    void m_S_Setup(int vl_nTimeOutSec);

    bool m_F_b_GetServices();
    bool m_F_b_GetDeviceInformation();
    bool m_F_b_GetCapabilities();
    bool m_F_b_GetProfiles();
    std::string m_F_sz_GetStreamUri(const std::string &vl_szProfile);
    bool m_F_b_GetNetworkInterfaces();
    bool m_F_b_GetRecordings();
    // Pan, tilt and zoom lie in -1.0 to 1.0; outside it nothing is sent.
    bool m_F_b_AbsoluteMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt, float vl_fZoom);
    bool m_F_b_RelativeMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt, float vl_fZoom);
    // Time-out in ms, -1 none.
    bool m_F_b_ContinuousMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt, float vl_fZoom,
                              int64_t vl_nTimeOutMs);
    bool m_F_b_Stop(const std::string &vl_szProfile, bool vl_bPanTilt, bool vl_bZoom);
    bool m_F_b_GotoHomePosition(const std::string &vl_szProfile);

    bool m_F_b_Connected() const { return vm_bConnected; }
    const std::string &m_F_r_Address(int vl_nService) const { return vm_arrAddr[vl_nService]; }
    const std::vector<stDef_Recording> &m_F_r_Recordings() const { return vm_arrRecording; }
    const std::vector<stDef_NetInterface> &m_F_r_NetInterfaces() const { return vm_arrNetIf; }
    const std::string &m_F_r_IP() const { return vm_szIP; }
    const std::string &m_F_r_User() const { return vm_szUser; }
    const std::string &m_F_r_Pass() const { return vm_szPass; }

    // The ONVIF duration of a time-out in ms ("PT1.5S").
    static std::string s_F_sz_Duration(int64_t vl_nMs);

private:
    template <class Fn>
    bool m_F_b_Call(const char *pl_szName, Fn &&vl_fn);
    static bool s_F_b_InRange(float vl_f) { return vl_f >= -1.0f && vl_f <= 1.0f; }

    std::string vm_szIP, vm_szUser, vm_szPass;
    int vm_nTimeOut = 10;
    std::string vm_arrAddr[vs_nServices];
    bool vm_bConnected = false;
    std::vector<stDef_Recording> vm_arrRecording;
    std::vector<stDef_NetInterface> vm_arrNetIf;
};
