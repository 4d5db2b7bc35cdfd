/*
 * Takes log records from pipe clients and writes them to one SQLite file. m_S_Receive decodes a
 * message and queues its records under vm_cs; the writer thread takes batches from the head,
 * stores each in one transaction and puts back what could not be written. vm_cvWork wakes the
 * writer, and vm_cvSpace wakes receivers held by a full queue. The writer opens the file when it
 * first needs it, and m_S_Shutdown uses the database only once that thread has ended.
 */
#include "outside/Kvl_Database/CDatabaseServer_Base.h"

#include "base/CSFunc.h"
#include "outside/Kvl_Database/LogDbFiles.h"

#include <sqlite3.h>

#include <chrono>

namespace
{
    constexpr size_t kBatch = 4096;       // records per transaction at most
    constexpr int kRetryMs = 1000;        // after a busy or unopenable file
    constexpr int kDrainMs = 15000;       // writer close at the end: above a batch waiting out a busy file
}

CDatabaseServer_Base::CDatabaseServer_Base(const QString &vl_sPipeName, const QString &vl_sFolder,
                                           const char *pl_szFile, const char *pl_szSchema, unsigned vl_nOpMask)
    : CPipeServer(vl_sPipeName, int(QxLogWire::kMaxMessage), 16),
      vm_sPath(vl_sFolder.isEmpty() ? std::string() : QxLogDb::FilePath(vl_sFolder, pl_szFile)),
      vm_pSchema(pl_szSchema), vm_nOpMask(vl_nOpMask)
{
}

CDatabaseServer_Base::~CDatabaseServer_Base()
{
    m_F_n_Stop();
}

void CDatabaseServer_Base::m_S_StartWriter()
{
    vm_thWrite.m_F_n_CreaetThread(s_F_n_ThreadRunWrite, this);
}

void CDatabaseServer_Base::m_S_Shutdown()
{
    {
        std::lock_guard lock(vm_cs);
        // Set under the lock, so no waiting thread can test the flag and then miss the
        // notification.
        vm_bStopping = true;
    }
    // Receivers waiting for space are let go before the pipe stops, so they cannot hold the stop
    // up.
    vm_cvSpace.notify_all();
    m_F_n_Stop();
    vm_cvWork.notify_all();
    if (vm_thWrite.m_F_n_CloseThread(kDrainMs) != 0)
        return; // a writer stuck in the file keeps the file; its records go with it
    std::deque<QxLogWire::Record> rest;
    {
        std::lock_guard lock(vm_cs);
        rest.swap(vm_lstPending);
    }
    if (!rest.empty())
    {
        // The writer has ended, so this thread may use the database; the batch is left non-empty
        // only when writing failed.
        m_S_Write(rest);
        if (!rest.empty())
            CSFunc::s_S_Debug("Kvl_Database: %zu records for %s lost at the end", rest.size(), vm_sPath.c_str());
    }
    m_S_CloseDb();
}

void CDatabaseServer_Base::m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe)
{
    std::vector<QxLogWire::Record> recs;
    std::string why;
    if (!QxLogWire::DecodeMessage(pl_pData, vl_nLen, vm_nOpMask, recs, &why))
    {
        CSFunc::s_S_Debug("Kvl_Database: message of %u bytes from client 0x%08x refused (%s)", vl_nLen,
                          unsigned(vl_hPipe), why.c_str());
        return;
    }
    std::unique_lock lock(vm_cs);
    // The limit is tested before the whole message goes in, so the queue can pass it by a
    // message's records. During a stop the wait ends and the records are still queued.
    vm_cvSpace.wait(lock, [this] { return vm_lstPending.size() < vs_nMaxPending || vm_bStopping; });
    for (auto &rec : recs)
        vm_lstPending.push_back(std::move(rec));
    lock.unlock();
    vm_cvWork.notify_one();
}

unsigned long CDatabaseServer_Base::s_F_n_ThreadRunWrite(void *pl_pServer)
{
    return static_cast<CDatabaseServer_Base *>(pl_pServer)->m_F_n_WritePass();
}

