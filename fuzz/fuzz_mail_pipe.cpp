// Mail requests on the mail pipe, as any process of the user may send them.

#include "global/mail/CPipeClient_SMTP.h"
#include "services/smtp/CPipeServer_SMTP.h"
#include "services/smtp/stDef_MailRequest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(CPipeServer_SMTP::vs_nRecvSize))
        return 0;
    const uint32_t len = uint32_t(size);
    const int at = CPipeServer_SMTP::s_F_n_FindHeader(data, len);
    if (at < 0)
        return 0;
    if (uint32_t(at) + 4 > len)
        std::abort();
    stDef_MailRequest req;
    CPipeServer_SMTP::s_F_b_ParseMail(data + at + 4, len - uint32_t(at) - 4, req);
    // The client's own parsers see the same bytes.
    CPipeClient_SMTP::stDef_MailInfo info;
    CPipeClient_SMTP::s_F_b_ParseMail(data + at, len - uint32_t(at), info);
    CPipeClient_SMTP::s_F_n_ParseCmd(data + at, len - uint32_t(at));
    CPipeClient_SMTP::s_F_n_ParseAnswer(data + at, len - uint32_t(at));
    return 0;
}
