// Kiv_BackupService: watches other recorders, stands in for them and recovers recordings.
#include "services/backup/CBackupServiceApp.h"

int main(int argc, char **argv)
{
    CBackupServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
