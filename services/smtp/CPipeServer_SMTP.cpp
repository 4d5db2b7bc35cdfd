#include "services/smtp/CPipeServer_SMTP.h"

#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/CStdThread.h"
#include "platform/QxSystem.h"
#include "global/env/CAppEnv.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "services/smtp/CMailAttachFolders.h"
#include "services/smtp/CSmtpAbort.h"
#include "services/smtp/CSmtpServiceDlg.h"
#include "services/smtp/stDef_MailRequest.h"
#include "services/smtp/stDef_SmtpServer.h"
#include "global/syslog/CServiceSysLog.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace
{
    constexpr int kIdleWaitMs = 5000; // bound of an idle worker's wait; a request or the close wakes it
    constexpr int kCloseWaitMs = 1000;
    constexpr int kRequestItems = 11;
    constexpr uint8_t kKindRequest = 1;
    constexpr uint8_t kKindCommand = 2;
    // A mail put off by the server (4xx) or lost with its connection is tried three more
    // times over a minute; a refusal (5xx) is final.
    constexpr int kRetries = 3;
    constexpr int kRetryStepMs = 20000;
    // A sender waits 30 s for its answer (the test mail of the console and the web set-up):
    // within that wait the tries come closer, so that the answer is the outcome; a mail
    // still put off near its end is answered as put off, and its later tries go unanswered.
    constexpr int kAnswerWithinMs = 25000;
    constexpr int kWaitedRetryStepMs = 6000;
    constexpr int kLogTypeSystem = 35; // SYS_LOG_SYSTEM_LOG

    uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | (p[1] << 8)); }

    // UTF-16 up to the terminator (or the item's end), as UTF-8.
    std::string Utf8(const unsigned char *p, uint32_t n)
    {
        std::u16string s;
        for (uint32_t i = 0; i + 1 < n; i += 2)
        {
            const char16_t c = char16_t(Le16(p + i));
            if (c == 0)
                break;
            s.push_back(c);
        }
        return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
    }

    // The attachment text split at ";", empty parts left out.
    std::vector<std::string> SplitPaths(const std::string &text)
    {
        std::vector<std::string> out;
        size_t start = 0;
        while (start <= text.size())
        {
            size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
}

// What the worker uses. It outlives the server when a close runs out of time, so a send
// that is still being aborted never touches a destroyed object.
struct CPipeServer_SMTP::stDef_Worker
{
    explicit stDef_Worker(CEnvObj *env) : folders(env) {}
    ~stDef_Worker()
    {
        while (auto *req = static_cast<stDef_MailRequest *>(lstMail.m_F_p_RemoveHead()))
            delete req;
    }

    CPtrListCS lstMail; // stDef_MailRequest*, oldest first
    // Requests waiting for another try, in due order; only the worker touches them.
    std::deque<std::unique_ptr<stDef_MailRequest>> lstRetry;
    int nRetryStepMs = kRetryStepMs;
    int nWaitedRetryStepMs = kWaitedRetryStepMs;
    int nAnswerWithinMs = kAnswerWithinMs;
    CServiceSysLog sysLog{nullptr};
    std::mutex mtxWake;
    std::condition_variable cvWake;
    CSmtpAbort abort;
    std::mutex mtxOwner;          // held while an answer is handed to the server
    CPipeServer_SMTP *pOwner = nullptr;
    CMailAttachFolders folders;
    std::string sCAFile;
    CStdThread thread;
};

CPipeServer_SMTP::CPipeServer_SMTP(CSmtpServiceDlg *pl_pDlg, CEnvObj *pl_pEnv, const QString &vl_sPipeName)
    : CPipeServer(vl_sPipeName.isEmpty() ? CPreDef_QX::vs_sPipeNameSMTP.toString() : vl_sPipeName, vs_nRecvSize,
                  vs_nMaxSendSize),
      vm_pDlg(pl_pDlg), vm_pWorker(std::make_shared<stDef_Worker>(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv))
{
    vm_pWorker->pOwner = this;
    if (const char *ca = getenv("QX_SMTP_CAFILE"))
        vm_pWorker->sCAFile = ca;
    // Tests shorten the pause between tries.
    if (const char *step = getenv("QX_SMTP_RETRY_MS"); step && atoi(step) > 0)
        vm_pWorker->nRetryStepMs = vm_pWorker->nWaitedRetryStepMs = atoi(step);
    vm_pWorker->thread.m_F_n_CreaetThread(s_F_n_ThreadRun, vm_pWorker.get());
}

CPipeServer_SMTP::~CPipeServer_SMTP()
{
    {
        std::lock_guard<std::mutex> lock(vm_pWorker->mtxOwner);
        vm_pWorker->pOwner = nullptr;
    }
    m_F_n_Stop();
    // Queued requests go unanswered.
    while (auto *req = static_cast<stDef_MailRequest *>(vm_pWorker->lstMail.m_F_p_RemoveHead()))
        delete req;
    vm_pWorker->abort.m_S_Abort();
    vm_pWorker->thread.m_S_SetStopFlag();
    {
        std::lock_guard<std::mutex> lock(vm_pWorker->mtxWake);
    }
    vm_pWorker->cvWake.notify_all();
    if (vm_pWorker->thread.m_F_n_CloseThread(kCloseWaitMs) != 0)
    {
        CSFunc::s_S_Debug("m_F_n_CloseThread force vm_hThread = 0x%08x, TIMEOUT = %d",
                          unsigned(reinterpret_cast<uintptr_t>(&vm_pWorker->thread)), kCloseWaitMs);
        // The worker still ends its pass on this state; it lives on for it.
        new std::shared_ptr<stDef_Worker>(vm_pWorker);
    }
}

int CPipeServer_SMTP::s_F_n_FindHeader(const unsigned char *pl_pData, uint32_t vl_nLen)
{
    if (!pl_pData)
        return -1;
    for (uint32_t i = 0; i + 4 <= vl_nLen; ++i)
    {
        const unsigned char *p = pl_pData + i;
        if (p[0] == CPipeClient_SMTP::vs_nStartCode0 && p[1] == CPipeClient_SMTP::vs_nStartCode1 &&
            Le16(p + 2) == vl_nLen - i)
            return int(i);
    }
    return -1;
}

bool CPipeServer_SMTP::s_F_b_ParseMail(const unsigned char *pl_pItem, uint32_t vl_nLen, stDef_MailRequest &vl_req)
{
    uint32_t pos = 0;
    for (int k = 0; k < kRequestItems; ++k)
    {
        if (vl_nLen - pos < 4 || pl_pItem[pos] != 0 || pl_pItem[pos + 1] != kKindRequest)
            return false;
        const uint32_t n = Le16(pl_pItem + pos + 2);
        pos += 4;
        if (n > vl_nLen - pos)
            return false;
        const unsigned char *d = pl_pItem + pos;
        pos += n;
        switch (k)
        {
        case 0: vl_req.sServer = Utf8(d, n); break;
        case 1: vl_req.sUserID = Utf8(d, n); break;
        case 2: vl_req.sPassword = Utf8(d, n); break;
        case 3: vl_req.sSender = Utf8(d, n); break;
        case 4:
            vl_req.nPort = 0;
            for (uint32_t i = 0; i < n && i < 4; ++i)
                vl_req.nPort |= uint32_t(d[i]) << (8 * i);
            break;
        case 5: vl_req.bAuth = n > 0 ? d[0] : 0; break;
        case 6: vl_req.bSSL = n > 0 ? d[0] : 0; break;
        case 7: vl_req.sRecipients = Utf8(d, n); break;
        case 8: vl_req.sSubject = Utf8(d, n); break;
        case 9: vl_req.sBody = Utf8(d, n); break;
        case 10: vl_req.sAttachments = Utf8(d, n); break;
        }
    }
    return true;
}

void CPipeServer_SMTP::m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe)
{
    const int at = s_F_n_FindHeader(pl_pData, vl_nLen);
    if (at < 0)
        return;
    const unsigned char *item = pl_pData + at + 4;
    const uint32_t rest = vl_nLen - uint32_t(at) - 4;
    if (rest < 2 || item[0] != 0)
        return;
    if (item[1] == kKindRequest)
    {
        m_S_AddMail(item, rest, vl_hPipe);
        return;
    }
    if (item[1] != kKindCommand || rest < 4)
        return;
    const uint16_t n = Le16(item + 2);
    if (n == 0 || n < 2 || rest < 6)
        return;
    const uint16_t cmd = Le16(item + 4);
    if (cmd == vs_nCmdClose)
    {
        CSFunc::s_S_Debug("SmtpService close command");
        if (vm_pDlg)
            vm_pDlg->m_S_PostClose();
    }
    else if (cmd == vs_nCmdPing && vl_hPipe != stDef_MailRequest::vs_hNoAnswer)
    {
        // 04 F0 08 00 00 03 00 00: an answer item without data
        const QByteArray alive = CPipeClient_SMTP::s_F_ba_BuildAnswer(QString());
        m_S_Send(alive.constData(), uint32_t(alive.size()), vl_hPipe);
    }
}

