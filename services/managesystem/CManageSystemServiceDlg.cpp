/*
 * Runs the life of the system manager's dialog over the shared system block. s_F_st_PrepareSystem
 * opens or makes the block before the base class is built, the constructor fills the start fields
 * and makes the helpers, and m_S_OnStartWork loads the configuration, starts the programs and then
 * brings up the log, the schedule engine, the later workers and the shutdown monitor, in that
 * order. Afterwards timers, stamps, messages and signals drive the checks, the reloads and the
 * end. vm_pSys is used throughout, while vm_stReg is shared with the public-address worker under
 * vm_csReg.
 */
#include "services/managesystem/CManageSystemServiceDlg.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/engines/CSchEngManager.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/env/CLangXML.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxPower.h"
#include "platform/QxProcess.h"
#include "services/managesystem/CAutoStart.h"
#include "services/managesystem/CEndAll.h"
#include "services/managesystem/CManageSystemWorkers.h"
#include "services/managesystem/CShutdownMonitor.h"
#include "services/managesystem/CStartList.h"
#include "services/managesystem/CSysLogWriter.h"
#include "services/managesystem/CTimeWatch.h"
#include "services/managesystem/CTmpFolder.h"

#include <QFile>

#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
    const QString kSystem = QStringLiteral("/root/System");
    const QString kServer = QStringLiteral("/root/ServerSetup");

    int64_t NowSec() { return int64_t(std::time(nullptr)); }
}

// Called in the argument list of the delegating constructor, so it finishes before CServiceDlg is
// constructed and the zero-fill cannot wipe anything written from then on.
CManageSystemServiceDlg::stDef_Prepared CManageSystemServiceDlg::s_F_st_PrepareSystem(CEnvObj *pl_pEnv)
{
    stDef_Prepared out;
    out.pEnv = pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv;
    if (CShmSystem *old = out.pEnv->m_F_p_GetShmSystem(false))
    {
        // Unless the programs were ended (the flag stays set after that), they still run.
        out.bRestart = old->m_F_p_GetData() && old->m_F_p_GetData()->byEndingPrograms == 0;
        // An existing block is kept as it is, even after the programs were ended: a flag of 1
        // gives bRestart false, and the constructor then clears the stream-request table but not
        // this block.
        return out;
    }
    CShmSystem *shm = out.pEnv->m_F_p_GetShmSystem(true);
    if (shm && shm->m_F_p_GetData())
        std::memset(static_cast<void *>(shm->m_F_p_GetData()), 0, CShmSystem::vs_nSize);
    else
        CSFunc::s_S_Debug("ManageSystemService: the system block cannot be made");
    return out;
}

CManageSystemServiceDlg::CManageSystemServiceDlg(const stDef_ServiceInfo &vl_stInfo, pfnDef_CreateDriver pl_fnCreate,
                                                 std::unique_ptr<CManageSystemWorkers> pl_pWorkers, CEnvObj *pl_pEnv)
    : CManageSystemServiceDlg(vl_stInfo, pl_fnCreate, std::move(pl_pWorkers), s_F_st_PrepareSystem(pl_pEnv))
{
}

