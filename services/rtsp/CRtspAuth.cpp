/*
 * Decides whether an RTSP request may reach a stream, as the check hook of a GStreamer RTSP auth
 * subclass. The hook takes the channel and playback flag from the request's URL, reads Basic or
 * Digest credentials from its Authorization header, and puts the password through the login guard
 * before it looks at the user's right. DESCRIBE and SETUP are decided at the URL check; the later
 * media factory checks of the same request skip the guard because of a mark on the client object.
 * Users and rights are read from the CXmlObj document at each check, so an edit there counts from
 * the next check on.
 */
#include "services/rtsp/CRtspAuth.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/rtsp-server/rtsp-server.h>

#include "base/net/CLoginGuard.h"
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "services/rtsp/CRtspMounts.h"
#include "services/rtsp/CStreamName.h"

#include <QString>

#include <cstring>

#include <openssl/crypto.h>

// Instance struct of the GObject type. The parent must stay the first field, because GStreamer and
// the casts below treat a pointer to either as a pointer to both.
struct QxRtspAuth
{
    GstRTSPAuth parent;
    // Borrowed: nothing here frees it, so the document must outlive the auth object.
    CXmlObj *pSystem;
};
struct QxRtspAuthClass
{
    GstRTSPAuthClass parent_class;
};
// The macro generates qx_rtsp_auth_get_type and calls qx_rtsp_auth_init and
// qx_rtsp_auth_class_init by these names, so the three change together.
G_DEFINE_TYPE(QxRtspAuth, qx_rtsp_auth, GST_TYPE_RTSP_AUTH)

namespace
{
    const char *const g_szRealm = "QX";
    // Inclusive: a nonce made at second 1000 is still accepted at 1300 and refused at 1301.
    constexpr gint64 g_nNonceLifeSec = 300;

    // The sizes come first because CRYPTO_memcmp reads the same count from both texts; its running
    // time does not depend on where they differ.
    bool SameText(const std::string &a, const std::string &b)
    {
        return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
    }

    // Lower-case hex, 32 characters. Digest hashes this text again, so the letter case matters.
    std::string Md5Hex(const std::string &text)
    {
        gchar *hex = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), gssize(text.size()));
        std::string out = hex ? hex : "";
        g_free(hex);
        return out;
    }

    // The process's secret for its nonces.
    const std::string &NonceKey()
    {
        // Made on first use and kept until the process ends, so nonces handed out by an earlier
        // process no longer verify.
        static const std::string key = [] {
            std::string k;
            for (int i = 0; i < 4; ++i)
                k += std::to_string(g_random_int());
            return k;
        }();
        return key;
    }

    // A nonce carries its time and a keyed check of it, so any connection (also either
    // half of an HTTP tunnel) can check it without a table.
    std::string NonceAt(gint64 vl_nSec)
    {
        const std::string t = std::to_string(vl_nSec);
        gchar *mac = g_compute_hmac_for_string(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(NonceKey().data()),
                                               NonceKey().size(), t.c_str(), gssize(t.size()));
        // Time, dash, then the first 32 hex digits (128 bits) of the HMAC: second 1700000000 gives
        // a text of 10 + 1 + 32 = 43 characters.
        std::string out = t + "-" + std::string(mac ? mac : "").substr(0, 32);
        g_free(mac);
        return out;
    }

    bool NonceValid(const std::string &nonce)
    {
        const size_t dash = nonce.find('-');
        // A 64-bit time has at most 19 digits, so a longer run cannot come from NonceAt. A value
        // too large for gint64 is clamped by the conversion to the maximum and then fails as a
        // time in the future.
        if (dash == std::string::npos || dash == 0 || dash > 20)
            return false;
        for (size_t i = 0; i < dash; ++i)
            if (!g_ascii_isdigit(nonce[i]))
                return false;
        const gint64 t = g_ascii_strtoll(nonce.substr(0, dash).c_str(), nullptr, 10);
        const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
        // The whole nonce is rebuilt from the parsed time and compared, so a changed time, a
        // changed check or added leading zeros fail alike.
        return t <= now && now - t <= g_nNonceLifeSec && SameText(NonceAt(t), nonce);
    }

    std::string Header(GstRTSPMessage *req, GstRTSPHeaderField field)
    {
        // The message keeps ownership of the value; the return makes a copy. Index 0 takes the
        // first header of that kind.
        gchar *value = nullptr;
        if (!req || gst_rtsp_message_get_header(req, field, &value, 0) != GST_RTSP_OK || !value)
            return {};
        return value;
    }

    // user:password of a Basic Authorization header; false without one.
    bool BasicCredentials(const std::string &value, std::string &user, std::string &pass)
    {
        if (g_ascii_strncasecmp(value.c_str(), "Basic ", 6) != 0)
            return false;
        gsize len = 0;
        guchar *raw = g_base64_decode(value.c_str() + 6, &len);
        // Built with the decoded length, so a zero byte inside the credentials does not cut them
        // short.
        const std::string text(reinterpret_cast<const char *>(raw), len);
        g_free(raw);
        // Split at the first colon, since a password may hold more of them: "bob:a:b" gives user
        // "bob" and password "a:b".
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return false;
        user = text.substr(0, colon);
        pass = text.substr(colon + 1);
        return true;
    }
}

