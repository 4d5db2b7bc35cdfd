// Kiv_RtspService: the RTSP server and the front door of the HTTP port.
#include "services/rtsp/CRtspServiceApp.h"

int main(int argc, char **argv)
{
    CRtspServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
