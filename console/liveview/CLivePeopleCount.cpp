/*
 * Answers people-count lookups from a cache that one worker thread fills from SQLite. A lookup
 * returns what the cache holds and queues the key when the value is missing or old; the worker
 * takes keys in order, queries without the lock and stores the result under it. vm_mtx guards the
 * cache, the queue and the flags, and is never held during a database call, which keeps lookups
 * short.
 */
#include "console/liveview/CLivePeopleCount.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/CSqliteDb.h"

#include <QDateTime>

#include <chrono>
#include <sqlite3.h>

namespace
{
    // Tells whether a counter has an enabled row for this very hour; the sums below take no hour
    // and cover the whole day.
    constexpr const char *kPresent = "SELECT 1 FROM PeopleCount WHERE MAC = ? AND Date = ? AND TimeHour = ? AND "
                                     "CounterIndex = ? AND Enable = 1 LIMIT 1";
    constexpr const char *kSums = "SELECT SUM(InCount), SUM(OutCount) FROM PeopleCount WHERE MAC = ? AND "
                                  "CounterIndex = ? AND Date = ?";
}

CLivePeopleCount::CLivePeopleCount(stDef_Clock vl_clock) : vm_clock(std::move(vl_clock))
{
    // Started in the body, when all members are built, since the worker uses the mutex and the
    // queue at once.
    vm_th = std::thread([this] { m_S_Worker(); });
}

CLivePeopleCount::~CLivePeopleCount()
{
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. Keys still queued are dropped; a running query is waited for.
        std::lock_guard lk(vm_mtx);
        vm_bStop = true;
    }
    vm_cv.notify_all();
    if (vm_th.joinable())
        vm_th.join();
}

CLivePeopleCount &CLivePeopleCount::s_F_o_Instance()
{
    static CLivePeopleCount obj;
    return obj;
}

uint64_t CLivePeopleCount::m_F_n_Steady()
{
    if (vm_clock.fnSteadyMs)
        return vm_clock.fnSteadyMs();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Called under the lock; the local date and hour are worked out at most once a second.
void CLivePeopleCount::m_S_Local(QString &vl_sDate, int &vl_nHour)
{
    if (vm_clock.fnLocal)
    {
        vm_clock.fnLocal(vl_sDate, vl_nHour);
        return;
    }
    const uint64_t now = m_F_n_Steady();
    // The negative start value forces the first reading. After that a new hour may show up to a
    // second late.
    if (vm_nHour < 0 || now - vm_nLocalAt >= 1000)
    {
        const QDateTime t = QDateTime::currentDateTime();
        const QDate d = t.date();
        vm_sDate = QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day());
        vm_nHour = t.time().hour();
        vm_nLocalAt = now;
    }
    vl_sDate = vm_sDate;
    vl_nHour = vm_nHour;
}

stDef_PeopleCounts CLivePeopleCount::m_F_st_Get(const QString &vl_sDbPath, const QString &vl_sMac)
{
    std::lock_guard lk(vm_mtx);
    QString sDate;
    int nHour = 0;
    m_S_Local(sDate, nHour);
    Key key{vl_sDbPath, vl_sMac, sDate, nHour};
    auto it = vm_mapCache.find(key);
    const uint64_t now = m_F_n_Steady();
    // With 30000 ms, an entry aged 29999 ms is fresh and one aged 30000 ms is asked again.
    const bool bFresh = it != vm_mapCache.end() && it->second.bKnown && now - it->second.nAt < uint64_t(vs_nRefreshMs);
    // A key stays in vm_queued until its result is stored, so repeated draws do not queue it
    // twice, even while its query runs.
    if (!bFresh && !vm_queued.count(key))
    {
        vm_queued.insert(key);
        vm_queue.push_back(key);
        vm_cv.notify_one();
    }
    // An old value is still shown while its refresh runs. A new hour makes a new key, which has no
    // counters until the worker answers.
    return it != vm_mapCache.end() ? it->second.counts : stDef_PeopleCounts{};
}

