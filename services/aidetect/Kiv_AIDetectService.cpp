// Kiv_AIDetectService: collects the cameras' people counts into "PeopleCount.db".
#include "services/aidetect/CAIDetectServiceApp.h"

int main(int argc, char **argv)
{
    CAIDetectServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
