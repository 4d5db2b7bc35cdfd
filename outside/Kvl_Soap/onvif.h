// gSOAP interface of the ONVIF operations the suite uses, written by hand (soapcpp2 input).
// Only the elements we read are declared; every other element of an answer is skipped, and
// every element declared here may be missing, so cameras that leave fields out still parse.

#import "stlvector.h"

//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified
//gsoap tt schema attributeForm: unqualified

//gsoap tds service name: Device
//gsoap tds service type: Device
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema elementForm: qualified
//gsoap tds schema attributeForm: unqualified

//gsoap tptz service name: PTZ
//gsoap tptz service type: PTZ
//gsoap tptz service namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema elementForm: qualified
//gsoap tptz schema attributeForm: unqualified

//gsoap trc service name: Recording
//gsoap trc service type: Recording
//gsoap trc service namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap trc schema namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap trc schema elementForm: qualified
//gsoap trc schema attributeForm: unqualified

//gsoap tse service name: Search
//gsoap tse service type: Search
//gsoap tse service namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap tse schema namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap tse schema elementForm: qualified
//gsoap tse schema attributeForm: unqualified

//gsoap trp service name: Replay
//gsoap trp service type: Replay
//gsoap trp service namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap trp schema namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap trp schema elementForm: qualified
//gsoap trp schema attributeForm: unqualified

//gsoap trt service name: Media
//gsoap trt service type: Media
//gsoap trt service namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt schema elementForm: qualified
//gsoap trt schema attributeForm: unqualified

// ---- schema types ----

class tt__VideoResolution
{
public:
    int Width 0;
    int Height 0;
};

class tt__VideoRateControl
{
public:
    int FrameRateLimit 0;
    int EncodingInterval 0;
    int BitrateLimit 0;
};

class tt__VideoSourceConfiguration
{
public:
    @std::string token 0;
    std::string Name 0;
    std::string SourceToken 0;
};

class tt__VideoEncoderConfiguration
{
public:
    @std::string token 0;
    std::string Name 0;
    std::string Encoding 0;
    tt__VideoResolution *Resolution 0;
    float Quality 0;
    tt__VideoRateControl *RateControl 0;
};

class tt__Profile
{
public:
    @std::string token 0;
    std::string Name 0;
    tt__VideoSourceConfiguration *VideoSourceConfiguration 0;
    tt__VideoEncoderConfiguration *VideoEncoderConfiguration 0;
};

class tt__NetworkInterfaceInfo
{
public:
    std::string Name 0;
    std::string HwAddress 0;
    int MTU 0;
};

class tt__NetworkInterface
{
public:
    @std::string token 0;
    bool Enabled 0;
    tt__NetworkInterfaceInfo *Info 0;
};

class tt__Transport
{
public:
    std::string Protocol 1;
};

class tt__StreamSetup
{
public:
    std::string Stream 1;
    tt__Transport *Transport 1;
};

class tt__MediaUri
{
public:
    std::string Uri 0;
    bool InvalidAfterConnect 0;
    bool InvalidAfterReboot 0;
    std::string Timeout 0;
};

class tt__Vector2D
{
public:
    @float x 1;
    @float y 1;
};

class tt__Vector1D
{
public:
    @float x 1;
};

class tt__PTZVector
{
public:
    tt__Vector2D *PanTilt 0;
    tt__Vector1D *Zoom 0;
};

class tt__PTZSpeed
{
public:
    tt__Vector2D *PanTilt 0;
    tt__Vector1D *Zoom 0;
};

enum tt__TrackType
{
    tt__TrackType__Video,
    tt__TrackType__Audio,
    tt__TrackType__Metadata,
    tt__TrackType__Extended
};

class tt__TrackInformation
{
public:
    std::string TrackToken 0;
    enum tt__TrackType TrackType 0;
    std::string Description 0;
    time_t DataFrom 0;
    time_t DataTo 0;
};

class tt__RecordingInformation
{
public:
    std::string RecordingToken 0;
    time_t *EarliestRecording 0;
    time_t *LatestRecording 0;
    std::string Content 0;
    std::vector<tt__TrackInformation *> Track 0;
};

class tt__GetRecordingsResponseItem
{
public:
    std::string RecordingToken 0;
};

// ---- device service ----

class tds__Service
{
public:
    std::string Namespace 0;
    std::string XAddr 0;
};

class _tds__GetServices
{
public:
    bool IncludeCapability 1;
};

class _tds__GetServicesResponse
{
public:
    std::vector<tds__Service *> Service 0;
};

class _tds__GetCapabilities
{
public:
    std::vector<std::string> Category 0;
};

