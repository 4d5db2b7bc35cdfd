#pragma once

#include "console/liveview/CWndDivHeader_Live.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

class CSqliteDb;

// Today's people counts of the live tiles' cameras, read from "PeopleCount.db" on a worker
// of its own so that the draw thread only looks a value up. Values are kept per database,
// camera MAC, date and hour, and asked again after vs_nRefreshMs. The database is opened
// read-only and never created; a missing or unusable file gives no counters (logged once
// per file), never a box.
class CLivePeopleCount
{
public:
    static constexpr int vs_nRefreshMs = 30000;

    // vl_fnNow: local time as (date "%04d/%02d/%02d", hour) and a steady ms clock; null for
    // the real ones.
    struct stDef_Clock
    {
        std::function<void(QString &, int &)> fnLocal;
        std::function<uint64_t()> fnSteadyMs;
    };

    explicit CLivePeopleCount(stDef_Clock vl_clock = {});
    ~CLivePeopleCount();
    CLivePeopleCount(const CLivePeopleCount &) = delete;
    CLivePeopleCount &operator=(const CLivePeopleCount &) = delete;

    // The process-wide cache of the console.
    static CLivePeopleCount &s_F_o_Instance();

    // The counts known for the camera now (no counters while none are known yet); asks the
    // worker when the value is missing or old. Never blocks on the database.
    stDef_PeopleCounts m_F_st_Get(const QString &vl_sDbPath, const QString &vl_sMac);
    // Waits until the worker has nothing to do; false after vl_nMs.
    bool m_F_b_WaitIdle(int vl_nMs);
    // How many times the database was queried (both counters of a camera count once).
    uint64_t m_F_n_Queries() const;

    // The two counters of a camera for a date and hour from an open database; bound
    // parameters only.
    static stDef_PeopleCounts s_F_st_Query(CSqliteDb &vl_db, const QString &vl_sMac, const QString &vl_sDate,
                                           int vl_nHour);

private:
    using Key = std::tuple<QString, QString, QString, int>; // database, MAC, date, hour
    struct stDef_Entry
    {
        stDef_PeopleCounts counts;
        uint64_t nAt = 0;
        bool bKnown = false;
    };
    void m_S_Worker();
    void m_S_Local(QString &vl_sDate, int &vl_nHour);
    uint64_t m_F_n_Steady();

    stDef_Clock vm_clock;
    mutable std::mutex vm_mtx;
    std::condition_variable vm_cv, vm_cvIdle;
    std::map<Key, stDef_Entry> vm_mapCache;
    std::deque<Key> vm_queue;
    std::set<Key> vm_queued;
    std::set<QString> vm_setLogged; // files whose failure was logged
    QString vm_sDate;
    int vm_nHour = -1;
    uint64_t vm_nLocalAt = 0;
    bool vm_bBusy = false;
    bool vm_bStop = false;
    uint64_t vm_nQueries = 0;
    std::thread vm_th;
};
