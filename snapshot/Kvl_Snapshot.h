#pragma once

#include "snapshot/stDef_Snapshot.h"

#include <QString>

// The snapshot library's entry points, unmangled so that a caller can also find them with
// dlsym. Called from the caller's GUI thread; the two dialogs are modal. None reports a
// result: a skipped channel or a failed write leaves a line in the diagnostic log at most.
extern "C" {
// The one-picture dialog for the first channel of the list.
void gLib_S_SnapshotOne(stDef_SnapshotInfo vl_info);
// The all-pictures dialog for every channel of the list that has a picture.
void gLib_S_SnapshotAll(stDef_SnapshotInfo vl_info);
// One file per channel with a picture into the folder (which is not created), named
// "Cam%03d_<title>_<17 digits of local time>" plus ".jpg" (type 0), ".png" (1) or ".bmp".
void gLib_S_Snapshot(stDef_SnapshotInfo vl_info, int vl_nType, QString vl_sFolder);
}

// The same types as seen through dlsym.
using PFN_gLib_S_SnapshotOne = void (*)(stDef_SnapshotInfo);
using PFN_gLib_S_SnapshotAll = void (*)(stDef_SnapshotInfo);
using PFN_gLib_S_Snapshot = void (*)(stDef_SnapshotInfo, int, QString);
