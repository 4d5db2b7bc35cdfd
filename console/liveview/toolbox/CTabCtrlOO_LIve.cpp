/*
 * Keeps the tool panes in step with the tool list of the system document. m_S_Init builds the
 * setting dialog, the tab pictures and the panes; m_S_LoadToolList then reads one placement per
 * tool and puts the placed panes on their tabs in order. vm_item is the state both share:
 * m_S_CreateToolWnd fills in the pane pointer, set-up button and size, the list load fills in
 * placement and caption and then uses them all. An accepted setting dialog runs these two steps
 * again, while the reload methods refresh texts on what already exists.
 */
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/toolbox/CDlgToolBoxSetting.h"
#include "console/liveview/toolbox/CTabToolWnd_DI.h"
#include "console/liveview/toolbox/CTabToolWnd_DO.h"
#include "console/liveview/toolbox/CTabToolWnd_DivisionGroup.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"

#include <QDialog>

// Without an environment there is no system document either; m_S_LoadToolList then finds an empty
// placement and falls back to the defaults, in memory only.
CTabCtrlOO_LIve::CTabCtrlOO_LIve(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : CTabCtrlOO(pl_pParent), vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pEnv ? pl_pEnv->m_F_p_GetSystemXML() : nullptr)
{
}

// The dialog and the panes go before the base takes the tab windows down.
CTabCtrlOO_LIve::~CTabCtrlOO_LIve()
{
    vm_pSetupDlg.reset();
    vm_pPTZ.reset();
    vm_pDivisionGroup.reset();
    vm_pDI.reset();
    vm_pDO.reset();
}

void CTabCtrlOO_LIve::m_S_Init()
{
    vm_pSetupDlg = std::make_unique<CDlgToolBoxSetting>(this, vm_pEnv);
    m_S_SetTabBtnImages();
    // The panes must exist before the list is loaded, because m_S_LoadToolList skips an entry
    // whose pane is null. The panel must be set earlier still: two of the panes take vm_pPanel as
    // it stands when they are built.
    m_S_CreateToolWnd();
    m_S_LoadToolList();
}

void CTabCtrlOO_LIve::m_S_CreateToolWnd()
{
    // The old panes all go before the first new one is built, so there are never two of a kind.
    vm_pPTZ.reset();
    vm_pDivisionGroup.reset();
    vm_pDI.reset();
    vm_pDO.reset();
    CXmlObj *pIOXml = vm_pEnv ? vm_pEnv->m_F_p_GetExternalIOXML() : nullptr;
    vm_pDI = std::make_unique<CTabToolWnd_DI>(vm_pEnv, vm_pSystemXml, pIOXml);
    vm_pDO = std::make_unique<CTabToolWnd_DO>(vm_pEnv, vm_pSystemXml, pIOXml);
    vm_pPTZ = std::make_unique<CTabToolWnd_PTZ>(vm_pEnv, vm_pSystemXml, vm_pPanel, CSFunc::s_F_n_GetCurTm());
    vm_pDivisionGroup = std::make_unique<CTabToolWnd_DivisionGroup>(
        vm_pEnv, vm_pSystemXml, vm_pPanel, vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr);
    for (int i = 0; i < CToolList::vs_nTools; ++i)
    {
        const CToolList::stDef_ToolDef &def = CToolList::s_F_st_Tool(i);
        // vm_info holds a plain pointer to the pane and does not own it, so it has to be set anew
        // after each rebuild, before the list load hands it to a page.
        vm_item[i].vm_info.vm_pWnd = m_F_p_Pane(i);
        vm_item[i].vm_nSetupBtn = def.vm_nSetupBtn;
        vm_item[i].vm_rc = CRect(0, 0, def.vm_nWidth, def.vm_nHeight);
    }
}

CTabToolWnd *CTabCtrlOO_LIve::m_F_p_Pane(int vl_nTool) const
{
    switch (vl_nTool)
    {
    case CToolList::emVal_DivisionGroup:
        return vm_pDivisionGroup.get();
    case CToolList::emVal_PTZ:
        return vm_pPTZ.get();
    case CToolList::emVal_DI:
        return vm_pDI.get();
    case CToolList::emVal_DO:
        return vm_pDO.get();
    default:
        return nullptr;
    }
}

// A pane object exists from m_S_CreateToolWnd on, but its window comes later and only if a tab
// claims the tool; the caption's created state tells the two apart.
bool CTabCtrlOO_LIve::m_F_b_PaneHasWnd(int vl_nTool) const
{
    const CTabToolWnd *pPane = m_F_p_Pane(vl_nTool);
    return pPane && pPane->m_F_p_Caption() && pPane->m_F_p_Caption()->m_F_b_Created();
}