// The capabilities themselves are not read.
class _tds__GetCapabilitiesResponse
{
};

//gsoap tds service method-protocol: GetServices SOAP
//gsoap tds service method-style: GetServices document
//gsoap tds service method-encoding: GetServices literal
//gsoap tds service method-action: GetServices http://www.onvif.org/ver10/device/wsdl/GetServices
int __tds__GetServices(_tds__GetServices *tds__GetServices, _tds__GetServicesResponse &tds__GetServicesResponse);

//gsoap tds service method-protocol: GetCapabilities SOAP
//gsoap tds service method-style: GetCapabilities document
//gsoap tds service method-encoding: GetCapabilities literal
//gsoap tds service method-action: GetCapabilities http://www.onvif.org/ver10/device/wsdl/GetCapabilities
int __tds__GetCapabilities(_tds__GetCapabilities *tds__GetCapabilities,
                           _tds__GetCapabilitiesResponse &tds__GetCapabilitiesResponse);


class _tds__GetDeviceInformation
{
};

class _tds__GetDeviceInformationResponse
{
public:
    std::string Manufacturer 0;
    std::string Model 0;
    std::string FirmwareVersion 0;
    std::string SerialNumber 0;
    std::string HardwareId 0;
};

class _tds__GetNetworkInterfaces
{
};

class _tds__GetNetworkInterfacesResponse
{
public:
    std::vector<tt__NetworkInterface *> NetworkInterfaces 0;
};

//gsoap tds service method-protocol: GetDeviceInformation SOAP
//gsoap tds service method-style: GetDeviceInformation document
//gsoap tds service method-encoding: GetDeviceInformation literal
//gsoap tds service method-action: GetDeviceInformation http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation
int __tds__GetDeviceInformation(_tds__GetDeviceInformation *tds__GetDeviceInformation,
                                _tds__GetDeviceInformationResponse &tds__GetDeviceInformationResponse);

//gsoap tds service method-protocol: GetNetworkInterfaces SOAP
//gsoap tds service method-style: GetNetworkInterfaces document
//gsoap tds service method-encoding: GetNetworkInterfaces literal
//gsoap tds service method-action: GetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/GetNetworkInterfaces
int __tds__GetNetworkInterfaces(_tds__GetNetworkInterfaces *tds__GetNetworkInterfaces,
                                _tds__GetNetworkInterfacesResponse &tds__GetNetworkInterfacesResponse);

// ---- media service ----

class _trt__GetProfiles
{
};

class _trt__GetProfilesResponse
{
public:
    std::vector<tt__Profile *> Profiles 0;
};

class _trt__GetStreamUri
{
public:
    tt__StreamSetup *StreamSetup 1;
    std::string ProfileToken 1;
};

class _trt__GetStreamUriResponse
{
public:
    tt__MediaUri *MediaUri 0;
};

//gsoap trt service method-protocol: GetProfiles SOAP
//gsoap trt service method-style: GetProfiles document
//gsoap trt service method-encoding: GetProfiles literal
//gsoap trt service method-action: GetProfiles http://www.onvif.org/ver10/media/wsdl/GetProfiles
int __trt__GetProfiles(_trt__GetProfiles *trt__GetProfiles, _trt__GetProfilesResponse &trt__GetProfilesResponse);

//gsoap trt service method-protocol: GetStreamUri SOAP
//gsoap trt service method-style: GetStreamUri document
//gsoap trt service method-encoding: GetStreamUri literal
//gsoap trt service method-action: GetStreamUri http://www.onvif.org/ver10/media/wsdl/GetStreamUri
int __trt__GetStreamUri(_trt__GetStreamUri *trt__GetStreamUri, _trt__GetStreamUriResponse &trt__GetStreamUriResponse);

// ---- PTZ service ----

class _tptz__AbsoluteMove
{
public:
    std::string ProfileToken 1;
    tt__PTZVector *Position 1;
};

class _tptz__AbsoluteMoveResponse
{
};

class _tptz__RelativeMove
{
public:
    std::string ProfileToken 1;
    tt__PTZVector *Translation 1;
};

class _tptz__RelativeMoveResponse
{
};

class _tptz__ContinuousMove
{
public:
    std::string ProfileToken 1;
    tt__PTZSpeed *Velocity 1;
    std::string *Timeout 0; // xs:duration
};

class _tptz__ContinuousMoveResponse
{
};

class _tptz__Stop
{
public:
    std::string ProfileToken 1;
    bool *PanTilt 0;
    bool *Zoom 0;
};

class _tptz__StopResponse
{
};

