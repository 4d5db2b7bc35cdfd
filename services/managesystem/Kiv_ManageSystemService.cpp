// Kiv_ManageSystemService: the system manager, which brings the recorder up.
#include "camdrivers/CDevice.h"
#include "services/managesystem/CManageSystemServiceApp.h"

namespace
{
    CDevice_Base *CreateDriver(int vl_nDevType) { return CDevice::s_F_p_CreateNew(vl_nDevType); }
}

int main(int argc, char **argv)
{
    CManageSystemServiceApp app(CreateDriver);
    return app.m_F_n_Run(argc, argv);
}
