#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class CEnvObj;

// Sends push messages to a topic or a device through the push service's version-1 HTTP
// interface: an OAuth 2.0 access token is fetched with a JSON Web Token signed by the
// service account's RSA key (RS256) and cached for 3300 s, then the message is posted. Both
// exchanges run over HTTPS with the server certificate and host name verified (system roots
// or the CA file of the settings) and are bounded in time, since the caller's thread waits.
class CPushNotification
{
public:
    // The installation's push settings ("Notification/Push" of "system.xml"). The hosts may
    // carry ":port"; the key is stored encrypted like the other secrets.
    struct stDef_Settings
    {
        std::string sProjectId;
        std::string sClientEmail;
        std::string sTokenHost;
        std::string sSendHost;
        std::string sScope;
        std::string sPrivateKeyPem; // PKCS#8 PEM; never logged
        std::string sCAFile;        // empty: the system's roots
    };

    static constexpr uint64_t vs_nTokenLifeSec = 3300;
    static constexpr uint64_t vs_nJwtLifeSec = 3600;
    static constexpr long vs_nConnectTimeOutMs = 3000;
    static constexpr long vs_nExchangeTimeOutMs = 5000; // each of the two exchanges

    CPushNotification();
    virtual ~CPushNotification();
    CPushNotification(const CPushNotification &) = delete;
    CPushNotification &operator=(const CPushNotification &) = delete;

    static stDef_Settings s_F_st_ReadSettings(CEnvObj *pl_pEnv);
    void m_S_SetSettings(const stDef_Settings &vl_settings) { vm_settings = vl_settings; }
    // The time in whole seconds; the wall clock unless set.
    void m_S_SetClock(std::function<uint64_t()> vl_fnNow) { vm_fnNow = std::move(vl_fnNow); }

    // True when the push service confirmed the message (its answer names it).
    bool m_F_b_SendTopic(const std::string &vl_sTopic, const std::string &vl_sData);
    bool m_F_b_SendToken(const std::string &vl_sToken, const std::string &vl_sData);

    // The cached token's issue time (0 when none); for the cache's users and tests.
    uint64_t m_F_n_GetIssued() const { return vm_nIssued; }

    static std::string s_F_s_EncodeBase64URL(const unsigned char *pl_pData, size_t vl_nLen);
    // RSASSA-PKCS1-v1_5 with SHA-256; empty when the key cannot be read or used.
    static std::string s_F_ary_SignRS256(const std::string &vl_sText, const std::string &vl_sKeyPem);
    // The signed assertion for an issue time.
    std::string m_F_s_MakeJwt(uint64_t vl_nIat) const;
    // A JSON string literal of UTF-8 text (quotes included, non-ASCII kept).
    static std::string s_F_s_Quote(const std::string &vl_sText);

private:
    bool m_F_b_Send(const char *pl_szKind, const std::string &vl_sTarget, const std::string &vl_sData);
    bool m_F_b_GetAccessToken(uint64_t vl_nIat, std::string &vl_sToken);
    bool m_F_b_SendNotify(const char *pl_szKind, const std::string &vl_sTarget, const std::string &vl_sData,
                          const std::string &vl_sToken);
    // One HTTPS POST; the answer body when the status is 200.
    bool m_F_b_Post(const std::string &vl_sUrl, const std::string &vl_sContentType, const std::string &vl_sBody,
                    const std::string &vl_sBearer, std::string &vl_sAnswer) const;

    std::string vm_sAccessToken;
    uint64_t vm_nIssued = 0;
    uint64_t vm_nExpiry = 0;
    stDef_Settings vm_settings;
    std::function<uint64_t()> vm_fnNow;
};
