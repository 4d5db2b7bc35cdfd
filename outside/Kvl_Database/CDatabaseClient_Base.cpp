#include "outside/Kvl_Database/CDatabaseClient_Base.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/LogPipeWire.h"

#include <chrono>
#include <cstring>
#include <string>

namespace
{
    constexpr int kFirstLinkWaitMs = 5;  // how long a call may wait for the first connection
    constexpr int kRetryMs = 250;        // between connection attempts while the service is away
    // A clean end waits this long for the backlog to leave while the service takes it: a
    // loaded machine may not run the sender for seconds.
    constexpr int kFinalFlushMs = 10000;
    constexpr int kIdleWaitMs = 30000;   // bound of an idle sender's wait
    constexpr int kCloseMs = 5000;       // above the pipe's 3 s send time-out: the sender's pass ends first
}

CDatabaseClient_Base::CDatabaseClient_Base(const QString &vl_sPipeName)
    : vm_sPipeName(vl_sPipeName), vm_pipe(vl_sPipeName, 16)
{
    vm_thSend.m_F_n_CreaetThread(s_F_n_ThreadRunSend, this);
}

CDatabaseClient_Base::~CDatabaseClient_Base()
{
    std::unique_lock lock(vm_cs);
    // A service known to be away gets no wait: nothing would take the records.
    vm_cvState.wait_for(lock, std::chrono::milliseconds(kFinalFlushMs),
                        [this] { return vm_lstBacklog.empty() || vm_eLink == LinkDown; });
    vm_bStopping = true;
    lock.unlock();
    vm_cvWork.notify_all();
    vm_thSend.m_F_n_CloseThread(kCloseMs);
    vm_pipe.m_F_n_Disconnect();
    lock.lock();
    m_S_ReportUndelivered();
}

void CDatabaseClient_Base::m_S_ReportUndelivered() const
{
    const uint64_t lost = vm_nLost.load();
    if (vm_lstBacklog.empty() && lost == 0)
        return;
    const std::string pipe = vm_sPipeName.toStdString();
    if (vm_lstBacklog.empty())
    {
        CSFunc::s_S_Debug("Kvl_Database: every waiting record for %s was delivered; %llu were dropped earlier for a full backlog",
                          pipe.c_str(), static_cast<unsigned long long>(lost));
        return;
    }
    // Every record begins with its time (a system record's time, an event's start).
    const auto timeOf = [](const std::vector<unsigned char> &rec) {
        uint64_t t = 0;
        if (rec.size() >= sizeof(QxLogWire::stDef_RecHead) + sizeof t)
            std::memcpy(&t, rec.data() + sizeof(QxLogWire::stDef_RecHead), sizeof t);
        return static_cast<unsigned long long>(t);
    };
    CSFunc::s_S_Debug("Kvl_Database: %zu records for %s not delivered at the end (%s), times %llu to %llu; "
                      "%llu dropped earlier for a full backlog",
                      vm_lstBacklog.size(), pipe.c_str(),
                      vm_eLink == LinkDown ? "the log service is away" : "the log service did not take them in time",
                      timeOf(vm_lstBacklog.front()), timeOf(vm_lstBacklog.back()), static_cast<unsigned long long>(lost));
}

int CDatabaseClient_Base::m_F_n_Queue(std::vector<unsigned char> &&vl_rec)
{
    std::unique_lock lock(vm_cs);
    if (vm_lstBacklog.size() >= vs_nMaxBacklog || vm_nBacklogBytes + vl_rec.size() > vs_nMaxBacklogBytes)
    {
        if (vm_nLostUnreported++ == 0)
            CSFunc::s_S_Debug("Kvl_Database: %zu records wait for the log service on %s; further records are dropped",
                              vm_lstBacklog.size(), vm_sPipeName.toUtf8().constData());
        ++vm_nLost;
        return 0;
    }
    vm_nBacklogBytes += vl_rec.size();
    vm_lstBacklog.push_back(std::move(vl_rec));
    vm_cvWork.notify_one();
    if (vm_eLink == LinkUnknown && !vm_bWaitedOnce)
    {
        // once per client: a burst of calls before the first answer must not add up
        vm_bWaitedOnce = true;
        vm_cvState.wait_for(lock, std::chrono::milliseconds(kFirstLinkWaitMs), [this] { return vm_eLink != LinkUnknown; });
    }
    return vm_eLink == LinkUp ? 1 : 0;
}

unsigned long CDatabaseClient_Base::s_F_n_ThreadRunSend(void *pl_pClient)
{
    return static_cast<CDatabaseClient_Base *>(pl_pClient)->m_F_n_SendPass();
}

unsigned long CDatabaseClient_Base::m_F_n_SendPass()
{
    std::vector<const std::vector<unsigned char> *> batch;
    size_t bytes = 0;
    {
        std::unique_lock lock(vm_cs);
        if (vm_eLink != LinkUnknown)
            // Woken by a record or the stop (both under the lock): the bound is only a safety
            // net, long enough that an idle client does not wake its program every second.
            vm_cvWork.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                               [this] { return !vm_lstBacklog.empty() || vm_bStopping; });
        if (vm_bStopping)
            return 10;
        uint32_t room = QxLogWire::kMaxMessage - QxLogWire::kHeadSize;
        for (const auto &rec : vm_lstBacklog)
        {
            if (rec.size() > room || batch.size() >= QxLogWire::kMaxRecords)
                break;
            room -= uint32_t(rec.size());
            bytes += rec.size();
            batch.push_back(&rec);
        }
    }
    int ok = 0;
    if (batch.empty())
    {
        if (vm_eLink != LinkUnknown)
            return CStdThread::vs_nNoSleep;
        ok = vm_pipe.m_F_n_Connect(); // learn early whether the service is there
    }
    else
    {
        ok = vm_pipe.m_F_n_SendData(QxLogWire::EncodeMessage(batch).data(),
                                    uint32_t(bytes + QxLogWire::kHeadSize));
    }
    {
        std::lock_guard lock(vm_cs);
        if (ok)
        {
            for (size_t i = 0; i < batch.size(); ++i)
                vm_lstBacklog.pop_front();
            vm_nBacklogBytes -= bytes;
            if (vm_nLostUnreported)
                CSFunc::s_S_Debug("Kvl_Database: %llu records were dropped before the log service on %s took the waiting ones",
                                  static_cast<unsigned long long>(vm_nLostUnreported), vm_sPipeName.toUtf8().constData());
            vm_nLostUnreported = 0;
        }
        vm_eLink = ok ? LinkUp : LinkDown;
    }
    vm_cvState.notify_all();
    return ok ? CStdThread::vs_nNoSleep : kRetryMs;
}
