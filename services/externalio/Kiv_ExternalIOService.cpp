// Kiv_ExternalIOService: polls the external Modbus I/O modules.
#include "services/externalio/CExternalIOServiceApp.h"

int main(int argc, char **argv)
{
    CExternalIOServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
