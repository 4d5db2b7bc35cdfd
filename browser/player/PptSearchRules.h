#pragma once

#include "browser/player/PlayerJobs.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace nsPlayerOcx
{
    // The record search sheet's rules apart from its windows: the recorder's disk list and
    // what a page's input gives on OK.
    namespace PptSearchRules
    {
        inline constexpr int vs_nMaxPlayCams = 16;

        // The "Path%03d" attributes 0..9 of /XML/root/SavePath of a ChkDisk answer, in order;
        // empty for an empty or unreadable answer.
        QStringList s_F_l_Disks(const QByteArray &vl_answer);

        // What a page holds when the user presses OK.
        struct stDef_PageInput
        {
            int nMode = 0;              // 0 playback, 1 conversion, 2 backup
            bool bNormalPage = true;
            bool bLocalDisk = false;    // "Local Disk" checked
            bool bPathVisible = true;   // the save-path edit is shown
            QString sPath;
            QString sDisk;              // the disk box's selection; empty: none
            std::vector<int> vChecked;  // cameras checked in the list, in list order
            bool bCamBoxVisible = false;
            int nCamBoxCamera = -1;     // -1: nothing selected
            SYSTEMTIME stStart{}, stEnd{}; // the fields, local time of the zone
            bool bOption = false;
        };

        enum emDef_Verdict : int
        {
            emVal_Ok = 0,
            emVal_NoPath,     // "NoSelectPath"
            emVal_NoDisk,     // "Local Disk" without a disk: OK does nothing
            emVal_AskDisk,    // the storage question comes first; see vl_bDiskConfirmed
            emVal_NoCamera,   // "NoSelectCamera"
            emVal_OverMax,    // "SelOverPlayerMaxCam" with 16
        };

        // The result steps: on emVal_Ok the result is filled. The storage question is asked by
        // the caller: pass false to learn that it is due (emVal_AskDisk), true once answered Yes.
        emDef_Verdict s_F_e_Result(const stDef_PageInput &vl_in, const TIME_ZONE_INFORMATION *pl_pZone,
                                   bool vl_bDiskConfirmed, stDef_SheetResult &vl_out);
    }
}