bool CLivePeopleCount::m_F_b_WaitIdle(int vl_nMs)
{
    std::unique_lock lk(vm_mtx);
    return vm_cvIdle.wait_for(lk, std::chrono::milliseconds(vl_nMs), [this] { return vm_queue.empty() && !vm_bBusy; });
}

uint64_t CLivePeopleCount::m_F_n_Queries() const
{
    std::lock_guard lk(vm_mtx);
    return vm_nQueries;
}

stDef_PeopleCounts CLivePeopleCount::s_F_st_Query(CSqliteDb &vl_db, const QString &vl_sMac, const QString &vl_sDate,
                                                  int vl_nHour)
{
    stDef_PeopleCounts r;
    const std::u16string sMac = vl_sMac.toStdU16String(), sDate = vl_sDate.toStdU16String();
    for (int i = 0; i < 2; ++i)
    {
        {
            CSqliteStmt st = vl_db.m_F_o_Prepare(kPresent);
            if (!st.m_F_b_IsValid())
                continue;
            st.m_S_BindText(1, sMac);
            st.m_S_BindText(2, sDate);
            st.m_S_Bind(3, vl_nHour);
            st.m_S_Bind(4, i);
            if (st.m_F_n_Step() != SQLITE_ROW)
                continue;
        }
        r.bPresent[i] = 1;
        CSqliteStmt st = vl_db.m_F_o_Prepare(kSums);
        if (!st.m_F_b_IsValid())
            continue;
        // The parameter order differs from the first statement: here the counter is 2 and the date
        // 3.
        st.m_S_BindText(1, sMac);
        st.m_S_Bind(2, i);
        st.m_S_BindText(3, sDate);
        // SUM gives one row even when nothing matches, with NULL in it, so the row alone does not
        // prove a value. Rows of 5 at hour 9 and 3 at hour 10 give 8.
        if (st.m_F_n_Step() == SQLITE_ROW && !st.m_F_b_IsNull(0))
        {
            r.nIn[i] = int(st.m_F_n_Column(0));
            r.nOut[i] = int(st.m_F_n_Column(1));
        }
    }
    return r;
}

void CLivePeopleCount::m_S_Worker()
{
    std::unique_lock lk(vm_mtx);
    for (;;)
    {
        vm_cv.wait(lk, [this] { return vm_bStop || !vm_queue.empty(); });
        if (vm_bStop)
            return;
        const Key key = vm_queue.front();
        vm_queue.pop_front();
        // Set under the same lock as the removal, so m_F_b_WaitIdle cannot take an empty queue for
        // idle while this key is being worked on.
        vm_bBusy = true;
        lk.unlock();

        const QString &sPath = std::get<0>(key);
        stDef_PeopleCounts counts;
        CSqliteDb db;
        const bool bOpen = db.m_F_b_Open(sPath.toStdString(), CSqliteDb::OpenReadOnly);
        if (bOpen)
            counts = s_F_st_Query(db, std::get<1>(key), std::get<2>(key), std::get<3>(key));
        db.m_S_Close();

        lk.lock();
        if (!bOpen && vm_setLogged.insert(sPath).second)
            CSFunc::s_S_Debug("Live tiles: cannot open %s: no people counts", qPrintable(sPath));
        if (vm_mapCache.size() > 4096)
            vm_mapCache.clear(); // hours gone by
        // A failed open is stored too, with empty counts, so that file is tried again only after
        // the refresh time.
        stDef_Entry &e = vm_mapCache[key];
        e.counts = counts;
        e.bKnown = true;
        e.nAt = m_F_n_Steady();
        vm_queued.erase(key);
        ++vm_nQueries;
        vm_bBusy = false;
        if (vm_queue.empty())
            vm_cvIdle.notify_all();
    }
}
