#pragma once

#include "console/eventrules/CEventRuleDoc.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>

class CEnvObj;
class CListCtrlEx;
class QGroupBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What a tree item stands for: a source (Type -1) or one of its sets.
struct stDef_EventTreeItem
{
    int nSource = -1;  // camera 0-63, I/O module 0-99, -1 the recorder
    int nChannel = -1;
    int nType = -1;    // the set's Type; -1 on a source item
    int nKind = -1;    // 0 camera or recorder, 1 I/O module
    int nDINum = -1;
    int nSet = -1;     // the set's number when the item was made; never used to address it
    int nHttpID = -1;  // "HttpNotifyEventID"
};

// What an action dialog gets from the editor. nAction is the schedule's "ActionCount" for a
// new action, the row's action for an edited one.
struct stDef_ActionDlgArgs
{
    QWidget *pParent = nullptr;
    CEnvObj *pEnv = nullptr;
    CEventRuleDoc *pDoc = nullptr;
    int nOwner = -1;
    int nChannel = -1;
    int nSet = -1;
    int nSch = -1;
    int nAction = -1;
    int nKind = -1;
    int nType = -1;
};
// Runs the action dialog modally; QDialog::Accepted when it wrote the action.
using pfnDef_ActionDialog = std::function<int(const stDef_ActionDlgArgs &)>;

// The console's event-rule editor: the sources and their sets in a tree, the schedules of the
// selected set and the actions of the selected schedule, on a private working copy of
// "event.xml" that OK saves (and stamps) and Cancel drops.
class CDlg_EventSetting : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIdTree = 1288;
    static constexpr int vs_nIdSchList = 1325;
    static constexpr int vs_nIdActList = 1310;
    static constexpr int vs_nIdAddSet = 1278;
    static constexpr int vs_nIdRemoveSet = 1281;
    static constexpr int vs_nIdAddSch = 1285;
    static constexpr int vs_nIdEditSch = 1328;
    static constexpr int vs_nIdRemoveSch = 1291;
    static constexpr int vs_nIdAddAct = 1303;
    static constexpr int vs_nIdEditAct = 1318;
    static constexpr int vs_nIdRemoveAct = 1316;
    static constexpr int vs_nIdOk = 1320;
    static constexpr int vs_nIdCancel = 1322;

    // Copies the environment's event document and closes it there, so that its next reader
    // loads the file again.
    explicit CDlg_EventSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_EventSetting() override;

    // The console's event-rule menu command: runs the editor modally over pl_pParent. On OK the
    // file is saved and the event stamp written.
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    // The dialog that adds and edits actions of a type (the alarm sound, Type 4, is the
    // editor's own file chooser). A type without one is offered but adds nothing.
    static void s_S_SetActionDialog(int vl_nType, pfnDef_ActionDialog vl_fnDialog);
    static bool s_F_b_HasActionDialog(int vl_nType);

    // The set type text of the tree: the type's name with its input or HTTP-notify suffix.
    static QString s_F_s_SetText(CEnvObj *pl_pEnv, const CXmlObj &vl_objDoc, const stDef_EventTreeItem &vl_stRec);

    CEventRuleDoc &m_F_r_Doc() { return vm_doc; }
    QTreeWidget *m_F_p_Tree() const { return vm_pTree; }
    CListCtrlEx *m_F_p_ScheduleList() const { return vm_pSchList; }
    CListCtrlEx *m_F_p_ActionList() const { return vm_pActList; }
    QPushButton *m_F_p_Button(int vl_nId) const;
    const stDef_EventTreeItem *m_F_p_Record(QTreeWidgetItem *pl_pItem) const;
    // The set of the selected tree item in the working copy (by Type, DINum, HttpNotifyEventID);
    // -1 without one.
    int m_F_n_SelectedSet() const;

protected:
    // Clicks in the tree, on an item or beside every item.
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_CreateControls();
    void m_S_FillTree();
    QTreeWidgetItem *m_F_p_AddItem(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage,
                                   const stDef_EventTreeItem &vl_stRec);
    QString m_F_s_SetPathOf(const stDef_EventTreeItem &vl_stRec, int vl_nSet) const;
    int m_F_n_FindSet(const stDef_EventTreeItem &vl_stRec) const;
    // The selected set item's record and its set in the working copy; false without one.
    bool m_F_b_CurrentSet(stDef_EventTreeItem &vl_stRec, int &vl_nSet) const;
    bool m_F_b_CurrentSchedule(stDef_EventTreeItem &vl_stRec, int &vl_nSet, int &vl_nSch) const;
    void m_S_SetButtons(std::initializer_list<int> vl_ids, bool vl_bEnable);

    void m_S_OnTreeClick(QTreeWidgetItem *pl_pItem);
    int m_F_n_RunHttpNotify(const stDef_EventTreeItem &vl_stRec, int vl_nSet);
    void m_S_OnAddSet();
    void m_S_OnRemoveSet();

    void m_S_FillSchedules();
    void m_S_WriteScheduleRow(int vl_nRow, const QString &vl_sSch);
    void m_S_OnScheduleClick();
    void m_S_OnAddSchedule();
    void m_S_OnEditSchedule();
    void m_S_OnRemoveSchedule();

    void m_S_FillActions();
    void m_S_OnActionClick();
    int m_F_n_RunActionDialog(int vl_nType, const stDef_EventTreeItem &vl_stRec, int vl_nSet, int vl_nSch,
                              int vl_nAction);
    bool m_F_b_ChooseWav(QString &vl_sPath);
    void m_S_OnAddAction();
    void m_S_OnEditAction();
    void m_S_OnRemoveAction();

    void m_S_OnOK();

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CXmlObj *vm_pIOBoxXml = nullptr;
    CEventRuleDoc vm_doc;
    std::map<QTreeWidgetItem *, stDef_EventTreeItem> vm_mapRecords;
    bool vm_bFilling = false; // list selections made by the code are no clicks

    QTreeWidget *vm_pTree = nullptr;
    CListCtrlEx *vm_pSchList = nullptr;
    CListCtrlEx *vm_pActList = nullptr;
    QGroupBox *vm_pGroupEvents = nullptr;
    QGroupBox *vm_pGroupSch = nullptr;
    QGroupBox *vm_pGroupAct = nullptr;
    std::map<int, QPushButton *> vm_mapButtons;
};
