/*
 * Sends SOAP requests to one ONVIF device and keeps the addresses, recordings and network
 * interfaces it reports. The request methods fill objects on their own stack and hand m_F_b_Call a
 * lambda that runs the gSOAP stub and copies out what is needed. Addresses start at the device
 * service, and m_F_b_GetServices replaces those the device names, so it belongs before media, PTZ,
 * recording, search and replay calls. Lists are cleared before they are asked for again, so a
 * failed query leaves them empty and not stale.
 */
#include "services/onvifproxy/COnvifInterFace.h"

#include "outside/Kvl_Soap/CSoapSession.h"

#include "soapH.h"

#include <cinttypes>
#include <cstdio>

// The position is the contract: the enum values in the class and vm_arrAddr use the same index.
// The ver10 media namespace stands at 10 (emVal_Media) and PTZ at 12 (emVal_PTZ), so a row added
// or dropped in the middle would send calls to another service's address.
const char *const COnvifInterFace::vs_arrServiceNs[vs_nServices] = {
    "http://www.onvif.org/ver10/device/wsdl",
    "",
    "",
    "",
    "http://www.onvif.org/ver20/analytics/wsdl",
    "",
    "http://www.onvif.org/ver10/deviceIO/wsdl",
    "",
    "http://www.onvif.org/ver10/events/wsdl",
    "http://www.onvif.org/ver20/imaging/wsdl",
    "http://www.onvif.org/ver10/media/wsdl",
    "http://www.onvif.org/ver20/media/wsdl",
    "http://www.onvif.org/ver20/ptz/wsdl",
    "",
    "",
    "http://www.onvif.org/ver10/recording/wsdl",
    "http://www.onvif.org/ver10/replay/wsdl",
    "http://www.onvif.org/ver10/search/wsdl",
};

COnvifInterFace::COnvifInterFace(const std::string &vl_szIP, const std::string &vl_szUser, const std::string &vl_szPass)
    : vm_szIP(vl_szIP), vm_szUser(vl_szUser), vm_szPass(vl_szPass)
{
    // Fills the address table, so that calls made before any discovery already have a target.
    m_S_Setup(10);
}

// Also drops the addresses learned by m_F_b_GetServices. It reads vm_szIP, which must be set by
// then.
void COnvifInterFace::m_S_Setup(int vl_nTimeOutSec)
{
    vm_nTimeOut = vl_nTimeOutSec;
    const std::string device = "http://" + vm_szIP + "/onvif/device_service";
    for (std::string &addr : vm_arrAddr)
        addr = device;
}

// Runs one request in a session of its own. What a response points to belongs to that session's
// gSOAP context, so the lambdas copy strings and numbers out before returning. A lambda can run a
// second time for the digest retry, which is why the callers collect results only on SOAP_OK. The
// template is defined here and can only be used from this source file.
template <class Fn>
bool COnvifInterFace::m_F_b_Call(const char *pl_szName, Fn &&vl_fn)
{
    CSoapSession session(vm_nTimeOut);
    const bool ok = session.m_F_b_Call(vm_szUser, vm_szPass, [&](soap *s) { return vl_fn(s); });
    if (!ok)
    {
        std::fprintf(stderr, "%s failed:\n", pl_szName);
        // There may be no context to report on, and soap_print_fault needs one.
        if (session.m_F_p_Soap())
            soap_print_fault(session.m_F_p_Soap(), stderr);
    }
    return ok;
}

// Asks the device where its services live. On failure the client counts as not connected, and the
// addresses stay as they were.
bool COnvifInterFace::m_F_b_GetServices()
{
    vm_bConnected = false;
    _tds__GetServices req;
    req.IncludeCapability = true;
    _tds__GetServicesResponse resp;
    // Collected first and applied only after the whole call succeeded, so a failed one cannot
    // change the address table.
    std::vector<std::pair<std::string, std::string>> found;
    const bool ok = m_F_b_Call("GetServices", [&](soap *s) {
        const int rc = soap_call___tds__GetServices(s, vm_arrAddr[emVal_Device].c_str(), nullptr, &req, resp);
        if (rc == SOAP_OK)
            for (const tds__Service *svc : resp.Service)
                if (svc)
                    found.emplace_back(svc->Namespace, svc->XAddr);
        return rc;
    });
    if (!ok)
        return false;
    // Only exact namespace matches count; unknown ones are ignored. A reported PTZ namespace
    // matches at i = 12, and its address then serves all the moves. If a namespace is reported
    // twice the later address wins, and services left out keep the address they had. The device
    // service itself can move too, through index 0.
    for (const auto &[ns, addr] : found)
        for (int i = 0; i < vs_nServices; ++i)
            if (ns == vs_arrServiceNs[i])
            {
                vm_arrAddr[i] = addr;
                break;
            }
    vm_bConnected = true;
    return true;
}