// Scans key=value pairs from left to right, quoted or bare. For example, 'Digest username="bob",
// qop=auth' yields username and qop, then returns false because nonce, uri and response are
// absent.
bool CRtspAuth::s_F_b_DigestParams(const std::string &vl_sValue, std::map<std::string, std::string> &vl_mapOut)
{
    vl_mapOut.clear();
    if (g_ascii_strncasecmp(vl_sValue.c_str(), "Digest ", 7) != 0)
        return false;
    size_t i = 7;
    const size_t n = vl_sValue.size();
    while (i < n)
    {
        while (i < n && (vl_sValue[i] == ' ' || vl_sValue[i] == ',' || vl_sValue[i] == '\t'))
            ++i;
        // Text without a further "=" ends the scan without an error; the pairs read so far stay.
        const size_t eq = vl_sValue.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string key = vl_sValue.substr(i, eq - i);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        for (char &c : key)
            c = char(g_ascii_tolower(c));
        i = eq + 1;
        std::string value;
        if (i < n && vl_sValue[i] == '"')
        {
            ++i;
            while (i < n && vl_sValue[i] != '"')
            {
                // A backslash inside quotes makes the next character literal, so an escaped quote
                // does not end the value.
                if (vl_sValue[i] == '\\' && i + 1 < n)
                    ++i;
                value += vl_sValue[i++];
            }
            if (i >= n)
                return false; // unterminated
            ++i;
        }
        else
        {
            while (i < n && vl_sValue[i] != ',')
                value += vl_sValue[i++];
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
        }
        // A key that comes twice keeps its last value.
        if (!key.empty())
            vl_mapOut[key] = value;
    }
    // Presence is what counts: a parameter with an empty value passes here.
    return vl_mapOut.count("username") && vl_mapOut.count("nonce") && vl_mapOut.count("uri") &&
           vl_mapOut.count("response");
}

std::string CRtspAuth::s_F_s_DigestResponse(const std::map<std::string, std::string> &vl_mapParams,
                                           const std::string &vl_sMethod, const std::string &vl_sPass)
{
    // A missing parameter is read as empty text, so this never fails; callers make sure that the
    // needed ones are there.
    auto get = [&](const char *k) {
        auto it = vl_mapParams.find(k);
        return it == vl_mapParams.end() ? std::string() : it->second;
    };
    const std::string ha1 = Md5Hex(get("username") + ":" + get("realm") + ":" + vl_sPass);
    const std::string ha2 = Md5Hex(vl_sMethod + ":" + get("uri"));
    const std::string qop = get("qop");
    // Without qop the formula leaves out nc and cnonce; mixing them in would give a response that
    // such a client never sends.
    if (qop.empty())
        return Md5Hex(ha1 + ":" + get("nonce") + ":" + ha2);
    return Md5Hex(ha1 + ":" + get("nonce") + ":" + get("nc") + ":" + get("cnonce") + ":" + qop + ":" + ha2);
}

