#pragma once

#include "base/CStdThread.h"
#include "base/pipe/CPipeClient.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// A log pipe client that never holds up its caller: a call queues its record and returns;
// a sender thread packs what is queued into messages and writes them to the pipe, and
// reconnects while the log service is away (a restart). Up to vs_nMaxBacklog records
// (vs_nMaxBacklogBytes) wait meanwhile; further records are dropped, counted and reported
// in the diagnostics. A clean end gives the records still queued up to ten seconds to leave
// while the service takes them (none when it is known to be away); the diagnostics say what
// was not delivered (count and times) and how many were dropped for a full backlog.
class CDatabaseClient_Base
{
public:
    static constexpr size_t vs_nMaxBacklog = 10000;
    static constexpr size_t vs_nMaxBacklogBytes = 8u << 20;

    virtual ~CDatabaseClient_Base();
    CDatabaseClient_Base(const CDatabaseClient_Base &) = delete;
    CDatabaseClient_Base &operator=(const CDatabaseClient_Base &) = delete;

    // Records dropped because the backlog was full.
    uint64_t m_F_n_GetLostCount() const { return vm_nLost.load(); }

protected:
    explicit CDatabaseClient_Base(const QString &vl_sPipeName);

    // Queues one encoded record. 1 while the service is reachable; 0 when it is not (the
    // record waits in the backlog when there is room) or the record was dropped. The first
    // call waits a few ms at most, to learn whether the first connection succeeds.
    int m_F_n_Queue(std::vector<unsigned char> &&vl_rec);

private:
    enum emDef_Link
    {
        LinkUnknown,
        LinkUp,
        LinkDown,
    };

    static unsigned long s_F_n_ThreadRunSend(void *pl_pClient);
    unsigned long m_F_n_SendPass();
    // The diagnostic of what the end leaves undelivered; under vm_cs, the sender stopped.
    void m_S_ReportUndelivered() const;

    QString vm_sPipeName;
    CPipeClient vm_pipe;
    std::mutex vm_cs;
    std::condition_variable vm_cvWork;  // records queued, or stopping
    std::condition_variable vm_cvState; // link known, or backlog sent
    // Only the sender pops; callers only push at the back, so the sender's references to
    // the head stay valid while it writes them.
    std::deque<std::vector<unsigned char>> vm_lstBacklog;
    size_t vm_nBacklogBytes = 0;
    emDef_Link vm_eLink = LinkUnknown;
    bool vm_bStopping = false;
    bool vm_bWaitedOnce = false;
    uint64_t vm_nLostUnreported = 0;
    std::atomic<uint64_t> vm_nLost{0};
    CStdThread vm_thSend;
};
