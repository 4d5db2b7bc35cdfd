#pragma once

#include <string>

// An RTSP address taken apart. Drivers put the user name and the password into the
// address as typed, so a password may hold '@', ':' or '/'; the parts are found so that
// such a password still works, and the address is rebuilt with the credentials
// percent-encoded for the network layer.
class CRtspUrl
{
public:
    // False when the text is not an "rtsp://" or "rtsps://" (RTSP over TLS) address with a host.
    bool m_F_b_Parse(const std::string &vl_sUrl);

    // The address for the network layer: credentials percent-encoded, the port replaced
    // when vl_nPort > 0.
    std::string m_F_s_Network(int vl_nPort = 0) const;
    // The address without credentials, for diagnostics.
    std::string m_F_s_Redacted() const;

    bool m_F_b_HasUser() const { return vm_bHasUser; }
    const std::string &m_F_s_User() const { return vm_sUser; }
    const std::string &m_F_s_Pass() const { return vm_sPass; }
    const std::string &m_F_s_Host() const { return vm_sHost; } // IPv6 with brackets
    int m_F_n_Port() const { return vm_nPort; }
    const std::string &m_F_s_Path() const { return vm_sPath; } // from the '/' on, may be empty
    bool m_F_b_Secure() const { return vm_bSecure; }          // "rtsps://"
    // Credentials given apart from the address.
    void m_S_SetCredentials(const std::string &vl_sUser, const std::string &vl_sPass);

    // Everything but unreserved characters as %XX.
    static std::string s_F_s_Encode(const std::string &vl_s);
    // Any "scheme://user:pass@" in a text reduced to "scheme://***@".
    static std::string s_F_s_Redact(const std::string &vl_sText);

private:
    std::string vm_sUser;
    std::string vm_sPass;
    std::string vm_sHost;
    std::string vm_sPath;
    int vm_nPort = 554;
    bool vm_bHasUser = false;
    bool vm_bSecure = false;
};
