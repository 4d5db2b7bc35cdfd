/*
 * Moves hardware figures into the shared system block and carries out requests found there, driven
 * by the timer ids. Starting work and a system stamp change both build a fresh set of monitors;
 * the status timer samples them and stores the results, and the log timer reads its figures back
 * from the block. The block is looked up again for each job, and a job does nothing when there is
 * none.
 */
#include "services/hwstatus/CHWStatusServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "platform/QxClock.h"
#include "services/hwstatus/CCPUTemp.h"
#include "services/hwstatus/CCPUUsageRate.h"
#include "services/hwstatus/CMemUsageRate.h"
#include "services/hwstatus/CSMART.h"
#include "services/hwstatus/CSmartSource_Linux.h"
#include "services/hwstatus/HWStatusShmFields.h"

#include <QDateTime>

#include <cstring>

namespace
{
    constexpr int kLogTypeStatus = 17;

    // Gives 0 for a missing sampler, one that is not ready or a failed sample. The sampler itself
    // still holds its last good value, but that old figure is not published as a current one.
    uint32_t SampleOrZero(CHWSampler *s)
    {
        return (s && s->m_F_b_IsReady() && s->m_F_b_Sample()) ? s->m_F_n_GetValue() : 0;
    }
}

CHWStatusServiceDlg::CHWStatusServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                         stDef_HWSources vl_stSources, std::unique_ptr<CDatabaseClient_System> pl_pLog)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_stSources(std::move(vl_stSources)), vm_pLog(std::move(pl_pLog))
{
    if (!vm_pLog)
        vm_pLog = std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString());
}

CHWStatusServiceDlg::~CHWStatusServiceDlg()
{
    // The monitors go first, so the process id stays in the heartbeat until the wait for the disk
    // threads is over.
    m_S_DeleteMonitor();
    // The skeleton clears the window handle; this program clears its process id too.
    if (stDef_HeartBeat *hb = m_F_p_GetHeartBeat())
        hb->dwProcessId = DWORD(0);
}

// Null when there is no shared block, so a caller must test the result before using it.
stDef_SystemInfo *CHWStatusServiceDlg::m_F_p_System() const
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    return shm ? shm->m_F_p_GetData() : nullptr;
}

void CHWStatusServiceDlg::m_S_OnStartWork() { m_F_b_InitMonitor(); }

void CHWStatusServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    if (!(vl_nChanged & QX_STAMP_SYSTEM))
        return;
    // The next read loads the saved file again.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    // Must follow the close, since building the disk watch reads the system XML. The old watch
    // still runs during the close, but it copied its drives and limits out of the XML when it was
    // initialised and does not read it again.
    m_F_b_InitMonitor();
}

// Can be called with no monitors built, as on the first start. Freeing the disk watch can hold the
// caller for up to 5 seconds when a disk query does not end.
void CHWStatusServiceDlg::m_S_DeleteMonitor()
{
    vm_pCPUTemp.reset();
    vm_pCPUUsage.reset();
    vm_pMemUsage.reset();
    vm_pSMART.reset(); // stops its threads, a bounded wait
}

// The three samplers are built even when the disk watch fails to initialise. The failed watch
// object is kept, and the status update then marks each disk record as not present.
bool CHWStatusServiceDlg::m_F_b_InitMonitor()
{
    m_S_DeleteMonitor();
    std::unique_ptr<CSmartSource> source =
        vm_stSources.fnSmartSource ? vm_stSources.fnSmartSource()
                                   : std::make_unique<CSmartSource_Linux>(vm_stSources.sSysfs, vm_stSources.sMountInfo,
                                                                          vm_stSources.sSmartctl);
    vm_pSMART = std::make_unique<CSMART>(std::move(source));
    bool running = false;
    if (vm_pSMART->m_F_b_Init(vm_pEnv->m_F_p_GetSystemXML()))
        running = vm_pSMART->m_F_b_IsRunning() || vm_pSMART->m_F_b_Start();
    vm_pCPUTemp = std::make_unique<CCPUTemp>(vm_stSources.sSysfs);
    vm_pCPUUsage = std::make_unique<CCPUUsageRate>(vm_stSources.sProc);
    vm_pMemUsage = std::make_unique<CMemUsageRate>(vm_stSources.sProc);
    return running;
}

