/*
 * Two of the entry points run a modal dialog on the stack and return once it closes; the third
 * converts and writes each channel in turn without a window.
 */
#include "snapshot/Kvl_Snapshot.h"

#include "snapshot/CSnapshotAll.h"
#include "snapshot/CSnapshotOne.h"
#include "snapshot/CSnapshotPic.h"

#include <QDir>

extern "C" void gLib_S_SnapshotOne(stDef_SnapshotInfo vl_info)
{
    CSnapshotOne dlg(vl_info);
    dlg.exec();
}

extern "C" void gLib_S_SnapshotAll(stDef_SnapshotInfo vl_info)
{
    CSnapshotAll dlg(vl_info);
    dlg.exec();
}

extern "C" void gLib_S_Snapshot(stDef_SnapshotInfo vl_info, int vl_nType, QString vl_sFolder)
{
    if (!vl_info.vm_pChList || vl_info.vm_pChList->isEmpty())
        return;
    const QString sExt = CSnapshotPic::s_F_s_Extension(vl_nType);
    // One buffer serves the whole loop: s_F_b_Convert releases and refills it, so each picture has
    // to be written before the next channel is converted.
    CMemManage pic;
    for (const stDef_SnapshotChInfo &ch : *vl_info.vm_pChList)
    {
        if (!CSnapshotPic::s_F_b_Convert(ch, pic))
            continue;
        const QString sName =
            CSnapshotPic::s_F_s_FileName(ch.vm_nCh, ch.vm_sTitle, CSnapshotPic::s_F_n_Time(pic), vl_info.vm_pZone);
        CSnapshotPic::s_F_b_Save(vl_sFolder + QLatin1Char('\\') + sName + sExt, pic);
    }
}
