#pragma once

#include "services/onvifproxy/COnvifInterFace.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// The proxy's listener and worker: one TCP listener on 127.0.0.1, connections served one
// after another, each carrying one request document and one answer.
class COnvifServiceDlg
{
public:
    static constexpr int vs_nDefaultPort = 8487;
    static constexpr int vs_nMaxRequest = 4096;
    static constexpr int vs_nReadWaitMs = 5000;

    COnvifServiceDlg() = default;
    ~COnvifServiceDlg();
    COnvifServiceDlg(const COnvifServiceDlg &) = delete;
    COnvifServiceDlg &operator=(const COnvifServiceDlg &) = delete;

    // "OnvifPort" under "ServerSetup" of the instance's system.xml, else the default.
    static int s_F_n_ReadPort();
    // Listens and starts the worker; false when the port cannot be bound (the error
    // number in m_F_n_StartError).
    bool m_F_b_Start(int vl_nPort);
    int m_F_n_StartError() const { return vm_nStartErr; }
    // Stop flag, listener closed, worker awaited, client released.
    void m_S_Stop();

    // The answer to one request text; empty when the request is refused (no answer sent).
    QByteArray m_F_sz_Serve(const QByteArray &vl_szRequest);

private:
    void m_S_WorkerRun();
    void m_S_ServeConnection(int vl_nFd);
    static bool s_F_b_ReadRequest(int vl_nFd, QByteArray &vl_szRequest);
    QByteArray m_F_sz_RecordingsAnswer();

    std::atomic<bool> vm_bStop{true};
    int vm_nListen = -1;
    int vm_nStartErr = 0;
    int vm_nWake[2] = {-1, -1};
    std::thread vm_thWorker;
    std::unique_ptr<COnvifInterFace> vm_pClient;
};
