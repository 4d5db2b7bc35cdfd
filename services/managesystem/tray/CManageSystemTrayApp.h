#pragma once

#include "services/managesystem/CManageSystemServiceApp.h"

// The system manager with a display: a widget application whose dialog shows the tray menu.
class CManageSystemTrayApp : public CManageSystemServiceApp
{
public:
    explicit CManageSystemTrayApp(pfnDef_CreateDriver pl_fnCreate);
    int m_F_n_RunWithDisplay(int argc, char **argv);
};
