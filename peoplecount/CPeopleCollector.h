#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CSqliteDb;
class CXmlObj;

// One camera to ask for people counts, read from its device element.
struct stDef_PeopleCamera
{
    int nDev = 0;
    std::string sIp;
    std::string sUser;
    QString sPwdCipher; // decrypted only for a request
    std::string sMac;
    int nPort = 80;
};

// The people-counting collector's work: the hourly poll of a camera, the day back-fill
// and the prune, all writing "PeopleCount.db". A poll and the day pass may run on two
// threads, each with its own connection.
class CPeopleCollector
{
public:
    static constexpr const char *vs_szDbName = "PeopleCount.db";
    static constexpr const char *vs_szCreate =
        "CREATE TABLE IF NOT EXISTS PeopleCount (  DeviceNumber  INTEGER NOT NULL,  CounterIndex  INTEGER NOT "
        "NULL,  Enable        INTEGER NOT NULL DEFAULT 0,  Date          TEXT    NOT NULL,  TimeHour      INTEGER "
        "NOT NULL,  InCount       INTEGER,  OutCount      INTEGER,  MAC           TEXT NOT NULL,  PRIMARY KEY "
        "(MAC, CounterIndex, Date, TimeHour));";
    static constexpr int vs_nPollTimeOutMs = 3000;
    static constexpr int vs_nDayTimeOutMs = 10000;
    // Larger answers are dropped unread.
    static constexpr long vs_nMaxAnswer = 8L * 1024 * 1024;

    // vl_fnClock gives now in UTC ms; vl_stZone is the environment's zone.
    explicit CPeopleCollector(const TIME_ZONE_INFORMATION &vl_stZone,
                              std::function<uint64_t()> vl_fnClock = nullptr);

    // The cameras worth asking: device elements 0..63 with an address and DevType "0".
    static std::vector<stDef_PeopleCamera> s_F_v_ReadCameras(const CXmlObj &vl_objXml);
    // Opens (creating it in an existing folder) the database with its table; false when
    // the folder is missing or the file cannot be used.
    static bool s_F_b_OpenDb(CSqliteDb &vl_objDb, const QString &vl_sFolder);

    // How a camera answered its last poll.
    enum class emDef_CamState
    {
        Unknown,    // not asked yet
        Ok,         // every answer read
        NoAnswer,   // no connection, no answer in time, or an HTTP error
        Refused,    // the user name or password was refused
        Unreadable, // an answer that is no enable state or no report
    };

    // The hourly poll of one camera into vl_objDb. An answer that cannot be read leaves the
    // stored hours as they are. A change of the camera's state gives one system-log row;
    // when it answers again after a failure, today's hours are filled from its report.
    void m_S_PollDevice(const stDef_PeopleCamera &vl_stCam, CSqliteDb &vl_objDb);
    // The whole report of one local day of one camera, both counters, in one transaction;
    // records that begin after now are left out.
    void m_S_FillDay(const stDef_PeopleCamera &vl_stCam, const SYSTEMTIME &vl_stDay, CSqliteDb &vl_objDb);
    // The daily pass on its own connection: prune before today minus vl_nKeepDays (none
    // when 0 or less), then yesterday for every camera, until closing is set.
    void m_S_DayPass(const std::vector<stDef_PeopleCamera> &vl_arrCams, const QString &vl_sFolder, int vl_nKeepDays);
    // Deletes the rows dated before vl_sDate.
    static int s_F_n_Prune(CSqliteDb &vl_objDb, const std::string &vl_sDate);

    // Where the rows about a camera's state go (the system log); none: not written.
    void m_S_SetSysLog(std::function<void(const QString &)> vl_fnSysLog) { vm_fnSysLog = std::move(vl_fnSysLog); }

    void m_S_SetClosing() { vm_bClosing.store(true); }
    bool m_F_b_Closing() const { return vm_bClosing.load(); }
    uint64_t m_F_n_Now() const { return vm_fnClock(); }
    const TIME_ZONE_INFORMATION *m_F_p_Zone() const { return &vm_stZone; }

private:
    // The answer body (Ok), or why there is none.
    emDef_CamState m_F_e_Get(const stDef_PeopleCamera &vl_stCam, const std::string &vl_sPath, int vl_nTimeOutMs,
                             std::string &vl_sAnswer);
    // The camera's new state: a row when it changed (none for a first good poll); true
    // when it answers again after a failure.
    bool m_F_b_SetState(const stDef_PeopleCamera &vl_stCam, emDef_CamState vl_eState);
    // false (logged once per device) when the camera has no MAC.
    bool m_F_b_MacOk(const stDef_PeopleCamera &vl_stCam);
    static bool s_F_b_Insert(CSqliteDb &vl_objDb, int vl_nDev, int vl_nCounter, bool vl_bEnable,
                             const std::string &vl_sDate, int vl_nHour, int64_t vl_nIn, int64_t vl_nOut,
                             const std::string &vl_sMac);

    TIME_ZONE_INFORMATION vm_stZone{};
    std::function<uint64_t()> vm_fnClock;
    std::function<void(const QString &)> vm_fnSysLog;
    std::atomic<bool> vm_bClosing{false};
    std::mutex vm_csLogged;
    std::set<int> vm_setNoMacLogged;
    std::map<int, emDef_CamState> vm_mapState; // by device number
};
