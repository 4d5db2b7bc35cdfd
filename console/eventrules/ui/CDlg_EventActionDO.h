#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

class QComboBox;
class QGroupBox;

// A camera output set to a chosen state when the alarm is raised (Type 2).
class CDlg_EventActionDO : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdCamera = 1365;
    static constexpr int vs_nIdOutput = 1019;
    static constexpr int vs_nIdState = 1366;

    explicit CDlg_EventActionDO(QWidget *pl_pParent = nullptr);

    QComboBox *m_F_p_Cameras() const { return vm_pCamera; }
    QComboBox *m_F_p_Outputs() const { return vm_pOutput; }
    QComboBox *m_F_p_States() const { return vm_pState; }

    // The output count of a device's channel in its block; 0 without a block.
    static int s_F_n_OutputCount(CEnvObj *pl_pEnv, int vl_nDev, int vl_nCh);
    // The channel a device's block names; -1 without a block.
    static int s_F_n_BlockChannel(CEnvObj *pl_pEnv, int vl_nDev);

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    void m_S_FillOutputs(int vl_nCh, int vl_nSelect);

    QGroupBox *vm_pGroup = nullptr;
    QComboBox *vm_pCamera = nullptr;
    QComboBox *vm_pOutput = nullptr;
    QComboBox *vm_pState = nullptr;
};
