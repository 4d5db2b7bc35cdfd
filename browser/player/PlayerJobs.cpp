/*
 * Runs a conversion or backup on a worker thread while the caller shows a wait dialog.
 * s_F_b_RunJob starts the worker, which goes through channels 0 to 63 and handles the chosen ones
 * one after another, either by requests to the recorder or through CPlayback or CRecordBackupKOPT
 * on the PC. Both threads work on one stDef_JobInfo: the dialog reads its progress, status text
 * and byDone, and the worker watches bStop. Setting byDone tells the caller that the channel loop
 * is over, and m_S_Release cuts the worker off from the window's callbacks.
 */
#include "browser/player/PlayerJobs.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/net/CHTTP.h"
#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CRecordBackupKOPT.h"
#include "gui/dialogs/CDlgWait.h"

#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <thread>

namespace nsPlayerOcx
{
    // The callback runs with mxReport held, so m_S_Release can't return while a report is under
    // way. For the same reason a callback must not call m_S_Report or m_S_Release on this job: the
    // mutex is not recursive and the thread would block itself. A callback that is not set is
    // skipped.
    void stDef_JobInfo::m_S_Report(bool vl_bProgress, int vl_n1, int vl_n2)
    {
        std::lock_guard lk(mxReport);
        const auto &fn = vl_bProgress ? fnProgress : fnState;
        if (fn)
            fn(vl_n1, vl_n2);
    }

    // Takes the same lock as m_S_Report, so it waits for a running callback, and once it returns
    // no later report reaches the window. The worker may go on reporting; those calls then do
    // nothing.
    void stDef_JobInfo::m_S_Release()
    {
        std::lock_guard lk(mxReport);
        fnState = nullptr;
        fnProgress = nullptr;
    }

    namespace PlayerJobs
    {
        namespace
        {
            long Get(stDef_JobInfo &vl_job, const QString &vl_sPath, QByteArray &vl_body)
            {
                // Cleared first, so that a failed request can't leave the previous answer in the
                // body.
                vl_body.clear();
                if (vl_job.fnGet)
                    return vl_job.fnGet(vl_sPath, vl_body);
                CHTTP http;
                CMemManage mem;
                const QByteArray host = vl_job.sHost.toUtf8(), user = vl_job.sUser.toUtf8(),
                                 pass = vl_job.sPass.toUtf8(), path = vl_sPath.toUtf8();
                const long n = http.m_F_n_HTTPGetDataDirect(host.constData(), user.constData(), pass.constData(),
                                                            vl_job.nPort, path.constData(), &mem, 3000);
                // The smaller of the returned length and the stored size is taken, so the copy
                // can't read past the buffer. It must be a copy, as mem goes away when this
                // function returns.
                if (n > 0 && mem.m_F_p_GetMemPoint())
                    vl_body = QByteArray(reinterpret_cast<const char *>(mem.m_F_p_GetMemPoint()),
                                         qsizetype(std::min<uint64_t>(uint64_t(n), mem.m_F_n_GetMemSize())));
                return n;
            }

            bool Chosen(const stDef_JobInfo &vl_job, int vl_nCh)
            {
                // A sheet job goes by the cameras ticked there, any other job by the page's marks.
                // The index must be within 0..63.
                return vl_job.bSheet ? vl_job.stSheet.byCameras[vl_nCh] != 0 : vl_job.byMarks[vl_nCh] != 0;
            }

            void Sleep(int vl_nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(vl_nMs)); }

            void OnState(void *pl_pJob, int vl_nKind, int vl_nState)
            {
                static_cast<stDef_JobInfo *>(pl_pJob)->m_S_Report(false, vl_nKind, vl_nState);
            }

            void OnProgress(void *pl_pJob, int vl_nCamera, int vl_nPercent)
            {
                auto *job = static_cast<stDef_JobInfo *>(pl_pJob);
                job->m_S_Report(true, vl_nCamera, vl_nPercent);
            }

