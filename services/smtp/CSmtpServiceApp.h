#pragma once

#include <memory>

namespace QxSys { class NamedMutex; }

// The mail service's application object: one instance per instance of the suite (the
// mutex "Velmorant Kiv Smtp Service"), SIGTERM and SIGINT handled like WM_CLOSE, and the
// hidden dialog run until it ends. It needs no system block. Exit codes as the other
// background programs': 0 ended, 1 could not start, 2 no owner-only runtime folder,
// 3 already running.
class CSmtpServiceApp
{
public:
    CSmtpServiceApp();
    ~CSmtpServiceApp();
    CSmtpServiceApp(const CSmtpServiceApp &) = delete;
    CSmtpServiceApp &operator=(const CSmtpServiceApp &) = delete;

    int m_F_n_Run(int argc, char **argv);

private:
    std::unique_ptr<QxSys::NamedMutex> vm_pMutex;
};
