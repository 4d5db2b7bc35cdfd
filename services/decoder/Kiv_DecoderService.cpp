// Kiv_DecoderService: decodes the streams that viewers ask for into the picture blocks.
#include "services/decoder/CDecoderServiceApp.h"

int main(int argc, char **argv)
{
    CDecoderServiceApp app;
    return app.m_F_n_Run(argc, argv);
}
