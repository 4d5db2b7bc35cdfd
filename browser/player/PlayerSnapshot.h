#pragma once

#include "snapshot/stDef_Snapshot.h"

#include <QList>
#include <QString>

#include <atomic>

class CEnvObj;
class CPlaybackDecVideo;

namespace nsPlayerOcx
{
    class CWndDivCtrl_PB;

    // The player's snapshot entries, taken from the slots' playback picture buffers.
    namespace PlayerSnapshot
    {
        // Fills an entry for the picture of a slot: false when the slot has no buffer or its
        // buffer holds no picture (none decoded yet, or not the one of the play time).
        bool s_F_b_Entry(CEnvObj *pl_pEnv, int vl_nSlot, int vl_nChannel, stDef_FishEye *pl_pFish,
                         stDef_SnapshotChInfo &vl_entry);
        // The same for a buffer at hand (a cell's); null gives false.
        bool s_F_b_EntryOf(const CPlaybackDecVideo *pl_pBuf, int vl_nChannel, stDef_FishEye *pl_pFish,
                           stDef_SnapshotChInfo &vl_entry);
        // The cells of the current layout that show a playing channel, in cell order, each
        // with its cell's fisheye record.
        QList<stDef_SnapshotChInfo> s_F_l_ShownEntries(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots,
                                                       CWndDivCtrl_PB *pl_pCtrl);
        // Slots 0..15 whose channel is marked in the list "1,3,...", in slot order.
        QList<stDef_SnapshotChInfo> s_F_l_ListedEntries(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots,
                                                        const QString &vl_sCams);
    }
}
