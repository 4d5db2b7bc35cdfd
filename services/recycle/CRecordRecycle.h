#pragma once

#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CDatabaseClient_System;
class CDiskSpace;
class CEnvObj;
struct stDef_DiskInfo;
struct stDef_SystemInfo;

// What the worker takes from outside besides the environment; the defaults are the real ones.
struct stDef_RecycleHooks
{
    std::shared_ptr<CDiskSpace> pSpace;  // null: the file system of each record path
    std::function<uint64_t()> fnNow;     // ms since 1970 UTC; null: the system clock
    bool bStartThreads = true;           // false: the caller runs rounds and checks itself
};

// Keeps the recording disks writable. The recycle thread, once a second, measures every
// disk of the disk table and publishes sizes and totals in the system block, moves day
// folders older than KeepTime into the disk's "del" folder (once per UTC day), moves one
// channel of the oldest day from every disk while no disk has space above the keep floor,
// and empties the "del" folders. The check thread looks every 10 s whether each camera
// under continuous recording still writes.
//
// Nothing is moved or deleted outside the record paths, the backup folders and their "del"
// folders; links are moved or deleted as links, never followed. Day folders are
// "YYYYMMDDUTC", channel folders "CH" and three digits.
//
// The two threads share only reads of the system block and of the folder lists, which do
// not change after construction.
class CRecordRecycle
{
public:
    static constexpr int vs_nDiskCount = 26;
    static constexpr int vs_nDevCount = 64;
    static constexpr uint64_t vs_nMinFloorMB = 20480;
    static constexpr unsigned long vs_nRecycleMs = 1000;
    static constexpr unsigned long vs_nCheckMs = 10000;
    static constexpr int vs_nCloseWaitMs = 10000;
    static constexpr size_t vs_nMoveErrFlag = 10;    // failed folders that raise the recycle error flag
    static constexpr uint64_t vs_nDelErrFlag = 100;  // failed deletions that raise it
    static constexpr uint64_t vs_nRetryMs = 3600000; // a folder that failed to move waits this long
    static constexpr uint64_t vs_nReportGapMs = 30000;
    static constexpr uint32_t vs_nMaxRetryLines = 3;
    // A channel folder whose files changed this recently is in use: a pair is being written
    // or was registered a moment ago.
    static constexpr uint64_t vs_nInUseMs = 60000;

    // Reads the configuration, fills the paths of the disk table, clears the recycling,
    // recording error and recycle error flags, opens the system-log client and starts both
    // threads (unless the hooks say otherwise). Without a system block it does nothing.
    explicit CRecordRecycle(CEnvObj *pl_pEnv, stDef_RecycleHooks vl_stHooks = {});
    // Stops both threads (m_S_Stop), then frees the log client.
    ~CRecordRecycle();
    CRecordRecycle(const CRecordRecycle &) = delete;
    CRecordRecycle &operator=(const CRecordRecycle &) = delete;

    // Sets the stop flag, then closes the recycle thread and the check thread, waiting up to
    // vs_nCloseWaitMs each. Moves and purges end between two files.
    void m_S_Stop();

    static unsigned long s_F_n_RecycleThreadRun(void *pl_pSelf); // returns vs_nRecycleMs
    static unsigned long s_F_n_CheckThreadRun(void *pl_pSelf);   // returns vs_nCheckMs

    // One round of the recycle thread: scan, expiry and oldest-day moves, purges.
    void m_S_RecycleRound();
    // The disk scan: totals as sums over the disks that answered ...
    void m_S_ChkDiskSpace();
    // ... or as n x the smallest free and spare size (one full disk makes spare 0).
    void m_S_ChkDiskSpaceMin();
    // Moves the channel folders of days older than KeepTime, at most once per UTC day.
    void m_S_MoveOverDay(std::vector<QString> vl_lstFolder, uint32_t &vl_nLastDay);
    // While the disks are full: one channel of the oldest day from every folder.
    void m_S_MoveOldest(std::vector<QString> vl_lstFolder, uint64_t &vl_nStartTime);
    // Deletes the files of the "del" folders; clears the recycling flag.
    void m_S_DeleteDelFile(std::vector<QString> vl_lstFolder, uint64_t &vl_nStartTime);
    // Moves every file below the source into the del folder as "<name><ms>", then removes
    // the source and each parent left empty below the record path. Nonzero when the source
    // was removed.
    int m_F_n_MoveToDel(const QString &vl_sSrc, const QString &vl_sDel);
    // True when the day folder holds a channel folder that may be moved. The day being
    // recorded (today's UTC day, or later) never may.
    bool m_F_b_ChkDayCanMove(const QString &vl_sFolder, const QString &vl_sDay);
    // True while a channel folder holds a pair that is open, or a file written or registered
    // within vs_nInUseMs.
    bool m_F_b_ChannelInUse(const QString &vl_sChannelFolder);
    // True when the channel's schedule for the day's weekday holds an event-recording slot.
    bool m_F_b_IsEventRecordDay(int vl_nCh, uint32_t vl_nDay);
    // One recording check; true when all is well.
    bool m_F_b_ChkRecordState();
    // Sum of the sizes of the regular files directly in the folder; 0 when it cannot be read.
    static uint64_t s_F_n_GetFolderSize(const QString &vl_sFolder);
    // Writes "Recycle Error <text>" into the system log; an empty text writes nothing.
    void m_S_AddSystemLog(const QString &vl_sText);
    // Writes "Recycle <text>" as a plain system-log row: the work of a recycler that keeps
    // its floor (moves, a recovery), which is no error.
    void m_S_AddSystemNote(const QString &vl_sText);

