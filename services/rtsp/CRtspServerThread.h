#pragma once

#include "base/CStdThread.h"

#include <memory>
#include <string>

class CEnvObj;

// The server thread of the streaming service: one run per start. The run makes the RTSP
// server on the RTSP port and the front door on the HTTP port on a main context of its own,
// iterates it until stop sets the watch flag, and then drops every client, tunnel and
// waiting connection. When the RTSP port cannot be served the process ends with exit code 1
// after "Failed to create RTSP server: <reason>" on standard error; without the HTTP port
// the RTSP server runs alone.
class CRtspServerThread
{
public:
    struct stDef_Config
    {
        CEnvObj *pEnv = nullptr;
        int nRtspPort = 0;
        int nHttpPort = 0;
        std::string sWorker; // the worker program's full path
    };

    CRtspServerThread();
    ~CRtspServerThread(); // stops
    CRtspServerThread(const CRtspServerThread &) = delete;
    CRtspServerThread &operator=(const CRtspServerThread &) = delete;

    // 1 when the thread started, else 0. A running start is stopped first.
    int m_F_n_Start(const stDef_Config &vl_stConfig);
    // Sets the watch flag, wakes the loop and waits up to vl_nWaitMs for the run to end.
    // A run still ending after that finishes on its own with its own state.
    void m_S_Stop(int vl_nWaitMs = 1000);
    bool m_F_b_IsRunning();

    // Server procedure; its argument is the start block made by m_F_n_Start.
    static unsigned long s_F_n_ServerProc(void *pl_pStart);

private:
    struct stDef_Run;
    CStdThread vm_objThread;
    std::shared_ptr<stDef_Run> vm_pRun;
};
