#pragma once

#include "console/liveview/toolbox/CTabToolWnd_IO.h"

// The digital-output pane of the tool box (tree 2266, refresh timer 1002): a click on the
// switch item under an output writes the wanted state; the camera driver or the external
// I/O service carries it out.
class CTabToolWnd_DO : public CTabToolWnd_IO
{
    Q_OBJECT
public:
    static constexpr int vs_nIdTree = 2266;
    static constexpr int vs_nTimerID = 1002;

    CTabToolWnd_DO(CEnvObj *pl_pEnv, CXmlObj *pl_pSystemXml, CXmlObj *pl_pIOXml);

    void m_S_CreateChildObj() override;
    // A click on the tree; only a switch item writes anything.
    void m_S_OnClickTree(QTreeWidgetItem *pl_pHit);
};
