#pragma once

#include "base/CStdThread.h"
#include "base/pipe/CPipeServer.h"
#include "outside/Kvl_Database/CSqliteDb.h"
#include "outside/Kvl_Database/LogPipeWire.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

// A log pipe server: takes the records of every client off its pipe and writes them into
// the log's file in the log folder, one transaction per batch, on a writer thread of its own.
// It is the only writer of its file (apart from the recycler's deletions).
//
// A message that is not well formed is refused whole with a diagnostic; later messages are
// not affected. While the writer falls behind by vs_nMaxPending records the pipe's read
// thread waits, so clients queue instead of the server dropping. A file found damaged is
// moved aside, a new one is started and the batch is written there.
//
// A derived class calls m_S_StartWriter at the end of its constructor and m_S_Shutdown in its
// destructor.
class CDatabaseServer_Base : public CPipeServer
{
public:
    static constexpr size_t vs_nMaxPending = 100000;

    ~CDatabaseServer_Base() override;

protected:
    CDatabaseServer_Base(const QString &vl_sPipeName, const QString &vl_sFolder, const char *pl_szFile,
                         const char *pl_szSchema, unsigned vl_nOpMask);

    void m_S_StartWriter();
    // Stops the pipe, writes what is still queued and stops the writer.
    void m_S_Shutdown();

    // Statements of a freshly opened file; false when they cannot be made.
    virtual bool m_F_b_Prepare(CSqliteDb &vl_db) = 0;
    virtual void m_S_Unprepare() = 0;
    // Stores one record; an SQLite result code.
    virtual int m_F_n_Store(const QxLogWire::Record &vl_rec) = 0;

private:
    void m_S_Receive(const unsigned char *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe) final;
    static unsigned long s_F_n_ThreadRunWrite(void *pl_pServer);
    unsigned long m_F_n_WritePass();
    bool m_F_b_OpenDb();
    void m_S_CloseDb();
    // 1 written, 0 to retry later (file busy or cannot be opened), -1 the file is damaged.
    int m_F_n_WriteBatch(const std::deque<QxLogWire::Record> &vl_batch);
    void m_S_Write(std::deque<QxLogWire::Record> &vl_batch);

    std::string vm_sPath;
    const char *vm_pSchema;
    unsigned vm_nOpMask;
    CSqliteDb vm_db;

    std::mutex vm_cs;
    std::condition_variable vm_cvWork;  // records arrived, or stopping
    std::condition_variable vm_cvSpace; // the queue shrank, or stopping
    std::deque<QxLogWire::Record> vm_lstPending;
    size_t vm_nInFlight = 0; // records taken by the writer, not yet done
    bool vm_bStopping = false;
    CStdThread vm_thWrite;
};
