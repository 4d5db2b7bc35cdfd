#pragma once

#include "services/backup/CBackupSettings.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

class CBackupSignal;
namespace pugi { class xml_node; }

// The recording recovery of one backup server: fetch the server's list of the recordings
// it made for this recorder (every list period), keep a local copy of it, and download each
// listed file that is not here yet into the record path ("BackupData%03d/<day>UTC/CH%03d").
// The copy's "Recover" and "RecoverCount" marks remember what was handled.
//
// Outside input is checked before it names anything here: a file's "Title" must be a plain
// record-file or index-file name, "Day" eight digits, "CamId" one of this recorder's devices
// and "Size" a sane byte count; other entries are skipped and reported once per list.
class CRecoveryServer
{
public:
    struct stDef_Timing
    {
        int64_t nPassMs = 1000;
        int64_t nSaveAgeSec = 30;           // the copy is saved at least this often
        uint64_t nPassCap = 2000000000;     // bytes of one day downloaded in one pass
        int nTries = 3;                     // failed downloads before a file is given up
        int nListTimeOutMs = 60000;
    };
    static constexpr int vs_nMaxDevice = 64;          // devices 0..63 record cameras
    static constexpr int64_t vs_nMaxFileSize = 1LL << 40;
    static constexpr int64_t vs_nMaxListSize = 256LL << 20;

    CRecoveryServer(const stDef_BackupServer &vl_stServer, std::shared_ptr<CBackupSignal> pl_pSignal,
                    const QString &vl_sConfigFolder, const QString &vl_sRecordPath, const QString &vl_sOwnIP,
                    const stDef_Timing &vl_stTiming);
    ~CRecoveryServer();
    CRecoveryServer(const CRecoveryServer &) = delete;
    CRecoveryServer &operator=(const CRecoveryServer &) = delete;

    // One pass of the recovery thread: the list fetch when due, then the processing.
    void m_S_Pass();
    // The fetch of the list into the local copy; false when nothing could be fetched.
    bool m_F_b_FetchList();
    // One walk over the local copy.
    void m_S_ProcessList();

    // "%s%s%03d.xml": the configuration folder, "backup" and the server's index.
    QString m_F_s_ListPath() const;
    // True for a name a recorder gives its record and index files.
    static bool s_F_b_IsRecordFileName(const QString &vl_sTitle);
    // The server's answer about its list: the list's byte count (1 .. vs_nMaxListSize) and
    // its path there; false for an answer that does not give both.
    static bool s_F_b_ParseListInfo(const QString &vl_sAnswer, int64_t &vl_nSize, QString &vl_sPath);

    bool m_F_b_Running() const { return vm_bRunning.load(); }
    void m_S_SetRunning(bool vl_b) { vm_bRunning.store(vl_b); }
    int m_F_n_Index() const { return vm_stServer.nIndex; }

private:
    void m_S_Report(const QString &vl_sKey, const QString &vl_sText);
    bool m_F_b_WalkDay(pugi::xml_node vl_day, const QString &vl_sWhere, int vl_nPath, int vl_nCamId,
                       const QString &vl_sDay, const QString &vl_sServerPath, int64_t vl_nFileCount);
    // Downloads or confirms one file; true when it is to be marked.
    bool m_F_b_File(const QString &vl_sFolder, const QString &vl_sServerPath, const QString &vl_sTitle,
                    int64_t vl_nSize, uint64_t &vl_nTotal);

    stDef_BackupServer vm_stServer;
    std::shared_ptr<CBackupSignal> vm_pSignal;
    QString vm_sConfigFolder;
    QString vm_sRecordPath;
    QString vm_sOwnIP;
    stDef_Timing vm_stTiming;
    int64_t vm_nLastFetch = 0; // s since 1970 UTC
    int64_t vm_nLastWrite = 0;
    bool vm_bFetched = false;
    std::set<QString> vm_setReported;        // bad entries told of since the last fetch
    std::map<QString, int> vm_mapFailed;     // failed downloads per local file
    std::atomic<bool> vm_bRunning{false};
};

// The recovery threads of all backup servers.
class CRecordRecovery
{
public:
    CRecordRecovery(std::shared_ptr<CBackupSignal> pl_pSignal, const CRecoveryServer::stDef_Timing &vl_stTiming);
    ~CRecordRecovery();
    CRecordRecovery(const CRecordRecovery &) = delete;
    CRecordRecovery &operator=(const CRecordRecovery &) = delete;

    // One thread per server; none without a record path.
    void m_S_Start(const std::vector<stDef_BackupServer> &vl_lst, const QString &vl_sConfigFolder,
                   const QString &vl_sRecordPath, const QString &vl_sOwnIP);
    // After the signal's stop: waits up to vl_nWaitMs; a thread still running keeps its server.
    void m_S_Stop(int64_t vl_nWaitMs = 60000);

private:
    std::shared_ptr<CBackupSignal> vm_pSignal;
    CRecoveryServer::stDef_Timing vm_stTiming;
    std::vector<std::pair<std::shared_ptr<CRecoveryServer>, std::thread>> vm_lst;
};
