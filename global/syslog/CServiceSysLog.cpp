/*
 * Writes system-log records through a database client, with the current user's name in front of
 * the text.
 */
#include "global/syslog/CServiceSysLog.h"

#include "base/CSFunc.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/stDef_SystemInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"

#include <iterator>

CServiceSysLog::CServiceSysLog(const stDef_SystemInfo *pl_pSystem)
    : vm_pSystem(pl_pSystem),
      vm_pClient(std::make_unique<CDatabaseClient_System>(CPreDef_QX::vs_sPipeNameSystem.toString()))
{
}

CServiceSysLog::~CServiceSysLog() = default;

QString CServiceSysLog::s_F_s_Text(const stDef_SystemInfo *pl_pSystem, const QString &vl_sText)
{
    if (!pl_pSystem)
        return vl_sText;
    // A name without its zero ends at the field's end.
    const char16_t *name = pl_pSystem->szUserName;
    // The bound is the array's 64 units: a full field without a zero gives len 64, and the scan
    // does not run on into szPrivilege.
    qsizetype len = 0;
    while (len < qsizetype(std::size(pl_pSystem->szUserName)) && name[len] != 0)
        ++len;
    if (len == 0)
        return vl_sText;
    return QString::fromUtf16(name, len) + u' ' + vl_sText;
}

bool CServiceSysLog::m_F_b_Write(int vl_nLogType, const QString &vl_sText)
{
    stDef_DatabaseIdx_System idx;
    idx.u64Time = CSFunc::s_F_n_GetCurTm();
    idx.nLogType = vl_nLogType;
    idx.nParam1 = -1;
    idx.nParam2 = 1;
    // The name is read anew for each record, so user "admin" and text "Start" give "admin Start"
    // until the block changes.
    return vm_pClient->m_F_n_AddRecord(idx, s_F_s_Text(vm_pSystem, vl_sText)) != 0;
}
