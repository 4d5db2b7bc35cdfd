#pragma once

#include "base/pipe/CPipeClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

// Client of the mail service's pipe. A message is one pipe message: the start code
// 0x04 0xF0, the 16-bit total length, then items, each preceded by a zero byte and a kind
// byte (1 mail request, 2 command, 3 answer) and made of a 16-bit length and the data.
// All 16-bit values are little-endian; texts are UTF-16 with their terminating zero.
class CPipeClient_SMTP : public CPipeClient
{
public:
    struct stDef_MailInfo
    {
        QString vm_sServer;
        QString vm_sUserID;
        QString vm_sPassword; // plain
        QString vm_sSender;
        int vm_nPort = 25;
        bool vm_bAuth = false;
        bool vm_bSSL = false;
        QString vm_sRecipients;
        QString vm_sSubject;
        QString vm_sBody;
        QString vm_sAttachments; // paths joined by ";"
    };

    static constexpr uint8_t vs_nStartCode0 = 0x04;
    static constexpr uint8_t vs_nStartCode1 = 0xF0;
    static constexpr uint8_t vs_nSendMail0 = 0x00;
    static constexpr uint8_t vs_nSendMail1 = 0x01;
    static constexpr uint8_t vs_nCmd0 = 0x00;
    static constexpr uint8_t vs_nCmd1 = 0x02;
    static constexpr uint8_t vs_nReturn0 = 0x00;
    static constexpr uint8_t vs_nReturn1 = 0x03;
    // Commands of m_F_n_Cmd.
    static constexpr uint16_t vs_nCmdPing = 0;
    static constexpr uint16_t vs_nCmdClose = 1;

    CPipeClient_SMTP(const QString &vl_sPipeName, uint32_t vl_nBufSize);
    ~CPipeClient_SMTP() override;

    // 1 when the request was written, 0 when not (null, too long for the 16-bit lengths,
    // no mail service, failed write). Clears the last answer first.
    int m_F_n_SendMail(const stDef_MailInfo *pl_pInfo);
    int m_F_n_Cmd(uint16_t vl_nCmd);
    void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen) override;
    // 0 no answer yet, 1 mail sent ("Send Mail OK"), 2 another answer, 3 empty answer.
    int m_F_n_GetReturn() const { return vm_nReturn; }

    // The message layout, shared with the mail service.
    // Empty when a length would not fit its 16-bit field.
    static QByteArray s_F_ba_BuildMail(const stDef_MailInfo &vl_info);
    static bool s_F_b_ParseMail(const unsigned char *pl_pData, uint32_t vl_nLen, stDef_MailInfo &vl_info);
    static QByteArray s_F_ba_BuildCmd(uint16_t vl_nCmd);
    // The command code, or -1 when the message is not a command message.
    static int s_F_n_ParseCmd(const unsigned char *pl_pData, uint32_t vl_nLen);
    static QByteArray s_F_ba_BuildAnswer(const QString &vl_sText);
    // 1, 2 or 3 as m_F_n_GetReturn; 0 when the message is not an answer.
    static int s_F_n_ParseAnswer(const unsigned char *pl_pData, uint32_t vl_nLen);

private:
    std::atomic<int> vm_nReturn{0};
};