namespace
{
    void Refuse(GstRTSPContext *ctx)
    {
        if (!ctx->response || !ctx->client)
            return;
        // Passing the request lets GStreamer copy its CSeq into the answer, which the client needs
        // to match the two.
        gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_UNAUTHORIZED,
                                       gst_rtsp_status_as_text(GST_RTSP_STS_UNAUTHORIZED), ctx->request);
        const std::string digest = std::string("Digest realm=\"") + g_szRealm + "\", nonce=\"" +
                                   NonceAt(g_get_real_time() / G_USEC_PER_SEC) + "\", algorithm=MD5";
        // Two separate challenge headers, Digest first; each 401 carries a nonce made at that
        // moment.
        gst_rtsp_message_add_header(ctx->response, GST_RTSP_HDR_WWW_AUTHENTICATE, digest.c_str());
        gst_rtsp_message_add_header(ctx->response, GST_RTSP_HDR_WWW_AUTHENTICATE,
                                    (std::string("Basic realm=\"") + g_szRealm + "\"").c_str());
        gst_rtsp_client_send_message(ctx->client, ctx->session, ctx->response);
    }
}

namespace
{
    // The stream a request names: its channel (-1 without one) and whether it is a recording.
    void Named(GstRTSPContext *ctx, int &channel, bool &playback)
    {
        // Set before the early returns, so a request without a path or with a name that is not
        // served leaves channel -1.
        channel = -1;
        playback = false;
        if (!ctx->uri || !ctx->uri->abspath)
            return;
        std::string name = ctx->uri->abspath;
        // GStreamer splits the query from the path; it is joined again because the parser takes
        // the whole name.
        if (ctx->uri->query)
            name += std::string("?") + ctx->uri->query;
        const CStreamName n = CStreamName::s_F_o_Parse(name);
        if (!n.m_F_b_Served())
            return;
        channel = n.nChannel;
        playback = !n.m_F_b_Live();
    }

    std::string PeerAddress(GstRTSPContext *ctx)
    {
        GstRTSPConnection *conn = ctx->client ? gst_rtsp_client_get_connection(ctx->client) : nullptr;
        const gchar *ip = conn ? gst_rtsp_connection_get_ip(conn) : nullptr;
        return ip ? ip : "";
    }

    // The user name a request's Authorization value gives; empty without one.
    std::string NamedUser(const std::string &value)
    {
        // Nothing is verified here: the name only tells the login guard whose attempt this is.
        std::string user, pass;
        std::map<std::string, std::string> digest;
        if (BasicCredentials(value, user, pass))
            return user;
        if (CRtspAuth::s_F_b_DigestParams(value, digest))
            return digest["username"];
        return {};
    }

