/*
 * Writes one event image file per target camera at each alarm and leaves the work to one writer
 * thread per target. Init rebuilds vm_lstTarget from the rule and reads the file type and clip
 * window; the alarm fills each target, names its file and starts its writer without waiting for
 * it. The targets are shared with those writers, so a new alarm first checks that none is still
 * running.
 */
#include "eventengine/CActionItem_FTP.h"

#include "base/CSFunc.h"
#include "eventengine/CEventEngineEnvObj.h"
#include "eventengine/CEventItem_Base.h"
#include "global/env/CEnvObj.h"

#include <QFileInfo>


namespace
{
    CActionItem_Base *NewFTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    {
        return new CActionItem_FTP(pl_pItem, pl_pEnv);
    }
    const bool g_bRegistered = (CActionItem_Base::s_F_p_SetFactory(3, &NewFTP), true);
}

CActionItem_FTP::CActionItem_FTP(CEventItem_Base *pl_pItem, CEventEngineEnvObj *pl_pEnv)
    : CActionItem_Base(pl_pItem, pl_pEnv)
{
    (void)g_bRegistered;
    vm_nType = 3;
}

CActionItem_FTP::~CActionItem_FTP() { m_S_CleanBuf(); }

QString CActionItem_FTP::m_F_s_GetExtension() const
{
    return vm_nFileType == 0 ? QStringLiteral(".snap") : QStringLiteral(".eimg");
}

bool CActionItem_FTP::m_F_b_Init(int vl_nActionIndex)
{
    vm_nActionIndex = vl_nActionIndex;
    m_S_CleanBuf();
    vm_sActionResult.clear();
    m_S_BuildTargets(QStringLiteral("RecordCount"), QStringLiteral("Record%03d"));
    vm_nFileType = m_F_n_ReadClipWindow(vm_nPreAlarm, vm_nPostAlarm);
    vm_pUploader = vm_pEngineEnv ? vm_pEngineEnv->m_F_p_GetEventFTPObj() : nullptr;
    return true;
}

bool CActionItem_FTP::m_F_b_Alarm()
{
    if (vm_lstTarget.empty())
        return true;
    // All targets are checked before one is refilled: a single running writer refuses the whole
    // alarm, so no target's info is overwritten under its thread.
    for (auto &target : vm_lstTarget)
        if (target->thWriter.m_F_b_IsCreate())
            return false;
    if (!vm_pEnv || !vm_pEventItem)
        return true;
    const QString folder = vm_pEnv->m_F_s_GetFolderFTPNew();
    const QString identity = vm_pEventItem->m_F_s_GetEventIdenifyStr();
    for (auto &target : vm_lstTarget)
    {
        // A target that cannot be filled is left out; the others still get their files and the
        // alarm still returns true.
        if (!m_F_b_FillTarget(*target, vm_nPreAlarm, vm_nPostAlarm))
            continue;
        target->stInfo.stEvent = *vm_pEventItem->m_F_p_GetEventInfoData();
        // Each number is padded to three digits: device 1, channel 2, set 0, schedule 3, action 0
        // and target 5 give "001002000003000005", followed by the event identity and the
        // extension.
        const QString name = QString::asprintf("%03d%03d%03d%03d%03d%03d", vm_pEventItem->m_F_n_GetDeviceID(),
                                               vm_pEventItem->m_F_n_GetCnannelID(), vm_nSetIndex,
                                               vm_pEventItem->m_F_n_GetSchID(), vm_nActionIndex, target->nDev) +
                             identity + m_F_s_GetExtension();
        target->stInfo.sFileName = folder + QLatin1Char('/') + name;
        target->stInfo.sTempName = folder + QStringLiteral("/.") + name;
        // A result of 0 counts as a failure only when the folder is not there afterwards, so an
        // existing folder passes.
        if (CSFunc::s_F_n_CreateDirectorys(folder) == 0 && !QFileInfo(folder).isDir())
        {
            CSFunc::s_S_Debug("Kvl_EventEngine: cannot create %s", folder.toUtf8().constData());
            continue;
        }
        s_S_StartWriter(*target);
    }
    return true;
}
