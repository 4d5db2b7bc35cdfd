#pragma once

#include "base/CRect.h"
#include "console/liveview/toolbox/CToolList.h"
#include "gui/toolbox/CTabCtrlOO.h"
#include "gui/toolbox/CTabWnd.h"

#include <memory>

class CDlgToolBoxSetting;
class CEnvObj;
class CTabToolWnd;
class CTabToolWnd_DI;
class CTabToolWnd_DO;
class CTabToolWnd_DivisionGroup;
class CTabToolWnd_PTZ;
class CWndMiddleLeft;
class CXmlObj;

// The console's tool box: the four tool panes placed on the "Primary" and "Secondary" tabs
// as the tool list says, and the setting dialog behind the "Setup" button.
class CTabCtrlOO_LIve : public CTabCtrlOO
{
    Q_OBJECT
public:
    struct stDef_ToolBoxItem
    {
        QString vm_sCaption;   // the key while the list is read, then the caption
        QString vm_sPlacement; // two characters of the tool list
        CTabWnd::stDef_ToolChildInfo vm_info;
        int vm_nSetupBtn = 0;
        CRect vm_rc;
    };

    explicit CTabCtrlOO_LIve(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CTabCtrlOO_LIve() override;

    // Once, after the tab control's window exists: dialog, pictures, panes, tool list.
    void m_S_Init();
    // Fresh pane objects; their windows come with m_S_LoadToolList.
    void m_S_CreateToolWnd();
    void m_S_LoadToolList();
    void m_S_WriteDefaultToolList();
    void m_S_SetUpDlgDoModal() override;
    void m_S_ReloadTabBtnText();
    void m_S_SetTabBtnImages();
    void m_S_ReloadToolWndText();
    void m_S_SetPanel(CWndMiddleLeft *pl_pPanel) { vm_pPanel = pl_pPanel; }

    // The pane of an entry (CToolList order), or null.
    CTabToolWnd *m_F_p_Pane(int vl_nTool) const;
    CTabToolWnd_DI *m_F_p_DI() const { return vm_pDI.get(); }
    CTabToolWnd_DO *m_F_p_DO() const { return vm_pDO.get(); }
    CTabToolWnd_PTZ *m_F_p_PTZ() const { return vm_pPTZ.get(); }
    CTabToolWnd_DivisionGroup *m_F_p_DivisionGroup() const { return vm_pDivisionGroup.get(); }
    const stDef_ToolBoxItem &m_F_st_Item(int vl_nTool) const { return vm_item[vl_nTool]; }
    CDlgToolBoxSetting *m_F_p_SetupDlg() const { return vm_pSetupDlg.get(); }
    // True when the pane of the entry has its window (is placed on a tab).
    bool m_F_b_PaneHasWnd(int vl_nTool) const;

private:
    std::unique_ptr<CTabToolWnd_PTZ> vm_pPTZ;
    std::unique_ptr<CTabToolWnd_DivisionGroup> vm_pDivisionGroup;
    stDef_ToolBoxItem vm_item[CToolList::vs_nTools];
    std::unique_ptr<CDlgToolBoxSetting> vm_pSetupDlg;
    std::unique_ptr<CTabToolWnd_DI> vm_pDI;
    std::unique_ptr<CTabToolWnd_DO> vm_pDO;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CWndMiddleLeft *vm_pPanel = nullptr;
};
