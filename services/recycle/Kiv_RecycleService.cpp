// Kiv_RecycleService: keeps the recording disks writable and the logs and snapshots pruned.
#include "services/recycle/CRecycleServiceApp.h"

int main(int argc, char **argv)
{
    CRecycleServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