// Only success or failure comes back; the response is dropped with the method.
bool COnvifInterFace::m_F_b_GetDeviceInformation()
{
    _tds__GetDeviceInformation req;
    _tds__GetDeviceInformationResponse resp;
    return m_F_b_Call("GetDeviceInformation", [&](soap *s) {
        return soap_call___tds__GetDeviceInformation(s, vm_arrAddr[emVal_Device].c_str(), nullptr, &req, resp);
    });
}

bool COnvifInterFace::m_F_b_GetCapabilities()
{
    _tds__GetCapabilities req;
    req.Category.push_back("All");
    _tds__GetCapabilitiesResponse resp;
    return m_F_b_Call("GetCapabilities", [&](soap *s) {
        return soap_call___tds__GetCapabilities(s, vm_arrAddr[emVal_Device].c_str(), nullptr, &req, resp);
    });
}

// Lists the media profiles and asks for the stream address of each usable one. The result reflects
// the profile list alone: a failed address request prints its fault but does not turn it to false.
bool COnvifInterFace::m_F_b_GetProfiles()
{
    _trt__GetProfiles req;
    _trt__GetProfilesResponse resp;
    std::vector<std::string> tokens;
    const bool ok = m_F_b_Call("GetProfiles", [&](soap *s) {
        const int rc = soap_call___trt__GetProfiles(s, vm_arrAddr[emVal_Media].c_str(), nullptr, &req, resp);
        if (rc == SOAP_OK)
            for (const tt__Profile *p : resp.Profiles)
                if (p && p->VideoSourceConfiguration && p->VideoEncoderConfiguration && !p->token.empty())
                    tokens.push_back(p->token);
        return rc;
    });
    if (!ok)
        return false;
    // Done after the profile call has ended, since each address request opens its own session.
    for (const std::string &token : tokens)
        m_F_sz_GetStreamUri(token);
    return true;
}

// Returns an empty string when the call fails or the response carries no media address.
std::string COnvifInterFace::m_F_sz_GetStreamUri(const std::string &vl_szProfile)
{
    tt__Transport transport;
    transport.Protocol = "RTSP";
    tt__StreamSetup setup;
    setup.Stream = "RTP-Unicast";
    // The request holds raw pointers to these locals, so they must stay alive until the call below
    // is over.
    setup.Transport = &transport;
    _trt__GetStreamUri req;
    req.StreamSetup = &setup;
    req.ProfileToken = vl_szProfile;
    _trt__GetStreamUriResponse resp;
    std::string uri;
    m_F_b_Call("GetStreamUri", [&](soap *s) {
        const int rc = soap_call___trt__GetStreamUri(s, vm_arrAddr[emVal_Media].c_str(), nullptr, &req, resp);
        if (rc == SOAP_OK && resp.MediaUri)
            uri = resp.MediaUri->Uri;
        return rc;
    });
    return uri;
}

bool COnvifInterFace::m_F_b_GetNetworkInterfaces()
{
    vm_arrNetIf.clear();
    _tds__GetNetworkInterfaces req;
    _tds__GetNetworkInterfacesResponse resp;
    return m_F_b_Call("GetNetworkInterfaces", [&](soap *s) {
        const int rc = soap_call___tds__GetNetworkInterfaces(s, vm_arrAddr[emVal_Device].c_str(), nullptr, &req, resp);
        if (rc == SOAP_OK)
            for (const tt__NetworkInterface *ni : resp.NetworkInterfaces)
            {
                // An interface without its information block has nothing to give.
                stDef_NetInterface entry;
                if (ni && ni->Info)
                {
                    entry.szHwAddress = ni->Info->HwAddress;
                    entry.szName = ni->Info->Name;
                }
                // Added even when blank, so the list keeps the device's count and order.
                vm_arrNetIf.push_back(entry);
            }
        return rc;
    });
}