void CPipeServer_SMTP::m_S_AddMail(const unsigned char *pl_pItem, uint32_t vl_nLen, PipeHandle vl_hPipe)
{
    auto req = std::make_unique<stDef_MailRequest>();
    if (!s_F_b_ParseMail(pl_pItem, vl_nLen, *req))
    {
        CSFunc::s_S_Debug("SmtpService malformed mail request dropped");
        return;
    }
    // Every field but the password.
    CSFunc::s_S_Debug("szServer=%s", req->sServer.c_str());
    CSFunc::s_S_Debug("szUserID=%s", req->sUserID.c_str());
    CSFunc::s_S_Debug("szSender=%s", req->sSender.c_str());
    CSFunc::s_S_Debug("nPort=%d", int(req->nPort));
    CSFunc::s_S_Debug("bAuth=%d", int(req->bAuth));
    CSFunc::s_S_Debug("bSSL=%d", int(req->bSSL));
    CSFunc::s_S_Debug("szRecipients=%s", req->sRecipients.c_str());
    CSFunc::s_S_Debug("szSubject=%s", req->sSubject.c_str());
    CSFunc::s_S_Debug("szBody=%s", req->sBody.c_str());
    CSFunc::s_S_Debug("szAttachments=%s", req->sAttachments.c_str());
    req->hPipe = vl_hPipe;
    req->nQueuedMs = QxSys::GetTickCount64();
    if (!vm_pWorker->lstMail.m_F_n_AddTail(req.get()))
        return;
    req.release();
    {
        std::lock_guard<std::mutex> lock(vm_pWorker->mtxWake);
    }
    vm_pWorker->cvWake.notify_one();
}