CManageSystemServiceDlg::CManageSystemServiceDlg(const stDef_ServiceInfo &vl_stInfo, pfnDef_CreateDriver pl_fnCreate,
                                                 std::unique_ptr<CManageSystemWorkers> pl_pWorkers,
                                                 stDef_Prepared vl_stPrepared)
    : CServiceDlg(vl_stInfo, vl_stPrepared.pEnv),
      vm_pWorkers(pl_pWorkers ? std::move(pl_pWorkers) : std::make_unique<CManageSystemWorkers>()),
      vm_objConfig(vl_stPrepared.pEnv, pl_fnCreate)
{
    CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false);
    vm_pSys = shm ? shm->m_F_p_GetData() : nullptr;
    if (vm_pSys)
        m_S_WriteStartFields();

    // A restart over running programs keeps their stream requests and device blocks, so
    // their streams and recordings go on; a first start begins with an empty table.
    CShmDevChIndex *idx = vm_pEnv->m_F_p_GetShmDevChIndex(true);
    if (!idx || !idx->m_F_p_GetData())
        CSFunc::s_S_Debug("ManageSystemService: the stream-request table cannot be made");
    else if (vl_stPrepared.bRestart)
        vm_objConfig.m_S_KeepRunningState();
    else
        std::memset(static_cast<void *>(idx->m_F_p_GetData()), 0, CShmDevChIndex::vs_nSize);

    // The stamps were taken by the skeleton; the temporary folder starts empty.
    CTmpFolder::s_F_n_Clear(vm_pEnv->m_F_s_GetTmpFolder());
    vm_pEndAll = std::make_unique<CEndAll>(vm_pSys, vm_pEnv->m_F_s_GetTmpFolder());

    vm_pWorkers->m_S_StartBitrateLog(vm_pEnv);
    m_S_UpdateRegState(true);
    CAutoStart::s_F_n_Apply(vm_pEnv->m_F_p_GetSystemXML(), vm_pEnv->m_F_s_GetApFolder());
    vm_pWorkers->m_S_CreateDiscover(vm_pEnv);

    CTrayMenu::stDef_Hooks tray;
    tray.fnStart = [this](const QString &program, const QStringList &args, bool show) {
        // The program name is appended directly, so the folder has to end with a slash.
        const QString folder = vm_pEnv->m_F_s_GetApFolder();
        return QxProcess::Start(folder + program, args, show, 0, folder) == 0;
    };
    tray.fnExitAll = [this] { m_S_ExitAll(); };
    vm_pTrayMenu = std::make_unique<CTrayMenu>(vm_pSys, std::move(tray));
    vm_pWorkers->m_S_SetTrayOwner(this);
}

CManageSystemServiceDlg::~CManageSystemServiceDlg()
{
    // The monitor goes first because its hooks use the workers, the log and vm_pEndAll. The
    // workers must stop before the members go, since the public-address work was handed references
    // to vm_csReg and vm_stReg.
    if (vm_pShutdown)
        vm_pShutdown->m_S_Stop();
    vm_pWorkers->m_S_StopAll();
    // vm_pLog is declared after the engine and would be destroyed before it, yet the engine's
    // callback reads vm_pLog, so the engine is ended by hand.
    vm_pSchEng.reset();
}

void CManageSystemServiceDlg::m_S_WriteStartFields()
{
    vm_pSys->qwStartTime = uint64_t(NowSec());
    vm_pSys->qwDelaySec = 0;
    vm_pSys->byShutdown = 0;
    vm_pSys->byRestart = 0;
    vm_pSys->byLiveAudio = 0;
    std::memset(vm_pSys->szPublicIP, 0, sizeof vm_pSys->szPublicIP);
    m_S_ReadServerFields();
    vm_pTimeWatch = std::make_unique<CTimeWatch>(vm_pSys);
}

void CManageSystemServiceDlg::m_S_ReadServerFields()
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    vm_pSys->byRenderType = BYTE(xml->m_F_n_GetValueInt(kSystem, QStringLiteral("RenderType"), 1));
    vm_pSys->nHttpPort = int32_t(xml->m_F_n_GetValueInt(kServer, QStringLiteral("HttpPort"), 80));
}

void CManageSystemServiceDlg::m_S_UpdateRegState(bool vl_bFirst)
{
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const bool on = xml->m_F_n_GetValueInt(kSystem, QStringLiteral("UseQORV"), 0) > 0 &&
                    vm_pWorkers->m_F_b_HasRegistrationServer();
    std::lock_guard lock(vm_csReg);
    if (vl_bFirst)
    {
        vm_stReg.nNextAddrCheck = 0;
        vm_stReg.nNextRegister = 0;
        vm_stReg.nState = on ? 0 : -1;
        return;
    }
    if (vm_pSys)
        vm_pSys->nHttpPort = int32_t(xml->m_F_n_GetValueInt(kServer, QStringLiteral("HttpPort"), 80));
    // A running registration keeps its state over a reload: 80 stays 80 while on, switching off
    // makes it -1, and switching on again makes it 0.
    if (!on)
        vm_stReg.nState = -1;
    else if (vm_stReg.nState == -1)
        vm_stReg.nState = 0; // a registration follows
}

CManageSystemServiceDlg::stDef_RegState CManageSystemServiceDlg::m_F_st_GetRegState() const
{
    // Copied under the lock, so the three values belong together.
    std::lock_guard lock(vm_csReg);
    return vm_stReg;
}