// Works in stages: the list of tokens, then for each token its time span and tracks, then its
// replay address. A recording that fails a later stage is left out and the rest go on. With three
// tokens of which the second has no latest time, two entries are stored and the result is still
// true. Only a failed token list gives false, so true can go with an empty list.
bool COnvifInterFace::m_F_b_GetRecordings()
{
    vm_arrRecording.clear();
    std::vector<std::string> tokens;
    _trc__GetRecordings req;
    _trc__GetRecordingsResponse resp;
    const bool ok = m_F_b_Call("GetRecordings", [&](soap *s) {
        const int rc = soap_call___trc__GetRecordings(s, vm_arrAddr[emVal_Recording].c_str(), nullptr, &req, resp);
        if (rc == SOAP_OK)
            for (const tt__GetRecordingsResponseItem *item : resp.RecordingItem)
                if (item)
                    tokens.push_back(item->RecordingToken);
        return rc;
    });
    if (!ok)
        return false;
    for (const std::string &token : tokens)
    {
        stDef_Recording rec;
        rec.szToken = token;
        // Separate from the call's result, because a successful response may still lack the
        // information block or one of its two times.
        bool complete = false;
        _tse__GetRecordingInformation infoReq;
        infoReq.RecordingToken = token;
        _tse__GetRecordingInformationResponse infoResp;
        const bool infoOk = m_F_b_Call("GetRecordingInformation", [&](soap *s) {
            const int rc = soap_call___tse__GetRecordingInformation(s, vm_arrAddr[emVal_Search].c_str(), nullptr,
                                                                    &infoReq, infoResp);
            const tt__RecordingInformation *info = infoResp.RecordingInformation;
            if (rc == SOAP_OK && info && info->EarliestRecording && info->LatestRecording)
            {
                complete = true;
                rec.nEarliest = int64_t(*info->EarliestRecording);
                rec.nLatest = int64_t(*info->LatestRecording);
                for (const tt__TrackInformation *t : info->Track)
                    if (t)
                        rec.arrTrack.push_back({t->TrackToken, int(t->TrackType), int64_t(t->DataFrom), int64_t(t->DataTo)});
            }
            return rc;
        });
        if (!infoOk || !complete)
            continue;
        tt__Transport transport;
        transport.Protocol = "RTSP";
        tt__StreamSetup setup;
        setup.Stream = "RTP-Unicast";
        setup.Transport = &transport;
        _trp__GetReplayUri uriReq;
        uriReq.StreamSetup = &setup;
        uriReq.RecordingToken = token;
        _trp__GetReplayUriResponse uriResp;
        const bool uriOk = m_F_b_Call("GetReplayUri", [&](soap *s) {
            const int rc = soap_call___trp__GetReplayUri(s, vm_arrAddr[emVal_Replay].c_str(), nullptr, &uriReq, uriResp);
            if (rc == SOAP_OK)
                rec.szReplayUri = uriResp.Uri;
            return rc;
        });
        // Stored only now, so an entry in the list has passed both follow-up requests.
        if (uriOk)
            vm_arrRecording.push_back(std::move(rec));
    }
    return true;
}

// The limits themselves are allowed: 1.0 passes, 1.01 is refused. NaN fails both comparisons and
// is refused too. A refusal returns false without a request, so no fault is printed.
bool COnvifInterFace::m_F_b_AbsoluteMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt, float vl_fZoom)
{
    if (!s_F_b_InRange(vl_fPan) || !s_F_b_InRange(vl_fTilt) || !s_F_b_InRange(vl_fZoom))
        return false;
    tt__Vector2D pt;
    pt.x = vl_fPan;
    pt.y = vl_fTilt;
    tt__Vector1D zoom;
    zoom.x = vl_fZoom;
    tt__PTZVector pos;
    pos.PanTilt = &pt;
    pos.Zoom = &zoom;
    _tptz__AbsoluteMove req;
    req.ProfileToken = vl_szProfile;
    req.Position = &pos;
    _tptz__AbsoluteMoveResponse resp;
    return m_F_b_Call("AbsoluteMove", [&](soap *s) {
        return soap_call___tptz__AbsoluteMove(s, vm_arrAddr[emVal_PTZ].c_str(), nullptr, &req, resp);
    });
}

