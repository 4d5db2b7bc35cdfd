#pragma once

#include "base/CStdThread.h"
#include "eventengine/CEventUploader.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <condition_variable>
#include <deque>

class CDatabaseClient_System;
class CEnvObj;

// The FTP uploader of event files. The FTP action leaves its files in "FTPNew" of the
// configuration folder (written under a name beginning with "." and renamed when complete,
// so the scan never sees half a file); a scan thread queues what it finds every 3 s, five
// upload threads send each file with the settings of "Notification/FTP" in "system.xml".
// A failed file goes back as "%02d_<name>" with its try count, and after "FTPRetry" failures
// to "FTPError", whose scan writes one system-log line per file and deletes it.
//
// A path is queued once: it stays in the in-flight set from the scan that found it until its
// upload thread is done with it (under either name). Threads are never cut off: the
// destructor waits for a pass that outlasts its stop.
class CEvent_FTP : public CEventUploader
{
public:
    static constexpr int vs_nUploadThreads = 5;
    static constexpr int vs_nScanMs = 3000;
    static constexpr int vs_nLogTypeSystem = 35; // LOG_SYSTEM_LOG

    CEvent_FTP();
    ~CEvent_FTP() override;
    CEvent_FTP(const CEvent_FTP &) = delete;
    CEvent_FTP &operator=(const CEvent_FTP &) = delete;

    bool m_F_b_Init(CEnvObj *pl_pEnv) override;
    bool m_F_b_Run() override;
    bool m_F_bStop();
    void m_S_CreateFTPFolder();
    void m_S_SendFtp(const QString &vl_sPath);
    int m_F_n_AddSystemLog(int vl_nType, const QString &vl_sText);

    // One pass of each thread kind.
    void m_S_ScanNewFolder();
    void m_S_ScanErrorFolder();
    // False when the queue was empty.
    bool m_F_b_UploadOne();

    // "03_name" gives 3 and "name"; any other name gives 0 and itself.
    static int s_F_n_SplitCount(const QString &vl_sName, QString &vl_sRest);

private:
    struct stDef_Entry
    {
        int nCount = 0;
        QString sPath;
    };
    struct stDef_Settings
    {
        QString sServer, sUser, sPassword, sPath;
        QString sCAFile; // CA certificates of a TLS server; empty: the system's roots
        int nPort = 21;
        int nRetry = 5;
    };

    static unsigned long s_F_n_ThreadScanNew(void *pl_pSelf);
    static unsigned long s_F_n_ThreadScanError(void *pl_pSelf);
    static unsigned long s_F_n_ThreadUpload(void *pl_pSelf);
    bool m_F_b_Enqueue(const QString &vl_sPath);
    void m_S_Done(const QString &vl_sPath);
    stDef_Settings m_F_st_ReadSettings();
    void m_S_CloseAll();

    CEnvObj *vm_pEnv = nullptr;
    std::mutex vm_csQueue;
    std::deque<stDef_Entry> vm_lstQueue;
    std::condition_variable vm_cvQueue; // an entry was queued, or the uploaders stop
    bool vm_bStopping = false;          // under vm_csQueue
    std::set<QString> vm_setInFlight;
    std::unique_ptr<CStdThread> vm_pThScanNew;
    std::unique_ptr<CStdThread> vm_pThUpload[vs_nUploadThreads];
    std::unique_ptr<CStdThread> vm_pThScanError;
    bool vm_bInit = false;
    bool vm_bRunning = false;
    std::unique_ptr<CDatabaseClient_System> vm_pLog;
    std::mutex vm_mtxPass[vs_nUploadThreads + 2]; // one per thread, held for its pass
    std::atomic<int> vm_nNextSlot{0};
};
