// Kiv_ManageSystemService: the system manager, which brings the recorder up. With a display
// it shows its tray menu; without one it runs headless.
#include "camdrivers/CDevice.h"
#include "services/managesystem/CManageSystemServiceApp.h"
#include "services/managesystem/tray/CManageSystemTrayApp.h"

namespace
{
    CDevice_Base *CreateDriver(int vl_nDevType) { return CDevice::s_F_p_CreateNew(vl_nDevType); }
}

int main(int argc, char **argv)
{
    if (CManageSystemServiceApp::s_F_b_HasDisplay())
    {
        CManageSystemTrayApp app(CreateDriver);
        return app.m_F_n_RunWithDisplay(argc, argv);
    }
    CManageSystemServiceApp app(CreateDriver);
    return app.m_F_n_Run(argc, argv);
}
