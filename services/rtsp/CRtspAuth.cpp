#include "services/rtsp/CRtspAuth.h"

// Before any Qt header: GLib's headers use the word that Qt defines as "signals".
#include <gst/rtsp-server/rtsp-server.h>

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "services/rtsp/CStreamName.h"

#include <QString>

#include <cstring>

#include <openssl/crypto.h>

struct QxRtspAuth
{
    GstRTSPAuth parent;
    CXmlObj *pSystem;
};
struct QxRtspAuthClass
{
    GstRTSPAuthClass parent_class;
};
G_DEFINE_TYPE(QxRtspAuth, qx_rtsp_auth, GST_TYPE_RTSP_AUTH)

namespace
{
    bool SameText(const std::string &a, const std::string &b)
    {
        return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
    }

    // user:password of a Basic Authorization header; false without one.
    bool BasicCredentials(GstRTSPMessage *req, std::string &user, std::string &pass)
    {
        gchar *value = nullptr;
        if (!req || gst_rtsp_message_get_header(req, GST_RTSP_HDR_AUTHORIZATION, &value, 0) != GST_RTSP_OK || !value)
            return false;
        if (g_ascii_strncasecmp(value, "Basic ", 6) != 0)
            return false;
        gsize len = 0;
        guchar *raw = g_base64_decode(value + 6, &len);
        const std::string text(reinterpret_cast<const char *>(raw), len);
        g_free(raw);
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return false;
        user = text.substr(0, colon);
        pass = text.substr(colon + 1);
        return true;
    }

    void Refuse(GstRTSPContext *ctx)
    {
        if (!ctx->response || !ctx->client)
            return;
        gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_UNAUTHORIZED,
                                       gst_rtsp_status_as_text(GST_RTSP_STS_UNAUTHORIZED), ctx->request);
        gst_rtsp_message_add_header(ctx->response, GST_RTSP_HDR_WWW_AUTHENTICATE, "Basic realm=\"QX\"");
        gst_rtsp_client_send_message(ctx->client, ctx->session, ctx->response);
    }
}

static gboolean qx_rtsp_auth_check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *check)
{
    // Only media access needs a right; connections, transports and URLs are free.
    if (!g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_ACCESS) &&
        !g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_CONSTRUCT))
        return TRUE;
    auto *self = reinterpret_cast<QxRtspAuth *>(auth);
    std::string user, pass;
    int channel = -1;
    if (ctx->uri && ctx->uri->abspath)
    {
        std::string name = ctx->uri->abspath;
        if (ctx->uri->query)
            name += std::string("?") + ctx->uri->query;
        channel = CStreamName::s_F_o_Parse(name).nChannel;
    }
    if (BasicCredentials(ctx->request, user, pass) && CRtspAuth::s_F_b_Allowed(self->pSystem, user, pass, channel))
        return TRUE;
    // Both checks run for one request: answer only once.
    if (g_str_equal(check, GST_RTSP_AUTH_CHECK_MEDIA_FACTORY_ACCESS))
        Refuse(ctx);
    return FALSE;
}

static void qx_rtsp_auth_class_init(QxRtspAuthClass *klass) { GST_RTSP_AUTH_CLASS(klass)->check = qx_rtsp_auth_check; }

static void qx_rtsp_auth_init(QxRtspAuth *self) { self->pSystem = nullptr; }

GstRTSPAuth *CRtspAuth::s_F_p_New(CXmlObj *pl_pSystem)
{
    auto *a = static_cast<QxRtspAuth *>(g_object_new(qx_rtsp_auth_get_type(), nullptr));
    a->pSystem = pl_pSystem;
    return &a->parent;
}

bool CRtspAuth::s_F_b_Allowed(CXmlObj *pl_pSystem, const std::string &vl_sUser, const std::string &vl_sPass,
                              int vl_nChannel)
{
    if (!pl_pSystem || vl_sUser.empty() || vl_nChannel < 0 || vl_nChannel > CStreamName::vs_nMaxChannel)
        return false;
    const long count = pl_pSystem->m_F_n_GetValueInt(QStringLiteral("/root/User"), QStringLiteral("UserCount"), 0);
    for (long i = 0; i < count && i < 1000; ++i)
    {
        const QString path = QStringLiteral("/root/User/User%1").arg(i, 3, 10, QLatin1Char('0'));
        if (pl_pSystem->m_F_s_GetValue(path, QStringLiteral("UID")).toStdString() != vl_sUser)
            continue;
        if (pl_pSystem->m_F_n_GetValueInt(path, QStringLiteral("DisableUser"), 0) != 0)
            return false;
        QString pwd = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("PWD"));
        if (!pwd.isEmpty())
            pwd = CWinAES_QX::s_F_sz_Decrypt(pwd);
        if (!SameText(pwd.toStdString(), vl_sPass))
            return false;
        if (vl_sUser == "admin")
            return true;
        const QString preview = pl_pSystem->m_F_s_GetValue(path, QStringLiteral("Preview"));
        return vl_nChannel < preview.size() && preview[vl_nChannel] == QLatin1Char('1');
    }
    return false;
}
