// Kiv_HWStatusService: the hardware status service.
#include "services/hwstatus/CHWStatusServiceApp.h"

int main(int argc, char **argv)
{
    CHWStatusServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