void CPipeServer_SMTP::m_S_Answer(const std::string &vl_sText, PipeHandle vl_hPipe)
{
    QString text = QString::fromStdString(vl_sText);
    // The answer must fit the send size: 10 bytes of frame and the terminator.
    const qsizetype most = (vs_nMaxSendSize - 10) / 2;
    if (text.size() > most)
    {
        text.truncate(most);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    const QByteArray msg = CPipeClient_SMTP::s_F_ba_BuildAnswer(text);
    m_S_Send(msg.constData(), uint32_t(msg.size()), vl_hPipe);
}

unsigned long CPipeServer_SMTP::s_F_n_ThreadRun(void *pl_pWorker)
{
    auto *w = static_cast<stDef_Worker *>(pl_pWorker);
    const uint64_t now = QxSys::GetTickCount64();
    std::unique_ptr<stDef_MailRequest> req;
    if (!w->lstRetry.empty() && w->lstRetry.front()->nDueMs <= now)
    {
        req = std::move(w->lstRetry.front());
        w->lstRetry.pop_front();
    }
    else
        req.reset(static_cast<stDef_MailRequest *>(w->lstMail.m_F_p_RemoveHead()));
    if (!req)
    {
        // Woken by a new request or the close (both under the wake lock, so none is lost),
        // or when the next try is due.
        int waitMs = kIdleWaitMs;
        if (!w->lstRetry.empty())
            waitMs = int(std::min<uint64_t>(uint64_t(waitMs), w->lstRetry.front()->nDueMs - now));
        std::unique_lock<std::mutex> lock(w->mtxWake);
        w->cvWake.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [w] { return w->abort.m_F_b_IsAborted() || w->lstMail.m_F_n_GetCount() > 0; });
        return CStdThread::vs_nNoSleep;
    }

    std::string answer;
    if (req->sServer.empty() || req->sRecipients.empty())
    {
        answer = req->sServer.empty() ? "Server Empty" : "SendTo Empty";
        s_S_LogFailure(w, *req, answer, std::string(), false, 0);
    }
    else
    {
        stDef_SmtpServer server;
        server.sServer = req->sServer;
        server.nPort = req->nPort > 65535 ? -1 : int(req->nPort);
        server.sUserID = req->sUserID;
        server.sPassword = req->sPassword;
        server.bAuth = req->bAuth == 1;
        server.bSSL = req->bSSL == 1;
        server.sCAFile = w->sCAFile;
        server.pAbort = &w->abort;
        const std::vector<std::string> files = SplitPaths(req->sAttachments);
        for (const std::string &f : files)
            CSFunc::s_S_Debug("Attach %s", f.c_str());
        stDef_SmtpServer::stDef_Reply reply;
        server.m_S_SendMail(req->sSender, req->sRecipients, req->sSubject, req->sBody, files, answer, &reply);
        ++req->nTries;
        if (!answer.empty() && reply.bTransient && req->nTries <= kRetries && !w->abort.m_F_b_IsAborted())
        {
            // Kept with its files for the next try; answered once that has decided, unless
            // its sender would stop waiting first.
            const uint64_t tick = QxSys::GetTickCount64();
            const bool waited = req->hPipe != stDef_MailRequest::vs_hNoAnswer;
            const bool soon =
                waited && tick + uint64_t(w->nWaitedRetryStepMs) <= req->nQueuedMs + uint64_t(w->nAnswerWithinMs);
            const int step = soon ? w->nWaitedRetryStepMs : w->nRetryStepMs;
            s_S_LogFailure(w, *req, answer, reply.sText, true, step);
            req->nDueMs = tick + uint64_t(step);
            if (waited && !soon)
            {
                // One answer only: the outcome of the later tries is in the system log.
                const std::string putOff = "Mail Put Off:" + (reply.sText.empty() ? answer : reply.sText) +
                                           "; tried again in " + std::to_string((step + 999) / 1000) + " s";
                CSFunc::s_S_Debug("SmtpService %s", putOff.c_str());
                {
                    std::lock_guard<std::mutex> lock(w->mtxOwner);
                    if (w->pOwner)
                        w->pOwner->m_S_Answer(putOff, req->hPipe);
                }
                req->hPipe = stDef_MailRequest::vs_hNoAnswer;
            }
            w->lstRetry.push_back(std::move(req));
            return 0;
        }
        if (answer.empty())
            answer = "Send Mail OK";
        else
            s_S_LogFailure(w, *req, answer, reply.sText, false, 0);
        for (const std::string &f : files)
            w->folders.m_F_b_Delete(f);
    }
    CSFunc::s_S_Debug("SmtpService %s", answer.c_str());
    if (req->hPipe != stDef_MailRequest::vs_hNoAnswer)
    {
        std::lock_guard<std::mutex> lock(w->mtxOwner);
        if (w->pOwner)
            w->pOwner->m_S_Answer(answer, req->hPipe);
    }
    return 0;
}