    // The request's credentials (Basic or Digest) against the user table: with a channel,
    // the user's right for it; without one (vl_nChannel < 0), only that the user exists, is
    // enabled and gave the right password.
    bool Credentials(CXmlObj *pl_pSystem, GstRTSPContext *ctx, int vl_nChannel, bool vl_bPlayback)
    {
        const std::string value = Header(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
        auto check = [&](const std::string &user, const std::string &pass) {
            if (vl_nChannel >= 0)
                return CRtspAuth::s_F_b_Allowed(pl_pSystem, user, pass, vl_nChannel, vl_bPlayback);
            return CRtspAuth::s_F_b_Known(pl_pSystem, user, pass);
        };
        std::string user, pass;
        std::map<std::string, std::string> digest;
        if (BasicCredentials(value, user, pass))
        {
            // The lock covers the whole look into the user table, so user, password and right come
            // from one state of the document.
            std::lock_guard<std::recursive_mutex> lock(CRtspMounts::s_F_r_Lock());
            return check(user, pass);
        }
        // The nonce is verified before the user table is touched. A realm may be left out, but one
        // that is sent must be ours.
        if (CRtspAuth::s_F_b_DigestParams(value, digest) && NonceValid(digest["nonce"]) &&
            (digest.count("realm") == 0 || digest["realm"] == g_szRealm) && ctx->request)
        {
            // Filled in for clients that left it out, since the hash includes it.
            digest["realm"] = g_szRealm;
            const std::string method = gst_rtsp_method_as_text(ctx->request->type_data.request.method);
            std::lock_guard<std::recursive_mutex> lock(CRtspMounts::s_F_r_Lock());
            std::string stored;
            // The password cannot be recovered from a Digest response, so the expected response is
            // computed from the stored one. The check that follows gets that same stored password
            // and so decides only on enabled state and right.
            if (CRtspAuth::s_F_b_Password(pl_pSystem, digest["username"], stored) &&
                SameText(CRtspAuth::s_F_s_DigestResponse(digest, method, stored), digest["response"]))
                return check(digest["username"], stored);
        }
        return false;
    }
}

namespace
{
    // The request whose credentials passed the guard last on a client connection: the
    // later checks of the same request do not count again.
    GQuark PassedQuark() { return g_quark_from_static_string("qx-auth-passed"); }

    // The password through the shared login guard, once per request (a request that passed
    // it is not counted again), then the user's right. A right password without the right
    // is no guess.
    bool Guarded(CXmlObj *pl_pSystem, GstRTSPContext *ctx, int vl_nChannel, bool vl_bPlayback)
    {
        const bool passed = ctx->client && g_object_get_qdata(G_OBJECT(ctx->client), PassedQuark()) == ctx->request;
        if (!passed)
        {
            const std::string value = Header(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
            // The usual first request of a client that waits for a challenge ends here and does
            // not reach the guard.
            if (value.empty())
                return false; // nothing to guess with
            if (!CLoginGuard::s_F_r_Instance().m_F_b_Check(NamedUser(value), PeerAddress(ctx),
                                                           [&] { return Credentials(pl_pSystem, ctx, -1, false); }))
                return false;
            // The mark is only compared and never dereferenced, so it needs no destroy function.
            if (ctx->client)
                g_object_set_qdata(G_OBJECT(ctx->client), PassedQuark(), ctx->request);
        }
        // The guard tested the password with channel -1, so the right for the channel still has to
        // be checked here.
        return vl_nChannel < 0 || Credentials(pl_pSystem, ctx, vl_nChannel, vl_bPlayback);
    }
}

static gboolean qx_rtsp_auth_check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *check)
{
    auto *self = reinterpret_cast<QxRtspAuth *>(auth);
    int channel = -1;
    bool playback = false;
    // The URL check comes before the path is looked up: a request that looks up a stream
    // gets its 401 here, so a missing channel is not told apart from one without the right.
    if (g_str_equal(check, GST_RTSP_AUTH_CHECK_URL))
    {
        // The next request can lie at the same address as the last one; without this reset it
        // would be taken for one that already passed.
        if (ctx->client)
            g_object_set_qdata(G_OBJECT(ctx->client), PassedQuark(), nullptr);
        if (!ctx->request || gst_rtsp_message_get_type(ctx->request) != GST_RTSP_MESSAGE_REQUEST)
            return TRUE;
        const GstRTSPMethod method = ctx->request->type_data.request.method;
        if (method != GST_RTSP_DESCRIBE && method != GST_RTSP_SETUP)
            return TRUE;
        Named(ctx, channel, playback);
        // A name without a served channel needs only valid credentials here; the factory checks
        // below insist on a channel.
        if (Guarded(self->pSystem, ctx, channel, playback))
            return TRUE;
        Refuse(ctx);
        return FALSE;
    }
    // Media access needs the right; connections and transports are free.
    if (!g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_ACCESS) &&
        !g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_CONSTRUCT))
        return TRUE;
    Named(ctx, channel, playback);
    if (channel >= 0 && Guarded(self->pSystem, ctx, channel, playback))
        return TRUE;
    // Both checks run for one request: answer only once.
    if (g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_ACCESS))
        Refuse(ctx);
    return FALSE;
}

