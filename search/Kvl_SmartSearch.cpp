/*
 * Gives callers that hold plain C function pointers a way to run the two search dialogs and to
 * talk to one while it is open. Two entry points build a dialog on the stack and block in exec().
 * While exec() runs, the dialog hands its own address to the callback, and the other entry points
 * take that address back as an untyped handle. The sequential group casts it to one class and the
 * motion group to the other, so a handle must stay within its own group.
 */
#include "search/Kvl_SmartSearch.h"

#include "search/CMotionSearchDlg.h"
#include "search/CSequentialSearchDlg.h"

namespace
{
// A static_cast from void* checks nothing at run time, so a motion dialog's handle passed here
// would be used as the wrong class.
CSequentialSearchDlg *s_F_p_Seq(void *pl_pDlg)
{
    return static_cast<CSequentialSearchDlg *>(pl_pDlg);
}
CMotionSearchDlg *s_F_p_Motion(void *pl_pDlg)
{
    return static_cast<CMotionSearchDlg *>(pl_pDlg);
}
}

extern "C" uint64_t gLib_F_n_SequentialSearch(CEnvObj *pl_pEnv, int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd,
                                              void *pl_pContext, PFN_SearchCallback pl_fnCallback,
                                              TIME_ZONE_INFORMATION *pl_pZone)
{
    if (!pl_pEnv)
        return 0;
    // The dialog lives on this stack frame, so its handle dangles as soon as this function
    // returns.
    CSequentialSearchDlg dlg(pl_pEnv);
    // Camera, range, callback and zone are set before exec(), because exec() does not return until
    // the dialog has ended.
    dlg.m_S_SetCamID(vl_nCamID);
    dlg.m_S_SetRange(vl_nStart, vl_nEnd);
    dlg.m_S_SetCallback(pl_pContext, pl_fnCallback);
    dlg.m_S_SetZone(pl_pZone);
    return dlg.exec() == QDialog::Accepted ? dlg.m_F_n_Result() : 0;
}

extern "C" void gLib_S_SetPicture(void *pl_pDlg, int vl_nSlot, uint64_t vl_nTime, BITMAPINFOHEADER *pl_pBmi,
                                  unsigned char *pl_pPic)
{
    if (pl_pDlg)
        s_F_p_Seq(pl_pDlg)->m_S_SetPicture(vl_nSlot, vl_nTime, pl_pBmi, pl_pPic);
}

extern "C" int gLib_F_n_GetCamID(void *pl_pDlg)
{
    // A null handle gives -1 here, not 0, so the answer cannot be mistaken for camera 0.
    return pl_pDlg ? s_F_p_Seq(pl_pDlg)->m_F_n_CamID() : -1;
}

extern "C" bool gLib_F_b_SequentialSearchDetail(void *pl_pDlg)
{
    return pl_pDlg && s_F_p_Seq(pl_pDlg)->m_F_b_Detail();
}

extern "C" CSearchTimeArray *gLib_F_p_GetTimeArray(void *pl_pDlg)
{
    return pl_pDlg ? s_F_p_Seq(pl_pDlg)->m_F_p_TimeArray() : nullptr;
}

extern "C" void gLib_S_MotionSearch(CEnvObj *pl_pEnv, void *pl_pContext, PFN_SearchCallback pl_fnCallback,
                                    TIME_ZONE_INFORMATION *pl_pZone)
{
    CMotionSearchDlg dlg(pl_pEnv, pl_pContext, pl_fnCallback, pl_pZone);
    dlg.exec();
}

extern "C" void gLib_S_SetImage(void *pl_pDlg, BITMAPINFOHEADER vl_bmi, unsigned char *pl_pPic, uint64_t vl_nTime,
                                bool vl_bSearchView)
{
    if (pl_pDlg)
        s_F_p_Motion(pl_pDlg)->m_S_SetImage(vl_bmi, pl_pPic, vl_nTime, vl_bSearchView);
}

extern "C" bool gLib_F_b_Detect(void *pl_pDlg, unsigned char *pl_pPic, BITMAPINFOHEADER vl_bmi, uint64_t vl_nTime)
{
    return pl_pDlg && s_F_p_Motion(pl_pDlg)->m_F_b_Detect(pl_pPic, vl_bmi, vl_nTime);
}

extern "C" void gLib_S_Pause(void *pl_pDlg)
{
    // The command goes through m_S_Post instead of acting on the dialog directly, which is what
    // lets another thread call this.
    if (pl_pDlg)
        s_F_p_Motion(pl_pDlg)->m_S_Post(CMotionSearchDlg::vs_nIDPause);
}

extern "C" void gLib_S_Stop(void *pl_pDlg)
{
    if (pl_pDlg)
        s_F_p_Motion(pl_pDlg)->m_S_Post(CMotionSearchDlg::vs_nIDStop);
}

extern "C" int gLib_F_n_GetIntervalTime(void *pl_pDlg)
{
    return pl_pDlg ? s_F_p_Motion(pl_pDlg)->m_F_n_IntervalTime() : 0;
}

extern "C" bool gLib_F_b_Find(void *pl_pDlg)
{
    return pl_pDlg && s_F_p_Motion(pl_pDlg)->m_F_b_Find();
}
