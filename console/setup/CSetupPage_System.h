#pragma once

// The system page of the set-up sheet: start-up, automatic login, language, auto scan, host
// name, log retention, drawing method, recording limits, the dynamic-address registration
// and the record folders, all in "/root/System" and "/root/RecordPath" of the sheet's
// document.

#include "base/CStdThread.h"

#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>

class CEnvObj;
class CListCtrlEx;
class CSetupPage_Sheet;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSetupPage_System : public QWidget
{
    Q_OBJECT
public:
    // The disk serial number of a folder (empty when unknown), its free MB, and the folder
    // picker (empty: none chosen). Replaceable for tests; the defaults ask the machine and
    // show the folder dialog.
    static std::function<QString(const QString &)> vs_fnDiskSerial;
    static std::function<uint64_t(const QString &)> vs_fnFreeMB;
    static std::function<QString(QWidget *, const QString &)> vs_fnPickFolder;
    // Whether an account and password are the installation's first-run account (accepted
    // while no user is stored); replaceable for tests.
    static std::function<bool(const QString &, const QString &)> vs_fnFirstRunMatch;

    CSetupPage_System(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_System() override;

    // True once the page was first shown (its settings loaded); only then is it saved.
    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_LoadSetting();
    void m_S_ReloadLanguage();
    // Saves into the sheet's document; false keeps the sheet open (a box said why).
    bool m_F_b_SaveSetting();

    void m_S_OnLanguageChange(int vl_nIndex);
    void m_S_OnAddPath();
    void m_S_OnDeletePath();
    void m_S_OnMovePathUp();
    void m_S_OnMovePathDown();
    void m_S_OnUseQorv();
    void m_S_OnQorvTest();
    static unsigned long s_F_n_QorvTestThread(void *pl_pArg);

    // The language folder of the program folder.
    QString m_F_s_LanguageFolder() const;

    QComboBox *m_F_p_Language() const { return vm_pCbLanguage; }
    QComboBox *m_F_p_RenderType() const { return vm_pCbRender; }
    QComboBox *m_F_p_LogCombo(int vl_nIndex) const { return vm_pCbLog[vl_nIndex]; }
    QCheckBox *m_F_p_Check(int vl_nIndex) const { return vm_pChk[vl_nIndex]; }
    QCheckBox *m_F_p_HideWhenMini() const { return vm_pChkHide; }
    QCheckBox *m_F_p_UseQorv() const { return vm_pChkQorv; }
    QGroupBox *m_F_p_QorvGroup() const { return vm_pGrpQorv; }
    QLineEdit *m_F_p_QorvID() const { return vm_pEdQorvID; }
    QPushButton *m_F_p_QorvTest() const { return vm_pBtnQorvTest; }
    QLineEdit *m_F_p_Account() const { return vm_pEdUID; }
    QLineEdit *m_F_p_Password() const { return vm_pEdPWD; }
    QLineEdit *m_F_p_ScanInterval() const { return vm_pEdScan; }
    QLineEdit *m_F_p_HostName() const { return vm_pEdHost; }
    QLineEdit *m_F_p_KeepSpace() const { return vm_pEdKeepSpace; }
    QLineEdit *m_F_p_KeepTime() const { return vm_pEdKeepTime; }
    QLineEdit *m_F_p_PeopleCount() const { return vm_pEdPeople; }
    CListCtrlEx *m_F_p_PathList() const { return vm_pList; }
    QPushButton *m_F_p_PathButton(int vl_nIndex) const { return vm_pBtnPath[vl_nIndex]; }
    QLabel *m_F_p_Label(const char *pl_szKey) const;
    const QStringList &m_F_v_UsedDisks() const { return vm_vUsedDisks; }

    // The check boxes in key order: AutoStartAP, AutoMonitorAll, AutoFullScreen,
    // AutoMinimize, AutoLogin, AutoStartUI.
    static constexpr int vs_nChecks = 6;
    static const char *const vs_szCheckKeys[vs_nChecks];

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_Box(const QString &vl_sCaption, const QString &vl_sText);
    bool m_F_b_Exchange(QLineEdit *pl_pEdit, long vl_nMin, long vl_nMax, long &vl_nValue);
    void m_S_LoadPaths();
    void m_S_SavePaths();
    void m_S_RebuildUsedDisks();
    void m_S_SwapRows(int vl_nA, int vl_nB);
    bool m_F_b_AutoLoginMatches(const QString &vl_sUser, const QString &vl_sPassword) const;
    static void s_S_FillLogCombo(QComboBox *pl_pCombo, long vl_nValue);

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    QCheckBox *vm_pChk[vs_nChecks] = {};
    QCheckBox *vm_pChkHide = nullptr;
    QComboBox *vm_pCbLanguage = nullptr;
    QComboBox *vm_pCbRender = nullptr;
    QComboBox *vm_pCbLog[3] = {};
    QGroupBox *vm_pGrpQorv = nullptr;
    QCheckBox *vm_pChkQorv = nullptr;
    QLineEdit *vm_pEdQorvID = nullptr;
    QPushButton *vm_pBtnQorvTest = nullptr;
    QLineEdit *vm_pEdUID = nullptr;
    QLineEdit *vm_pEdPWD = nullptr;
    QLineEdit *vm_pEdScan = nullptr;
    QLineEdit *vm_pEdHost = nullptr;
    QLineEdit *vm_pEdKeepSpace = nullptr;
    QLineEdit *vm_pEdKeepTime = nullptr;
    QLineEdit *vm_pEdPeople = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QPushButton *vm_pBtnPath[4] = {}; // ADD, DELETE, UP, DOWN
    QStringList vm_vLangFiles;
    QStringList vm_vUsedDisks;
    bool vm_bQorvShown = false;
    CStdThread vm_objQorvThread;
};
