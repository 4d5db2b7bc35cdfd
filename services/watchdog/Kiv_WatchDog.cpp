// Kiv_WatchDog: restarts the programs of the suite that stop beating.
#include "services/watchdog/CWatchDogApp.h"

int main(int argc, char **argv)
{
    CWatchDogApp app;
    return app.m_F_n_Run(argc, argv);
}
