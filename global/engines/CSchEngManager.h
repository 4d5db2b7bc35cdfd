#pragma once

// The schedule engine runs in the recorder only; the browser build leaves it out.
#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "platform/WinTypes.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CEnvObj;
struct stDef_SystemInfo;
namespace nsBase
{
    struct stDef_DeviceInfo;
    struct stDef_DevChRecord;
    struct stDef_DevChInfo;
}

// The clock of the schedule engine: the current local time. Tests give their own.
using SchClockFn = std::function<QDateTime()>;
// Where the engine reports what it refused in the schedule document (a system-log row).
using SchLogFn = std::function<void(const QString &)>;

// The recording schedule of one camera: finds the period of "schedule.xml" that holds
// the current minute and writes the camera's four record-status bytes.
class CSchEng
{
public:
    // One period of the schedule; all 0 = none.
    struct stDef_Period
    {
        int32_t nRecordType;
        int32_t nStartMinute;
        int32_t nEndMinute;
        int32_t nPreAlarm;
        int32_t nPostAlarm;
        int32_t nDIID;
        int32_t nDIMode;
        int32_t nEventForce;
    };

    // The most blocks a day can hold (one a minute) and the most special dates read.
    static constexpr int vs_nMaxBlocks = 1440;
    static constexpr int vs_nMaxSpecialDays = 1000;

    // One day of the document as read: the whole day (no element or no Count) or the
    // blocks that passed the bounds, in document order.
    struct stDef_Day
    {
        bool bAllDay = false;
        std::vector<stDef_Period> periods;
    };

    // Loads "schedule.xml" of the environment's configuration folder and the special
    // days from today on; what is refused goes to vl_fnLog.
    CSchEng(CEnvObj *pl_pEnv, const SchClockFn &vl_fnClock, SchLogFn vl_fnLog = {});
    ~CSchEng();
    CSchEng(const CSchEng &) = delete;
    CSchEng &operator=(const CSchEng &) = delete;

    // Binds to a device slot and channel and reads the slot's days; a slot without a device
    // block or a channel outside 0..63 leaves the entry inert.
    void m_S_Bind(int vl_nDev, int vl_nCh, stDef_SystemInfo *pl_pSystem);
    // True while a period is current; vl_now is the pass's local time.
    bool m_F_b_Evaluate(const QDateTime &vl_now);
    // Trigger handling after a true evaluation.
    void m_S_Apply(const QDateTime &vl_now);
    // Clears record-status bytes 0 and 1 and the current period.
    void m_S_Clear();

    int m_F_n_GetDev() const { return vm_nDev; }
    int m_F_n_GetCh() const { return vm_nCh; }
    const stDef_Period &m_F_st_GetPeriod() const { return vm_stPeriod; }
    const std::vector<int32_t> &m_F_v_GetSpecialDays() const { return vm_vSpecialDays; }

    // Reads one day element; every value is bounded, a bad block is refused and reported.
    stDef_Day m_F_st_ReadDay(const QString &vl_sPath, const QString &vl_sName) const;

private:
    bool m_F_b_FindPeriod(const stDef_Day &vl_stDay);
    void m_S_ReadDays();
    void m_S_Log(const QString &vl_sText) const;
    void m_S_SetStatus(int vl_nIndex, BYTE vl_byValue);
    BYTE m_F_by_GetStatus(int vl_nIndex) const;

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj vm_objSchedule;
    int32_t vm_nDev = -1;
    int32_t vm_nCh = -1;
    stDef_Period vm_stPeriod{};
    stDef_SystemInfo *vm_pSystem = nullptr;
    nsBase::stDef_DeviceInfo *vm_pDevInfo = nullptr;
    BYTE *pm_stScheduleStatus = nullptr;
    nsBase::stDef_DevChRecord *vm_pChRecord = nullptr;
    nsBase::stDef_DevChInfo *vm_pChInfo = nullptr;
    int32_t vm_nWeekDay = -1;
    int32_t vm_nMinute = 0;
    bool vm_bSpecialDay = false;
    int64_t vm_nEvalSecond = -1;
    bool vm_bResult = false;
    int64_t vm_nStopTime = 0;
    std::vector<int32_t> vm_vSpecialDays;
    SchLogFn vm_fnLog;
    stDef_Day vm_stWeek[7];
    std::vector<std::pair<int32_t, stDef_Day>> vm_vSpecial; // the special days of this slot
};

// The recording schedule engine of the system management service: one entry per device
// slot, a pass every 100 ms.
class CSchEngManager
{
public:
    static constexpr int vs_nEntries = 66; // slots 0..64 and one that is never bound
    static constexpr unsigned long vs_nPassMs = 100;

    // vl_fnLog gets each refusal once (the entries share the special-day list).
    explicit CSchEngManager(CEnvObj *pl_pEnv, SchLogFn vl_fnLog = {});
    // With vl_bStart false no thread runs; the owner calls m_S_RunPass itself.
    CSchEngManager(CEnvObj *pl_pEnv, SchClockFn vl_fnClock, bool vl_bStart, SchLogFn vl_fnLog = {});
    ~CSchEngManager();
    CSchEngManager(const CSchEngManager &) = delete;
    CSchEngManager &operator=(const CSchEngManager &) = delete;

    // One pass over every entry.
    void m_S_RunPass();
    CSchEng *m_F_p_GetEntry(int vl_nIndex) const;

    static unsigned long s_F_n_ThreadRun(void *pl_pEngine);

private:
    CEnvObj *vm_pEnv = nullptr;
    stDef_SystemInfo *vm_pSystem = nullptr;
    CStdThread vm_objThread;
    std::unique_ptr<CSchEng> vm_pEntry[vs_nEntries];
    SchClockFn vm_fnClock;
    SchLogFn vm_fnLog;
    std::mutex vm_csLogged;
    QSet<QString> vm_setLogged;
};