// Replaces the parent's check without calling it, so GStreamer's own tokens and permissions take
// no part.
static void qx_rtsp_auth_class_init(QxRtspAuthClass *klass) { GST_RTSP_AUTH_CLASS(klass)->check = qx_rtsp_auth_check; }

static void qx_rtsp_auth_init(QxRtspAuth *self) { self->pSystem = nullptr; }

GstRTSPAuth *CRtspAuth::s_F_p_New(CXmlObj *pl_pSystem)
{
    auto *a = static_cast<QxRtspAuth *>(g_object_new(qx_rtsp_auth_get_type(), nullptr));
    a->pSystem = pl_pSystem;
    return &a->parent;
}

namespace
{
    // The path of a user's element; false when there is no such user.
    bool UserPath(CXmlObj *pl_pSystem, const std::string &vl_sUser, QString &vl_sPath)
    {
        // Refused before the scan, so an empty name cannot match an element whose UID is empty.
        if (!pl_pSystem || vl_sUser.empty())
            return false;
        const long count = pl_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
        // The element names have three digits, hence the limit: index 7 is User007 and the last is
        // User999.
        for (long i = 0; i < count && i < 1000; ++i)
        {
            vl_sPath = QStringLiteral("/root/User/User%1").arg(i, 3, 10, QLatin1Char('0'));
            if (pl_pSystem->m_F_s_GetValue(vl_sPath, QStringLiteral("UID")).toStdString() == vl_sUser)
                return true;
        }
        return false;
    }
}

// Does not look at DisableUser; s_F_b_Known adds that test.
bool CRtspAuth::s_F_b_Password(CXmlObj *pl_pSystem, const std::string &vl_sUser, std::string &vl_sPass)
{
    QString path;
    if (!UserPath(pl_pSystem, vl_sUser, path))
        return false;
    QString pwd = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("PWD"));
    // An empty PWD is taken as an empty password and is not passed to the decryption.
    if (!pwd.isEmpty())
        pwd = CWinAES_QX::s_F_sz_Decrypt(pwd);
    vl_sPass = pwd.toStdString();
    return true;
}

bool CRtspAuth::s_F_b_Known(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass)
{
    QString path;
    std::string stored;
    return UserPath(pl_pSystem, vl_sUser, path) &&
           pl_pSystem->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) == 0 &&
           s_F_b_Password(pl_pSystem, vl_sUser, stored) && SameText(stored, vl_sPass);
}

bool CRtspAuth::s_F_b_Allowed(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass,
                              int vl_nChannel, bool vl_bPlayback)
{
    QString path;
    // The range is tested before the user table is read. UserPath runs again because s_F_b_Known
    // does not hand out the path.
    if (vl_nChannel < 0 || vl_nChannel > CStreamName::vs_nMaxChannel || !s_F_b_Known(pl_pSystem, vl_sUser, vl_sPass) ||
        !UserPath(pl_pSystem, vl_sUser, path))
        return false;
    // Comes after the password and enabled tests, so admin skips only the playback and preview
    // flags.
    if (vl_sUser == "admin")
        return true;
    if (vl_bPlayback)
    {
        const QString privilege = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Privilege"));
        if (privilege.size() < 3 || privilege[2] != QLatin1Char('1'))
            return false;
    }
    const QString preview = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Preview"));
    // The channel is a zero-based index into the flags: "101" allows channels 0 and 2 and refuses
    // 1, and channel 3 is past the end and refused.
    return vl_nChannel < preview.size() && preview[vl_nChannel] == QLatin1Char('1');
}
