#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

// The actions whose whole content is a set of cameras: the alarm shown on their live pictures
// (0), recording (5), snapshots (6) and navigation (10).
class CDlg_EventActionDeviceSelect : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdList = 1314;

    explicit CDlg_EventActionDeviceSelect(QWidget *pl_pParent = nullptr);

    int vm_nActionType = -1;

    CListCtrlEx *m_F_p_List() const { return vm_pList; }

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    CListCtrlEx *vm_pList = nullptr;
};