            // Recorder-side conversion of one channel; false when the user stopped it.
            bool ConvertOnRecorder(stDef_JobInfo &vl_job, int vl_nCh)
            {
                QByteArray body;
                if (Get(vl_job, s_F_s_ConvertRequest(vl_nCh, vl_job.stSheet.nStart, vl_job.stSheet.nEnd,
                                                     vl_job.stSheet.sDiskPath),
                        body) <= 0 ||
                    !body.contains("OK"))
                    return true; // refused: the next channel
                for (int pass = 1;; ++pass)
                {
                    // A stop is looked for after each 100 ms, but the status is asked for only on
                    // every 30th pass, so about every 3 seconds. A status request that fails is
                    // simply repeated 3 seconds later.
                    Sleep(vs_nPassMs);
                    if (vl_job.bStop)
                    {
                        // The conversion runs on the recorder, so leaving this loop would not end
                        // it; it has to be told. The answer doesn't matter, as the job ends either
                        // way.
                        Get(vl_job, s_F_s_StopRequest(vl_nCh), body);
                        return false;
                    }
                    if (pass % vs_nStatusEvery != 0)
                        continue;
                    if (Get(vl_job, s_F_s_StatusRequest(vl_nCh), body) > 0)
                    {
                        // The answer is read as a plain number at its start: "45" moves the bar to
                        // 45, and 100 or more ends this channel. Text without a number counts as
                        // 0.
                        const int pct = std::atoi(body.constData());
                        vl_job.nProgress = pct;
                        if (pct >= 100)
                            return true;
                    }
                }
            }

            void ConvertOnPC(stDef_JobInfo &vl_job, int vl_nCh)
            {
                CPlayback::stDef_ConvertToAvi req;
                req.pEnv = vl_job.pEnv;
                // Folder and times come from the same source as the channel choice in Chosen, so a
                // sheet job never mixes in the page's values.
                req.sFolder = vl_job.bSheet ? vl_job.stSheet.sSavePath : vl_job.sSaveFolder;
                req.nStartTime = vl_job.bSheet ? vl_job.stSheet.nStart : vl_job.nStart;
                req.nEndTime = vl_job.bSheet ? vl_job.stSheet.nEnd : vl_job.nEnd;
                req.stCam.nChannel = vl_nCh;
                const QByteArray user = vl_job.sUser.toUtf8(), pass = vl_job.sPass.toUtf8(),
                                 host = vl_job.sHost.toUtf8();
                std::strncpy(req.stCam.szUser, user.constData(), sizeof req.stCam.szUser - 1);
                std::strncpy(req.stCam.szPass, pass.constData(), sizeof req.stCam.szPass - 1);
                std::strncpy(req.stCam.szAddress, host.constData(), sizeof req.stCam.szAddress - 1);
                req.stCam.nPort = vl_job.nPort;
                req.bAudio = true;
                req.nFileSize = 1073741824u;
                // The conversion gets pointers into the job itself, so the dialog sees its
                // progress and Cancel reaches it directly. The job must outlive the call, which
                // the worker's own reference ensures.
                req.pProgress = reinterpret_cast<std::atomic<int> *>(&vl_job.nProgress);
                req.pStop = &vl_job.bStop;
                // The page's resume flag; from the sheet its "Resume" box, which is this flag.
                req.bResume = vl_job.bSheet ? vl_job.stSheet.bOption : vl_job.byResume != 0;
                CPlayback::m_S_ConvertToAvi(req, &vl_job, &OnState, &OnProgress);
            }
        }

        QString s_F_s_ConvertRequest(int vl_nDev, uint64_t vl_nStartMs, uint64_t vl_nEndMs, const QString &vl_sPath)
        {
            // Milliseconds become whole seconds by cutting, so an end of 1700000000999 is sent as
            // 1700000000. The path is appended after formatting, because its percent signs would
            // otherwise be read as format codes. Slashes stay and a blank becomes %20.
            return QString::asprintf("cgi-bin/Backup.cgi?action=ConverToAvi&Dev=%d&StartTm=%lld&EndTm=%lld&Path=", vl_nDev,
                                     static_cast<long long>(vl_nStartMs / 1000), static_cast<long long>(vl_nEndMs / 1000)) +
                   QString::fromLatin1(QUrl::toPercentEncoding(vl_sPath, "/"));
        }

