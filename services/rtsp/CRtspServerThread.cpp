/*
 * Runs the RTSP server and the HTTP front door on one thread with a GLib main context of its own.
 * The run block is shared between the owner and the thread, so it lives until the later of the two
 * lets go. Stopping sets the watch flag and then wakes the context, and the loop ends at its next
 * test of the flag.
 */
#include "services/rtsp/CRtspServerThread.h"

#include "base/CSFunc.h"
#include "services/rtsp/CHttpFrontDoor.h"
#include "services/rtsp/CRtspSocket.h"
#include "services/rtsp/QXRTSPServer.h"

#include <glib.h>

#include <atomic>
#include <cstdio>

#include <unistd.h>

// What one run and its owner share: the watch flag and the loop's context.
struct CRtspServerThread::stDef_Run
{
    stDef_Config stConfig;
    std::atomic<bool> bWatch{false};
    GMainContext *pContext = g_main_context_new();

    ~stDef_Run() { g_main_context_unref(pContext); }
};

CRtspServerThread::CRtspServerThread() = default;

CRtspServerThread::~CRtspServerThread() { m_S_Stop(); }

int CRtspServerThread::m_F_n_Start(const stDef_Config &vl_stConfig)
{
    m_S_Stop();
    auto run = std::make_shared<stDef_Run>();
    run->stConfig = vl_stConfig;
    // The thread argument is a plain pointer, so the shared pointer travels in a heap block; the
    // thread procedure deletes it, or this method does when no thread started.
    auto *start = new std::shared_ptr<stDef_Run>(run);
    if (!vm_objThread.m_F_n_CreaetThreadByCount(1, s_F_n_ServerProc, start))
    {
        delete start;
        return 0;
    }
    vm_pRun = run;
    return 1;
}

void CRtspServerThread::m_S_Stop(int vl_nWaitMs)
{
    if (!vm_pRun)
        return;
    vm_pRun->bWatch.store(true);
    // The loop may be blocked inside an iteration and would not see the flag; waking after the
    // store makes it test the new value.
    g_main_context_wakeup(vm_pRun->pContext);
    if (vm_objThread.m_F_n_CloseThread(vl_nWaitMs) != 0)
        CSFunc::s_S_Debug("RtspService: the server thread did not end within %d ms; it ends on its own", vl_nWaitMs);
    vm_pRun.reset();
}

bool CRtspServerThread::m_F_b_IsRunning() { return vm_objThread.m_F_b_IsCreate(); }

unsigned long CRtspServerThread::s_F_n_ServerProc(void *pl_pStart)
{
    std::shared_ptr<stDef_Run> run;
    {
        auto *start = static_cast<std::shared_ptr<stDef_Run> *>(pl_pStart);
        run = std::move(*start);
        delete start;
    }
    const stDef_Config &cfg = run->stConfig;
    GMainContext *ctx = run->pContext;
    g_main_context_push_thread_default(ctx);

    std::string err;
    const int rtspFd = CRtspSocket::s_F_n_Listen(cfg.nRtspPort, err);
    if (rtspFd < 0)
    {
        fprintf(stderr, "Failed to create RTSP server: %s\n", err.c_str());
        fflush(stderr);
        // Ends the whole process without flushing stdio, hence the fflush before it.
        _exit(1);
    }
    {
        // The inner block destroys the door before the server it was made from, and both while the
        // context is still this thread's default.
        QXRTSPServer server(cfg.pEnv, ctx);
        server.m_S_ServeRtspPort(rtspFd);
        CHttpFrontDoor door(server, ctx, cfg.sWorker);
        const int httpFd = CRtspSocket::s_F_n_Listen(cfg.nHttpPort, err);
        if (httpFd >= 0)
            door.m_S_Serve(httpFd);
        else
            CSFunc::s_S_Debug("RtspService: no HTTP port (%s); RTSP only", err.c_str());

        while (!run->bWatch.load())
            g_main_context_iteration(ctx, TRUE);
    }
    g_main_context_pop_thread_default(ctx);
    return 0;
}
