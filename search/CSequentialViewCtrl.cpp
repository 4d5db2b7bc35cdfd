#include "search/CSequentialViewCtrl.h"

#include "base/CSFunc.h"
#include "search/CSequentialSearchDlg.h"
#include "search/CSequentialView.h"
#include "search/SearchRecord.h"

#include <QWidget>

CSequentialViewCtrl::CSequentialViewCtrl() = default;

CSequentialViewCtrl::~CSequentialViewCtrl()
{
    for (CSequentialView *pTile : vm_arrTile)
        delete pTile;
}

void CSequentialViewCtrl::m_S_SetDivision(int vl_nDivision, CRect vl_rcArea, QWidget *pl_pOwner)
{
    for (CSequentialView *pTile : vm_arrTile)
        delete pTile;
    vm_arrTile.clear();
    vm_nDivision = std::clamp(vl_nDivision, 1, SearchMath::vs_nMaxDivision);
    vm_rcArea = vl_rcArea;
    const int n = vm_nDivision * vm_nDivision;
    std::vector<CRect> arrRc(static_cast<size_t>(n));
    CSFunc::s_S_CalWndRect(vm_nDivision, vm_nDivision, arrRc.data(), vl_rcArea);
    for (int i = 0; i < n; ++i)
    {
        auto *pTile = new CSequentialView(pl_pOwner);
        pTile->m_F_b_Create(arrRc[size_t(i)], pl_pOwner, i, this);
        vm_arrTile.push_back(pTile);
    }
}

void CSequentialViewCtrl::m_S_SetTimeList(int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit)
{
    (void)vl_nCamID;
    SearchMath::stDef_TimeList list = SearchMath::s_F_st_TimeList(vl_nStart, vl_nEnd, vl_nSplit);
    vm_byFineStep = list.vm_bFineStep ? 1 : 0;
    m_S_ClearAll();
    vm_arrTime = std::move(list.vm_arrTime);
    vm_arrRec.reserve(vm_arrTime.size());
    for (size_t i = 0; i < vm_arrTime.size(); ++i)
    {
        auto rec = std::make_unique<CMemManage>();
        SearchRecord::s_S_MakeEmpty(*rec);
        vm_arrRec.push_back(std::move(rec));
    }
    m_S_ShowPage(0);
}

bool CSequentialViewCtrl::m_S_Search(int vl_nCamID, uint64_t vl_nStart, uint64_t vl_nEnd, int vl_nSplit)
{
    const HISTORY_LOG entry{vl_nCamID, vl_nStart, vl_nEnd, vl_nSplit};
    if (!vm_history.empty())
    {
        const HISTORY_LOG &last = vm_history.back();
        if (last.vm_nCamID == vl_nCamID && last.vm_nStart == vl_nStart && last.vm_nEnd == vl_nEnd &&
            last.vm_nSplit == vl_nSplit)
            return false;
    }
    m_S_SetTimeList(vl_nCamID, vl_nStart, vl_nEnd, vl_nSplit);
    SearchMath::s_F_em_AddHistory(vm_history, entry);
    return true;
}

void CSequentialViewCtrl::m_S_PreSearch(uint64_t &vl_nStart, uint64_t &vl_nEnd)
{
    vl_nStart = vl_nEnd = 0;
    HISTORY_LOG back;
    if (!SearchMath::s_F_b_PreSearch(vm_history, back))
        return;
    m_S_SetTimeList(back.vm_nCamID, back.vm_nStart, back.vm_nEnd, back.vm_nSplit);
    vl_nStart = back.vm_nStart;
    vl_nEnd = back.vm_nEnd;
}

void CSequentialViewCtrl::m_S_ShowPage(int vl_nFirst)
{
    vm_nFirst = std::max(0, vl_nFirst);
    for (size_t j = 0; j < vm_arrTile.size(); ++j)
    {
        const size_t idx = size_t(vm_nFirst) + j;
        vm_arrTile[j]->m_S_SetRecord(idx < vm_arrRec.size() ? vm_arrRec[idx].get() : nullptr);
    }
    if (vm_pOwner)
        vm_pOwner->m_S_OnPageChanged();
}

void CSequentialViewCtrl::m_S_TurnPage(SearchMath::emDef_Page vl_em)
{
    m_S_ShowPage(SearchMath::s_F_n_TurnPage(vl_em, vm_nFirst, m_F_n_Count(), vm_nDivision * vm_nDivision));
}

SearchMath::stDef_PageButtons CSequentialViewCtrl::m_F_st_PageButtons() const
{
    return SearchMath::s_F_st_PageButtons(vm_nFirst, m_F_n_Count(), vm_nDivision * vm_nDivision);
}

void CSequentialViewCtrl::m_S_ClearAll()
{
    vm_pHover = nullptr;
    vm_sel.vm_nA = vm_sel.vm_nB = 0;
    for (CSequentialView *pTile : vm_arrTile)
        pTile->m_S_SetRecord(nullptr);
    vm_arrRec.clear();
    vm_arrTime.clear();
}

void CSequentialViewCtrl::m_S_SetPicture(int vl_nSlot, uint64_t vl_nTime, const BITMAPINFOHEADER *pl_pBmi,
                                         const unsigned char *pl_pPic)
{
    if (vl_nSlot < 0 || vl_nSlot >= int(vm_arrTime.size()) || vl_nSlot >= int(vm_arrRec.size()))
        return;
    SearchRecord::s_S_Set(*vm_arrRec[size_t(vl_nSlot)], vl_nTime, pl_pBmi, pl_pPic);
}

const CMemManage *CSequentialViewCtrl::m_F_p_Record(int vl_nIndex) const
{
    return vl_nIndex >= 0 && vl_nIndex < int(vm_arrRec.size()) ? vm_arrRec[size_t(vl_nIndex)].get() : nullptr;
}

bool CSequentialViewCtrl::m_F_b_ClickTile(int vl_nTile)
{
    if (vl_nTile < 0 || vl_nTile >= int(vm_arrTile.size()))
        return false;
    const CMemManage *pRec = vm_arrTile[size_t(vl_nTile)]->m_F_p_Record();
    if (!pRec || !SearchMath::s_F_b_Click(vm_sel, SearchRecord::s_F_n_Time(*pRec)))
        return false;
    m_S_RedrawTiles();
    if (vm_pOwner)
        vm_pOwner->m_S_OnSelectionChanged();
    return true;
}

void CSequentialViewCtrl::m_S_SetHover(int vl_nTile)
{
    if (vl_nTile < 0 || vl_nTile >= int(vm_arrTile.size()))
        return;
    const CMemManage *pRec = vm_arrTile[size_t(vl_nTile)]->m_F_p_Record();
    if (!pRec)
        return;
    vm_pHover = pRec;
    if (vm_pOwner)
        vm_pOwner->m_S_OnHoverChanged();
}

void CSequentialViewCtrl::m_S_SetSelection(uint64_t vl_nA, uint64_t vl_nB, BYTE vl_byFromPictures)
{
    vm_sel.vm_nA = vl_nA;
    vm_sel.vm_nB = vl_nB;
    vm_sel.vm_byFromPictures = vl_byFromPictures;
    m_S_RedrawTiles();
}

void CSequentialViewCtrl::m_S_RedrawTiles()
{
    for (CSequentialView *pTile : vm_arrTile)
        pTile->update();
}
