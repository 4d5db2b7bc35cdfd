#pragma once

#include "console/eventrules/CEventRuleDoc.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

class CEnvObj;
class CListCtrlEx;
class CXmlObj;
class QComboBox;
class QPushButton;
struct stDef_ActionDlgArgs;

// One camera channel of the system document: its device (the "D%03d" number) and channel
// (the "C%03d" number). The rows and combo entries of the action dialogs point at these.
struct stDef_ActionCamRecord
{
    int32_t nDev = -1;
    int32_t nCh = -1;
};

// What the event-rule action dialogs share: the action's place in the working copy, the
// camera list of the system document, the "checked rows, else the selected row" choice, the
// action-count rule of OK and the OK and Cancel buttons. Nothing is written before OK.
class CDlg_EventActionBase : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIdOk = 1;
    static constexpr int vs_nIdCancel = 2;

    CDlg_EventActionBase(QWidget *pl_pParent, const QString &vl_sName, int vl_nWidth, int vl_nHeight);
    ~CDlg_EventActionBase() override;

    // The place of the action from the editor; the system document from the environment.
    void m_S_SetPlace(const stDef_ActionDlgArgs &vl_args);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CEventRuleDoc *vm_pEventDoc = nullptr;
    int vm_nOwner = -1;
    int vm_nChannel = -1;
    int vm_nSet = -1;
    int vm_nSch = -1;
    int vm_nAction = -1;
    int vm_nOwnerKind = -1;

    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }
    const std::vector<std::unique_ptr<stDef_ActionCamRecord>> &m_F_v_Records() const { return vm_vRecords; }

    // The rows an action takes from a check-box list: every checked row in list order, else
    // the selected row, else none.
    static std::vector<int> s_F_v_ChosenRows(const CListCtrlEx *pl_pList);
    // A row of the list is selected or checked.
    static bool s_F_b_ListReady(const CListCtrlEx *pl_pList);
    // The action dialogs of this library by action type, as the editor's table starts.
    static std::map<int, std::function<int(const stDef_ActionDlgArgs &)>> s_F_m_Dialogs();
    // Puts them into the editor's table again (over any other registered for their types).
    static void s_S_RegisterAll();

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    virtual void m_S_Fill() = 0;
    virtual void m_S_OnOK() = 0;

    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_ActionPath() const;
    QString m_F_s_SchPath() const;
    // The working copy's document; null without one.
    CXmlObj *m_F_p_Event() const;
    int m_F_n_ActionInt(const char *pl_szKey, int vl_nDefault) const;
    // On OK before "Type" is written: a slot whose "Type" is none of the codes is new and
    // raises the schedule's "ActionCount" once.
    void m_S_CountRule(std::initializer_list<int> vl_codes);
    // The camera channels of devices 0-63 in number order, one record each (owned here).
    struct stDef_CamRow
    {
        stDef_ActionCamRecord *pRec = nullptr;
        QString sId;
        QString sName;
    };
    std::vector<stDef_CamRow> m_F_v_CamRows();
    // A check-box report list with the columns check (21), "ID" (40) and "Camera".
    CListCtrlEx *m_F_p_MakeCamList(int vl_nId, const QRect &vl_rc, int vl_nCamWidth);
    // Fills the list with the camera rows, checking the ones named in vl_vChecked.
    void m_S_FillCamList(CListCtrlEx *pl_pList, const std::vector<stDef_CamEntry> &vl_vChecked);
    // Fills a combo box with the camera rows and selects the first one that is {dev, ch}
    // (else entry 0); false with no camera.
    bool m_F_b_FillCamCombo(QComboBox *pl_pCombo, int vl_nDev, int vl_nCh);
    static stDef_ActionCamRecord *s_F_p_Record(const QComboBox *pl_pCombo);
    static stDef_ActionCamRecord *s_F_p_Record(const CListCtrlEx *pl_pList, int vl_nRow);
    std::vector<stDef_CamEntry> m_F_v_Chosen(const CListCtrlEx *pl_pList) const;
    // Enables OK after a click or a check-all notification of a one-list dialog.
    void m_S_WatchList(CListCtrlEx *pl_pList);

    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;

private:
    bool vm_bFilled = false;
    std::vector<std::unique_ptr<stDef_ActionCamRecord>> vm_vRecords;
};