void CPipeServer_SMTP::s_S_LogFailure(stDef_Worker *pl_pWorker, const stDef_MailRequest &vl_req,
                                      const std::string &vl_sAnswer, const std::string &vl_sServerReply,
                                      bool vl_bRetry, int vl_nNextMs)
{
    // The server's own reply when it gave one, else the reason of the failure.
    const QString why = QString::fromStdString(vl_sServerReply.empty() ? vl_sAnswer : vl_sServerReply);
    QString text = vl_req.sRecipients.empty()
                       ? QStringLiteral("Mail failed: %1").arg(why)
                       : QStringLiteral("Mail to %1 failed: %2").arg(QString::fromStdString(vl_req.sRecipients), why);
    if (vl_bRetry)
        text += QStringLiteral(" (try %1 of %2, again in %3 s)")
                    .arg(vl_req.nTries)
                    .arg(kRetries + 1)
                    .arg((vl_nNextMs + 999) / 1000);
    else if (vl_req.nTries > 1)
        text += QStringLiteral(" (try %1, given up)").arg(vl_req.nTries);
    CSFunc::s_S_Debug("SmtpService %s", text.toUtf8().constData());
    if (!pl_pWorker->sysLog.m_F_b_Write(kLogTypeSystem, text))
        CSFunc::s_S_Debug("SmtpService: the system log did not take the failure");
}
