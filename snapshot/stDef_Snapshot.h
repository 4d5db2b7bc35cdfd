#pragma once

#include "base/media/stDef_FishEye.h"
#include "global/shm/stDef_DecVideo.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <cstddef>

class CLangXML;

// One channel of a snapshot request; the caller owns everything it points to.
struct stDef_SnapshotChInfo
{
    // The channel's decoded-picture record (in shared memory or a playback buffer of the
    // same layout); null: no picture.
    const stDef_VideoDecInfo *vm_pDecInfo = nullptr;
    // Bytes readable at vm_pDecInfo (its mapping or buffer: head and picture area). A
    // picture whose header claims more than this is not read; 0 reads nothing.
    size_t vm_nDecSize = 0;
    int vm_nCh = 0;            // 0-based; shown and named as vm_nCh + 1
    QString vm_sTitle;         // goes into file names and tile captions
    QString vm_sText2;         // non-empty: the tile offers its "Paste Text" box
    stDef_FishEye *vm_pFishEye = nullptr; // not read here
};

// The request handed by value to the snapshot exports.
struct stDef_SnapshotInfo
{
    CLangXML *vm_pLang = nullptr;                       // null: English texts
    const TIME_ZONE_INFORMATION *vm_pZone = nullptr;    // null: UTC
    QList<stDef_SnapshotChInfo> *vm_pChList = nullptr;  // in order; may be null
};
