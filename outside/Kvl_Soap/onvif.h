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

// ---- device service ----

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
