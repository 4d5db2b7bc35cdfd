/*
 * Builds the recyclers from the system configuration when work starts, and drops and rebuilds them
 * when the system stamp changes. A rebuild runs tear-down and then set-up; the destructor runs
 * tear-down alone. The keep days and the first record path are read during set-up, so a changed
 * value takes effect only through a rebuild.
 */
#include "services/recycle/CRecycleServiceDlg.h"

#include "eventengine/CSnapshotRecycle.h"
#include "global/env/CEnvObj.h"
#include "outside/Kvl_Database/CDatabaseRecycle.h"

CRecycleServiceDlg::CRecycleServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv,
                                       stDef_RecycleHooks vl_stHooks)
    : CServiceDlg(vl_stInfo, pl_pEnv), vm_stHooks(std::move(vl_stHooks))
{
}

CRecycleServiceDlg::~CRecycleServiceDlg() { m_S_TearDown(); }

void CRecycleServiceDlg::m_S_OnStartWork() { m_S_SetUp(); }

void CRecycleServiceDlg::m_S_OnRebuild(unsigned vl_nChanged)
{
    if (!(vl_nChanged & QX_STAMP_SYSTEM))
        return;
    // The old workers must be gone before the document is closed, since the disk worker uses the
    // same environment and its threads may still be running.
    m_S_TearDown();
    // The next read loads the saved file again.
    vm_pEnv->m_F_p_GetSystemXML()->m_F_b_Close();
    m_S_SetUp();
}

void CRecycleServiceDlg::m_S_SetUp()
{
    vm_pRecordRecycle = std::make_unique<CRecordRecycle>(vm_pEnv, vm_stHooks);

    CXmlObj *xml = vm_pEnv->m_F_p_GetSystemXML();
    const QString path0 = xml->m_F_s_GetValue(QStringLiteral("RecordPath"), QStringLiteral("Path0"));
    QStringList folders{vm_pEnv->m_F_sz_GetConfigFolder()};
    // Without a first record path the log recycler gets only the configuration folder, and no
    // snapshot recycler is made below.
    if (!path0.isEmpty())
        folders << path0;
    const QString sys = QStringLiteral("/root/System");
    const int systemDays = int(xml->m_F_n_GetValueInt(sys, QStringLiteral("SystemLogKeepDay"), 180));
    const int eventDays = int(xml->m_F_n_GetValueInt(sys, QStringLiteral("EventLogKeepDay"), 30));
    const int bitrateDays = int(xml->m_F_n_GetValueInt(sys, QStringLiteral("BitrateLogKeepDay"), 180));

    vm_pDatabaseRecycle = std::make_unique<CDatabaseRecycle>(folders);
    vm_pDatabaseRecycle->m_S_SetKeepDay(systemDays, eventDays, bitrateDays);
    vm_pDatabaseRecycle->m_S_StartChk();

    if (!path0.isEmpty())
    {
        // Snapshots are kept as many days as the event log, 30 unless configured.
        vm_pSnapshotRecycle = std::make_unique<CSnapshotRecycle>(vm_pEnv, path0);
        vm_pSnapshotRecycle->m_S_SetKeepDay(eventDays);
        vm_pSnapshotRecycle->m_S_StartChk();
    }
}

void CRecycleServiceDlg::m_S_TearDown()
{
    // The worker's threads stop between two files, well inside the heartbeat's time-out.
    if (vm_pRecordRecycle)
        vm_pRecordRecycle->m_S_Stop();
    vm_pRecordRecycle.reset();
    vm_pDatabaseRecycle.reset();
    vm_pSnapshotRecycle.reset();
}
