// Kiv_EventService: hosts the event engine.
#include "services/event/CEventServiceApp.h"

int main(int argc, char **argv)
{
    CEventServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
