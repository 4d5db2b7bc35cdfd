// Kiv_RecordService: the recording service.
#include "services/record/CRecordServiceApp.h"

int main(int argc, char **argv)
{
    CRecordServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
