/*
 * Polls each watched recorder over HTTP and sets or clears recording flags in the shared device
 * blocks of the cameras that stand in for it. The status threads only publish what they read, as
 * atomics in their stDef_Entry; m_S_Check compares these with nTakenOver and calls m_S_TakeOver or
 * m_S_GiveBack on a change. m_S_Load must come before m_S_Start, since threads are made for the
 * entries present then and the list has no lock. The shared signal has to be stopped before
 * m_S_Stop, which otherwise waits on a check thread that does not end.
 */
#include "services/backup/CRecorderWatch.h"

#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDev_QX.h"
#include "services/backup/BackupShmFields.h"
#include "services/backup/CBackupSignal.h"
#include "services/backup/CBackupSysLog.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr const char *kStatusPath = "cgi-bin/Backup.cgi?action=RecordStatus";

// Grace and silence are spans of time: a wall clock set by someone must not end or stretch them.
int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct stDef_Camera
{
    stDef_BackupCamera cfg;
    nsBase::stDef_DeviceInfo *pDev = nullptr;
};
} // namespace

// Shared by the list and its status thread, so it stays valid for whichever of them lets go last.
struct CRecorderWatch::stDef_Entry
{
    stDef_WatchedRecorder cfg;
    std::vector<stDef_Camera> lstCam;
    CHTTP http;
    std::atomic<int> nOnline{0};
    std::atomic<int> nDiskError{0};
    std::atomic<int64_t> nLastAnswer{-1}; // monotonic ms; -1: never
    std::atomic<int> nTakenOver{0}; // written by the check thread (and the stop) only
    std::atomic<bool> bRunning{false};
    std::thread th;
};

namespace
{
// One status read: a part that tells the disk state. A read that ends without one (the
// reader gives up on a silent stream) is no answer.
bool ReadStatus(CRecorderWatch::stDef_Entry &e, int vl_nTimeOutMs, bool &vl_bDiskError)
{
    char buf[1024];
    std::memset(buf, 0, sizeof buf);
    // One byte less than the buffer is offered, so the zero at its end survives and strstr in
    // s_F_b_ParseStatus finds a terminated string.
    const long n = e.http.m_F_n_MultiPartStreamGet(kStatusPath, buf, int(sizeof buf) - 1, vl_nTimeOutMs);
    return n > 0 && CRecorderWatch::s_F_b_ParseStatus(buf, vl_bDiskError);
}

// Takes shared pointers and a copy of the timing and touches nothing of the CRecorderWatch,
// because m_S_Stop may detach this thread and the watch may be gone before it ends.
void StatusProc(std::shared_ptr<CRecorderWatch::stDef_Entry> pe, std::shared_ptr<CBackupSignal> sig,
                CRecorderWatch::stDef_Timing t)
{
    CRecorderWatch::stDef_Entry &e = *pe;
    int64_t backoff = t.nStatusMs;
    int64_t wait = t.nStatusMs;
    while (sig->m_F_b_Wait(wait))
    {
        bool disk = false;
        if (!ReadStatus(e, t.nReadTimeOutMs, disk))
        {
            // Offline: read again soon, a little later each time.
            e.nOnline.store(0);
            wait = backoff;
            // With the defaults the pauses after successive failures are 200, 400, 800, 1000 and
            // then 1000 ms; one good read sets both values back to 200.
            backoff = std::min(backoff * 2, t.nBackoffMaxMs);
            continue;
        }
        // The disk state and the answer time are stored before nOnline, so a check that sees the
        // recorder come online does not judge it by values from before the outage.
        e.nDiskError.store(disk ? 1 : 0);
        e.nLastAnswer.store(MonotonicMs());
        e.nOnline.store(1);
        wait = backoff = t.nStatusMs;
    }
    e.bRunning.store(false);
}
} // namespace

bool CRecorderWatch::s_F_b_ParseStatus(const char *pl_szPart, bool &vl_bDiskError)
{
    // A part without the key returns false and leaves vl_bDiskError untouched. "DiskError=false"
    // returns true with the flag cleared, as does any value that does not begin with "true".
    if (!pl_szPart || !std::strstr(pl_szPart, "DiskError="))
        return false;
    vl_bDiskError = std::strstr(pl_szPart, "DiskError=true") != nullptr;
    return true;
}

CRecorderWatch::CRecorderWatch(CEnvObj *pl_pEnv, CBackupSysLog *pl_pLog, std::shared_ptr<CBackupSignal> pl_pSignal,
                               const stDef_Timing &vl_stTiming)
    : vm_pEnv(pl_pEnv), vm_pLog(pl_pLog), vm_pSignal(std::move(pl_pSignal)), vm_stTiming(vl_stTiming)
{
}

CRecorderWatch::~CRecorderWatch()
{
    // The check thread uses this object, so it must be ended here; after an earlier m_S_Stop the
    // second call finds nothing to join and an empty list.
    vm_pSignal->m_S_Stop();
    m_S_Stop();
}

void CRecorderWatch::m_S_Load(const std::vector<stDef_WatchedRecorder> &vl_lst)
{
    for (const stDef_WatchedRecorder &w : vl_lst)
    {
        auto e = std::make_shared<stDef_Entry>();
        e->cfg = w;
        for (const stDef_BackupCamera &c : w.lstCam)
        {
            CShmDev_QX *dev = vm_pEnv->m_F_p_GetShmDevInfo(c.nOwnDev, false);
            nsBase::stDef_DeviceInfo *info = dev ? dev->m_F_p_GetData() : nullptr;
            if (!info)
                continue;
            BackupShm::SetFailoverCamera(*info);
            BackupShm::FailoverRecordStatus(*info).Store(c.nRecordStatus);
            e->lstCam.push_back({c, info});
        }
        // A failed init is only reported. The entry is still added, so positions in vm_lst keep
        // matching those in vl_lst, which m_F_b_TakenOver and m_F_b_Online rely on.
        if (!e->http.m_S_Init(w.sIP.toLocal8Bit().constData(), w.sUser.toLocal8Bit().constData(),
                              w.sPass.toLocal8Bit().constData(), w.nPort))
            CSFunc::s_S_Debug("Backup: watched recorder %03d: address or credentials too long", w.nIndex);
        vm_lst.push_back(std::move(e));
    }
}

