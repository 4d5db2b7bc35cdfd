#pragma once

#include "gui/toolbox/CTabToolWnd.h"

class CEnvObj;
class CXmlObj;
class CShmSystem;

// The division-group pane of the tool box; its group tree comes with the division groups.
class CTabToolWnd_DivisionGroup : public CTabToolWnd
{
public:
    CTabToolWnd_DivisionGroup(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel, CShmSystem *pl_pShmSystem)
        : vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pPanel(pl_pPanel), vm_pShmSystem(pl_pShmSystem)
    {
    }
    bool m_F_b_ReloadGroupTree() { return true; }

protected:
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    QWidget *vm_pPanel = nullptr;
    CShmSystem *vm_pShmSystem = nullptr;
};
