#pragma once

#include "base/pipe/CPipeServer.h"
#include "global/mail/CPipeClient_SMTP.h"

#include <mutex>
#include <vector>

// A stand-in for the mail service on the instance's mail pipe: decodes each request and
// keeps it; answers nothing, as the engine waits for no answer.
class MailPipeServer : public CPipeServer
{
public:
    MailPipeServer() : CPipeServer(QStringLiteral("\\\\.\\pipe\\QX_SMTP"), 1024 * 64, 1024) {}
    ~MailPipeServer() override { m_F_n_Stop(); }

    std::vector<CPipeClient_SMTP::stDef_MailInfo> Mails()
    {
        std::lock_guard<std::mutex> g(vm_lock);
        return vm_mails;
    }

protected:
    void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle) override
    {
        CPipeClient_SMTP::stDef_MailInfo info;
        if (CPipeClient_SMTP::s_F_b_ParseMail(pl_pData, vl_nLen, info))
        {
            std::lock_guard<std::mutex> g(vm_lock);
            vm_mails.push_back(info);
        }
    }

private:
    std::mutex vm_lock;
    std::vector<CPipeClient_SMTP::stDef_MailInfo> vm_mails;
};
