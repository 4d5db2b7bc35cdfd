#pragma once

#include <map>
#include <string>

class CXmlObj;
typedef struct _GstRTSPAuth GstRTSPAuth;

// Access to the cameras over RTSP (directly and through the HTTP tunnel): a request for a
// stream needs the credentials (Digest, or Basic) of an enabled user of system.xml whose
// "Preview" flag for the stream's channel is "1" (for recordings also the playback right);
// the user "admin" may see every channel.
// Anything else is answered 401 with a Digest and a Basic challenge and gets no media. A
// DESCRIBE or SETUP is checked before its stream is looked up: without credentials (or the
// channel's right) a missing channel gets the same 401 as an existing one.
// Digest nonces carry their time and a keyed check and are good for 300 s.
class CRtspAuth
{
public:
    // A new authentication object for the server (the caller owns the reference). The
    // document is read on the server thread at each check.
    static GstRTSPAuth *s_F_p_New(CXmlObj *pl_pSystem);

    // The rule itself: user and password against the user table, for one channel; a
    // playback needs the playback right as well ("Privilege" character 2 is "1").
    static bool s_F_b_Allowed(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass,
                              int vl_nChannel, bool vl_bPlayback = false);
    // An enabled user of the table with this password (authentication without a right).
    static bool s_F_b_Known(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass);
    // The stored password of a user (decrypted); false when there is no such user.
    static bool s_F_b_Password(CXmlObj *pl_pSystem, const std::string &vl_sUser, std::string &vl_sPass);
    // The parameters of a Digest Authorization value (keys in lower case); false unless it
    // is one with username, nonce, uri and response.
    static bool s_F_b_DigestParams(const std::string &vl_sValue, std::map<std::string, std::string> &vl_mapOut);
    // The response a client with this password must send (RFC 2617, MD5, qop auth or none).
    static std::string s_F_s_DigestResponse(const std::map<std::string, std::string> &vl_mapParams,
                                            const std::string &vl_sMethod, const std::string &vl_sPass);
};
