#pragma once

#include "base/CMemManage.h"
#include "base/CStdThread.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

// Client end of a message-mode duplex named pipe: connects on the first send, and a
// receive thread hands every answer whole to m_S_Receive. Only a server that runs as this
// user is accepted. An answer longer than the receive size is dropped whole.
//
// A derived class that overrides m_S_Receive must call m_F_n_Disconnect in its own
// destructor, so that the receive thread never calls into a half-destroyed object.
class CPipeClient
{
public:
    CPipeClient(const QString &vl_sPipeName, uint32_t vl_nRecvSize);
    virtual ~CPipeClient();
    CPipeClient(const CPipeClient &) = delete;
    CPipeClient &operator=(const CPipeClient &) = delete;

    // One whole message, on the receive thread; the base does nothing.
    virtual void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen);

    // 1 when connected (waits up to 100 ms for the server), else 0.
    int m_F_n_Connect();
    int m_F_n_Disconnect();
    // One message; 1 when written, 0 when not (no server, write failed, empty message).
    int m_F_n_SendData(const void *pl_pData, uint32_t vl_nLen);

protected:
    static unsigned long s_F_n_ThreadRunReceive(void *pl_pClient);

private:
    struct stDef_Conn;

    int m_F_n_ConnectLocked();
    void m_S_DisconnectLocked(int vl_nCloseMs);
    unsigned long m_F_n_ReceivePass();
    std::shared_ptr<stDef_Conn> m_F_p_Conn() const;

    std::mutex vm_cs; // serialises connect, send and disconnect
    // The connection and its receive buffer. A receive thread left running by a disconnect
    // (a slow m_S_Receive) keeps its own until its pass ends; m_S_Receive calls never overlap.
    mutable std::mutex vm_csConn;
    std::shared_ptr<stDef_Conn> vm_pConn;
    std::mutex vm_csReceive;
    QString vm_sPipeName;
    uint32_t vm_nRecvSize;
    CStdThread vm_thRecv;
};
