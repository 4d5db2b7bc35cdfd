// Kiv_SmtpService: the mail service.
#include "services/smtp/CSmtpServiceApp.h"

int main(int argc, char **argv)
{
    CSmtpServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