bool CHWStatusServiceDlg::m_F_b_UpdateStatus()
{
    stDef_SystemInfo *sys = m_F_p_System();
    if (!sys)
        return false;
    HWStatusShm::CpuTemperature(*sys).Store(SampleOrZero(vm_pCPUTemp.get()));
    HWStatusShm::CpuUsage(*sys).Store(SampleOrZero(vm_pCPUUsage.get()));
    HWStatusShm::MemoryLoad(*sys).Store(SampleOrZero(vm_pMemUsage.get()));

    const bool init = vm_pSMART && vm_pSMART->m_F_b_IsInit();
    // The index is the physical drive number, not the place in the configuration: a disk
    // configured first with PhysicalDrive 3 fills record 3.
    for (size_t d = 0; d < HWStatusShm::vs_nDiskRecords; ++d)
    {
        HWStatusShm::DiskNumber(*sys, d).Store(uint32_t(d));
        CSMART::stDef_Disk disk;
        if (!init || !vm_pSMART->m_F_b_GetDisk(uint32_t(d), disk) || !disk.nPresent)
        {
            // A disk that went away keeps its last size and temperature.
            HWStatusShm::Store(HWStatusShm::DiskPresent(*sys, d), 0);
            continue;
        }
        // After a rebuild a disk can be present before its first S.M.A.R.T. pass is done; it then
        // shows the starting values, healthy with 0 MB and -1000 degrees.
        HWStatusShm::Store(HWStatusShm::DiskHealthy(*sys, d), disk.nHealthy ? 1 : 0);
        HWStatusShm::DiskTotalMB(*sys, d).Store(disk.nTotalMB);
        // The figures are unsigned, so free space above the total would wrap to a huge number; it
        // gives 0 instead. With 500000 total and 120000 free, 380000 is stored.
        HWStatusShm::DiskUsedMB(*sys, d).Store(disk.nTotalMB >= disk.nFreeMB ? disk.nTotalMB - disk.nFreeMB : 0);
        HWStatusShm::DiskTemperature(*sys, d).Store(disk.nTemperature);
        // Stored last, so that a returning disk is not marked present before its new figures are
        // written.
        HWStatusShm::Store(HWStatusShm::DiskPresent(*sys, d), 1);
    }
    return true;
}

// Logs what the block holds, not a new sample. The three disk totals are only read here; this
// class does not store them.
void CHWStatusServiceDlg::m_S_WriteStatusLog()
{
    stDef_SystemInfo *sys = m_F_p_System();
    if (!sys || !vm_pLog)
        return;
    // The casts make each argument the type that %lld expects, whatever the width of the field.
    const QString text = QString::asprintf(
        "CPU %lld,%lld, Mem %lld, Disk %lld,%lld,%lld", static_cast<long long>(HWStatusShm::CpuUsage(*sys).Load()),
        static_cast<long long>(HWStatusShm::CpuTemperature(*sys).Load()),
        static_cast<long long>(HWStatusShm::MemoryLoad(*sys).Load()),
        static_cast<long long>(HWStatusShm::TotalMB(*sys).Load()),
        static_cast<long long>(HWStatusShm::SpareMB(*sys).Load()),
        static_cast<long long>(HWStatusShm::FreeMB(*sys).Load()));
    stDef_DatabaseIdx_System idx;
    idx.u64Time = uint64_t(QDateTime::currentMSecsSinceEpoch());
    idx.nLogType = kLogTypeStatus;
    vm_pLog->m_F_n_AddRecord(idx, text);
}

void CHWStatusServiceDlg::m_S_CheckSetTime()
{
    stDef_SystemInfo *sys = m_F_p_System();
    if (!sys || HWStatusShm::Load(HWStatusShm::SetTimeRequest(*sys)) != 1)
        return;
    // The request is taken whether or not the clock can be set.
    HWStatusShm::Store(HWStatusShm::SetTimeRequest(*sys), 0);
    // Read after the flag is cleared, so a request posted from here on sets the flag again and is
    // found at the next timer call.
    const uint64_t raw = HWStatusShm::SetTimeValue(*sys).Load();
    // A plain cast of a value above INT64_MAX would turn negative, get past the range check below
    // and ask for a time before 1970. Clamped, it is dropped by that check.
    const int64_t sec = raw > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(raw);
    // Past the year 9999 no clock takes it.
    if (sec > 253402300799LL)
    {
        CSFunc::s_S_Debug("HWStatus: set-local-time request %llu out of range; dropped", static_cast<unsigned long long>(raw));
        return;
    }
    const int err = vm_stSources.fnSetClock ? vm_stSources.fnSetClock(sec) : QxClock::SetRealtime(sec);
    // Kept in a variable because constData() points into these bytes while the log calls use them.
    const QByteArray when = QDateTime::fromSecsSinceEpoch(sec).toString(Qt::ISODate).toUtf8();
    if (err == 0)
        CSFunc::s_S_Debug("HWStatus: clock set to %s (local time)", when.constData());
    else
        CSFunc::s_S_Debug("HWStatus: clock not set to %s: %s", when.constData(), std::strerror(err));
}

void CHWStatusServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    switch (vl_nId)
    {
    case vs_nTimerCheck:
    {
        stDef_SystemInfo *sys = m_F_p_System();
        // Only the value 1 counts as a request; other values are ignored.
        if (sys && HWStatusShm::Load(HWStatusShm::ShutdownRequest(*sys)) == 1)
            m_S_OnClose();
        break;
    }
    case vs_nTimerStatus:
        m_F_b_UpdateStatus();
        break;
    case vs_nTimerLog:
        m_S_WriteStatusLog();
        break;
    case vs_nTimerSetTime:
        m_S_CheckSetTime();
        break;
    default:
        break;
    }
}
