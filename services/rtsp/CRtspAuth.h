#pragma once

#include <string>

class CXmlObj;
typedef struct _GstRTSPAuth GstRTSPAuth;

// Access to the cameras over RTSP (directly and through the HTTP tunnel): a request for a
// stream needs HTTP Basic credentials of an enabled user of system.xml whose "Preview"
// flag for the stream's channel is "1"; the user "admin" may see every channel. Anything
// else is answered 401 with a Basic challenge and gets no media.
class CRtspAuth
{
public:
    // A new authentication object for the server (the caller owns the reference). The
    // document is read on the server thread at each check.
    static GstRTSPAuth *s_F_p_New(CXmlObj *pl_pSystem);

    // The rule itself: user and password against the user table, for one channel.
    static bool s_F_b_Allowed(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass,
                              int vl_nChannel);
};
