#include "services/watchdog/CWatchDogDlg.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/mail/CPipeClient_SMTP.h"
#include "global/shm/CShmSystem.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxMsgRegistry.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"
#include "services/onvifproxy/OnvifPortNote.h"
#include "services/servicekit/CHeartBeatPolicy.h"

#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    constexpr int kMailBufSize = 1024;
    constexpr int kLogSystemError = 17; // SYS_LOG_SYSTEM_ERROR
    constexpr int kMaxTitle = 260;

    QString ExeName(int vl_nSlot) { return g_sProgramExe[vl_nSlot].toString(); }

    // A look at the endpoint list at least this often, whatever the folder says.
    constexpr int kWindowPassesPerLook = 20;

    bool Ended(int vl_nFd)
    {
        struct pollfd p = {vl_nFd, POLLIN, 0};
        int r;
        do
            r = poll(&p, 1, 0);
        while (r < 0 && errno == EINTR);
        return r > 0;
    }
}

CWatchDogDlg::CWatchDogDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv)
    : CServiceDlg(vl_stInfo, pl_pEnv)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSystem = shm ? shm->m_F_p_GetData() : nullptr;
    vm_pMail = std::make_unique<CPipeClient_SMTP>(CPreDef_QX::vs_sPipeNameSMTP.toString(), kMailBufSize);
    vm_pLog = std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString());
    for (int &fd : vm_arrPidFd)
        fd = -1;
    const std::string folder = QxMsgRegistry::Folder();
    if (!folder.empty())
    {
        vm_nRegistryFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (vm_nRegistryFd >= 0 &&
            inotify_add_watch(vm_nRegistryFd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0)
        {
            close(vm_nRegistryFd);
            vm_nRegistryFd = -1;
        }
    }
}

CWatchDogDlg::~CWatchDogDlg()
{
    for (int fd : vm_arrPidFd)
        if (fd >= 0)
            close(fd);
    if (vm_nRegistryFd >= 0)
        close(vm_nRegistryFd);
    vm_pMail.reset();
    vm_pLog.reset();
}

void CWatchDogDlg::m_S_OnClose()
{
    vm_bClosing = true;
    if (vm_pWait)
        vm_pWait->quit();
    CServiceDlg::m_S_OnClose();
}

void CWatchDogDlg::m_S_OnTimerWork(UINT vl_nId)
{
    // While a restart waits, the other duties wait with it.
    if (vm_pWait || !vm_pSystem)
        return;
    if (vl_nId == vs_nTimerScan)
    {
        m_S_RestartScan();
        if (vm_bClosing)
            return;
        m_S_ProbeMail();
        if (vm_bClosing)
            return;
        m_S_CheckOnvifProxy();
    }
    else if (vl_nId == vs_nTimerWindows)
    {
        m_S_CloseDuplicates();
    }
}

void CWatchDogDlg::m_S_RestartScan()
{
    if (!vm_pSystem)
        return;
    bool gone[QX_AP_NAME_COUNT] = {};
    bool ended[QX_AP_NAME_COUNT] = {};
    m_S_FollowPids(gone, ended);
    // Slots in order; several restarts in one pass wait 5 s each (one whose process is
    // known to have ended, or was seen to end as it was closed, does not).
    for (int slot = 0; slot < QX_AP_NAME_COUNT && !vm_bClosing; ++slot)
        if (gone[slot])
            m_S_Restart(slot, true);
        else if (CHeartBeatPolicy::s_F_b_IsDue(slot, g_sProgramExe[slot], vm_pSystem->hb[slot], QxSys::GetTickCount()))
            m_S_Restart(slot, ended[slot]);
}

