#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

class QComboBox;
class QGroupBox;
class QLabel;

// Pictures of chosen cameras sent away on an alarm: snapshots or a clip with seconds before
// and after it. The e-mail form also picks recipients of the address book.
class CDlg_EventActionSend : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdCamList = 1309;
    static constexpr int vs_nIdRecipients = 1391;

    CListCtrlEx *m_F_p_CamList() const { return vm_pCamList; }
    CListCtrlEx *m_F_p_Recipients() const { return vm_pRecipients; }
    QComboBox *m_F_p_FileType() const { return vm_pFileType; }
    QComboBox *m_F_p_PreAlarm() const { return vm_pPre; }
    QComboBox *m_F_p_PostAlarm() const { return vm_pPost; }

protected:
    CDlg_EventActionSend(QWidget *pl_pParent, bool vl_bMail);
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    void m_S_UpdateSeconds();
    void m_S_UpdateOk();

    const bool vm_bMail;
    const int vm_nType;
    QGroupBox *vm_pGroup = nullptr;
    CListCtrlEx *vm_pCamList = nullptr;
    CListCtrlEx *vm_pRecipients = nullptr;
    QComboBox *vm_pFileType = nullptr;
    QComboBox *vm_pPre = nullptr;
    QComboBox *vm_pPost = nullptr;
    QLabel *vm_pPreLabel = nullptr;
    QLabel *vm_pPostLabel = nullptr;
};

// Pictures mailed to chosen entries of the address book (Type 1).
class CDlg_EventActionEMail : public CDlg_EventActionSend
{
    Q_OBJECT
public:
    explicit CDlg_EventActionEMail(QWidget *pl_pParent = nullptr) : CDlg_EventActionSend(pl_pParent, true) {}
};

// Pictures uploaded to the notification settings' FTP server (Type 3).
class CDlg_EventActionFTP : public CDlg_EventActionSend
{
    Q_OBJECT
public:
    explicit CDlg_EventActionFTP(QWidget *pl_pParent = nullptr) : CDlg_EventActionSend(pl_pParent, false) {}
};
