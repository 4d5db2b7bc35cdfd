// SystemStatus: the monitoring switches and disk figures, or switching them.
#include "base/xml/CXmlObj.h"
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

using namespace CgiCommon;

namespace
{
    QString Space(uint64_t mb) { return mb == 0 ? QStringLiteral("0") : QString::fromStdString(s_F_s_GB(mb)); }

    void Switch(BYTE &flag, const std::string &value)
    {
        if (value == "on" && flag == 0)
            flag = 1;
        else if (value == "off" && flag == 1)
            flag = 0;
    }
}

int g_F_n_Cgi_SystemStatus(CWebContext *pl_pCtx)
{
    stDef_SystemInfo *shm = s_F_p_SystemBlock();
    if (!pl_pCtx->bHasQuery)
    {
        const stDef_SystemInfo empty{};
        const stDef_SystemInfo &s = shm ? *shm : empty;
        CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root></root>"));
        const QString monitor = QStringLiteral("/root/Monitor"), hdd = QStringLiteral("/root/HDD");
        doc.m_F_b_SetValue(monitor, QStringLiteral("Schedule"), s.byScheduleMonitor ? QStringLiteral("on") : QStringLiteral("off"));
        doc.m_F_b_SetValue(monitor, QStringLiteral("Alarm"), s.byAlarmMonitor ? QStringLiteral("on") : QStringLiteral("off"));
        doc.m_F_b_SetValue(hdd, QStringLiteral("Total_Space"), Space(s.qwTotalMB.Load()));
        doc.m_F_b_SetValue(hdd, QStringLiteral("Free_Space"), Space(s.qwSpareMB.Load()));
        doc.m_F_b_SetValue(hdd, QStringLiteral("Free_SpaceMB"), Space(s.qwFreeMB.Load()));
        doc.m_F_b_SetValue(hdd, QStringLiteral("Recycle"), s.byRecycle ? QStringLiteral("true") : QStringLiteral("false"));
        for (int i = 0; i < 26; ++i)
            if (s.disk[i].qwFreeMB.Load() != 0)
                doc.m_F_b_SetValue(hdd, QStringLiteral("SavePath%1").arg(i), s_F_s_Wide(s.disk[i].szPath, 260));
        doc.m_F_b_SetValue(QStringLiteral("/root/OS"), QStringLiteral("HostName"), QStringLiteral("Velmorant Kiv"));
        if (const uint32_t kbps = s.dwKbps.Load())
            doc.m_F_b_SetValue(QStringLiteral("/root/Bitrate"), QStringLiteral("TotalBitrate"), QString::number(kbps));
        return pl_pCtx->m_F_b_XmlAnswer(s_F_s_Envelope("System_Status", doc, true)) ? vs_nDone : vs_nNothing;
    }
    if (s_F_s_Query(pl_pCtx, "action") != "Monitor")
        return vs_nNothing;
    if (shm)
    {
        Switch(shm->byScheduleMonitor, s_F_s_Query(pl_pCtx, "Schedule"));
        Switch(shm->byAlarmMonitor, s_F_s_Query(pl_pCtx, "Alarm"));
    }
    return pl_pCtx->m_F_b_TextAnswer("ok") ? vs_nDone : vs_nNothing;
}
