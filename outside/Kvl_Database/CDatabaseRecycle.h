#pragma once

#include "base/CStdThread.h"

#include <QStringList>

#include <atomic>
#include <cstdint>

// Removes what is older than the days kept from the system, event and bitrate logs of the
// given folders, on a check thread of its own: once when started, then every vs_nCheckMs.
// A keep count of 0 or less keeps that log whole.
class CDatabaseRecycle
{
public:
    static constexpr unsigned long vs_nCheckMs = 10 * 60 * 1000;

    explicit CDatabaseRecycle(const QStringList &vl_lstFolder);
    ~CDatabaseRecycle();
    CDatabaseRecycle(const CDatabaseRecycle &) = delete;
    CDatabaseRecycle &operator=(const CDatabaseRecycle &) = delete;

    void m_S_SetKeepDay(int vl_nSystemDays, int vl_nEventDays, int vl_nBitrateDays);
    void m_S_StartChk();
    // One check as of vl_nNow (ms since 1970 UTC); the number of records removed.
    int64_t m_F_n_CheckOnce(uint64_t vl_nNow);
    // Checks done by the thread so far.
    int m_F_n_GetCheckCount() const { return vm_nChecks.load(); }

private:
    static unsigned long s_F_n_ThreadRunCheck(void *pl_pRecycle);

    QStringList vm_lstFolder;
    std::atomic<int> vm_arrKeepDay[3] = {0, 0, 0};
    std::atomic<int> vm_nChecks{0};
    CStdThread vm_thCheck;
};
