#pragma once

#include <QDialog>

class CEnvObj;
class CEventRuleDoc;
class CListCtrlEx;
class QPushButton;

// The kinds of action a schedule may still get; OK hands the chosen code back through
// vm_pnChosenType. Writes nothing into the document.
class CDlg_EventAddAction : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIdList = 1312;
    static constexpr int vs_nIdOk = 1073;
    static constexpr int vs_nIdCancel = 1074;

    explicit CDlg_EventAddAction(QWidget *pl_pParent = nullptr);
    ~CDlg_EventAddAction() override;

    CEnvObj *vm_pEnv = nullptr;
    CEventRuleDoc *vm_pEventDoc = nullptr;
    int vm_nOwner = -1;
    int vm_nChannel = -1;
    int vm_nSet = -1;
    int vm_nSch = -1;
    int vm_nOwnerKind = -1;
    int *vm_pnChosenType = nullptr;

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    void m_S_Fill();
    void m_S_OnOK();

    bool vm_bFilled = false;
    CListCtrlEx *vm_pList = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
