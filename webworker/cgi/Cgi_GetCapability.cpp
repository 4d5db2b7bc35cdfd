// GetCapability: the recorder's information and the feature flags of chosen cameras.
#include "webworker/cgi/CGetCapability.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <sstream>

using namespace CgiCommon;

// Gathers everything the comma list asks for in one CGetCapability object and sends its envelope
// once at the end. Items are handled in the order given, and unknown ones are passed over without
// an error.
int g_F_n_Cgi_GetCapability(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string device = s_F_s_Query(pl_pCtx, "device");
    if (device == "Error")
        return vs_nNothing;
    CGetCapability cap(s_F_p_Env(), s_F_p_System(pl_pCtx));
    bool netRead = false;
    // Holds netRead by reference, so "all,local" reads the network information once but adds the
    // local part twice. The read comes before the first add.
    auto local = [&] {
        if (!netRead)
            cap.m_S_ReadNetworkInfo(false);
        netRead = true;
        cap.m_S_AddLocalCapability(false);
    };
    std::istringstream items(device);
    for (std::string item; std::getline(items, item, ',');)
    {
        if (item.empty())
            continue;
        if (item == "all")
        {
            local();
            for (int n = 0; n < 64; ++n)
                cap.m_S_AddCameraCapability(n);
        }
        else if (item == "local")
            local();
        else if (item == "allcam")
            for (int n = 0; n < 64; ++n)
                cap.m_S_AddCameraCapability(n);
        else if (item.rfind("cam", 0) == 0)
        {
            // The text after "cam" is the number: "cam12" gives 12. A negative result means it was
            // not usable.
            const int n = s_F_n_Ranged(item.substr(3), 0, 64, true);
            if (n >= 0)
                cap.m_S_AddCameraCapability(n);
        }
    }
    return pl_pCtx->m_F_b_XmlAnswer(cap.m_F_s_Envelope("GetCapability_Respone", true)) ? vs_nDone : vs_nNothing;
}
