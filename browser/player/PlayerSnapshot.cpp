/*
 * Collects entries for the snapshot library from the pictures the playback decoder has left in its
 * buffers. Both list functions find a slot for a channel and go through s_F_b_Entry to
 * s_F_b_EntryOf, which checks the record and fills the entry. Pictures are not copied: an entry
 * points into the playback buffer, so it is of use only as long as that buffer and its record
 * last.
 */
#include "browser/player/PlayerSnapshot.h"

#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/PlayerFunc.h"

#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CPlaybackDecVideo.h"

#include <cstddef>

namespace nsPlayerOcx
{
    namespace PlayerSnapshot
    {
        // The playback record carries time, header and picture at the same distances from each
        // other as the decoded-picture record the snapshot library reads; only its head is
        // shorter, so the library is handed a record that starts this much further on.
        constexpr size_t vs_nShift = offsetof(stDef_PlaybackDecInfo, nTm) - offsetof(stDef_VideoDecInfo, nTm);
        // The time defines the shift, and these checks hold header and picture to the same one. If
        // either record's layout changes unevenly, the build fails here instead of the library
        // reading wrong bytes.
        static_assert(offsetof(stDef_PlaybackDecInfo, bmih) - offsetof(stDef_VideoDecInfo, bmih) == vs_nShift);
        static_assert(offsetof(stDef_PlaybackDecInfo, byPicture) - offsetof(stDef_VideoDecInfo, byPicHead) == vs_nShift);

        bool s_F_b_Entry(CEnvObj *pl_pEnv, int vl_nSlot, int vl_nChannel, stDef_FishEye *pl_pFish,
                         stDef_SnapshotChInfo &vl_entry)
        {
            if (!pl_pEnv || vl_nSlot < 0 || vl_nSlot >= PlayerFunc::vs_nSlots)
                return false;
            return s_F_b_EntryOf(pl_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(vl_nSlot), false), vl_nChannel, pl_pFish,
                                 vl_entry);
        }

        // Gives false for a missing buffer or record, one marked as not current, or one without a
        // picture size, and leaves the entry untouched then. A negative height passes, as it is
        // the usual sign of a bitmap stored top row first.
        bool s_F_b_EntryOf(const CPlaybackDecVideo *pl_pBuf, int vl_nChannel, stDef_FishEye *pl_pFish,
                           stDef_SnapshotChInfo &vl_entry)
        {
            const stDef_PlaybackDecInfo *rec = pl_pBuf ? pl_pBuf->m_F_p_GetReadData() : nullptr;
            if (!rec || rec->byNotCurrent || rec->bmih.biWidth <= 0 || rec->bmih.biHeight == 0)
                return false;
            vl_entry = stDef_SnapshotChInfo{};
            vl_entry.vm_pDecInfo =
                reinterpret_cast<const stDef_VideoDecInfo *>(reinterpret_cast<const BYTE *>(rec) + vs_nShift);
            // The start moves forward by the shift, so the size shrinks by as much and the end
            // stays at the end of the playback record.
            vl_entry.vm_nDecSize = sizeof(stDef_PlaybackDecInfo) - vs_nShift;
            vl_entry.vm_nCh = vl_nChannel;
            vl_entry.vm_pFishEye = pl_pFish;
            return true;
        }

        // Goes through the cells of the current layout, so the list follows the order on screen.
        // Empty cells, channels without a slot and slots without a usable picture are left out, so
        // the list can be shorter than the layout.
        QList<stDef_SnapshotChInfo> s_F_l_ShownEntries(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots,
                                                       CWndDivCtrl_PB *pl_pCtrl)
        {
            QList<stDef_SnapshotChInfo> list;
            if (!pl_pCtrl || !pl_pSlots)
                return list;
            const int layout = pl_pCtrl->m_F_n_GetQuad();
            if (layout < 0 || layout > CWndDivCtrl_PB::vs_nMaxLayout)
                return list;
            const int cells = CPreDef_Base::s_nDivWndCountArray[layout];
            for (int i = 0; i < cells; ++i)
            {
                const int ch = pl_pCtrl->m_F_r_Cell(layout, i).nChannel;
                if (ch < 0)
                    continue;
                int slot = -1;
                // The first slot holding the channel wins; the search ends as soon as slot is no
                // longer -1.
                for (int s = 0; s < PlayerFunc::vs_nSlots && slot < 0; ++s)
                    if (pl_pSlots[s].load() == ch)
                        slot = s;
                stDef_SnapshotChInfo e;
                // The entry keeps the address of the cell's fish-eye settings, so the control must
                // outlive the list.
                if (slot >= 0 && s_F_b_Entry(pl_pEnv, slot, ch, &pl_pCtrl->m_F_r_Fish(layout, i), e))
                    list.append(e);
            }
            return list;
        }

        // The list follows the slots, not the order of the text: with channels 5 and 2 in slots 0
        // and 1, "2,5" gives 5 first. Listed channels that are in no slot are left out, and no
        // fish-eye settings are passed.
        QList<stDef_SnapshotChInfo> s_F_l_ListedEntries(CEnvObj *pl_pEnv, const std::atomic<int> *pl_pSlots,
                                                        const QString &vl_sCams)
        {
            QList<stDef_SnapshotChInfo> list;
            if (!pl_pSlots)
                return list;
            const auto marks = PlayerFunc::s_F_a_ParseChannels(vl_sCams);
            for (int s = 0; s < PlayerFunc::vs_nSlots; ++s)
            {
                // Read once into ch, so that the range check, the mark and the entry all use the
                // same channel even if the slot changes meanwhile.
                const int ch = pl_pSlots[s].load();
                stDef_SnapshotChInfo e;
                if (ch >= 0 && ch < PlayerFunc::vs_nChannels && marks[size_t(ch)] &&
                    s_F_b_Entry(pl_pEnv, s, ch, nullptr, e))
                    list.append(e);
            }
            return list;
        }
    }
}
