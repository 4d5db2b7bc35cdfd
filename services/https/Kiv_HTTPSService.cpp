// Kiv_HTTPSService: the recorder's secure web interface.
#include "services/https/CHTTPSServiceApp.h"

int main(int argc, char **argv)
{
    CHTTPSServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
