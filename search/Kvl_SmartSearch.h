#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <vector>

class CEnvObj;
class CMotionSearchDlg;

// The times whose pictures a search dialog wants (one per grid slot, or the two ends of
// a detail span).
using CSearchTimeArray = std::vector<int64_t>;
// Called by a search dialog on its own thread: (context, kind, dialog, code). Kind 0: the
// sequential search wants pictures (code 0). Kind 1: the motion search, codes 0 opened,
// 1 OK, 2 Cancel, 3 started, 4 paused, 5 stopped.
using PFN_SearchCallback = void (*)(void *pl_pContext, int vl_nKind, void *pl_pDlg, int vl_nCode);

// The search library's entry points, unmangled so that a caller can find them with dlsym.
// Everything runs on the caller's GUI thread; the dialogs are modal. The dialog handle a
// callback receives is valid only inside that callback (the motion dialog's until it ends).
extern "C" {
// The sequential search of one camera's range; the chosen time when the dialog ends with
// OK (the later of the two selected ones), else 0. A null environment opens nothing.
uint64_t gLib_F_n_SequentialSearch(CEnvObj *pl_pEnv, int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd,
                                   void *pl_pContext, PFN_SearchCallback pl_fnCallback,
                                   TIME_ZONE_INFORMATION *pl_pZone);
// One picture for a slot of the time array (appended in detail mode); null header or bytes
// leave the slot with only its time. Slots out of range are ignored.
void gLib_S_SetPicture(void *pl_pDlg, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi,
                       unsigned char *pl_pPic);
int gLib_F_n_GetCamID(void *pl_pDlg);
bool gLib_F_b_SequentialSearchDetail(void *pl_pDlg);
// The detail array while detail pictures are being collected, else the main array.
CSearchTimeArray *gLib_F_p_GetTimeArray(void *pl_pDlg);

// The motion search over pictures the caller feeds.
void gLib_S_MotionSearch(CEnvObj *pl_pEnv, void *pl_pContext, PFN_SearchCallback pl_fnCallback,
                         TIME_ZONE_INFORMATION *pl_pZone);
void gLib_S_SetImage(void *pl_pDlg, BITMAPINFOHEADER vl_bmi, unsigned char *pl_pPic, uint64_t vl_nTime,
                     bool vl_bSearchView);
bool gLib_F_b_Detect(void *pl_pDlg, unsigned char *pl_pPic, BITMAPINFOHEADER vl_bmi, uint64_t vl_nTime);
// Both only post to the dialog and may be called from any thread.
void gLib_S_Pause(void *pl_pDlg);
void gLib_S_Stop(void *pl_pDlg);
int gLib_F_n_GetIntervalTime(void *pl_pDlg);
bool gLib_F_b_Find(void *pl_pDlg);
}

// The same types as seen through dlsym.
using PFN_gLib_F_n_SequentialSearch = uint64_t (*)(CEnvObj *, int, uint64_t, uint64_t, void *, PFN_SearchCallback,
                                                   TIME_ZONE_INFORMATION *);
using PFN_gLib_S_SetPicture = void (*)(void *, int, uint64_t, BITMAPINFOHEADER *, unsigned char *);
using PFN_gLib_F_n_GetCamID = int (*)(void *);
using PFN_gLib_F_b_SequentialSearchDetail = bool (*)(void *);
using PFN_gLib_F_p_GetTimeArray = CSearchTimeArray *(*)(void *);
using PFN_gLib_S_MotionSearch = void (*)(CEnvObj *, void *, PFN_SearchCallback, TIME_ZONE_INFORMATION *);
using PFN_gLib_S_SetImage = void (*)(void *, BITMAPINFOHEADER, unsigned char *, uint64_t, bool);
using PFN_gLib_F_b_Detect = bool (*)(void *, unsigned char *, BITMAPINFOHEADER, uint64_t);
using PFN_gLib_S_Pause = void (*)(void *);
using PFN_gLib_S_Stop = void (*)(void *);
using PFN_gLib_F_n_GetIntervalTime = int (*)(void *);
using PFN_gLib_F_b_Find = bool (*)(void *);
