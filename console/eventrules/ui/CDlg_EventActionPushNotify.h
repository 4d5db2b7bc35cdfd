#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

class QLabel;
class QLineEdit;

// A push notification with a code, a title and a message for chosen cameras (Type 14).
// OK does nothing while a field or the camera list is empty.
class CDlg_EventActionPushNotify : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdCode = 1563;
    static constexpr int vs_nIdTitle = 1567;
    static constexpr int vs_nIdMessage = 1568;
    static constexpr int vs_nIdList = 1314;

    explicit CDlg_EventActionPushNotify(QWidget *pl_pParent = nullptr);

    int vm_nActionType = 14;

    QLineEdit *m_F_p_Code() const { return vm_pCode; }
    QLineEdit *m_F_p_Title() const { return vm_pTitle; }
    QLineEdit *m_F_p_Message() const { return vm_pMessage; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    QLabel *vm_pLabels[4] = {};
    QLineEdit *vm_pCode = nullptr;
    QLineEdit *vm_pTitle = nullptr;
    QLineEdit *vm_pMessage = nullptr;
    CListCtrlEx *vm_pList = nullptr;
};