unsigned long CDatabaseServer_Base::m_F_n_WritePass()
{
    // While the file cannot be opened the records stay queued, and a full queue then holds the
    // receivers back.
    if (!vm_db.m_F_b_IsOpen() && !m_F_b_OpenDb())
        return kRetryMs;
    std::deque<QxLogWire::Record> batch;
    {
        std::unique_lock lock(vm_cs);
        // A record or the stop wakes the writer (both under the lock); the bound is a safety net.
        vm_cvWork.wait_for(lock, std::chrono::milliseconds(1000),
                           [this] { return !vm_lstPending.empty() || vm_bStopping; });
        // Stopping with nothing left: a short pause keeps the thread from spinning until it is
        // closed.
        if (vm_bStopping && vm_lstPending.empty())
            return 10;
        // 10000 waiting records leave as batches of 4096, 4096 and 1808.
        const size_t n = std::min(kBatch, vm_lstPending.size());
        for (size_t i = 0; i < n; ++i)
        {
            batch.push_back(std::move(vm_lstPending.front()));
            vm_lstPending.pop_front();
        }
        vm_nInFlight = n;
    }
    if (batch.empty())
        return CStdThread::vs_nNoSleep;
    m_S_Write(batch);
    {
        // Pushing from the batch's tail keeps the order: for A, B first B and then A goes to the
        // front, ahead of newer arrivals.
        std::lock_guard lock(vm_cs);
        // what could not be written goes back to the head, in its order
        for (auto it = batch.rbegin(); it != batch.rend(); ++it)
            vm_lstPending.push_front(std::move(*it));
        vm_nInFlight = 0;
    }
    vm_cvSpace.notify_all();
    return batch.empty() ? CStdThread::vs_nNoSleep : kRetryMs;
}

void CDatabaseServer_Base::m_S_Write(std::deque<QxLogWire::Record> &vl_batch)
{
    // The second attempt is for a new file after damage. If that fails too, the batch stays with
    // the caller.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!vm_db.m_F_b_IsOpen() && !m_F_b_OpenDb())
            return;
        const int rc = m_F_n_WriteBatch(vl_batch);
        if (rc == 1)
        {
            vl_batch.clear();
            return;
        }
        if (rc == 0)
            return;
        // Damaged under our feet: keep it aside and write the batch into a new file.
        m_S_CloseDb();
        const std::string aside = CSqliteDb::s_F_s_MoveAside(vm_sPath);
        CSFunc::s_S_Debug("Kvl_Database: %s found damaged while writing; kept as %s, a new log started",
                          vm_sPath.c_str(), aside.empty() ? "(cannot move it)" : aside.c_str());
    }
}

int CDatabaseServer_Base::m_F_n_WriteBatch(const std::deque<QxLogWire::Record> &vl_batch)
{
    // IMMEDIATE takes the write lock at once, so a busy file shows here, before any record is
    // stored.
    int rc = vm_db.m_F_n_Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return CSqliteDb::s_F_b_IsDamage(rc) ? -1 : 0;
    for (const auto &rec : vl_batch)
    {
        rc = m_F_n_Store(rec);
        if (rc == SQLITE_DONE || rc == SQLITE_OK)
            continue;
        // The low byte of an extended code is its primary code: 778 & 0xFF is 10, SQLITE_IOERR.
        // These errors concern the file, not the record, so the whole batch is rolled back and a
        // later try cannot store part of it twice.
        if (CSqliteDb::s_F_b_IsDamage(rc) || (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_FULL ||
            (rc & 0xFF) == SQLITE_IOERR)
        {
            vm_db.m_F_n_Exec("ROLLBACK");
            return CSqliteDb::s_F_b_IsDamage(rc) ? -1 : 0;
        }
        // Other errors are taken as the record's own: it is left out and the batch goes on, since
        // retrying it would block the records behind it.
        CSFunc::s_S_Debug("Kvl_Database: a record for %s not stored (%s)", vm_sPath.c_str(), sqlite3_errstr(rc));
    }
    rc = vm_db.m_F_n_Exec("COMMIT");
    if (rc == SQLITE_OK)
        return 1;
    // A COMMIT refused as busy leaves the transaction open, and the next BEGIN would then fail.
    vm_db.m_F_n_Exec("ROLLBACK");
    return CSqliteDb::s_F_b_IsDamage(rc) ? -1 : 0;
}

bool CDatabaseServer_Base::m_F_b_OpenDb()
{
    if (vm_sPath.empty())
    {
        CSFunc::s_S_Debug("Kvl_Database: no log folder; records wait");
        return false;
    }
    if (!vm_db.m_F_b_OpenForWrite(vm_sPath, vm_pSchema))
        return false;
    if (!m_F_b_Prepare(vm_db))
    {
        // Left open, the database would pass the later m_F_b_IsOpen tests and be used without its
        // preparation.
        m_S_CloseDb();
        return false;
    }
    return true;
}

void CDatabaseServer_Base::m_S_CloseDb()
{
    // What was prepared on the connection is let go while it is still open.
    m_S_Unprepare();
    vm_db.m_S_Close();
}