    // -- state, for the owner and tests --
    uint64_t m_F_n_GetKeepFloorMB() const { return vm_nKeepFloorMB; }
    int m_F_n_GetWriteDiskMode() const { return vm_nWriteDiskMode; }
    const std::vector<QString> &m_F_r_RecordPaths() const { return vm_lstRecordPath; }
    const std::vector<QString> &m_F_r_BackupFolders() const { return vm_lstBackup; }
    const std::vector<QString> &m_F_r_ProfileGFolders() const { return vm_lstProfileG; }
    size_t m_F_n_MoveErrorCount() const;
    uint64_t m_F_n_DeleteErrorCount() const;

    // "YYYYMMDD" of the UTC date of a time, as a number.
    static uint32_t s_F_n_UtcDay(uint64_t vl_nTimeMs);
    // The day number of a day-folder name ("YYYYMMDDUTC"); false for any other name.
    static bool s_F_b_DayOfName(const QString &vl_sName, uint32_t &vl_nDay);
    // The channel number of a channel-folder name ("CH" and three digits); false otherwise.
    static bool s_F_b_ChannelOfName(const QString &vl_sName, int &vl_nCh);

private:
    struct stDef_DevCheck
    {
        uint32_t nDay = 0;
        uint64_t nTime = 0;
        uint64_t nSize = 0;
    };
    struct stDef_DelError
    {
        uint64_t nCount = 0;
        uint64_t nLastLog = 0;
    };
    struct stDef_Space
    {
        bool bOk = false;
        uint64_t nTotal = 0, nFree = 0, nSpare = 0;
    };

    void m_S_ReadConfig();
    uint64_t m_F_n_Now() const;
    bool m_F_b_Stopping() const;
    // One pass over the disk table; vl_bMin picks the minimum form.
    void m_S_ScanDisks(bool vl_bMin);
    stDef_Space m_F_st_QueryDisk(stDef_DiskInfo &vl_stDisk, const QString &vl_sPath, bool vl_bMin);
    // UTC date of now minus the days, as YYYYMMDD.
    uint32_t m_F_n_CutoffDay(int vl_nDays) const;
    int m_F_n_ReadSystemInt(const char *pl_szAttr, int vl_nDefault);
    // True while a folder that failed to move waits for its retry.
    bool m_F_b_InMoveError(const QString &vl_sFolder);
    // False for a "del" that exists but is no real folder (a link, a file).
    bool m_F_b_DelUsable(const QString &vl_sDel);
    bool m_F_b_IsProtected(int vl_nCh, uint32_t vl_nDay, int vl_nKeepDays, uint32_t vl_nCutoff);
    // A diagnostic line written once per text, so a bad name or folder is not reported
    // every second.
    void m_S_NoteOnce(const QString &vl_sText);
    // The schedule document, loaded again when the file changed; null when it does not load.
    CXmlObj *m_F_p_Schedule();
    // The disks are below the floor and nothing may be moved: said once per change.
    void m_S_NoteFloor(bool vl_bUnmet);
    // The two endings of a recording check: a code found, or all well.
    void m_S_ReportCode(uint32_t vl_nCode);
    void m_S_ReportOK(bool vl_bWalked);

    CEnvObj *vm_pEnv = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    stDef_RecycleHooks vm_stHooks;
    CStdThread vm_thRecycle;
    CStdThread vm_thCheck;
    std::atomic<bool> vm_bStop{false};

    uint64_t vm_nKeepFloorMB = vs_nMinFloorMB;
    int vm_nWriteDiskMode = 1;
    int vm_nBackupEnable = 0;
    int vm_nProfileGEnable = 1;
    std::vector<QString> vm_lstRecordPath;
    std::vector<QString> vm_lstBackup;
    std::vector<QString> vm_lstProfileG;
    uint32_t vm_arrLastDay[3];
    uint64_t vm_arrStartTime[3] = {};
    bool vm_bMovedInRound = false; // an oldest-day move of this round moved a folder
    std::atomic<bool> vm_bFloorUnmet{false}; // at the floor with nothing to recycle (the check reads it)

    mutable std::mutex vm_csErrors;
    std::map<QString, uint64_t> vm_mapMoveError;  // folder -> time of its last failure
    std::map<QString, stDef_DelError> vm_mapDelError;
    uint64_t vm_nDelErrorCount = 0;
    std::set<QString> vm_setNoted;

    std::unique_ptr<CDatabaseClient_System> vm_pLog;

    CXmlObj vm_objSchedule;
    bool vm_bScheduleOk = false;
    int64_t vm_nScheduleStamp = -1;
    int64_t vm_nScheduleSize = -1;

    // recording check
    uint32_t vm_nLastCode = 0;
    uint32_t vm_nRetry = 0;
    uint64_t vm_nLastReport = 0;
    stDef_DevCheck vm_arrDev[vs_nDevCount];
};
