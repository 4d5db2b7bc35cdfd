// param: a camera's preset or tour names, or the recorder's system information.
#include "base/xml/CXmlObj.h"
#include "global/device/CDevice_Base.h"
#include "webworker/cgi/CGetCapability.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"
#include "webworker/cgi/CgiDrivers.h"

using namespace CgiCommon;

namespace
{
    // The list document, or an empty text for "NULL".
    std::string List(CWebContext *ctx)
    {
        const std::string group = s_F_s_Query(ctx, "group");
        const long long n = s_F_n_Atoi(s_F_s_Query(ctx, "camera"));
        if (group != "preset" && group != "tourset")
            return {};
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        // The group becomes the last path element: camera 3 with "preset" gives
        // "/root/Cam003/preset".
        const QString path = QString::asprintf("/root/Cam%03d/", int(n)) + QString::fromStdString(group);
        // The grant is checked before the driver is fetched. A camera without a grant and one
        // without a driver both give a count of 0.
        CDevice_Base *dev = ctx->m_F_b_MayView(n) ? CgiDrivers::s_F_p_Get(n) : nullptr;
        if (!dev)
            doc.m_F_b_SetValue(path, QStringLiteral("count"), QStringLiteral("0"));
        else
        {
            QString text;
            // The driver fills text through its address, passed as an integer, so text must
            // outlive the call. The first argument is 1 for presets and 0 for tours; a negative
            // result ends as "NULL".
            if (dev->m_F_n_GetCamInfo(group == "preset" ? 1 : 0, 0, int64_t(reinterpret_cast<intptr_t>(&text))) < 0)
                return {};
            const QStringList lines = text.split(QLatin1Char('\n'));
            // Text after the last line feed is no entry.
            const int count = int(lines.size()) - 1;
            for (int k = 0; k < count; ++k)
                doc.m_F_b_SetValue(path, QString::asprintf("Name%03d", k), lines[k]);
            doc.m_F_b_SetValue(path, QStringLiteral("count"), QString::number(std::max(count, 0)));
        }
        return s_F_s_Envelope("Param_Respone", doc, false);
    }
}

int g_F_n_Cgi_Param(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    const std::string action = s_F_s_Query(pl_pCtx, "action");
    if (action == "list")
    {
        // Has to come before List, which fetches its driver from CgiDrivers.
        CgiDrivers::s_S_Rebuild(s_F_p_System(pl_pCtx));
        const std::string body = List(pl_pCtx);
        return pl_pCtx->m_F_b_XmlAnswer(body.empty() ? std::string("NULL") : body) ? vs_nDone : vs_nNothing;
    }
    if (action == "systeminfo")
    {
        CGetCapability cap(s_F_p_Env(), s_F_p_System(pl_pCtx));
        // The network information is read before the local part is added, as in GetCapability, but
        // here both calls pass true.
        cap.m_S_ReadNetworkInfo(true);
        cap.m_S_AddLocalCapability(true);
        return pl_pCtx->m_F_b_XmlAnswer(cap.m_F_s_Envelope("GetSystemInfo_Respone", false)) ? vs_nDone : vs_nNothing;
    }
    return vs_nNothing;
}