void CManageSystemServiceDlg::m_S_OnStartWork()
{
    vm_pWorkers->m_S_AddTrayIcon();
    vm_objConfig.m_F_n_Load();

    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const int serverAutoRun = int(xml->m_F_n_GetValueInt(kServer, QStringLiteral("ServerAutoRun"), 1));
    CStartList::s_S_Run(vm_pEnv->m_F_s_GetApFolder(), serverAutoRun, vm_pSys);

    // The log has to exist before the schedule engine, whose callback drops its messages without
    // one, and before the shutdown monitor, whose log hook relies on it.
    vm_pLog = std::make_unique<CSysLogWriter>(vm_pSys);
    vm_pLog->m_S_Write(CSysLogWriter::vs_nSystemInit, QString());
    m_S_MakeSchedule();
    // Just the value 1 switches monitoring on; a missing setting counts as 1, while 0 or 2 leaves
    // both bytes 0.
    const bool monitor = xml->m_F_n_GetValueInt(kSystem, QStringLiteral("AutoMonitorAll"), 1) == 1;
    vm_pSys->byScheduleMonitor = monitor ? 1 : 0;
    vm_pSys->byAlarmMonitor = monitor ? 1 : 0;
    if (monitor)
    {
        vm_pLog->m_S_Write(CSysLogWriter::vs_nStartSchRec, QStringLiteral("Auto"));
        vm_pLog->m_S_Write(CSysLogWriter::vs_nStartSchAlarm, QStringLiteral("Auto"));
    }
    // Cleared this late, a flag left by m_S_EndAllPrograms still marks a first start if the
    // manager ends before this point and is started again.
    vm_pSys->byEndingPrograms = 0;

    vm_pWorkers->m_S_LoadTrayPictures();
    vm_pWorkers->m_S_StartDiscoverReceive();
    vm_pWorkers->m_S_StartPublicAddress(vm_csReg, vm_stReg);
    m_S_StartShutdownMonitor();
}

void CManageSystemServiceDlg::m_S_StartShutdownMonitor()
{
    CShutdownMonitor::stDef_Hooks hooks;
    hooks.fnLog = [this](int type, const QString &text) { vm_pLog->m_S_Write(type, text); };
    hooks.fnBeforeEnd = [this] { vm_pWorkers->m_S_StopDiscover(); };
    hooks.fnEndAll = [this](const std::atomic<bool> *stop) { m_S_EndAllPrograms(stop); };
    hooks.fnPowerOff = [] {
        std::string why;
        const int rc = QxPower::PowerOff(&why);
        if (rc != 0)
            CSFunc::s_S_Debug("ManageSystemService: power-off failed: %s", why.c_str());
        return rc;
    };
    // The dialog ends on its own thread.
    hooks.fnEndProgram = [this] {
        // Queued, so the hook returns at once and the end runs in the dialog's event loop; with
        // the dialog as context object, Qt drops the call if the dialog is destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_S_EndDialog(vs_nIDCANCEL); }, Qt::QueuedConnection);
    };
    vm_pShutdown = std::make_unique<CShutdownMonitor>(vm_pSys, std::move(hooks));
    vm_pShutdown->m_F_b_Start();
}

void CManageSystemServiceDlg::m_S_EndAllPrograms(const std::atomic<bool> *pl_pStop)
{
    vm_pEndAll->m_S_Run(pl_pStop);
}

void CManageSystemServiceDlg::m_S_OnSignal(int vl_nSignal)
{
    // An interrupt or hang-up of the terminal that runs the recorder ends it all.
    if (vl_nSignal == SIGINT || vl_nSignal == SIGHUP)
    {
        CSFunc::s_S_Debug("ManageSystemService: ending every program");
        // Blocks until the routine is through, so this program closes last. Other signals skip it
        // and leave byEndingPrograms alone, which lets the next manager recognise a restart over
        // running programs.
        m_S_EndAllPrograms();
    }
    m_S_OnClose();
}

std::vector<CTrayMenu::stDef_Item> CManageSystemServiceDlg::m_F_v_TrayMenu()
{
    // The texts are read again from the language file.
    if (CLangXML *lang = vm_pEnv->m_F_p_GetLangXml())
        lang->vm_objXml.m_F_b_Close();
    return CTrayMenu::s_F_v_Build(CTrayMenu::s_F_st_ReadState(vm_pSys), [this](const char *key, const char *def) {
        QString s;
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(key), s, QString::fromUtf8(def));
        return s;
    });
}