        QString s_F_s_StatusRequest(int vl_nDev)
        {
            return QString::asprintf("cgi-bin/Backup.cgi?action=ChkConverStatus&Dev=%d", vl_nDev);
        }

        QString s_F_s_StopRequest(int vl_nDev)
        {
            return QString::asprintf("cgi-bin/Backup.cgi?action=StopConverAVI&Dev=%d", vl_nDev);
        }

        QString s_F_s_BackupName(const QString &vl_sTitle, uint64_t vl_nQorvID)
        {
            return vl_sTitle + QString::asprintf("_%lld", static_cast<long long>(vl_nQorvID));
        }

        void s_S_OneChannelMask(int vl_nChannel, char pl_szMask[65])
        {
            // The buffer needs 65 bytes, 64 digits and the closing zero. Channel 2 gives "0010..."
            // and a channel outside 0..63 leaves all digits 0.
            std::memset(pl_szMask, '0', 64);
            pl_szMask[64] = 0;
            if (vl_nChannel >= 0 && vl_nChannel < 64)
                pl_szMask[vl_nChannel] = '1';
        }

        unsigned long s_F_n_ConvertThread(void *pl_pJob)
        {
            auto &job = *static_cast<stDef_JobInfo *>(pl_pJob);
            Sleep(vs_nPassMs);
            // Only a sheet job with a recorder folder is converted on the recorder; a page job is
            // always converted on the PC.
            const bool onRecorder = job.bSheet && !job.stSheet.sDiskPath.isEmpty();
            for (int ch = 0; ch < 64 && !job.bStop; ++ch)
            {
                if (!Chosen(job, ch))
                    continue;
                job.sStatus.m_S_Set(QString::asprintf("C%02d ", ch + 1) + job.sConverting);
                // The bar is shared by all channels, so it starts again from 0 for each.
                job.nProgress = 0;
                if (onRecorder)
                {
                    // False means the user stopped the job. A refused channel returns true, so the
                    // loop goes on with the next one.
                    if (!ConvertOnRecorder(job, ch))
                        break;
                }
                else
                    ConvertOnPC(job, ch);
            }
            job.byDone = 1;
            // This comes after byDone, so the caller may already have left its dialog; joining the
            // worker before m_S_Release still lets the report through. In a job already released
            // it is dropped.
            job.m_S_Report(false, 2, 4);
            return 0;
        }

        // Makes a new copier for each camera ticked on the sheet, with a mask naming that one
        // channel. The page's marks are not used here. A copier that doesn't accept its settings
        // is passed over and the next channel follows. Unlike a conversion, a backup sends no
        // closing report; byDone alone marks its end.
        unsigned long s_F_n_BackupThread(void *pl_pJob)
        {
            auto &job = *static_cast<stDef_JobInfo *>(pl_pJob);
            Sleep(vs_nPassMs);
            const QString name = s_F_s_BackupName(job.sTitle, job.nQorvID);
            QString status; // the copier's own, read through the copier
            for (int ch = 0; ch < 64 && !job.bStop; ++ch)
            {
                if (!job.stSheet.byCameras[ch])
                    continue;
                CRecordBackupKOPT::stDef_RecordBackupInfo info;
                info.sTarget = job.stSheet.sSavePath;
                info.sName = name;
                info.nStartTime = job.stSheet.nStart;
                info.nEndTime = job.stSheet.nEnd;
                s_S_OneChannelMask(ch, info.szChannel);
                info.pProgress = reinterpret_cast<std::atomic<int> *>(&job.nProgress);
                info.sHost = job.sHost.toStdString();
                info.sUser = job.sUser.toStdString();
                info.sPass = job.sPass.toStdString();
                info.nPort = job.nPort;
                info.pStatus = &status;
                auto copier = std::make_unique<CRecordBackupKOPT>(job.pEnv);
                {
                    // Published under the lock, as the caller's timer reads the status through
                    // this pointer from another thread.
                    std::lock_guard lk(job.mxCopier);
                    job.pCopier = copier.get();
                }
                if (copier->m_F_b_SetInfo(info))
                    copier->m_F_b_Backup(&job.bStop);
                {
                    // Must be cleared before the copier is destroyed at the end of this pass.
                    // Taking the lock also waits for a status read still in progress.
                    std::lock_guard lk(job.mxCopier);
                    job.pCopier = nullptr;
                }
            }
            job.byDone = 1;
            return 0;
        }

