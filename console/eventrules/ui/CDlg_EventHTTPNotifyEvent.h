/*
 * Lets the user edit the HTTP notification values of one event set inside a document that the
 * caller supplies. The caller constructs the dialog, sets the public members and then shows it;
 * the first show event reads them to fill the controls.
 */
#pragma once

#include <QDialog>

class CEnvObj;
class CEventRuleDoc;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The name, the message text and the alarm time of one HTTP-notify set (Type 19). OK writes
// the three keys into the editor's working copy when name and message are both given.
class CDlg_EventHTTPNotifyEvent : public QDialog
{
    Q_OBJECT
public:
    // Each id becomes the object name of its control, as a decimal string.
    static constexpr int vs_nIdName = 1541;
    static constexpr int vs_nIdAlarmTime = 1449;
    static constexpr int vs_nIdMessage = 1506;
    static constexpr int vs_nIdOk = 1357;
    static constexpr int vs_nIdCancel = 1494;

    explicit CDlg_EventHTTPNotifyEvent(QWidget *pl_pParent = nullptr);
    ~CDlg_EventHTTPNotifyEvent() override;

    // Neither pointer is owned. Both must stay valid while the dialog is in use.
    CEnvObj *vm_pEnv = nullptr;
    CEventRuleDoc *vm_pEventDoc = nullptr;
    // These four together form the path of the edited set. Changing them after the first show
    // redirects OK without reloading the fields.
    int vm_nOwner = -1;
    int vm_nChannel = -1;
    int vm_nOwnerKind = -1;
    int vm_nSet = -1;

    QLineEdit *m_F_p_NameEdit() const { return vm_pName; }
    QLineEdit *m_F_p_MessageEdit() const { return vm_pMessage; }
    QComboBox *m_F_p_AlarmTime() const { return vm_pAlarmTime; }
    // Null until the dialog is first shown, like the Cancel button.
    QPushButton *m_F_p_OkButton() const { return vm_pOk; }
    QPushButton *m_F_p_CancelButton() const { return vm_pCancel; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_SetPath() const;
    void m_S_Fill();
    void m_S_OnOK();

    // Makes the fill run once, however often the dialog is shown.
    bool vm_bFilled = false;
    QGroupBox *vm_pGroupSetting = nullptr;
    QGroupBox *vm_pGroupMessage = nullptr;
    QLabel *vm_pNameLabel = nullptr;
    QLabel *vm_pAlarmTimeLabel = nullptr;
    QLabel *vm_pMessageLabel = nullptr;
    QLabel *vm_pHint = nullptr;
    QLineEdit *vm_pName = nullptr;
    QLineEdit *vm_pMessage = nullptr;
    QComboBox *vm_pAlarmTime = nullptr;
    // Made by m_S_Fill and not by the constructor, because icon and text need vm_pEnv.
    QPushButton *vm_pOk = nullptr;
    QPushButton *vm_pCancel = nullptr;
};
