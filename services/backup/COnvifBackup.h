#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDevice_Base;
class CEnvObj;
class CShmEncVideo_QX;
class CXmlObj;

// The ONVIF backup: finds the intervals in which a camera's live stream was lost (system-log
// types 16 and 15), asks the camera through the ONVIF proxy which of it the camera kept on
// its own storage, replays each missing interval through device slot 65 (recorded by the
// recording service) and moves what was recorded into "BackupOnvifData/<day>UTC/CH%03d".
// Progress lives in "backup_onvif.xml" of the configuration folder.
//
// One thread calls m_S_Pass every few seconds; nothing here is shared with other threads.
class COnvifBackup
{
public:
    using FnCreateDriver = std::function<CDevice_Base *(int vl_nType)>;
    using FnClock = std::function<uint64_t()>;

    struct stDef_Config
    {
        int nChkConnectStatusSec = 30;  // between two log scans
        int nKeepDay = 30;              // days scanned and tried
        int nProxyTimeOutMs = 30000;
        bool bUtcDays = false;          // days by UTC instead of the PC's time zone
    };

    // Answers of the proxy beyond this are not read.
    static constexpr int64_t vs_nMaxAnswer = 1 << 20;
    static constexpr int vs_nSlot = 65;
    static constexpr int vs_nMaxTries = 3;

    // Day statuses.
    static constexpr int vs_nPending = 1;
    static constexpr int vs_nDone = 2;
    static constexpr int vs_nQueryFailed = -1;
    static constexpr int vs_nNoAddress = -2;
    static constexpr int vs_nNoRecordings = -3;
    // Record statuses beyond pending and done.
    static constexpr int vs_nBadTimes = -3;
    static constexpr int vs_nNotKept = -4;
    static constexpr int vs_nNoReturn = -5;

    COnvifBackup(CEnvObj *pl_pEnv, const stDef_Config &vl_stConfig, FnCreateDriver pl_fnCreate,
                 FnClock pl_fnClock = {});
    ~COnvifBackup();
    COnvifBackup(const COnvifBackup &) = delete;
    COnvifBackup &operator=(const COnvifBackup &) = delete;

    // One pass of the worker.
    void m_S_Pass();
    // Ends a running replay (the driver is released, slot 65's record-mode byte cleared).
    void m_S_Stop();

    // -- steps of a pass --
    void m_S_ScanLog(uint64_t vl_nNow);
    // The next device and day to copy; false when there is none.
    bool m_F_b_PickDay(uint64_t vl_nNow, int &vl_nDev, int &vl_nDay);
    // The recordings query and the check of the day's records: a day status.
    int m_F_n_QueryDay(int vl_nDev, int vl_nDay);
    bool m_F_b_StartReplay(int vl_nDev, int vl_nDay);
    // The running replay's record after its newest frame time.
    void m_S_EndReplay(uint64_t vl_nLastFrame);
    // Moves the slot's recordings of the running replay's day folders (those of vl_nDay
    // without a replay).
    void m_S_MoveRecordings(int vl_nDev, int vl_nDay);
    // The record folders' days (yyyymmdd, UTC, as the recording service names them) that a
    // replay of the times touches, oldest first.
    static std::vector<int> s_F_v_FolderDays(uint64_t vl_nFrom, uint64_t vl_nTo);

    bool m_F_b_Replaying() const { return vm_bReplay; }
    int m_F_n_ReplayRecord() const { return vm_nRecord; }
    QString m_F_s_StatePath() const;
    // The local date of a time as yyyymmdd.
    int m_F_n_Day(uint64_t vl_nTimeMs) const;

    // The proxy's answer to one request, read until the proxy closes; empty on failure.
    static QByteArray s_F_ba_AskProxy(int vl_nPort, const QByteArray &vl_baRequest, int vl_nTimeOutMs);

private:
    struct stDef_Interval
    {
        uint64_t nLost = 0; // ms since 1970 UTC
        uint64_t nBack = 0; // 0 while the stream has not come back
        int nStream = 0;
    };
    std::vector<std::vector<stDef_Interval>> m_F_v_ReadIntervals(uint64_t vl_nNow);
    void m_S_WriteIntervals(const std::vector<std::vector<stDef_Interval>> &vl_lstIntervals);

    uint64_t m_F_n_Now() const;
    void m_S_ReleaseSlot();
    std::vector<QString> m_F_v_Disks() const;
    void m_S_SetUpSlot(int vl_nDev, const CXmlObj &vl_objAnswer);
    void m_S_SetRecordMode(BYTE vl_byMode, bool vl_bCreate);

    CEnvObj *vm_pEnv;
    stDef_Config vm_stConfig;
    FnCreateDriver vm_fnCreate;
    FnClock vm_fnClock;
    bool vm_bReplay = false;
    int vm_nDev = -1;
    int vm_nDay = -1;
    int vm_nRecord = -1;
    std::vector<int> vm_vFolderDays; // of the running replay
    std::unique_ptr<CShmEncVideo_QX> vm_pRing;
    uint64_t vm_nLastScan = 0;
    bool vm_bScanned = false;
};
