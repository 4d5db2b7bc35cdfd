/*
 * Starts the window's two kinds of job, a backup and a conversion to AVI, and passes their
 * progress on as signals. A request comes either from the job sheet, through m_S_JobBySheet, or as
 * plain arguments to m_F_n_ConvertToAvi. Both paths turn down IE protected mode, ask vm_fnMayWrite
 * about a folder on the PC, have m_F_p_NewJob fill in the connection data and then hand the job to
 * PlayerJobs. The job reports back through its two callbacks.
 */
#include "browser/player/CMainWnd_PB.h"

#include "browser/player/PlayerFunc.h"

#include "base/CSFunc.h"
#include "global/env/CEnvObj.h"

#include <QDir>
#include <QMessageBox>

namespace nsPlayerOcx
{
    void CMainWnd_PB::s_S_OnProgressNotify(void *pl_pCtx, int vl_nId, int vl_nProgress)
    {
        auto *self = static_cast<CMainWnd_PB *>(pl_pCtx);
        // A null context is dropped, since invokeMethod needs an object whose thread runs the
        // lambda; the numbers are captured by value because this call may have returned by then.
        if (!self)
            return;
        // Message 2049: fired on the window's thread, whoever posts it.
        QMetaObject::invokeMethod(self, [self, vl_nId, vl_nProgress] { emit self->Event_Progress(vl_nId, vl_nProgress); },
                                  Qt::QueuedConnection);
    }

    std::shared_ptr<stDef_JobInfo> CMainWnd_PB::m_F_p_NewJob(const QString &vl_sCaption)
    {
        auto job = std::make_shared<stDef_JobInfo>();
        job->pEnv = vm_pEnv;
        // Without an environment the job gets a null zone, and the title and nQorvID below keep
        // the values they have in a new stDef_JobInfo.
        job->pZone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
        job->sCaption.m_S_Set(vl_sCaption);
        job->sHost = vm_sHost;
        job->nPort = vm_nPort;
        job->sUser = vm_sUser;
        job->sPass = vm_sPass;
        if (vm_pEnv)
        {
            job->sTitle = vm_pEnv->m_F_s_GetHostName();
            job->nQorvID = vm_pEnv->m_F_n_GetQorvID();
        }
        job->sConverting = m_F_s_Lang(QStringLiteral("Converting"), QStringLiteral("Converting. Please wait."));
        job->fnState = [this](int a, int b) { m_S_PostState(a, b); };
        job->fnProgress = [this](int a, int b) { s_S_OnProgressNotify(this, a, b); };
        return job;
    }

    void CMainWnd_PB::m_S_ConvertToAviBySheet()
    {
        m_S_JobBySheet(false);
    }

    void CMainWnd_PB::m_S_BackupBySheet()
    {
        m_S_JobBySheet(true);
    }

    void CMainWnd_PB::m_S_JobBySheet(bool vl_bBackup)
    {
        const QString caption = vl_bBackup ? m_F_s_Lang(QStringLiteral("Backup"), QStringLiteral("Backup"))
                                           : m_F_s_Lang(QStringLiteral("ConvertToAvi"), QStringLiteral("Convert To Avi"));
        if (CSFunc::s_F_b_IEIsProtectedMode())
        {
            QMessageBox::warning(this, caption,
                                 m_F_s_Lang(QStringLiteral("IE_Protected_Open"), QStringLiteral("IE_Protected_Open")));
            return;
        }
        stDef_SheetResult result;
        // The sheet callback can run long enough for this window to be deleted, so self is tested
        // after the call and before a member is used again.
        QPointer<CMainWnd_PB> self(this);
        if (!vm_fnJobSheet || !vm_fnJobSheet(this, vl_bBackup ? 2 : 1, caption, result) || !self)
            return;
        // Files land on the PC only in a folder the user approved.
        const bool onPC = vl_bBackup || result.sDiskPath.isEmpty();
        // A backup is checked even when a disk path is set; a conversion with a disk path skips
        // the folder check.
        if (onPC && vm_fnMayWrite && !vm_fnMayWrite(QDir(result.sSavePath).filePath(QStringLiteral("C001"))))
        {
            CSFunc::s_S_Debug("Player job: folder not approved");
            return;
        }
        std::shared_ptr<stDef_JobInfo> job = m_F_p_NewJob(caption);
        job->bSheet = true;
        job->stSheet = result;
        const QString cancel = m_F_s_Lang(QStringLiteral("Cancel"), QStringLiteral("Cancel"));
        PlayerJobs::s_F_b_RunJob(job, vl_bBackup, cancel,
                                 m_F_s_Lang(QStringLiteral("CloseConnect"), QStringLiteral("Close connect. Please wait.")));
    }

    // Returns 0 for missing input or a refused folder, -1 in IE protected mode and 1 once the job
    // is handed over; the outcome of s_F_b_RunJob is not part of the result.
    int CMainWnd_PB::m_F_n_ConvertToAvi(const QString &vl_sCams, uint64_t vl_nStart, uint64_t vl_nEnd, bool vl_bResume,
                                        const QString &vl_sFolder)
    {
        if (vl_sCams.isEmpty() || vl_sFolder.isEmpty() || vl_nStart == 0 || vl_nEnd == 0)
            return 0;
        if (CSFunc::s_F_b_IEIsProtectedMode())
            return -1;
        if (vm_fnMayWrite && !vm_fnMayWrite(QDir(vl_sFolder).filePath(QStringLiteral("C001"))))
        {
            CSFunc::s_S_Debug("Player job: folder not approved");
            return 0;
        }
        std::shared_ptr<stDef_JobInfo> job =
            m_F_p_NewJob(m_F_s_Lang(QStringLiteral("ConvertToAvi"), QStringLiteral("Convert To Avi")));
        const auto marks = PlayerFunc::s_F_a_ParseChannels(vl_sCams);
        // The loop reads marks by index up to vs_nChannels, so s_F_a_ParseChannels must give at
        // least that many entries.
        for (int i = 0; i < PlayerFunc::vs_nChannels; ++i)
            job->byMarks[i] = marks[size_t(i)] ? 1 : 0;
        job->nStart = vl_nStart;
        job->nEnd = vl_nEnd;
        job->byResume = vl_bResume ? 1 : 0;
        job->sSaveFolder = vl_sFolder;
        PlayerJobs::s_F_b_RunJob(job, false, m_F_s_Lang(QStringLiteral("Cancel"), QStringLiteral("Cancel")),
                                 m_F_s_Lang(QStringLiteral("CloseConnect"), QStringLiteral("Close connect. Please wait.")));
        return 1;
    }
}
