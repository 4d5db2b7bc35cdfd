/*
 * Declares a dialog that works on its own CXmlObj and holds a raw pointer to the document it is
 * opened for. A caller that shows it without DoModal loads vm_objXML and sets vm_pTargetXML first,
 * then calls OnInitDialog, as the screens program does. The inline accessors hand out the child
 * controls so that code outside the class can set them and then call the handlers directly.
 */
#pragma once

#include "base/xml/CXmlObj.h"

#include <QDialog>
#include <QPointer>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;

// The division-group list: add, modify and remove groups on a working copy of the system
// document, filter the list by name and switch the group auto scan; OK replaces the target
// and saves "system.xml", Cancel leaves no trace.
class CDlg_GroupManagement : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 152;
    static constexpr int vs_nIdList = 1309;
    static constexpr int vs_nIdFilterText = 1421;
    static constexpr int vs_nIdAdd = 1423;
    static constexpr int vs_nIdRemove = 1424;
    static constexpr int vs_nIdModify = 1425;
    static constexpr int vs_nIdOK = 1418;
    // Ids tell children apart within one dialog and no further: 1357 is Cancel here but OK in
    // CDlg_GroupSetting.
    static constexpr int vs_nIdCancel = 1357;
    static constexpr int vs_nIdFilter = 1426;
    static constexpr int vs_nIdAutoSwitch = 1537;

    explicit CDlg_GroupManagement(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlg_GroupManagement() override;

    bool OnInitDialog();
    int DoModal();
    void m_S_ReloadList();
    void OnRowClick();
    void OnFilter();
    void OnAdd();
    void OnModify();
    void OnRemove();
    void OnBnClickedOk();
    void OnBnClickedCancel();

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QLineEdit *m_F_p_FilterEdit() const { return vm_pFilterText; }
    QCheckBox *m_F_p_FilterBox() const { return vm_pFilter; }
    QCheckBox *m_F_p_AutoSwitch() const { return vm_pAutoSwitch; }
    CPngBtn *m_F_p_Btn(int vl_nId) const;
    QMessageBox *m_F_p_ErrorBox() const;

    CXmlObj vm_objXML;
    // Not owned: null until the caller sets it, and the document has to outlive its use here.
    CXmlObj *vm_pTargetXML = nullptr;
    bool vm_bFilterOn = false;
    int vm_nSelRow = 0;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_RunEditor(int vl_nMode, const QString &vl_sKey);
    void m_S_ShowError(const QString &vl_sText, const QString &vl_sCaption);

    CEnvObj *vm_pEnv = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QLineEdit *vm_pFilterText = nullptr;
    QLabel *vm_pNameLabel = nullptr;
    QLabel *vm_pListLabel = nullptr;
    CPngBtn *vm_pAdd = nullptr;
    CPngBtn *vm_pRemove = nullptr;
    CPngBtn *vm_pModify = nullptr;
    CPngBtn *vm_pOK = nullptr;
    CPngBtn *vm_pCancel = nullptr;
    QCheckBox *vm_pFilter = nullptr;
    QCheckBox *vm_pAutoSwitch = nullptr;
    // QPointer turns null when the box is destroyed, so a stale box is not reached.
    QPointer<QMessageBox> vm_pErrorBox;
};
