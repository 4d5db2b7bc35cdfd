#pragma once

#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "base/CStdThread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

// Server end of a message-mode duplex named pipe: any number of clients, three workers
// (listen, read, send) that sleep until a client connects, a message arrives or an answer
// is queued. Every message that arrives is handed whole to m_S_Receive; the class adds no
// framing of its own.
//
// Only clients that run as this user are accepted. A message longer than the receive size
// is dropped whole (with a diagnostic); the client stays connected. Answers leave in the
// order they were queued.
//
// A derived class must call m_F_n_Stop in its own destructor, so that no worker calls
// m_S_Receive on a half-destroyed object.
class CPipeServer
{
public:
    // A client's identity; never reused within a process, 0 is none.
    using PipeHandle = uint64_t;

    CPipeServer(const QString &vl_sPipeName, int vl_nRecvSize, int vl_nMaxSendSize);
    virtual ~CPipeServer();
    CPipeServer(const CPipeServer &) = delete;
    CPipeServer &operator=(const CPipeServer &) = delete;

    // 0 when the name is empty (no thread is started), else 1.
    int m_F_n_Start();
    int m_F_n_Stop();
    // One listen pass: 1 when a client was taken into the client list.
    int m_F_n_SingleStep();
    // Queues a copy for that client; refused when too long or the client is unknown.
    void m_S_Send(const void *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe);
    void m_S_CloseClient();
    void m_S_CloseErrorClient();

protected:
    // One whole message from a client, on the read thread; the data is valid only during
    // the call.
    virtual void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe) = 0;

    static unsigned long s_F_n_ThreadRunListen(void *pl_pServer);
    static unsigned long s_F_n_ThreadRunGetData(void *pl_pServer);
    static unsigned long s_F_n_ThreadRunSend(void *pl_pServer);

private:
    struct stDef_PipeInst;
    using InstPtr = std::shared_ptr<stDef_PipeInst>;

    bool m_F_b_OpenListen();
    void m_S_CloseListen();
    void m_S_ReadPass();
    void m_S_SendPass();
    void m_S_ShutdownClients();
    void m_S_WaitSend();
    static void s_S_Signal(int vl_fd);
    static void s_S_Drain(int vl_fd);
    void m_S_MoveToError(const InstPtr &pl_pInst);
    InstPtr m_F_p_FindClient(PipeHandle vl_hPipe);

    QString vm_sPipeName;
    std::mutex vm_csClient; // guards the client and error lists
    std::vector<InstPtr> vm_lstClient;
    int vm_fdListen = -1;   // the pending instance: the listening socket
    ino_t vm_nListenIno = 0;
    int vm_nRecvSize;
    int vm_nMaxSendSize;
    CPtrListCS vm_lstSend;  // stDef_SendMsg*, first in first out
    CStdThread vm_thListen;
    CStdThread vm_thRead;
    CStdThread vm_thSend;
    std::vector<InstPtr> vm_lstError;
    std::atomic<PipeHandle> vm_nNextHandle{0};
    int vm_fdStop = -1;     // readable from a stop until the next start
    int vm_fdNewClient = -1; // wakes the read worker to take a new client into its wait
    std::mutex vm_mtxSend;
    std::condition_variable vm_cvSend;
    bool vm_bSendQueued = false;
};