void CWatchDogDlg::m_S_FollowPids(bool (&vl_arrGone)[QX_AP_NAME_COUNT], bool (&vl_arrEnded)[QX_AP_NAME_COUNT])
{
    // While the system manager ends the programs, their ends are wanted.
    const bool ending = std::atomic_ref<BYTE>(vm_pSystem->byEndingPrograms).load(std::memory_order_relaxed) != 0;
    struct pollfd fds[QX_AP_NAME_COUNT];
    int slotOf[QX_AP_NAME_COUNT];
    int n = 0;
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
    {
        const stDef_HeartBeat &hb = vm_pSystem->hb[slot];
        // Only slots the time-out rule watches (it skips the watchdog and the mail service).
        const DWORD pid = hb.dwProcessId.Load();
        const bool watched = slot != QX_AP_WATCHDOG && slot != QX_AP_SMTP && !g_sProgramExe[slot].isEmpty() &&
                             hb.dwAlive.Load() != 0 && pid != 0 && pid <= 0x7fffffffu;
        if (!watched || pid != vm_arrPid[slot])
        {
            if (vm_arrPidFd[slot] >= 0)
                close(vm_arrPidFd[slot]);
            vm_arrPidFd[slot] = -1;
            vm_arrPid[slot] = 0;
            vm_arrNoProcess[slot] = false;
            if (!watched)
                continue;
            // A new pid: the one look at the process table for it.
            vm_arrPid[slot] = pid;
            const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
            if (fd < 0)
            {
                // Already gone before it could be followed; other errors (no process
                // descriptors) leave the slot to the time-out rule.
                const bool noProcess = errno == ESRCH;
                vm_arrNoProcess[slot] = noProcess;
                if (noProcess && hb.hWnd.Load() != 0 && !ending && vm_arrRestartedPid[slot] != pid &&
                    m_F_b_MayRestartAtOnce(slot))
                {
                    vm_arrRestartedPid[slot] = pid;
                    vl_arrGone[slot] = true;
                }
                continue;
            }
            // Checked with the descriptor held, so the pid cannot be handed on meanwhile. An
            // ended process (a zombie) is followed too: it is seen gone at once.
            if (!Ended(fd) && !QxProcess::IsProgram(int(pid), ExeName(slot)))
            {
                close(fd);
                continue;
            }
            vm_arrPidFd[slot] = fd;
        }
        if (vm_arrPidFd[slot] < 0)
        {
            vl_arrEnded[slot] = vm_arrNoProcess[slot];
            continue;
        }
        fds[n] = {vm_arrPidFd[slot], POLLIN, 0};
        slotOf[n] = slot;
        ++n;
    }
    if (n == 0)
        return;
    int r;
    do
        r = poll(fds, nfds_t(n), 0);
    while (r < 0 && errno == EINTR);
    if (r <= 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const int slot = slotOf[i];
        vl_arrEnded[slot] = true;
        const stDef_HeartBeat &hb = vm_pSystem->hb[slot];
        // Ended normally (its window handle cleared): the time-out rule restarts it.
        if (hb.hWnd.Load() == 0 || ending || vm_arrRestartedPid[slot] == vm_arrPid[slot] ||
            !m_F_b_MayRestartAtOnce(slot))
            continue;
        vm_arrRestartedPid[slot] = vm_arrPid[slot];
        vl_arrGone[slot] = true;
    }
}

bool CWatchDogDlg::m_F_b_MayRestartAtOnce(int vl_nSlot)
{
    // A program that ends again and again right after its start is not started faster than
    // once per restart wait.
    const DWORD now = QxSys::GetTickCount();
    if (vm_arrAtOnce[vl_nSlot] && now - vm_arrAtOnceTick[vl_nSlot] < DWORD(vs_nRestartWaitMs))
        return false;
    vm_arrAtOnce[vl_nSlot] = true;
    vm_arrAtOnceTick[vl_nSlot] = now;
    return true;
}

void CWatchDogDlg::m_S_Restart(int vl_nSlot, bool vl_bGone)
{
    stDef_HeartBeat &hb = vm_pSystem->hb[vl_nSlot];
    const QString exe = ExeName(vl_nSlot);
    // The recorded process is dealt with here, whichever rule found it.
    vm_arrRestartedPid[vl_nSlot] = hb.dwProcessId.Load();
    // The recorded pid is ended when it is that program's; else every process of the
    // program in this instance's program folder.
    const bool closed = CSFunc::s_F_b_CloseProc(exe, hb.dwProcessId.Load());
    CSFunc::s_S_Debug(vl_bGone ? "close %s (its process is gone)" : "close %s", exe.toUtf8().constData());
    // A gone process holds nothing that the new one needs; whatever else of the program
    // ran has been ended and awaited by the close. The wait is for the old process to end:
    // for a followed process that the close has ended it lasts until its descriptor says
    // so, but such restarts come no faster than once per wait.
    const int fd = vm_arrPidFd[vl_nSlot];
    const bool follow = !vl_bGone && closed && fd >= 0 && vm_arrPid[vl_nSlot] == hb.dwProcessId.Load() &&
                        m_F_b_MayRestartAtOnce(vl_nSlot);
    if (vl_bGone ? vm_bClosing : !m_F_b_Wait(vs_nRestartWaitMs, follow ? fd : -1))
        return;
    // A full time-out for the new process before the slot can be due again.
    hb.dwTick = QxSys::GetTickCount();
    if (!m_F_b_Start(vl_nSlot, vl_nSlot == QX_AP_CONSOLE))
        return;
    // The log service hosts the log pipe: its own restart is not logged.
    if (vl_nSlot != QX_AP_DATABASE)
        m_S_Log(QStringLiteral("Restart %1").arg(exe));
}

