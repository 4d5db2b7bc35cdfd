#pragma once

#include "base/pipe/CPipeServer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class CEnvObj;
class CSmtpServiceDlg;
struct stDef_MailRequest;

// The mail service's pipe server ("\\.\pipe\QX_SMTP"): mail requests are parsed on the
// pipe's read thread and queued; one worker sends them in order over SMTP, answers the
// client that sent each one and deletes the attachment files afterwards. A mail put off
// by the server (4xx) or lost with its connection is tried again three times, 20 s apart,
// and answered once the tries have decided; while its sender still waits (25 s) the tries
// come 6 s apart, and a mail still put off then is answered "Mail Put Off:..." at once.
// Every failed try writes a system-log row. The liveness
// query is answered at once on the read thread, whatever the worker is doing.
//
// Message: 0x04 0xF0, a 16-bit total length, then items of a zero byte, a kind byte
// (1 request field, 2 command, 3 answer), a 16-bit data length and the data; little-endian.
class CPipeServer_SMTP : public CPipeServer
{
public:
    // A request may use the whole 16-bit length; answers are short texts.
    static constexpr int vs_nRecvSize = 65535;
    static constexpr int vs_nMaxSendSize = 1024;
    static constexpr uint16_t vs_nCmdPing = 0;
    static constexpr uint16_t vs_nCmdClose = 1;

    // Starts the worker; the owner starts the pipe with m_F_n_Start. The dialog (may be
    // null) is closed by the close command. The environment gives the temporary folder
    // and the record paths (null: the process's).
    explicit CPipeServer_SMTP(CSmtpServiceDlg *pl_pDlg, CEnvObj *pl_pEnv = nullptr,
                              const QString &vl_sPipeName = QString());
    // Stops the pipe, drops the queued requests unanswered and ends the worker (1000 ms;
    // a send in progress is aborted).
    ~CPipeServer_SMTP() override;

    // Where the frame starts: the first position holding 0x04 0xF0 and a total length
    // equal to the bytes from there to the end; -1 when there is none.
    static int s_F_n_FindHeader(const unsigned char *pl_pData, uint32_t vl_nLen);
    // The 11 request items from the first one on; false when an item header is wrong or an
    // item runs past the end.
    static bool s_F_b_ParseMail(const unsigned char *pl_pItem, uint32_t vl_nLen, stDef_MailRequest &vl_req);

protected:
    void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe) override;
    // Parses a request from its first item and queues it; a malformed one is dropped.
    void m_S_AddMail(const unsigned char *pl_pItem, uint32_t vl_nLen, PipeHandle vl_hPipe);
    // The worker's pass: at most one request. Waits up to 100 ms for one when the queue is
    // empty.
    static unsigned long s_F_n_ThreadRun(void *pl_pWorker);

private:
    struct stDef_Worker;

    void m_S_Answer(const std::string &vl_sText, PipeHandle vl_hPipe);
    // One system-log row for a failed try: the recipients and the server's reply (or the
    // reason when it gave none); never the account.
    static void s_S_LogFailure(stDef_Worker *pl_pWorker, const stDef_MailRequest &vl_req, const std::string &vl_sAnswer,
                               const std::string &vl_sServerReply, bool vl_bRetry, int vl_nNextMs);

    CSmtpServiceDlg *vm_pDlg;
    std::shared_ptr<stDef_Worker> vm_pWorker;
};
