// Kiv_StreamingService: keeps the camera streams connected and logs connections and drops.
#include "services/streaming/CStreamingServiceApp.h"

int main(int argc, char **argv)
{
    CStreamingServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