void CWatchDogDlg::m_S_ProbeMail()
{
    if (vm_pMail->m_F_n_GetReturn() != 0)
    {
        vm_nMailFail = 0;
    }
    else if (++vm_nMailFail >= vs_nMailMaxFail)
    {
        const QString exe = ExeName(QX_AP_SMTP);
        CSFunc::s_F_b_CloseProc(exe);
        if (!m_F_b_Wait(vs_nMailWaitMs))
            return;
        vm_nMailFail = 0;
        if (m_F_b_Start(QX_AP_SMTP, false))
            m_S_Log(QStringLiteral("Restart %1").arg(exe));
    }
    // The ping clears the client's answer state; an answer before the next pass counts.
    vm_pMail->m_F_n_Cmd(CPipeClient_SMTP::vs_nCmdPing);
}

void CWatchDogDlg::m_S_CheckOnvifProxy()
{
    if (!vm_pSystem || vm_pSystem->hb[QX_AP_ONVIF].dwAlive.Load() != 1)
        return;
    if (vm_objProxy.Running())
        return;
    const QString exe = ExeName(QX_AP_ONVIF);
    const DWORD now = QxSys::GetTickCount();
    // The proxy writes its pid as it opens: followed from there without a search.
    const bool lost = vm_bProxyFollowed;
    vm_bProxyFollowed = false;
    const DWORD pid = vm_pSystem->hb[QX_AP_ONVIF].dwProcessId.Load();
    if (pid != vm_dwProxyPid)
    {
        vm_dwProxyPid = pid;
        if (pid != 0 && pid <= 0x7fffffffu && vm_objProxy.Open(int(pid), exe))
        {
            vm_bProxyFollowed = true;
            return;
        }
    }
    // The process table is searched when the followed proxy has just ended, and otherwise
    // at the pace of the restarts.
    if (!lost && vm_bProxySearched && now - vm_dwProxySearch < DWORD(vs_nRestartWaitMs))
        return;
    vm_bProxySearched = true;
    vm_dwProxySearch = now;
    // Without its file in the program folder no process of it can run there, and none can
    // start: one look at the folder in place of the process table and a start.
    const QString path = QString::fromStdString(QxInstance::ProgramDir()) + QLatin1Char('/') + QxProcess::ProgramName(exe);
    if (access(QFile::encodeName(path).constData(), X_OK) != 0)
    {
        if (!vm_bProxyMissing)
            CSFunc::s_S_Debug("start %s failed err=%d; tried again without a further line", exe.toUtf8().constData(), errno);
        vm_bProxyMissing = true;
        return;
    }
    vm_bProxyMissing = false;
    QList<DWORD> ids;
    CSFunc::s_S_FindProc(exe, ids, 0);
    for (DWORD id : ids)
        if (vm_objProxy.Open(int(id), exe))
        {
            vm_bProxyFollowed = true;
            return;
        }
    // Running but not to be followed (it ended just now, or no process descriptors): the
    // next pass searches again.
    if (!ids.isEmpty())
        return;
    // A proxy that cannot use its port said so and left its note: it is not started again
    // until the configuration changes (a new system stamp), which may give it another port.
    const uint64_t stamp = vm_pSystem->qwStampSystem.Load();
    const std::string note = QxInstance::RuntimePath(g_szOnvifPortNote);
    if (!note.empty() && access(note.c_str(), F_OK) == 0)
    {
        if (!vm_bProxyHeld)
        {
            vm_bProxyHeld = true;
            vm_u64ProxyHeldStamp = stamp;
            CSFunc::s_S_Debug("%s cannot use its port; not started again until the configuration changes",
                              exe.toUtf8().constData());
        }
        if (stamp == vm_u64ProxyHeldStamp)
            return;
    }
    vm_bProxyHeld = false;
    // A proxy that ends at once for another reason is started again at the pace of the other
    // restarts, not on every pass.
    if (vm_bProxyStarted && now - vm_dwProxyStart < DWORD(vs_nRestartWaitMs))
        return;
    vm_bProxyStarted = true;
    vm_dwProxyStart = now;
    m_F_b_Start(QX_AP_ONVIF, true);
}