class _tptz__GotoHomePosition
{
public:
    std::string ProfileToken 1;
};

class _tptz__GotoHomePositionResponse
{
};

//gsoap tptz service method-protocol: AbsoluteMove SOAP
//gsoap tptz service method-style: AbsoluteMove document
//gsoap tptz service method-encoding: AbsoluteMove literal
//gsoap tptz service method-action: AbsoluteMove http://www.onvif.org/ver20/ptz/wsdl/AbsoluteMove
int __tptz__AbsoluteMove(_tptz__AbsoluteMove *tptz__AbsoluteMove, _tptz__AbsoluteMoveResponse &tptz__AbsoluteMoveResponse);

//gsoap tptz service method-protocol: RelativeMove SOAP
//gsoap tptz service method-style: RelativeMove document
//gsoap tptz service method-encoding: RelativeMove literal
//gsoap tptz service method-action: RelativeMove http://www.onvif.org/ver20/ptz/wsdl/RelativeMove
int __tptz__RelativeMove(_tptz__RelativeMove *tptz__RelativeMove, _tptz__RelativeMoveResponse &tptz__RelativeMoveResponse);

//gsoap tptz service method-protocol: ContinuousMove SOAP
//gsoap tptz service method-style: ContinuousMove document
//gsoap tptz service method-encoding: ContinuousMove literal
//gsoap tptz service method-action: ContinuousMove http://www.onvif.org/ver20/ptz/wsdl/ContinuousMove
int __tptz__ContinuousMove(_tptz__ContinuousMove *tptz__ContinuousMove,
                           _tptz__ContinuousMoveResponse &tptz__ContinuousMoveResponse);

//gsoap tptz service method-protocol: Stop SOAP
//gsoap tptz service method-style: Stop document
//gsoap tptz service method-encoding: Stop literal
//gsoap tptz service method-action: Stop http://www.onvif.org/ver20/ptz/wsdl/Stop
int __tptz__Stop(_tptz__Stop *tptz__Stop, _tptz__StopResponse &tptz__StopResponse);

//gsoap tptz service method-protocol: GotoHomePosition SOAP
//gsoap tptz service method-style: GotoHomePosition document
//gsoap tptz service method-encoding: GotoHomePosition literal
//gsoap tptz service method-action: GotoHomePosition http://www.onvif.org/ver20/ptz/wsdl/GotoHomePosition
int __tptz__GotoHomePosition(_tptz__GotoHomePosition *tptz__GotoHomePosition,
                             _tptz__GotoHomePositionResponse &tptz__GotoHomePositionResponse);

// ---- recording, search and replay services ----

class _trc__GetRecordings
{
};

class _trc__GetRecordingsResponse
{
public:
    std::vector<tt__GetRecordingsResponseItem *> RecordingItem 0;
};

class _tse__GetRecordingInformation
{
public:
    std::string RecordingToken 1;
};

class _tse__GetRecordingInformationResponse
{
public:
    tt__RecordingInformation *RecordingInformation 0;
};

class _trp__GetReplayUri
{
public:
    tt__StreamSetup *StreamSetup 1;
    std::string RecordingToken 1;
};

class _trp__GetReplayUriResponse
{
public:
    std::string Uri 0;
};

//gsoap trc service method-protocol: GetRecordings SOAP
//gsoap trc service method-style: GetRecordings document
//gsoap trc service method-encoding: GetRecordings literal
//gsoap trc service method-action: GetRecordings http://www.onvif.org/ver10/recording/wsdl/GetRecordings
int __trc__GetRecordings(_trc__GetRecordings *trc__GetRecordings, _trc__GetRecordingsResponse &trc__GetRecordingsResponse);

//gsoap tse service method-protocol: GetRecordingInformation SOAP
//gsoap tse service method-style: GetRecordingInformation document
//gsoap tse service method-encoding: GetRecordingInformation literal
//gsoap tse service method-action: GetRecordingInformation http://www.onvif.org/ver10/search/wsdl/GetRecordingInformation
int __tse__GetRecordingInformation(_tse__GetRecordingInformation *tse__GetRecordingInformation,
                                   _tse__GetRecordingInformationResponse &tse__GetRecordingInformationResponse);

//gsoap trp service method-protocol: GetReplayUri SOAP
//gsoap trp service method-style: GetReplayUri document
//gsoap trp service method-encoding: GetReplayUri literal
//gsoap trp service method-action: GetReplayUri http://www.onvif.org/ver10/replay/wsdl/GetReplayUri
int __trp__GetReplayUri(_trp__GetReplayUri *trp__GetReplayUri, _trp__GetReplayUriResponse &trp__GetReplayUriResponse);
