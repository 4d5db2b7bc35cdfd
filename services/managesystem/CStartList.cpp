/*
 * Walks the program table once and launches the other programs through a replaceable start
 * function, so the order can be run without real processes. Slots in the loop are filtered first;
 * the ONVIF proxy and the watchdog follow by hand, because the watchdog has to come after the
 * programs it looks after.
 */
#include "services/managesystem/CStartList.h"

#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxProcess.h"

#include <chrono>
#include <thread>

namespace
{
    void StartHidden(const QString &vl_sPath, const QString &vl_sArg)
    {
        CSFunc::s_F_b_CreateProc(vl_sPath, vl_sArg, false, 0);
    }

    void Pause(int vl_nMs)
    {
        if (vl_nMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(vl_nMs));
    }
}

QString CStartList::s_F_s_ExePath(const QString &vl_sApFolder, int vl_nSlot)
{
    // The range test comes first, since it guards the table index.
    if (vl_nSlot < 0 || vl_nSlot >= QX_AP_SLOT_COUNT || g_sProgramExe[vl_nSlot].isEmpty())
        return QString();
    return vl_sApFolder + QxProcess::ProgramName(g_sProgramExe[vl_nSlot].toString());
}

void CStartList::s_S_Run(const QString &vl_sApFolder, int vl_nServerAutoRun, stDef_SystemInfo *pl_pSystem,
                         const fnDef_Start &vl_fnStart, int vl_nPauseMs)
{
    // An empty function selects the hidden start; the reference keeps the temporary function alive
    // until the method ends.
    const fnDef_Start &start = vl_fnStart ? vl_fnStart : fnDef_Start(StartHidden);
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
    {
        if (slot == QX_AP_CONSOLE)
        {
            start(s_F_s_ExePath(vl_sApFolder, slot), QString::fromUtf16(vs_szConsoleArg));
            // Skips the pause below, so the next program follows the console without delay.
            continue;
        }
        if (slot == QX_AP_MANAGESYSTEM || slot == QX_AP_WATCHDOG)
            continue;
        if ((slot == QX_AP_RTSP || slot == QX_AP_HTTPS) && vl_nServerAutoRun <= 0)
            continue;
        const QString path = s_F_s_ExePath(vl_sApFolder, slot);
        if (path.isEmpty())
            continue;
        start(path, QString());
        Pause(vl_nPauseMs);
    }
    // Set before the proxy is launched, so the flag already stands when the proxy begins to run.
    if (pl_pSystem)
        pl_pSystem->hb[QX_AP_ONVIF].dwAlive = DWORD(1);
    start(s_F_s_ExePath(vl_sApFolder, QX_AP_ONVIF), QString());
    Pause(vl_nPauseMs);
    start(s_F_s_ExePath(vl_sApFolder, QX_AP_WATCHDOG), QString());
}
