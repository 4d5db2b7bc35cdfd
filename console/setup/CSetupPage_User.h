#pragma once

// The accounts page of the set-up sheet: the accounts of "/root/User" with their group,
// description, disabled flag, 13 function rights and 64 camera rights. The page edits a
// list in memory and writes it into the sheet's document only when the sheet's OK runs.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CSetupPage_Sheet;
class QTreeWidget;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QLabel;
class QGroupBox;
class QLineEdit;
class QTreeWidgetItem;

class CSetupPage_User : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nPrivilegeLen = 13;
    static constexpr int vs_nPreviewLen = 64;
    static constexpr int vs_nCameraItem = 5000;
    static constexpr int vs_nRootMain = 1;
    static constexpr int vs_nRootPreview = 11;
    static constexpr int vs_nTimerSelectAdmin = 1000;

    struct stDef_UserInfo
    {
        QString UID;
        QString password; // plain while the page runs
        char16_t privilege[vs_nPrivilegeLen + 1] = {};
        int group = 1;
        QString description;
        char16_t preview[vs_nPreviewLen + 1] = {};
        bool disabled = false;
    };

    // The installation's initial administrator password in plain form (empty: none set).
    // The console sets it to the same setting its login reads; unset, there is none.
    static std::function<QString()> vs_fnInitialAdminPassword;

    // A stored rights text as the page holds it: exactly vl_nLen characters, each '1' or '0';
    // a missing or unknown character is '0', a longer text is cut.
    static QString s_F_s_FitRights(const QString &vl_sText, int vl_nLen);

    CSetupPage_User(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_User() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_LoadUsers();
    // Writes the list into the document. False (with a box) while the built-in "admin" has
    // no password: there is no built-in value to give it.
    bool m_F_b_SaveUsers();
    void m_S_ReloadLanguage();

    void m_S_OnListClick();
    void m_S_OnAdd();
    void m_S_OnUpdate();
    void m_S_OnDelete();
    void m_S_OnClear();
    void m_S_OnGroupChange(int vl_nIndex);
    void OnTimer(int vl_nId);
    // The rights tree's press, before the tree toggles a check box: true swallows it.
    bool m_F_b_OnTreeClick(const QPoint &vl_pt);

    bool vm_bSelectAdminOnShow = false;

    const QList<stDef_UserInfo *> &m_F_v_Users() const { return vm_listUsers; }
    QTreeWidget *m_F_p_Tree() const { return vm_pTree; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QLineEdit *m_F_p_Name() const { return vm_pEdName; }
    QLineEdit *m_F_p_Password() const { return vm_pEdPwd; }
    QLineEdit *m_F_p_Confirm() const { return vm_pEdConfirm; }
    QLineEdit *m_F_p_Description() const { return vm_pEdDesc; }
    QComboBox *m_F_p_Group() const { return vm_pCbGroup; }
    QCheckBox *m_F_p_Disable() const { return vm_pChkDisable; }
    CPngBtn *m_F_p_Button(int vl_nIndex) const { return vm_pBtn[vl_nIndex]; } // Add, Update, Delete, Clear
    // The tree item of a privilege position (1-12) or camera item data (5000-5063).
    QTreeWidgetItem *m_F_p_Item(int vl_nData) const;

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_Warn(const QString &vl_sCaption, const QString &vl_sText);
    stDef_UserInfo *m_F_p_Find(const QString &vl_sUID) const;
    QString m_F_s_SelectedName() const;
    void m_S_ShowRights(const stDef_UserInfo &vl_info);
    void m_S_ShowFields(const stDef_UserInfo *pl_pInfo);
    void m_S_TakeRights(stDef_UserInfo &vl_info) const;
    void m_S_SetRow(int vl_nRow, const stDef_UserInfo &vl_info);
    void m_S_AppendRow(const stDef_UserInfo &vl_info);
    void m_S_FreeUsers();

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    // The list's "admin" was put in by the page (the document had none).
    bool vm_bAdminInserted = false;
    bool vm_bSwallowRelease = false;
    QList<stDef_UserInfo *> vm_listUsers;
    QList<QTreeWidgetItem *> vm_listItems;
    QTreeWidget *vm_pTree = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QLineEdit *vm_pEdName = nullptr;
    QLineEdit *vm_pEdPwd = nullptr;
    QLineEdit *vm_pEdConfirm = nullptr;
    QLineEdit *vm_pEdDesc = nullptr;
    QComboBox *vm_pCbGroup = nullptr;
    QCheckBox *vm_pChkDisable = nullptr;
    CPngBtn *vm_pBtn[4] = {};
    QLabel *vm_pLbl[7] = {};
    QGroupBox *vm_pGrp = nullptr;
    int vm_nTimer = 0;
};
