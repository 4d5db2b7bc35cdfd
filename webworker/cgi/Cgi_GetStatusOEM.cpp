// GetStatusOEM: a one-shot status text, the version text or the system-log keep days.
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_SystemInfo.h"
#include "webworker/cgi/CGetStatus.h"
#include "webworker/cgi/CgiCommands.h"
#include "webworker/cgi/CgiCommon.h"

#include <cstdio>

using namespace CgiCommon;

namespace
{
    // Answers a single request with plain text chosen by type. StatusText joins "name=value" lines
    // from the shared system block and ends with the lines that CGetStatus makes from the system
    // document and the live state; KeepDays reads one setting. Format makes the numeric pieces and
    // cuts each at 127 characters, so long texts must be joined outside it, as the disk lists are.
    std::string Format(const char *fmt, auto... v)
    {
        char buf[128];
        snprintf(buf, sizeof buf, fmt, v...);
        return buf;
    }

    std::string StatusText(CWebContext *ctx)
    {
        // Stands in for a missing system block, so the text keeps all its lines: Monitor then
        // reads "00" and each disk entry "1" in DiskError. It must live as long as shm is used.
        const stDef_SystemInfo empty{};
        const stDef_SystemInfo *shm = s_F_p_SystemBlock();
        if (!shm)
            shm = &empty;
        const std::string lf = "\r\n\r\n";
        std::string s = s_F_s_TimeLine() + lf;
        // Comparing with 1 keeps each flag to one digit: "10" means schedule monitoring on and
        // alarm monitoring off.
        s += Format("Local.Status.Monitor=%d%d", shm->byScheduleMonitor == 1, shm->byAlarmMonitor == 1) + lf;
        s += "Local.Status.Version=7,0,0,4229" + lf;
        s += Format("Local.Status.UPS=%d", int(shm->nUpsState.Load())) + lf;
        s += Format("Local.Status.UPSTime=%d", int(shm->nUpsTime.Load())) + lf;
        s += Format("Local.Status.Memory=%lld", (long long)shm->qwMemory.Load()) + lf;
        s += Format("Local.Status.CPUUsageRate=%lld", (long long)shm->qwCpu1.Load()) + lf;
        s += Format("Local.Status.CPUTemperature=%lld", (long long)shm->qwCpu2.Load()) + lf;
        std::string hdd = "Local.Status.HDD=", temp = "Local.Status.HDDTemp=", err = "Local.Status.DiskError=";
        // Each disk adds one entry to all three lists, even when it is absent, so the position in
        // a list is the disk index.
        for (int d = 0; d < 26; ++d)
        {
            const stDef_DiskHealth &h = shm->health[d];
            // Loaded once into locals, so the zero test and the division see the same size even if
            // the shared value changes in between.
            const uint64_t size = h.qwSize.Load(), used = h.qwUsed.Load();
            if (size != 0 || used != 0)
            {
                // A size of 500 with 125 used gives "25.000000". A size of 0 gives 0 and is never
                // divided by.
                const float pct = size ? float(used) / float(size) * 100.0f : 0.0f;
                hdd += Format("%f", double(pct)) + ",";
                temp += Format("%f", double(float(h.qwHealth.Load()))) + ",";
            }
            else
            {
                hdd += "0.0,";
                temp += "0.0,";
            }
            // Only a disk that is both present and healthy gives 0; an absent one reads as 1.
            err += h.byPresent == 1 && h.byHealthy == 1 ? "0," : "1,";
        }
        s += hdd + "\r\n" + temp + "\r\n" + err + "\r\n";
        s += Format("Local.Status.SystemShutdown=%d", int(shm->byShutdown)) + lf;
        s += Format("Local.Status.SystemWaitTmSec=%lld", (long long)shm->qwDelaySec.Load()) + lf;
        s += Format("Local.Status.Kbps=%ld", long(shm->dwKbps.Load())) + lf;
        s += "Local.Status.RecFreeSizeMB=" + s_F_s_GB(shm->qwSpareMB.Load()) + lf;
        s += "Local.Status.FreeSizeMB=" + s_F_s_GB(shm->qwFreeMB.Load()) + lf;
        const bool recError = shm->byRecError[0] == 1 || shm->byRecError[1] == 1 || shm->byRecError[2] == 1;
        s += std::string("Local.Status.RecError=") + (recError ? "1" : "0") + lf;
        CGetStatus status(s_F_p_Env(), s_F_p_System(ctx));
        s += status.m_F_s_EnableLine() + CGetStatus::s_F_s_NetStateLine() + CGetStatus::s_F_s_RecordStateLine();
        return s;
    }

    std::string KeepDays(CWebContext *ctx)
    {
        CXmlObj *sys = s_F_p_System(ctx);
        QString value;
        // A failed read gives "30", as does a text that is empty or not a positive number.
        // Otherwise the stored text itself is returned, not the parsed number.
        if (sys->m_F_n_GetValue(QStringLiteral("/root/System"), QStringLiteral("SystemLogKeepDay"), value,
                                QStringLiteral("180")) <= 0)
            return "30";
        const std::string v = s_F_s_Narrow(value);
        return v.empty() || s_F_n_Atoi(v) <= 0 ? "30" : v;
    }
}

int g_F_n_Cgi_GetStatusOEM(CWebContext *pl_pCtx)
{
    if (!pl_pCtx->bHasQuery)
        return vs_nNothing;
    CSFunc::s_S_Debug("%s", pl_pCtx->sQuery.c_str());
    const std::string type = s_F_s_Query(pl_pCtx, "type");
    std::string body;
    if (type == "getstatus")
        body = StatusText(pl_pCtx);
    else if (type == "version")
        body = "7,0,0,4229";
    else if (type == "systemlogkeepday")
        body = KeepDays(pl_pCtx) + "\r\n";
    else
        body = type;
    return pl_pCtx->m_F_b_TextAnswer(body) ? vs_nDone : vs_nNothing;
}
