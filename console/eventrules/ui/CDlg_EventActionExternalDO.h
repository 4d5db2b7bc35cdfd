#pragma once

#include "console/eventrules/ui/CDlg_EventActionBase.h"

class QComboBox;
class QGroupBox;

// An output of an external I/O module set while the event lasts (Type 13).
class CDlg_EventActionExternalDO : public CDlg_EventActionBase
{
    Q_OBJECT
public:
    static constexpr int vs_nIdModule = 1496;
    static constexpr int vs_nIdOutput = 1497;
    static constexpr int vs_nIdState = 1498;

    explicit CDlg_EventActionExternalDO(QWidget *pl_pParent = nullptr);

    // The module document; the environment's when left null.
    CXmlObj *vm_pIOBoxXml = nullptr;

    QComboBox *m_F_p_Modules() const { return vm_pModule; }
    QComboBox *m_F_p_Outputs() const { return vm_pOutput; }
    QComboBox *m_F_p_States() const { return vm_pState; }

protected:
    void m_S_Fill() override;
    void m_S_OnOK() override;

private:
    void m_S_FillOutputs(int vl_nSelect);

    QGroupBox *vm_pGroup = nullptr;
    QComboBox *vm_pModule = nullptr;
    QComboBox *vm_pOutput = nullptr;
    QComboBox *vm_pState = nullptr;
};
