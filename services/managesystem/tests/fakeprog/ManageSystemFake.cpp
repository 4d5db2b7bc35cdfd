// The system manager with the scripted fake drivers, installed by the process tests under
// the program's own name.
#include "services/managesystem/CManageSystemServiceApp.h"
#include "testkit/CFakeDriver.h"

int main(int argc, char **argv)
{
    CManageSystemServiceApp app(CFakeDriver::s_F_p_Create);
    return app.m_F_n_Run(argc, argv);
}
