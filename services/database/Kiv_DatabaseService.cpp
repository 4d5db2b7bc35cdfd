// Kiv_DatabaseService: the log service.
#include "services/database/CDatabaseServiceApp.h"

int main(int argc, char **argv)
{
    CDatabaseServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
