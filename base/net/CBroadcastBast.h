#pragma once

#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "base/CStdThread.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>
#include <vector>

// Base of the LAN device searches: one UDP probe (broadcast or multicast) from every IPv4
// address of this PC, every datagram that comes back on those sockets collected for the
// search time, and the replies handed one by one to the derived class.
class CBroadcastBast
{
public:
    CBroadcastBast();
    virtual ~CBroadcastBast();
    CBroadcastBast(const CBroadcastBast &) = delete;
    CBroadcastBast &operator=(const CBroadcastBast &) = delete;

    // Called for each reply taken from the queue, on the caller of m_F_b_GetData; the reply
    // is released right after, so an override copies what it keeps.
    virtual void m_S_AnalysisData(CMemManage *pl_pReply);

    void m_S_BroadcastInfo(const QByteArray &vl_szDestAddr, int vl_nDestPort, int vl_nLocalPort,
                           const char *pl_pProbe, int vl_nProbeLen);
    void m_S_Broadcast(int vl_nSeconds);
    void m_S_StopThread();
    bool m_F_b_GetData();

    const QList<QByteArray> &m_F_r_GetLocalAddresses() const { return vm_lstLocalAddr; }

protected:
    void m_S_GetNetworkInterfaceInfo();
    static unsigned long s_F_n_ThreadRun(void *pl_pArg);

    static constexpr int vs_nReplyBufSize = 4096;

private:
    struct stDef_ThreadArg
    {
        CBroadcastBast *pl_pOwner = nullptr;
        QByteArray vm_szLocalAddr;
    };

    void m_S_SearchOn(const QByteArray &vl_szLocalAddr);

    QList<QByteArray> vm_lstLocalAddr;
    std::atomic<bool> vm_bStop{false};
    std::vector<std::unique_ptr<CStdThread>> vm_arrThread;
    QByteArray vm_szDestAddr;
    int vm_nDestPort = 0;
    std::atomic<int> vm_nSearchSec{0};
    int vm_nLocalPort = 0;
    CMemManage vm_objProbe;
    CPtrListCS vm_lstReply;
    std::vector<stDef_ThreadArg> vm_arrArg;
};
