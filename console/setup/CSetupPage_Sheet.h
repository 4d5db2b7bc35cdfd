#pragma once

// The console's set-up sheet: eight pages over one in-memory copy of system.xml, written
// once by OK (merged into the file as it stands then), and the console-wide language switch.

#include "gui/sheets/CFontPropertySheet.h"

#include <QString>

#include <functional>
#include <memory>

class CEnvObj;
class CSetupJournal;
class CSetupPage_Camera;
class CSetupPage_System;
class CSetupPage_User;
class CSetupPage_MultiMonitor;
class CSetupPage_Joystick;
class CSetupPage_Motion;
class CSetupPage_Addressbook;
class CSetupPage_Notification;
class CXmlObj;
class QPushButton;

class CSetupPage_Sheet : public CFontPropertySheet
{
    Q_OBJECT
public:
    static constexpr int vs_nPages = 8;
    static constexpr int vs_nIdOK = 20000;
    static constexpr int vs_nIdCancel = 20001;
    // Tab keys, left to right.
    static const char *const vs_szTabKeys[vs_nPages];

    // Relabels the main window (its alarm report, bars and tool box) after a language
    // change; set by the console. Called with the sheet's parent.
    static std::function<void(QWidget *)> vs_fnReloadMainWindow;
    // Tells the e-map that the set-up changed (true: language only); a no-op until set.
    static std::function<void(bool)> vs_fnEMapUpdate;

    explicit CSetupPage_Sheet(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CSetupPage_Sheet() override;

    // Runs the sheet modally; 1 when OK saved system.xml, 2 otherwise. What the console
    // does around it (log records, system block, services) stays with the console.
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    bool OnInitDialog() override;
    void EndDialog(int vl_nResult) override;
    void accept() override;
    void reject() override;

    void m_S_ReloadLanguage();
    void m_S_OnOK();
    void m_S_OnCancel();
    void m_S_InitTemplateDefault();

    CXmlObj *m_F_p_Doc() const { return vm_pDoc.get(); }
    CSetupPage_System *m_F_p_SystemPage() const { return vm_pSystem; }
    CSetupPage_Camera *m_F_p_CameraPage() const { return vm_pCamera; }
    CSetupPage_User *m_F_p_UserPage() const { return vm_pUser; }
    CSetupPage_MultiMonitor *m_F_p_MonitorPage() const { return vm_pMonitor; }
    CSetupPage_Notification *m_F_p_NotificationPage() const { return vm_pNotification; }
    CSetupPage_Addressbook *m_F_p_AddressbookPage() const { return vm_pAddressbook; }
    CSetupPage_Joystick *m_F_p_JoystickPage() const { return vm_pJoystick; }
    CSetupPage_Motion *m_F_p_MotionPage() const { return vm_pMotion; }
    QPushButton *m_F_p_OK() const { return vm_pBtnOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pBtnCancel; }
    bool m_F_b_Saved() const { return vm_bSaved; }
    // True once the sheet has opened; pages the sheet lays out before that count as unseen.
    bool m_F_b_Opened() const { return vm_bOpened; }

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_CloseLanguage();

    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CXmlObj> vm_pDoc;
    std::unique_ptr<CSetupJournal> vm_pJournal;
    CSetupPage_System *vm_pSystem = nullptr;
    CSetupPage_Camera *vm_pCamera = nullptr;
    CSetupPage_User *vm_pUser = nullptr;
    CSetupPage_MultiMonitor *vm_pMonitor = nullptr;
    CSetupPage_Notification *vm_pNotification = nullptr;
    CSetupPage_Addressbook *vm_pAddressbook = nullptr;
    CSetupPage_Joystick *vm_pJoystick = nullptr;
    CSetupPage_Motion *vm_pMotion = nullptr;
    QPushButton *vm_pBtnOK = nullptr;
    QPushButton *vm_pBtnCancel = nullptr;
    bool vm_bSaved = false;
    bool vm_bLanguageClosed = false;
    bool vm_bOpened = false;
    QString vm_sConfigFolder;
};
