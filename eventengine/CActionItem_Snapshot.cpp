/*
 * Saves a short clip per target camera below the first recording path at each alarm. The alarm
 * fixes the name parts and the event record, then starts a main run that fills the targets and
 * starts one writer each; unlike the mail action, this run does not wait for the writers. The main
 * run walks vm_lstTarget, so m_S_Clean has to end it before init or the destructor drops the
 * targets.
 */
#include "eventengine/CActionItem_Snapshot.h"

#include "base/CSFunc.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"

#include <QFileInfo>

namespace
{
    CActionItem_Base *NewSnapshot(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_Snapshot(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(6, &NewSnapshot), true);
}

CActionItem_Snapshot::CActionItem_Snapshot(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 6;
}

CActionItem_Snapshot::~CActionItem_Snapshot() { m_S_Clean(); }

// The order matters: the stop flags keep the main run from starting further writers, the thread
// wait and the mutex let it finish, and only then is the list emptied, since the run is walking
// it.
void CActionItem_Snapshot::m_S_Clean()
{
    for (auto &target : vm_lstTarget)
        target->stInfo.bStop = true;
    vm_thMain.m_F_n_CloseThread(100);
    {
        std::lock_guard main(vm_mtxMain);
    }
    vm_lstTarget.clear();
}

bool CActionItem_Snapshot::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    vm_nExtIndex = 0;
    m_S_Clean();
    vm_sActionResult.clear();
    m_S_BuildTargets(QStringLiteral("SnapshotCount"), QStringLiteral("Snapshot%03d"));
    return true;
}

bool CActionItem_Snapshot::m_F_b_Alarm()
{
    // An alarm that comes while the main run is still starting writers is dropped, though the
    // result is true.
    if (vm_thMain.m_F_b_IsCreate() || !vm_pEventItem)
        return true;
    vm_sIdentity = vm_pEventItem->m_F_s_GetEventIdenifyStr();
    vm_sDayFolder = vm_pEventItem->m_F_s_GetEventSnapshotChildFolderStr();
    // Device 2, channel 1, set 0, schedule 4 and action 1 give "002001000004001"; for target 3 the
    // main run adds "003", the event identity and ".snap".
    vm_sPrefix = QString::asprintf("%03d%03d%03d%03d%03d", vm_pEventItem->m_F_n_GetDeviceID(),
                                   vm_pEventItem->m_F_n_GetCnannelID(), vm_nSetIndex, vm_pEventItem->m_F_n_GetSchID(),
                                   vm_nActionIndex);
    // The targets take the alarm's record now, on the item's thread.
    for (auto &target : vm_lstTarget)
        target->stInfo.stEvent = *vm_pEventItem->m_F_p_GetEventInfoData();
    vm_thMain.m_F_n_CreaetThreadByCount(1, &CActionItem_Snapshot::s_F_n_MainRun, this);
    return true;
}

unsigned long CActionItem_Snapshot::s_F_n_MainRun(void *pl_pSelf)
{
    auto *self = static_cast<CActionItem_Snapshot *>(pl_pSelf);
    std::lock_guard main(self->vm_mtxMain);
    self->m_S_MainRun();
    return 0;
}

void CActionItem_Snapshot::m_S_MainRun()
{
    if (!vm_pEnv)
        return;
    // The path is read at each run, so it is not fixed at init. Without one, nothing is written
    // and nothing is logged.
    const QString path0 = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("RecordPath"), QStringLiteral("Path0"));
    if (path0.isEmpty())
        return;
    const QString folder = path0 + QStringLiteral("/EventAction/Snapshot/") + vm_sDayFolder;
    for (auto &target : vm_lstTarget)
    {
        // The clip window comes from constants here and not from the rule. The cast comes before
        // the multiplication, so the product is formed in 64 bits.
        if (target->stInfo.bStop || !m_F_b_FillTarget(*target, uint64_t(vs_nSnapshotPreAlarmSec) * 1000,
                                                       uint64_t(vs_nSnapshotPostAlarmSec) * 1000))
            continue;
        target->stInfo.sFileName = folder + QLatin1Char('/') + vm_sPrefix + QString::asprintf("%03d", target->nDev) +
                                   vm_sIdentity + QStringLiteral(".snap");
        target->stInfo.sTempName.clear();
        // The folder check decides, so a result of 0 for a folder that already exists does not
        // stop the clip.
        if (CSFunc::s_F_n_CreateDirectorys(folder) == 0 && !QFileInfo(folder).isDir())
        {
            CSFunc::s_S_Debug("Kvl_EventEngine: cannot create %s", folder.toUtf8().constData());
            continue;
        }
        // The run moves on at once, so it can be over, and the next alarm accepted, while clips
        // are still being written.
        s_S_StartWriter(*target);
    }
}
