#pragma once

#include "console/liveview/toolbox/CTabToolWnd_IO.h"

// The digital-input pane of the tool box (tree 2267, refresh timer 1001).
class CTabToolWnd_DI : public CTabToolWnd_IO
{
public:
    static constexpr int vs_nIdTree = 2267;
    static constexpr int vs_nTimerID = 1001;

    CTabToolWnd_DI(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CXmlObj *pl_pIOXml)
        : CTabToolWnd_IO(pl_pEnv, pl_pSystemXml, pl_pIOXml, false)
    {
    }
};
