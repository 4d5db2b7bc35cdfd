#pragma once

#include "gui/toolbox/CTabToolWnd.h"

#include <cstdint>

class CEnvObj;
class CXmlObj;

// The PTZ pane of the tool box; its pad comes with the PTZ control.
class CTabToolWnd_PTZ : public CTabToolWnd
{
public:
    CTabToolWnd_PTZ(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, QWidget *pl_pPanel, uint64_t vl_nLastCmdTime)
        : vm_pEnv(pl_pEnv), vm_pSystemXml(pl_pSystemXml), vm_pPanel(pl_pPanel), vm_nLastCmdTime(vl_nLastCmdTime)
    {
    }
    void m_S_ReloadText() {}
    uint64_t m_F_n_LastCmdTime() const { return vm_nLastCmdTime; }

protected:
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    QWidget *vm_pPanel = nullptr;
    uint64_t vm_nLastCmdTime = 0;
};
