#pragma once

#include <QObject>

#include <memory>

class CEnvObj;
class CPipeServer_SMTP;
class QEventLoop;
namespace QxMsg { class Endpoint; }

// The mail service's hidden dialog: a window ("SmtpService") that WM_CLOSE ends, and the
// mail pipe server, which lives from the dialog's opening to its end. No heartbeat (only
// its pid in its record): the watchdog asks over the pipe instead.
class CSmtpServiceDlg : public QObject
{
public:
    explicit CSmtpServiceDlg(CEnvObj *pl_pEnv = nullptr);
    ~CSmtpServiceDlg() override;
    CSmtpServiceDlg(const CSmtpServiceDlg &) = delete;
    CSmtpServiceDlg &operator=(const CSmtpServiceDlg &) = delete;

    // Opens the pipe and runs until the dialog ends; 0 then, -1 when the pipe cannot start.
    int m_F_n_DoModal();
    // The WM_CLOSE path: the dialog ends, queued mails go unanswered.
    void m_S_OnClose();
    // Safe from any thread: asks the dialog's thread to close it.
    void m_S_PostClose();

private:
    CEnvObj *vm_pEnv;
    std::unique_ptr<QxMsg::Endpoint> vm_pWnd;
    std::unique_ptr<CPipeServer_SMTP> vm_pServer;
    QEventLoop *vm_pLoop = nullptr;
    bool vm_bEnded = false;
};