        bool s_F_b_RunJob(const std::shared_ptr<stDef_JobInfo> &vl_pJob, bool vl_bBackup, const QString &vl_sCancel,
                          const QString &vl_sClosing)
        {
            std::shared_ptr<stDef_JobInfo> job = vl_pJob;
            // The lambda holds its own shared pointer, so the job lives on after a detach even
            // when the caller drops its reference.
            std::thread worker([job, vl_bBackup] {
                if (vl_bBackup)
                    s_F_n_BackupThread(job.get());
                else
                    s_F_n_ConvertThread(job.get());
            });
            // A backup's text is the copier's status, copied over while the dialog runs.
            QTimer status;
            if (vl_bBackup)
            {
                auto copyStatus = [job] {
                    std::lock_guard lk(job->mxCopier);
                    if (job->pCopier)
                    {
                        const QString s = job->pCopier->m_F_s_Status();
                        if (!s.isEmpty())
                            job->sStatus.m_S_Set(s);
                    }
                };
                // The timer fires only while the calling thread handles events, which is the case
                // while the dialog is up.
                QObject::connect(&status, &QTimer::timeout, copyStatus);
                status.start(CDlgWait::vs_nPeriod);
                copyStatus(); // what there is already, before the dialog comes up
            }
            stDef_WaitDlgInfo dlg;
            dlg.vm_pTitle = &job->sCaption;
            dlg.vm_pText = &job->sStatus;
            dlg.vm_sCancel = vl_sCancel;
            dlg.vm_pStop = &job->byDone;
            dlg.vm_nRange = 100;
            dlg.vm_pPos = &job->nProgress;
            // A worker that has already finished needs no dialog. Any result other than Cancel
            // goes straight to the final wait below.
            if (!job->byDone && gLib_F_n_WaitDlg(dlg) == CDlgWait::vs_nResCancel)
            {
                job->bStop = true;
                CSyncText closing(vl_sClosing);
                stDef_WaitDlgInfo second;
                second.vm_pTitle = &job->sCaption;
                // A backup goes on showing the copier's text, while a conversion shows the closing
                // text, which is local and has to last until the second dialog returns.
                second.vm_pText = vl_bBackup ? &job->sStatus : &closing;
                second.vm_pStop = &job->byDone;
                second.vm_nTimeOut = vs_nCloseWaitMs;
                if (!job->byDone)
                    gLib_F_n_WaitDlg(second);
            }
            status.stop();
            // The steady clock keeps the 3 seconds right when the system time is changed. With the
            // closing dialog's 60 seconds, a cancelled job holds the caller for about 63 seconds
            // at most before the worker is let go.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(vs_nJoinWaitMs);
            while (!job->byDone && std::chrono::steady_clock::now() < until)
                Sleep(10);
            if (!job->byDone)
            {
                // Ending a thread by force would leave its sockets and files half done; it keeps
                // its own reference to the record and ends when its connection gives up.
                CSFunc::s_S_Debug("Player job: the worker did not stop in time; left to end on its own");
                // Released before the detach, so a worker that is still running can't call into a
                // window that may be gone by then.
                job->m_S_Release();
                worker.detach();
                return false;
            }
            // The worker sets byDone near its end, so this wait is short, but its last report may
            // still be running. The callbacks must therefore not wait for this thread.
            worker.join();
            job->m_S_Release();
            return true;
        }
    }
}
