#pragma once

// The mail service's pipe as a test stand-in: records each mail and answers as told.
#include "base/pipe/CPipeServer.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"

#include <mutex>
#include <vector>

class FakeMailPipe : public CPipeServer
{
public:
    explicit FakeMailPipe(const QString &vl_sAnswer) : CPipeServer(CPreDef_QX::vs_sPipeNameSMTP.toString(), 4096, 1024), m_answer(vl_sAnswer) {}
    ~FakeMailPipe() override { m_F_n_Stop(); }

    std::vector<CPipeClient_SMTP::stDef_MailInfo> Mails()
    {
        std::lock_guard lock(m_mx);
        return m_mails;
    }

protected:
    void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe) override
    {
        CPipeClient_SMTP::stDef_MailInfo mail;
        if (!CPipeClient_SMTP::s_F_b_ParseMail(pl_pData, vl_nLen, mail))
            return;
        {
            std::lock_guard lock(m_mx);
            m_mails.push_back(mail);
        }
        if (m_answer.isEmpty())
            return;
        const QByteArray a = CPipeClient_SMTP::s_F_ba_BuildAnswer(m_answer);
        m_S_Send(reinterpret_cast<const unsigned char *>(a.constData()), uint32_t(a.size()), vl_hPipe);
    }

private:
    QString m_answer;
    std::mutex m_mx;
    std::vector<CPipeClient_SMTP::stDef_MailInfo> m_mails;
};