void CRecorderWatch::m_S_Start()
{
    vm_nStartMs = MonotonicMs();
    for (const auto &pe : vm_lst)
    {
        // Set before the thread exists: if the thread set it itself, an early m_S_Stop could read
        // false and join without regard to its deadline.
        pe->bRunning.store(true);
        pe->th = std::thread(StatusProc, pe, vm_pSignal, vm_stTiming);
    }
    if (!vm_lst.empty())
        vm_thCheck = std::thread([this] {
            while (vm_pSignal->m_F_b_Wait(vm_stTiming.nCheckMs))
                m_S_Check();
        });
}

void CRecorderWatch::m_S_Check()
{
    const int64_t now = MonotonicMs();
    if (now - vm_nStartMs < vm_stTiming.nGraceMs)
        return;
    for (const auto &pe : vm_lst)
    {
        stDef_Entry &e = *pe;
        const bool taken = e.nTakenOver.load() != 0;
        // Acts only when the reported state and nTakenOver disagree, so flags and log entries are
        // written once per change. A recorder that was taken over and is offline stays taken over
        // until it answers without a disk error.
        if (e.nOnline.load())
        {
            if (!e.nDiskError.load() && taken)
                m_S_GiveBack(e);
            else if (e.nDiskError.load() && !taken)
                m_S_TakeOver(e);
        }
        else if (!taken)
        {
            const int64_t last = e.nLastAnswer.load();
            // A recorder that has never answered is taken over at the first check after the grace.
            // Otherwise, with nSilenceMs 10001 and a last answer at 50000, a check at 60000 does
            // nothing and one at 60001 takes over.
            if (last < 0 || now - last >= vm_stTiming.nSilenceMs)
                m_S_TakeOver(e);
        }
    }
}

void CRecorderWatch::m_S_TakeOver(stDef_Entry &e)
{
    for (const stDef_Camera &c : e.lstCam)
    {
        if (c.cfg.nRecordStatus == 4)
            BackupShm::SetFailoverRecording(*c.pDev, 1);
        else if (c.cfg.nRecordStatus == 1)
        {
            // The alarm mark goes up before the recording flag, and m_S_GiveBack lowers them in
            // the reverse order, so here the flag is not set without the mark for these cameras.
            BackupShm::AlarmRecord(*c.pDev).Store(1);
            BackupShm::SetFailoverRecording(*c.pDev, 1);
        }
    }
    // Stored after the camera flags, so whoever sees the recorder as taken over finds them already
    // set.
    e.nTakenOver.store(1);
    if (vm_pLog)
        vm_pLog->m_F_b_Write(CBackupSysLog::vs_nBackupStart, QString::asprintf("NVR %03d Disconnect", e.cfg.nIndex));
}

void CRecorderWatch::m_S_GiveBack(stDef_Entry &e)
{
    for (const stDef_Camera &c : e.lstCam)
    {
        if (c.cfg.nRecordStatus == 4)
            BackupShm::SetFailoverRecording(*c.pDev, 1);
        else if (c.cfg.nRecordStatus == 1)
        {
            BackupShm::SetFailoverRecording(*c.pDev, 0);
            BackupShm::AlarmRecord(*c.pDev).Store(0);
        }
    }
    e.nTakenOver.store(0);
    if (vm_pLog)
        vm_pLog->m_F_b_Write(CBackupSysLog::vs_nBackupStop, QString::asprintf("NVR %03d Reconnect", e.cfg.nIndex));
}

void CRecorderWatch::m_S_Stop(int64_t vl_nWaitMs)
{
    // Joined first, so that no check can take a recorder over again after the loop below has given
    // it back, and nTakenOver keeps a single writer.
    if (vm_thCheck.joinable())
        vm_thCheck.join();
    // The cameras go back to their own recorder before anything else waits.
    for (const auto &pe : vm_lst)
        if (pe->nTakenOver.load())
            m_S_GiveBack(*pe);
    // One deadline for all recorders together: time spent waiting for the first is no longer
    // available to the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(vl_nWaitMs);
    for (const auto &pe : vm_lst)
    {
        if (!pe->th.joinable())
            continue;
        while (pe->bRunning.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pe->bRunning.load())
        {
            // Its entry lives on with the thread.
            CSFunc::s_S_Debug("Backup: status thread of recorder %03d still runs after the stop", pe->cfg.nIndex);
            pe->th.detach();
        }
        else
            pe->th.join();
    }
    vm_lst.clear();
}

// The index is the position in the loaded list, not the recorder's nIndex. Out of range, and for
// every index after m_S_Stop has cleared the list, the answer is false.
bool CRecorderWatch::m_F_b_TakenOver(int i) const
{
    return i >= 0 && i < int(vm_lst.size()) && vm_lst[size_t(i)]->nTakenOver.load() != 0;
}

bool CRecorderWatch::m_F_b_Online(int i) const
{
    return i >= 0 && i < int(vm_lst.size()) && vm_lst[size_t(i)]->nOnline.load() != 0;
}
