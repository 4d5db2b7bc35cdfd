#pragma once

#include <QDialog>
#include <QString>

class CEnvObj;
class CIOBoxDoc;
class CListCtrlEx;
class QLabel;
class QLineEdit;
class QPushButton;

// Names of the digital inputs and outputs of one I/O module. The caller fills the public
// members and runs the dialog modally; the names stay in the list until OK, which writes
// every row (empty names too) into the document handed in. Nothing is saved to disk here.
class CDlg_ExternalIONameSetting : public QDialog
{
    Q_OBJECT
public:
    // Control ids (also the controls' object names).
    static constexpr int vs_nIdList = 1309;
    static constexpr int vs_nIdName = 1503;
    static constexpr int vs_nIdNameLabel = 1504;
    static constexpr int vs_nIdUpdate = 1502;
    static constexpr int vs_nIdOk = 1;
    static constexpr int vs_nIdCancel = 2;

    explicit CDlg_ExternalIONameSetting(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_ExternalIONameSetting() override;

    // Set by the caller before the dialog is shown: the document (the caller keeps it), the
    // module number (0 to 99, or the staging element 100) and the point counts (0 to 16).
    CIOBoxDoc *vm_pDoc = nullptr;
    int vm_nModule = -1;
    int vm_nInputs = 0;
    int vm_nOutputs = 0;

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QLineEdit *m_F_p_NameEdit() const { return vm_pName; }
    QPushButton *m_F_p_UpdateButton() const { return vm_pUpdate; }
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }
    int m_F_n_SelectedRow() const { return vm_nSelected; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_Fill();
    void m_S_OnSelect();
    void m_S_OnUpdate();
    void m_S_OnOK();

    CEnvObj *vm_pEnv = nullptr;
    bool vm_bFilled = false;
    int vm_nInputRows = 0;
    int vm_nSelected = -1;
    CListCtrlEx *vm_pList = nullptr;
    QLabel *vm_pNameLabel = nullptr;
    QLineEdit *vm_pName = nullptr;
    QPushButton *vm_pUpdate = nullptr;
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
