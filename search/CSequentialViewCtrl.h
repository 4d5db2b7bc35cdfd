#pragma once

#include "base/CMemManage.h"
#include "base/CRect.h"
#include "platform/WinTypes.h"
#include "search/Kvl_SmartSearch.h"
#include "search/SearchMath.h"

#include <memory>
#include <vector>

class CSequentialSearchDlg;
class CSequentialView;
class QWidget;

// The grid of the sequential search: the records of the current search, their times, the
// history of searches, the selection and the N x N tiles that show one page of records.
class CSequentialViewCtrl
{
public:
    using HISTORY_LOG = SearchMath::HISTORY_LOG;

    CSequentialViewCtrl();
    ~CSequentialViewCtrl();
    CSequentialViewCtrl(const CSequentialViewCtrl &) = delete;
    CSequentialViewCtrl &operator=(const CSequentialViewCtrl &) = delete;

    // Replaces the tiles by N x N new ones over the area, children of the owner (which may
    // be a plain widget in tests; a dialog owner hears of selection and paging changes).
    void m_S_SetDivision(int vl_nDivision, CRect vl_rcArea, QWidget *pl_pOwner);
    void m_S_SetTimeList(int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit);
    // The time list with history; false when it was the last search again (nothing done).
    bool m_S_Search(int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit);
    // Steps back one search; the pair becomes its range, or (0, 0) when there is none.
    void m_S_PreSearch(uint64_t &vl_nStart, uint64_t &vl_nEnd);
    void m_S_ShowPage(int vl_nFirst);
    void m_S_TurnPage(SearchMath::emDef_Page vl_em);
    void m_S_ClearAll();
    // gLib_S_SetPicture in main mode.
    void m_S_SetPicture(int vl_nSlot, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi, const unsigned char *pl_pPic);

    // A click on tile i; true when the selection changed.
    bool m_F_b_ClickTile(int vl_nTile);
    void m_S_SetHover(int vl_nTile);
    void m_S_SetSelection(uint64_t vl_nA, uint64_t vl_nB, BYTE vl_byFromPictures);
    void m_S_RedrawTiles();

    const CMemManage *m_F_p_Record(int vl_nIndex) const;
    const CMemManage *m_F_p_Hover() const { return vm_pHover; }
    CSearchTimeArray &m_F_GetTimes() { return vm_arrTime; }
    const std::vector<HISTORY_LOG> &m_F_GetHistory() const { return vm_history; }
    const std::vector<CSequentialView *> &m_F_GetTiles() const { return vm_arrTile; }
    SearchMath::stDef_Selection &m_F_GetSelection() { return vm_sel; }
    int m_F_n_Division() const { return vm_nDivision; }
    int m_F_n_First() const { return vm_nFirst; }
    bool m_F_b_FineStep() const { return vm_byFineStep != 0; }
    int m_F_n_Count() const { return int(vm_arrRec.size()); }
    SearchMath::stDef_PageButtons m_F_st_PageButtons() const;
    void m_S_SetZone(TIME_ZONE_INFORMATION *pl_pZone) { vm_pZone = pl_pZone; }
    TIME_ZONE_INFORMATION *m_F_p_Zone() const { return vm_pZone; }
    void m_S_SetOwnerDlg(CSequentialSearchDlg *pl_pDlg) { vm_pOwner = pl_pDlg; }

private:
    const CMemManage *vm_pHover = nullptr;
    SearchMath::stDef_Selection vm_sel;
    int vm_nDivision = 0;
    CRect vm_rcArea;
    CSequentialSearchDlg *vm_pOwner = nullptr;
    int vm_nFirst = 0;
    BYTE vm_byFineStep = 0;
    std::vector<CSequentialView *> vm_arrTile; // children of the owner widget
    std::vector<HISTORY_LOG> vm_history;
    std::vector<std::unique_ptr<CMemManage>> vm_arrRec;
    CSearchTimeArray vm_arrTime;
    TIME_ZONE_INFORMATION *vm_pZone = nullptr;
};
