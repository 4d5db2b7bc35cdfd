/*
 * Takes snapshots of the player's channels, either the shown ones or those a caller lists, by
 * building a list of entries and handing it to the snapshot library.
 */
#include "browser/player/CMainWnd_PB.h"

#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/PlayerSnapshot.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "snapshot/Kvl_Snapshot.h"

#include <QDir>

namespace nsPlayerOcx
{
    void CMainWnd_PB::m_S_SnapshotAll()
    {
        if (!vm_pEnv)
            return;
        QList<stDef_SnapshotChInfo> list = PlayerSnapshot::s_F_l_ShownEntries(vm_pEnv, vm_nSlotCh, m_F_p_MainCtrl());
        stDef_SnapshotInfo info;
        info.vm_pLang = vm_pEnv->m_F_p_GetLangXml();
        info.vm_pZone = vm_pEnv->m_F_p_GetTimeZoneInfo();
        info.vm_pChList = &list;
        // The info holds only the address of the local list, so the list must stay in scope for
        // the whole call.
        gLib_S_SnapshotAll(info);
    }

    // Returns 0 for bad input, no environment or a refused folder, -1 in IE protected mode and 1
    // after the library call, whose outcome is not reported.
    int CMainWnd_PB::m_F_n_Snapshot(const QString &vl_sCams, int vl_nType, const QString &vl_sFolder)
    {
        if (vl_sCams.isEmpty() || vl_sFolder.isEmpty() || vl_nType < 0 || !vm_pEnv)
            return 0;
        if (CSFunc::s_F_b_IEIsProtectedMode())
            return -1;
        // The page names the folder; only one the user approved is written to.
        if (vm_fnMayWrite && !vm_fnMayWrite(QDir(vl_sFolder).filePath(QStringLiteral("Cam001"))))
        {
            CSFunc::s_S_Debug("Snapshot: folder not approved");
            return 0;
        }
        QList<stDef_SnapshotChInfo> list = PlayerSnapshot::s_F_l_ListedEntries(vm_pEnv, vm_nSlotCh, vl_sCams);
        stDef_SnapshotInfo info;
        info.vm_pZone = vm_pEnv->m_F_p_GetTimeZoneInfo();
        info.vm_pChList = &list;
        gLib_S_Snapshot(info, vl_nType, vl_sFolder);
        return 1;
    }
}
