// SyncSetting: the camera list, the system configuration or the I/O-module configuration,
// never with a stored password.
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "webworker/CWebSecrets.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

namespace
{
    std::string CameraList(CXmlObj *sys)
    {
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        for (int i = 0; i < 64; ++i)
        {
            const QString dev = QString::asprintf("/root/Device/D%03d", i);
            if (sys->m_F_s_GetValue(dev, QStringLiteral("IP")).isEmpty())
                continue;
            const QString cam = QString::asprintf("/root/Camera/Cam%03d", i);
            for (const char *a : {"IP", "QORV", "MAC", "Name"})
                doc.m_F_b_SetValue(cam, QString::fromLatin1(a), sys->m_F_s_GetValue(dev, QString::fromLatin1(a)));
            const QString div = QString::asprintf("Div%02d", i);
            doc.m_F_b_SetValue(QStringLiteral("/root/Camera"), div, sys->m_F_s_GetValue(QStringLiteral("/root/Device"), div));
        }
        return s_F_s_Narrow(doc.m_F_s_GetXML());
    }
}

int g_F_n_Cgi_SyncSetting(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string &q = pl_pCtx->sQuery;
    std::string body;
    if (q.find("action=CameraXML") != std::string::npos)
        body = CameraList(s_F_p_System(pl_pCtx));
    if (q.find("action=SystemXML") != std::string::npos)
        body = s_F_s_Narrow(CWebSecrets::s_F_s_Document(s_F_p_System(pl_pCtx), CWebSecrets::emDef_System));
    if (q.find("action=ExtermalIOXML") != std::string::npos)
        body = s_F_s_Narrow(CWebSecrets::s_F_s_Document(s_F_p_Env()->m_F_p_GetExternalIOXML(), CWebSecrets::emDef_ExternalIO));
    return pl_pCtx->m_F_b_XmlAnswer(body) ? vs_nDone : vs_nNothing;
}
