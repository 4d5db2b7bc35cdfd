// HTTP answers of ONVIF cameras read by the bindings of the four operations the driver calls.

#include "outside/Kvl_Soap/CSoapSession.h"

#include "soapH.h"

#include <sstream>
#include <string>

namespace
{
    // Runs one gSOAP receive function over the text in a context of its own, so a parse that fails
    // halfway leaves nothing behind for the next one.
    template <class Resp, class Fn>
    void Read(const std::string &text, Fn recv)
    {
        struct soap *s = soap_new();
        CSoapSession::s_S_InitSoap(s, 1);
        std::istringstream in(text);
        // gSOAP reads from this stream in place of a socket and holds just the pointer, so the
        // stream has to outlive the receive call.
        s->is = &in;
        Resp resp;
        // What gSOAP allocates for resp belongs to the context, so resp must not be read after the
        // clean-up below.
        recv(s, resp);
        CSoapSession::s_S_ClearSoap(s);
        soap_free(s);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    Read<_tds__GetDeviceInformationResponse>(text, [](soap *s, auto &r) { soap_recv___tds__GetDeviceInformation(s, r); });
    Read<_tds__GetNetworkInterfacesResponse>(text, [](soap *s, auto &r) { soap_recv___tds__GetNetworkInterfaces(s, r); });
    Read<_trt__GetProfilesResponse>(text, [](soap *s, auto &r) { soap_recv___trt__GetProfiles(s, r); });
    Read<_trt__GetStreamUriResponse>(text, [](soap *s, auto &r) { soap_recv___trt__GetStreamUri(s, r); });
    return 0;
}
