#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// HTTP and RTSP authentication: Basic, and Digest with MD5 or MD5-sess and qop "auth",
// "auth-int" or none.
//
// Client side: the object keeps the last usable challenge, so later requests authenticate
// at once, and counts the requests made with its nonce. Digest wins over Basic when both
// are offered; a challenge naming another algorithm, holding a control character or
// malformed is not answered. The caller gives the digest-uri (HTTP signs the request path,
// RTSP the full request address) and the credentials with each request; the object keeps
// no password.
//
// Server side: parses an Authorization header and checks it against a known password.
//
// No lock: one object per client or connection.
class CHttpAuth
{
public:
    enum emDef_Scheme
    {
        emDef_None = 0,
        emDef_Basic = 1,
        emDef_Digest = 2,
    };

    // One challenge or credentials: the scheme and its parameters (names in lower case,
    // values unquoted), or a token68 (the Basic credentials).
    struct stDef_Params
    {
        std::string sScheme; // lower case
        std::string sToken68;
        std::vector<std::pair<std::string, std::string>> vParams;
        // The value of a parameter; empty when absent.
        std::string m_F_s_Get(const char *pl_szName) const;
        bool m_F_b_Has(const char *pl_szName) const;
    };

    // The values of every header line of that name (any case) in a message head: lines end
    // with CRLF or LF, the first line (request or status) is never a header.
    static std::vector<std::string> s_F_v_HeaderValues(const std::string &vl_sHead, const char *pl_szName);
    // The challenges of one WWW-Authenticate value, appended in order; false (nothing
    // appended) when the value is malformed.
    static bool s_F_b_ParseChallenges(const std::string &vl_sValue, std::vector<stDef_Params> &pl_vOut);

    // --- client ---

    // Takes the best usable challenge of a 401 answer's head (every WWW-Authenticate line)
    // and draws a new client nonce. True when the request is worth sending again with the
    // new answer; false when nothing usable is offered, or the server refused the answer to
    // the same challenge (then the credentials are wrong and the state is kept).
    bool m_F_b_TakeChallenge(const std::string &vl_sHead);
    bool m_F_b_TakeChallenges(const std::vector<std::string> &vl_vValues);
    // "Authorization: <credentials>\r\n" for one request under the scheme learnt, or empty
    // (no scheme yet, or a control character in a value given). Counts the request.
    std::string m_F_s_Authorization(const std::string &vl_sUser, const std::string &vl_sPass,
                                    const std::string &vl_sMethod, const std::string &vl_sUri,
                                    const std::string &vl_sBody = {});
    // The credentials alone ("Basic ..." / "Digest ..."), or empty.
    static std::string s_F_s_Basic(const std::string &vl_sUser, const std::string &vl_sPass);
    std::string m_F_s_Digest(const std::string &vl_sUser, const std::string &vl_sPass, const std::string &vl_sMethod,
                             const std::string &vl_sUri, const std::string &vl_sBody = {});

    int m_F_n_Scheme() const { return vm_nScheme; }
    const std::string &m_F_s_Realm() const { return vm_sRealm; }
    const std::string &m_F_s_Nonce() const { return vm_sNonce; }
    const std::string &m_F_s_Qop() const { return vm_sQop; }
    const std::string &m_F_s_CNonce() const { return vm_sCNonce; }
    // The nonce count of the next request, 8 hex digits.
    std::string m_F_s_NextNc() const;
    // A fixed client nonce in place of the drawn one (known-answer checks).
    void m_S_SetCNonce(const std::string &vl_sCNonce) { vm_sCNonce = vl_sCNonce; }
    void m_S_Reset() { *this = CHttpAuth(); }

    // --- server ---

    // The fields of an Authorization value; false when it is malformed or neither Basic nor
    // Digest. For Basic, sUser and sPass are the decoded credentials.
    struct stDef_Credentials
    {
        int nScheme = emDef_None;
        std::string sUser, sPass;
        stDef_Params stParams; // Digest: the parameters as sent
    };
    static bool s_F_b_ParseAuthorization(const std::string &vl_sValue, stDef_Credentials &pl_stOut);
    // True when the credentials prove the password: Basic by the password itself; Digest by
    // its response to the realm and nonce this server issued, signed over the method and the
    // request's own target (vl_sUri) and, with qop "auth-int", its body.
    static bool s_F_b_Verify(const stDef_Credentials &vl_stCred, const std::string &vl_sPass,
                             const std::string &vl_sMethod, const std::string &vl_sUri,
                             const std::string &vl_sRealm, const std::string &vl_sNonce,
                             const std::string &vl_sBody = {});

private:
    int vm_nScheme = emDef_None;
    std::string vm_sRealm, vm_sNonce, vm_sOpaque, vm_sQop, vm_sAlgorithm;
    bool vm_bSess = false;
    std::string vm_sCNonce;
    uint32_t vm_nNc = 1;
};