bool COnvifInterFace::m_F_b_RelativeMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt, float vl_fZoom)
{
    if (!s_F_b_InRange(vl_fPan) || !s_F_b_InRange(vl_fTilt) || !s_F_b_InRange(vl_fZoom))
        return false;
    tt__Vector2D pt;
    pt.x = vl_fPan;
    pt.y = vl_fTilt;
    tt__Vector1D zoom;
    zoom.x = vl_fZoom;
    tt__PTZVector move;
    move.PanTilt = &pt;
    move.Zoom = &zoom;
    _tptz__RelativeMove req;
    req.ProfileToken = vl_szProfile;
    // Same vectors as the absolute move, but sent as a translation, which the device adds to its
    // present position.
    req.Translation = &move;
    _tptz__RelativeMoveResponse resp;
    return m_F_b_Call("RelativeMove", [&](soap *s) {
        return soap_call___tptz__RelativeMove(s, vm_arrAddr[emVal_PTZ].c_str(), nullptr, &req, resp);
    });
}

// Expects zero or more; m_F_b_ContinuousMove sees to that. 1500 gives "PT1.500S". The padding to
// three digits matters: 50 must become "PT0.050S", as "PT0.50S" would mean half a second.
std::string COnvifInterFace::s_F_sz_Duration(int64_t vl_nMs)
{
    char text[48];
    std::snprintf(text, sizeof text, "PT%" PRId64 ".%03" PRId64 "S", vl_nMs / 1000, vl_nMs % 1000);
    return text;
}

bool COnvifInterFace::m_F_b_ContinuousMove(const std::string &vl_szProfile, float vl_fPan, float vl_fTilt,
                                           float vl_fZoom, int64_t vl_nTimeOutMs)
{
    if (!s_F_b_InRange(vl_fPan) || !s_F_b_InRange(vl_fTilt) || !s_F_b_InRange(vl_fZoom) || vl_nTimeOutMs < -1)
        return false;
    tt__Vector2D pt;
    pt.x = vl_fPan;
    pt.y = vl_fTilt;
    tt__Vector1D zoom;
    zoom.x = vl_fZoom;
    tt__PTZSpeed speed;
    speed.PanTilt = &pt;
    speed.Zoom = &zoom;
    // Declared out here because req.Timeout points at it, so it must outlive the block that fills
    // it.
    std::string timeout;
    _tptz__ContinuousMove req;
    req.ProfileToken = vl_szProfile;
    req.Velocity = &speed;
    // -1 leaves the time-out out of the request, while 0 is sent as "PT0.000S". Values below -1
    // were refused above.
    if (vl_nTimeOutMs >= 0)
    {
        timeout = s_F_sz_Duration(vl_nTimeOutMs);
        req.Timeout = &timeout;
    }
    _tptz__ContinuousMoveResponse resp;
    return m_F_b_Call("ContinuousMove", [&](soap *s) {
        return soap_call___tptz__ContinuousMove(s, vm_arrAddr[emVal_PTZ].c_str(), nullptr, &req, resp);
    });
}

bool COnvifInterFace::m_F_b_Stop(const std::string &vl_szProfile, bool vl_bPanTilt, bool vl_bZoom)
{
    // The request takes pointers to the flags, so both are sent explicitly, false included.
    bool panTilt = vl_bPanTilt, zoom = vl_bZoom;
    _tptz__Stop req;
    req.ProfileToken = vl_szProfile;
    req.PanTilt = &panTilt;
    req.Zoom = &zoom;
    _tptz__StopResponse resp;
    return m_F_b_Call("Stop", [&](soap *s) {
        return soap_call___tptz__Stop(s, vm_arrAddr[emVal_PTZ].c_str(), nullptr, &req, resp);
    });
}

bool COnvifInterFace::m_F_b_GotoHomePosition(const std::string &vl_szProfile)
{
    _tptz__GotoHomePosition req;
    req.ProfileToken = vl_szProfile;
    _tptz__GotoHomePositionResponse resp;
    return m_F_b_Call("GotoHomePosition", [&](soap *s) {
        return soap_call___tptz__GotoHomePosition(s, vm_arrAddr[emVal_PTZ].c_str(), nullptr, &req, resp);
    });
}
