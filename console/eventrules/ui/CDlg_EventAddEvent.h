#pragma once

#include <QDialog>

class CEnvObj;
class CEventRuleDoc;
class CListCtrlEx;
class QPushButton;

// The events one source channel may still get; OK appends the chosen one as a new set of the
// channel in the editor's working copy. The caller fills the members before exec().
class CDlg_EventAddEvent : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIdList = 1311;
    static constexpr int vs_nIdOk = 1073;
    static constexpr int vs_nIdCancel = 1074;

    explicit CDlg_EventAddEvent(QWidget *pl_pParent = nullptr);
    ~CDlg_EventAddEvent() override;

    CEnvObj *vm_pEnv = nullptr;
    CEventRuleDoc *vm_pEventDoc = nullptr;
    int vm_nOwner = -1;     // camera 0-63, I/O module 0-99, -1 the recorder
    int vm_nChannel = -1;
    int vm_nOwnerKind = -1; // 0 camera or recorder, 1 I/O module
    int vm_nDINum = -1;     // out: the input of the selected row, -1 for a row without one

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    void m_S_Fill();
    void m_S_OnSelect();
    void m_S_OnOK();

    bool vm_bFilled = false;
    CListCtrlEx *vm_pList = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
