#pragma once

#include "gui/toolbox/CTabToolWnd.h"

#include "base/media/stDef_FishEye.h"
#include "gui/divwnd/CWndDivManager_Base.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"

#include <QIcon>
#include <QPointer>

#include <vector>

class CEnvObj;
class CXmlObj;
class CShmSystem;
class QMenu;
class QMessageBox;
class QTreeWidget;
class QTreeWidgetItem;

// The division-group pane of the tool box: a tree of the groups of "/root/Group" under one
// root; a click shows a group on the focused screen, the context menu adds, deletes and
// modifies groups, the set-up button opens the management dialog or the editor. Every
// reload writes the division-group stamp of the system block.
class CTabToolWnd_DivisionGroup : public CTabToolWnd
{
    Q_OBJECT
public:
    static constexpr int vs_nIdTree = 2268;
    static constexpr int vs_nCmdManagement = 3000;
    static constexpr int vs_nCmdSetting = 3001;
    static constexpr int vs_nCmdAdd = 3002;
    static constexpr int vs_nCmdDelete = 3003;
    static constexpr int vs_nCmdModify = 3004;
    static constexpr int vs_nImageRoot = 9;

    // The tree item's data: kind (0 the root, 1 a group), spare (-1), group number (-1 root).
    struct stDef_GroupItemData
    {
        int vm_nKind;
        int vm_nSpare;
        int vm_nGroup;
    };
    static_assert(sizeof(stDef_GroupItemData) == 12);

    CTabToolWnd_DivisionGroup(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel, CShmSystem *pl_pShmSystem);
    ~CTabToolWnd_DivisionGroup() override;

    // The live division manager that shows the groups; without one, the first one found in
    // the panel's main window.
    void m_S_SetDivManager(CWndDivManager_Base *pl_pManager) { vm_pDivManager = pl_pManager; }

    // Writes the stamp, then rebuilds the tree; true when the tree has a window.
    bool m_F_b_ReloadGroupTree();
    void m_S_OnSetupMenu(int vl_nCmd);
    void m_S_OnTreeMenu(int vl_nCmd);
    // A press on the tree at a point of its viewport (left or right button).
    void m_S_OnClickTree(const QPoint &vl_pt);
    void m_S_OnRClickTree(const QPoint &vl_pt);
    void m_S_ShowGroup(QTreeWidgetItem *pl_pItem);
    void m_S_AddGroup();
    void m_S_ModifyGroup();
    // Stores a live layout as a new group, numbered one above the highest.
    void m_S_SaveLayoutAsGroup(int vl_nLayout, const stDef_WndViewChInfo *pl_pCells, const stDef_FishEye *pl_pFish);

    QTreeWidget *m_F_p_Tree() const { return vm_pTree; }
    QTreeWidgetItem *m_F_p_Root() const { return vm_pRoot; }
    QMenu *m_F_p_ContextMenu() const { return vm_pContextMenu; }
    QMenu *m_F_p_SetupMenu() const { return vm_pSetupMenu; }
    QMessageBox *m_F_p_ErrorBox() const;
    static stDef_GroupItemData s_F_st_ItemData(const QTreeWidgetItem *pl_pItem);
    static int s_F_n_Image(const QTreeWidgetItem *pl_pItem);

protected:
    void m_S_CreateChildObj() override;
    void m_S_OnClickSetupBtn() override;
    void m_S_OnSizeChild() override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_LoadImages();
    void m_S_FillTree();
    void m_S_WriteStamp();
    bool m_F_b_HasWnd() const;
    QTreeWidgetItem *m_F_p_Insert(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage,
                                  stDef_GroupItemData vl_data);
    // Runs the editor on the system document; true on OK.
    bool m_F_b_RunEditor(int vl_nMode, const QString &vl_sKey, QWidget *pl_pParent);
    // Saves "system.xml"; on failure the document goes back to vl_sOld and an error shows.
    bool m_F_b_SaveSystem(const QString &vl_sOld);
    void m_S_ShowError(const QString &vl_sText);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    QWidget *vm_pPanel = nullptr;
    QTreeWidget *vm_pTree = nullptr;
    QMenu *vm_pSetupMenu = nullptr;
    QTreeWidgetItem *vm_pRoot = nullptr;
    QTreeWidgetItem *vm_pClicked = nullptr;
    QPointer<CWndDivManager_Base> vm_pDivManager;
    std::vector<QIcon> vm_images;
    QMenu *vm_pContextMenu = nullptr;
    CShmSystem *vm_pShmSystem = nullptr;
    QPointer<QMessageBox> vm_pErrorBox;
};