bool CWatchDogDlg::m_F_b_WindowsChanged()
{
    // A duplicate asked to close is looked at again on every pass until it has gone.
    bool changed = !vm_bWindowsLooked || vm_bDuplicateSeen || vm_nRegistryFd < 0 ||
                   ++vm_nWindowPasses >= kWindowPassesPerLook;
    if (vm_nRegistryFd >= 0)
    {
        alignas(struct inotify_event) char buf[4096];
        while (read(vm_nRegistryFd, buf, sizeof buf) > 0)
            changed = true;
    }
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
    {
        const HWND h = vm_pSystem->hb[slot].hWnd.Load();
        if (h != vm_arrWnd[slot])
        {
            vm_arrWnd[slot] = h;
            changed = true;
        }
    }
    if (changed)
    {
        vm_bWindowsLooked = true;
        vm_nWindowPasses = 0;
    }
    return changed;
}

void CWatchDogDlg::m_S_CloseDuplicates()
{
    if (!vm_pSystem || !m_F_b_WindowsChanged())
        return;
    vm_bDuplicateSeen = false;
    QString names[QX_AP_NAME_COUNT];
    for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        names[slot] = g_sProgramName[slot].toString().toLower();
    for (const QxMsg::WindowText &w : QxMsg::EnumWindowTexts())
    {
        const QString title = w.text.left(kMaxTitle).toLower();
        for (int slot = 0; slot < QX_AP_NAME_COUNT; ++slot)
        {
            if (names[slot] != title)
                continue;
            // The registered window is left alone; the name may still be another slot's.
            if (vm_pSystem->hb[slot].hWnd.Load() == w.handle)
                continue;
            QxMsg::PostMessage(w.handle, QxMsg::WM_SYSCOMMAND, QxMsg::SC_CLOSE, 0);
            vm_bDuplicateSeen = true;
            m_S_Log(QStringLiteral("close error %1").arg(title));
            break;
        }
    }
}

bool CWatchDogDlg::m_F_b_Wait(int vl_nMs, int vl_nPidFd)
{
    if (vm_bClosing)
        return false;
    if (vl_nPidFd >= 0 && Ended(vl_nPidFd))
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::unique_ptr<QSocketNotifier> end;
    if (vl_nPidFd >= 0)
    {
        end = std::make_unique<QSocketNotifier>(vl_nPidFd, QSocketNotifier::Read);
        QObject::connect(end.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    timer.start(vl_nMs);
    vm_pWait = &loop;
    loop.exec();
    vm_pWait = nullptr;
    return !vm_bClosing;
}

bool CWatchDogDlg::m_F_b_Start(int vl_nSlot, bool vl_bShow)
{
    const QString exe = ExeName(vl_nSlot);
    const QString folder = QString::fromStdString(QxInstance::ProgramDir());
    const QString path = folder + QLatin1Char('/') + QxProcess::ProgramName(exe);
    const int err = QxProcess::Start(path, {}, vl_bShow, 0, folder);
    if (err == 0)
    {
        vm_arrStartFailed[vl_nSlot] = false;
        return true;
    }
    if (!vm_arrStartFailed[vl_nSlot])
        CSFunc::s_S_Debug("start %s failed err=%d; tried again without a further line", exe.toUtf8().constData(), err);
    vm_arrStartFailed[vl_nSlot] = true;
    return false;
}

void CWatchDogDlg::m_S_Log(const QString &vl_sText)
{
    vm_pLog->m_F_n_AddRecord({CSFunc::s_F_n_GetCurTm(), kLogSystemError, -1, 1}, vl_sText);
}