void CManageSystemServiceDlg::m_S_OnTrayCommand(int vl_nId)
{
    if (vm_pTrayMenu)
        vm_pTrayMenu->m_S_OnCommand(vl_nId);
}

QString CManageSystemServiceDlg::m_F_s_SkinFolder() const { return vm_pEnv->m_F_s_GetApFolder() + QStringLiteral("skin/"); }

void CManageSystemServiceDlg::m_S_ExitAll()
{
    // The steps run one after another on the calling thread: the shutdown is logged before the
    // programs are ended, and the dialog ends after m_S_EndAllPrograms returns, which with no stop
    // flag can take over 30 seconds.
    vm_pWorkers->m_S_RemoveTrayIcon();
    if (vm_pLog)
        vm_pLog->m_S_Write(CSysLogWriter::vs_nSystemShutdown, QString());
    vm_pWorkers->m_S_StopDiscover();
    m_S_EndAllPrograms();
    m_S_EndDialog(vs_nIDCANCEL);
}

LRESULT CManageSystemServiceDlg::m_F_n_OnMessage(const QxMsg::Message &vl_stMsg)
{
    // The menu's commands, as the tray or its stand-in window hands them to this dialog.
    if (vl_stMsg.msg == vs_nWmCommand)
    {
        // The command id is the low 16 bits of wParam: 0x00010002 gives 2, the exit command.
        m_S_OnTrayCommand(int(vl_stMsg.wParam & 0xFFFF));
        return 0;
    }
    return 0;
}

void CManageSystemServiceDlg::m_S_OnTimerWork(UINT vl_nId)
{
    if (vl_nId == vs_nTimerTray)
        vm_pWorkers->m_S_AddTrayIcon();
    else if (vl_nId == vs_nTimerClock)
        vm_pTimeWatch->m_F_b_Check();
    else if (vl_nId == vs_nTimerSysXml)
        m_S_CheckSystemXml();
}

void CManageSystemServiceDlg::m_S_CheckSystemXml()
{
    if (vm_bSysXmlLost)
        return;
    // A file that exists but cannot be opened for reading counts as lost too; after that, a return
    // of the file goes unnoticed.
    QFile f(vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    if (f.open(QIODevice::ReadOnly))
        return;
    vm_bSysXmlLost = true;
    if (vm_pLog)
        vm_pLog->m_S_Write(CSysLogWriter::vs_nSystemError, QStringLiteral("System XML Lost"));
}

void CManageSystemServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    // A reload makes a new schedule engine too, so a schedule stamp that moved with the
    // system stamp needs nothing more.
    if (vl_nChanged & QX_STAMP_SYSTEM)
        m_S_Reload();
    else if (vl_nChanged & QX_STAMP_SCHEDULE)
        m_S_RemakeSchedule();
}

void CManageSystemServiceDlg::m_S_Reload()
{
    // The next access reads system.xml again.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    // The old engine ends before the devices are loaded again, and the new one is made after that
    // load, so this dialog holds no engine while the configuration changes.
    vm_pSchEng.reset();
    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    if (vm_pSys)
        vm_pSys->byRenderType = BYTE(xml->m_F_n_GetValueInt(kSystem, QStringLiteral("RenderType"), 1));
    // This also rewrites nHttpPort, so just the render type is set above.
    m_S_UpdateRegState(false);
    vm_objConfig.m_F_n_Load();
    m_S_MakeSchedule();
}

void CManageSystemServiceDlg::m_S_RemakeSchedule()
{
    // Without this reset the old engine would live on until the new one is built, because the
    // assignment in m_S_MakeSchedule replaces it afterwards.
    vm_pSchEng.reset();
    m_S_MakeSchedule();
}

void CManageSystemServiceDlg::m_S_MakeSchedule()
{
    // What the engine refuses in schedule.xml goes to the system log.
    vm_pSchEng = std::make_unique<CSchEngManager>(vm_pEnv, [this](const QString &text) {
        if (vm_pLog)
            vm_pLog->m_S_Write(CSysLogWriter::vs_nSystemError, text);
    });
}