void CTabCtrlOO_LIve::m_S_LoadToolList()
{
    // 1.
    for (int t = 0; t < 2; ++t)
        if (CTabWnd *pPage = m_F_p_Page(t))
            pPage->m_S_RemoveAllList();
    // 2. One empty value puts every tool back to its default.
    for (int i = 0; i < CToolList::vs_nTools; ++i)
    {
        // The caption field carries the key just for the lookup below; the end of the pass
        // replaces it with the shown text.
        vm_item[i].vm_sCaption = CToolList::s_F_s_Key(i);
        vm_item[i].vm_sPlacement.clear();
        if (vm_pSystemXml)
            vm_pSystemXml->m_F_n_GetValue(CToolList::s_F_s_Path(), vm_item[i].vm_sCaption, vm_item[i].vm_sPlacement,
                                          QString());
        if (vm_item[i].vm_sPlacement.isEmpty())
        {
            // The defaults overwrite the whole array, captions included, so the loop can stop
            // here. If entry 2 is empty, the placements already read for entries 0 and 1 are
            // replaced too.
            m_S_WriteDefaultToolList();
            break;
        }
        vm_item[i].vm_sCaption = CToolList::s_F_s_Caption(vm_pEnv, i);
    }
    // 3. Each tab in order value, equal values in entry order.
    CToolList::stDef_Placements placements;
    for (int i = 0; i < CToolList::vs_nTools; ++i)
        placements[size_t(i)] = vm_item[i].vm_sPlacement;
    for (int t = 1; t <= 2; ++t)
    {
        // The placements count tabs from 1, m_F_p_Page counts from 0: t = 1 fills page 0, t = 2
        // fills page 1.
        CTabWnd *pPage = m_F_p_Page(t - 1);
        if (!pPage)
            continue;
        for (int i : CToolList::s_F_v_Tools(placements, t))
        {
            CTabToolWnd *pPane = m_F_p_Pane(i);
            if (!pPane)
                continue;
            // The pane gets its window as a child of the page before the page takes it into its
            // list.
            pPane->m_S_Create(pPage, vm_item[i].vm_rc, vm_item[i].vm_sCaption, 3, 1, vm_item[i].vm_nSetupBtn);
            pPage->m_S_SetToolToList(vm_item[i].vm_info);
        }
    }
    // 4.
    for (int t = 0; t < 2; ++t)
        if (CTabWnd *pPage = m_F_p_Page(t))
            pPage->m_S_ReSetToolPosition();
}

void CTabCtrlOO_LIve::m_S_WriteDefaultToolList()
{
    // Memory is filled before the null check, so the tool box can still be laid out without a
    // document; just the writing is skipped.
    for (int i = 0; i < CToolList::vs_nTools; ++i)
    {
        vm_item[i].vm_sPlacement = CToolList::s_F_s_Default(i);
        vm_item[i].vm_sCaption = CToolList::s_F_s_Caption(vm_pEnv, i);
    }
    if (!vm_pSystemXml || !vm_pEnv)
        return;
    for (int i = 0; i < CToolList::vs_nTools; ++i)
        vm_pSystemXml->m_F_b_SetValue(CToolList::s_F_s_Path(), CToolList::s_F_s_Key(i), vm_item[i].vm_sPlacement);
    // A failed save leaves the defaults in memory; the next start writes them again.
    vm_pSystemXml->m_F_b_Save(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
}

void CTabCtrlOO_LIve::m_S_SetUpDlgDoModal()
{
    if (!m_F_p_Container() || !m_F_p_Container()->m_F_b_Created() || !vm_pSetupDlg)
        return;
    // Leaving the dialog in another way keeps the panes as they are. After OK they are rebuilt
    // whole, then placed by the list as it now reads.
    if (vm_pSetupDlg->DoModal() != QDialog::Accepted)
        return;
    m_S_CreateToolWnd();
    m_S_LoadToolList();
}

void CTabCtrlOO_LIve::m_S_ReloadTabBtnText()
{
    const char *const keys[3] = {"Primary", "Secondary", "Setup"};
    for (int b = 0; b < 3; ++b)
        if (CTabBtn *pBtn = m_F_p_Btn(b))
        {
            const QString sKey = QString::fromLatin1(keys[b]);
            const QString sText = CToolList::s_F_s_Text(vm_pEnv, sKey, sKey);
            pBtn->m_S_SetBtnString(sText, sText);
        }
}

void CTabCtrlOO_LIve::m_S_SetTabBtnImages()
{
    const char *const files[3] = {"primary_16.png", "secondary_16.png", "setup_yellow_16.png"};
    for (int b = 0; b < 3; ++b)
        if (CTabBtn *pBtn = m_F_p_Btn(b))
            pBtn->m_S_SetPng(CToolList::s_F_s_SkinFile(vm_pEnv, QString::fromLatin1(files[b])), QString(), QString(),
                             QString());
}

void CTabCtrlOO_LIve::m_S_ReloadToolWndText()
{
    // Uses the pane and its caption unchecked, so each caller must ask m_F_b_PaneHasWnd first.
    auto setTitle = [this](int vl_nTool) {
        CTabToolWnd *pPane = m_F_p_Pane(vl_nTool);
        if (CPngBtn *pTitle = pPane->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(3))
            pTitle->setText(CToolList::s_F_s_Caption(vm_pEnv, vl_nTool));
    };
    if (m_F_b_PaneHasWnd(CToolList::emVal_DI))
    {
        setTitle(CToolList::emVal_DI);
        vm_pDI->m_S_ReloadTree();
    }
    if (m_F_b_PaneHasWnd(CToolList::emVal_DO))
    {
        setTitle(CToolList::emVal_DO);
        vm_pDO->m_S_ReloadTree();
    }
    if (m_F_b_PaneHasWnd(CToolList::emVal_PTZ))
    {
        // This title has a text key of its own instead of s_F_s_Caption. The key ends with a
        // space; trimming it would look up a different one.
        CTabToolWnd *pPane = vm_pPTZ.get();
        if (CPngBtn *pTitle = pPane->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(3))
            pTitle->setText(CToolList::s_F_s_Text(vm_pEnv, QStringLiteral("PTZControl "), QStringLiteral("PTZ Control")));
        vm_pPTZ->m_S_ReloadText();
    }
    // Reloading the group tree also writes the division-group stamp, so here a text reload touches
    // the shared block as well.
    if (m_F_b_PaneHasWnd(CToolList::emVal_DivisionGroup))
    {
        setTitle(CToolList::emVal_DivisionGroup);
        vm_pDivisionGroup->m_F_b_ReloadGroupTree();
    }
}
