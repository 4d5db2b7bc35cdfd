// Kiv_DeviceCommService: keeps the cameras' status and event polling running.
#include "services/devicecomm/CDeviceCommServiceApp.h"

int main(int argc, char **argv)
{
    CDeviceCommServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
