/*
 * Sends push messages over HTTPS with a short-lived access token. A send first makes sure of a
 * token: it signs a JWT with the configured private key, posts it to the token host and keeps the
 * answer for later sends. It then posts the message to the send host with that token as bearer.
 * Both requests go through one POST routine, and failures at any stage come back as false or an
 * empty string.
 */
#include "eventengine/CPushNotification.h"

#include "base/CSFunc.h"
#include "base/json/CJsonRead.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CEnvObj.h"

#include <curl/curl.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace
{
    void GlobalInit()
    {
        static std::once_flag once;
        // curl's global setup is process-wide, so it runs once however many objects are built, and
        // before any of them makes a handle.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    size_t Collect(char *pl_pData, size_t vl_nSize, size_t vl_nCount, void *pl_pOut)
    {
        auto *out = static_cast<std::string *>(pl_pOut);
        const size_t n = vl_nSize * vl_nCount;
        // An answer is a small JSON object; anything far larger is not one.
        if (out->size() + n > 1024 * 1024)
            return 0;
        out->append(pl_pData, n);
        return n;
    }

    bool ParseObject(const std::string &vl_sText, Json::Value &vl_value)
    {
        // The object test matters to the callers: jsoncpp's lookup by name fails hard on an array,
        // number or string.
        return CJsonRead::s_F_n_Parse(vl_sText, vl_value) == CJsonRead::vs_nRead && vl_value.isObject();
    }
}

CPushNotification::CPushNotification() { GlobalInit(); }

CPushNotification::~CPushNotification() = default;

CPushNotification::stDef_Settings CPushNotification::s_F_st_ReadSettings(CEnvObj *pl_pEnv)
{
    stDef_Settings s;
    // Without an environment the settings stay empty, and the checks for empty hosts later refuse
    // to send.
    if (!pl_pEnv)
        return s;
    CXmlObj *xml = pl_pEnv->m_F_p_GetSystemXML();
    const QString node = QStringLiteral("/root/Notification/Push");
    const auto get = [&](const char *name) {
        return xml->m_F_s_GetValue(node, QString::fromLatin1(name)).toStdString();
    };
    s.sProjectId = get("ProjectID");
    s.sClientEmail = get("ClientEmail");
    s.sTokenHost = get("TokenHost");
    s.sSendHost = get("SendHost");
    s.sScope = get("Scope");
    s.sPrivateKeyPem = CWinAES_QX::s_F_sz_Decrypt(xml->m_F_s_GetValue(node, QStringLiteral("PrivateKey"))).toStdString();
    s.sCAFile = get("CAFile");
    return s;
}

// Base64 with '-' and '_' and no '=' padding, the form a JWT requires. Three bytes become four
// letters; a rest of one byte gives two letters and a rest of two gives three. The single byte
// 0xFF gives the values 63 and 48, hence "_w".
std::string CPushNotification::s_F_s_EncodeBase64URL(const unsigned char *pl_pData, size_t vl_nLen)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((vl_nLen + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= vl_nLen; i += 3)
    {
        const uint32_t v = (uint32_t(pl_pData[i]) << 16) | (uint32_t(pl_pData[i + 1]) << 8) | pl_pData[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (vl_nLen - i == 1)
    {
        const uint32_t v = uint32_t(pl_pData[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    }
    else if (vl_nLen - i == 2)
    {
        const uint32_t v = (uint32_t(pl_pData[i]) << 16) | (uint32_t(pl_pData[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Signs with RSA and SHA-256 and returns raw bytes, not text. An empty result stands for every
// failure, from an unreadable key to a failed signature.
std::string CPushNotification::s_F_ary_SignRS256(const std::string &vl_sText, const std::string &vl_sKeyPem)
{
    if (vl_sKeyPem.empty())
        return {};
    // The BIO reads straight from the string without copying it, so the key text has to outlive
    // it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(vl_sKeyPem.data(), int(vl_sKeyPem.size())), &BIO_free);
    if (!bio)
        return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                           &EVP_PKEY_free);
    // RS256 means an RSA key; a key of another kind could also sign, but the result would not
    // match the algorithm named in the JWT header.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t len = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(vl_sText.data()),
                       vl_sText.size()) != 1)
        return {};
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(vl_sText.data()), vl_sText.size()) != 1)
        return {};
    sig.resize(len);
    return sig;
}

// Returns the text as a JSON string with its surrounding quotes, so callers add none: a"b becomes
// "a\"b". Non-ASCII characters stay as UTF-8.
std::string CPushNotification::s_F_s_Quote(const std::string &vl_sText)
{
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    builder["indentation"] = "";
    return Json::writeString(builder, Json::Value(vl_sText));
}

std::string CPushNotification::m_F_s_MakeJwt(uint64_t vl_nIat) const
{
    const std::string header = R"({"alg":"RS256","typ":"JWT"})";
    const std::string claims = "{\"iss\":" + s_F_s_Quote(vm_settings.sClientEmail) +
                               ",\"scope\":" + s_F_s_Quote(vm_settings.sScope) +
                               ",\"aud\":" + s_F_s_Quote("https://" + vm_settings.sTokenHost + "/token") +
                               ",\"iat\":" + std::to_string(vl_nIat) +
                               ",\"exp\":" + std::to_string(vl_nIat + vs_nJwtLifeSec) + "}";
    const auto b64 = [](const std::string &s) {
        return s_F_s_EncodeBase64URL(reinterpret_cast<const unsigned char *>(s.data()), s.size());
    };
    // The signature covers the encoded header and claims joined by a dot, exactly as sent, not the
    // JSON behind them.
    const std::string input = b64(header) + "." + b64(claims);
    const std::string sig = s_F_ary_SignRS256(input, vm_settings.sPrivateKeyPem);
    if (sig.empty())
        return {};
    return input + "." + b64(sig);
}

// Posts one body and succeeds only on a completed transfer with status 200. Redirects are not
// followed, so a 3xx answer counts as a failure too.
bool CPushNotification::m_F_b_Post(const std::string &vl_sUrl, const std::string &vl_sContentType,
                                   const std::string &vl_sBody, const std::string &vl_sBearer,
                                   std::string &vl_sAnswer) const
{
    // Collect appends, so text left from an earlier call would end up in front of this answer.
    vl_sAnswer.clear();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    if (!h)
        return false;
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + vl_sContentType).c_str());
    if (!vl_sBearer.empty())
        headers = curl_slist_append(headers, ("Authorization: Bearer " + vl_sBearer).c_str());
    // An empty value removes the header, which keeps curl from waiting for a "100 Continue" before
    // it sends a larger body.
    headers = curl_slist_append(headers, "Expect:");
    // curl uses this list without taking ownership, so it has to live until the transfer is over
    // and be freed here.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    CURL *c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, vl_sUrl.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps curl from using signals for its timeouts, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // curl keeps only the pointer; the caller's string stays alive through the transfer. The
    // explicit size saves curl from looking for a terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, vl_sBody.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(vl_sBody.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, vs_nConnectTimeOutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, vs_nExchangeTimeOutMs);
    // The server has to show a certificate from a trusted chain that also matches the host name; a
    // CA file, if set, takes the place of curl's default bundle.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!vm_settings.sCAFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, vm_settings.sCAFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &vl_sAnswer);
    const CURLcode rc = curl_easy_perform(c);
    // Stays 0 if no response arrived, which tells a connection failure from an HTTP error in the
    // log line.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200)
    {
        CSFunc::s_S_Debug("CPushNotification: %s failed (curl %d, status %ld)", vl_sUrl.c_str(), int(rc), status);
        return false;
    }
    return true;
}

bool CPushNotification::m_F_b_GetAccessToken(uint64_t vl_nIat, std::string &vl_sToken)
{
    vl_sToken.clear();
    if (vl_nIat == 0 || vm_settings.sTokenHost.empty())
        return false;
    const std::string jwt = m_F_s_MakeJwt(vl_nIat);
    if (jwt.empty())
    {
        CSFunc::s_S_Debug("CPushNotification: the service-account key cannot be used");
        return false;
    }
    // The JWT holds only letters, digits, '-', '_' and dots, so it can go into the form body
    // without escaping.
    const std::string body = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=" + jwt;
    std::string answer;
    if (!m_F_b_Post("https://" + vm_settings.sTokenHost + "/token", "application/x-www-form-urlencoded", body, {}, answer))
        return false;
    Json::Value value;
    // A missing member reads as null, which is not a string, so it is refused like one of the
    // wrong type.
    if (!ParseObject(answer, value) || !value["access_token"].isString())
        return false;
    vl_sToken = value["access_token"].asString();
    return !vl_sToken.empty();
}

bool CPushNotification::m_F_b_SendNotify(const char *pl_szKind, const std::string &vl_sTarget,
                                         const std::string &vl_sData, const std::string &vl_sToken)
{
    if (vl_sTarget.empty() || vl_sData.empty() || vl_sToken.empty() || vm_settings.sSendHost.empty())
        return false;
    // Only the target is quoted here. vl_sData goes in as it is and has to be valid JSON already,
    // and pl_szKind becomes a member name without escaping; the callers pass "topic" or "token".
    const std::string body = std::string("{\"message\":{\"") + pl_szKind + "\":" + s_F_s_Quote(vl_sTarget) +
                             ",\"data\":" + vl_sData + "}}";
    const std::string url = "https://" + vm_settings.sSendHost + "/v1/projects/" + vm_settings.sProjectId + "/messages:send";
    std::string answer;
    if (!m_F_b_Post(url, "application/json; charset=UTF-8", body, vl_sToken, answer))
        return false;
    Json::Value value;
    // Status 200 is not enough: the answer also has to carry a non-empty "name".
    return ParseObject(answer, value) && value["name"].isString() && !value["name"].asString().empty();
}

bool CPushNotification::m_F_b_Send(const char *pl_szKind, const std::string &vl_sTarget, const std::string &vl_sData)
{
    const uint64_t now = vm_fnNow ? vm_fnNow()
                                  : uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count());
    // A token issued at 1000 is reused from 1000 up to and including 1000 + vs_nTokenLifeSec. A
    // time before the issue means the clock was set back; the token's age is then unknown, so a
    // new one is fetched.
    if (vm_sAccessToken.empty() || now < vm_nIssued || now > vm_nExpiry)
    {
        std::string token;
        if (!m_F_b_GetAccessToken(now, token) || token.empty())
        {
            // Forgetting the old token and its times makes the next send ask for a new one.
            vm_sAccessToken.clear();
            vm_nIssued = vm_nExpiry = 0;
            return false;
        }
        vm_sAccessToken = token;
        vm_nIssued = now;
        vm_nExpiry = now + vs_nTokenLifeSec;
    }
    return m_F_b_SendNotify(pl_szKind, vl_sTarget, vl_sData, vm_sAccessToken);
}

bool CPushNotification::m_F_b_SendTopic(const std::string &vl_sTopic, const std::string &vl_sData)
{
    return m_F_b_Send("topic", vl_sTopic, vl_sData);
}

bool CPushNotification::m_F_b_SendToken(const std::string &vl_sToken, const std::string &vl_sData)
{
    // vl_sToken names the receiver of the message here; the access token is the one kept in
    // vm_sAccessToken.
    return m_F_b_Send("token", vl_sToken, vl_sData);
}
