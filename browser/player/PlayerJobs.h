#pragma once

#include "gui/dialogs/CSyncText.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CEnvObj;
class CRecordBackupKOPT;
class QWidget;

namespace nsPlayerOcx
{
    // What the record search sheet gives a job after OK.
    struct stDef_SheetResult
    {
        uint64_t nStart = 0; // ms since 1970-01-01 UTC
        uint64_t nEnd = 0;   // inclusive, x.999
        uint8_t byCameras[64] = {};
        QString sSavePath;   // PC folder
        int nCamera = 0;
        bool bOption = false; // low bitrate (mode 0), resume (mode 1)
        QString sDiskPath;    // recorder folder; empty: convert on the PC
    };

    // One conversion or backup job, shared by the GUI thread and the worker. It is held by
    // both, so a worker left running past its stop still has its record.
    struct stDef_JobInfo
    {
        CEnvObj *pEnv = nullptr;
        bool bSheet = false; // the sheet's result below, else the page's marks
        stDef_SheetResult stSheet;
        const TIME_ZONE_INFORMATION *pZone = nullptr;
        CSyncText sCaption;
        CSyncText sStatus;
        std::atomic<int32_t> nProgress{0};
        std::atomic<bool> bStop{false};
        std::atomic<uint8_t> byDone{0};
        uint8_t byMarks[64] = {};
        uint64_t nStart = 0;
        uint64_t nEnd = 0;
        uint8_t byResume = 0;
        QString sSaveFolder;

        // The recorder and its login.
        QString sHost, sUser, sPass, sTitle;
        uint64_t nQorvID = 0;
        int nPort = 80;
        QString sConverting = QStringLiteral("Converting. Please wait.");

        // Reports to the window (message 2048 state, 2049 progress); dropped once the job is
        // released by the window.
        std::function<void(int, int)> fnState, fnProgress;
        std::mutex mxReport;
        void m_S_Report(bool vl_bProgress, int vl_n1, int vl_n2);
        void m_S_Release();

        // The copier running now (backup), for the dialog's status text.
        std::mutex mxCopier;
        CRecordBackupKOPT *pCopier = nullptr;

        // A GET to the recorder: the body, or a negative result on failure. Replaceable for
        // tests of the schedule; the default asks the recorder with 3000 ms time-outs.
        std::function<long(const QString &vl_sPath, QByteArray &vl_body)> fnGet;
    };

    namespace PlayerJobs
    {
        inline constexpr int vs_nPassMs = 100;
        inline constexpr int vs_nStatusEvery = 30;
        inline constexpr int vs_nCloseWaitMs = 60000;
        inline constexpr int vs_nJoinWaitMs = 3000;

        // The recorder's CGI requests; the folder is percent-encoded.
        QString s_F_s_ConvertRequest(int vl_nDev, uint64_t vl_nStartMs, uint64_t vl_nEndMs, const QString &vl_sPath);
        QString s_F_s_StatusRequest(int vl_nDev);
        QString s_F_s_StopRequest(int vl_nDev);
        // "%s_%lld" of the title and the id.
        QString s_F_s_BackupName(const QString &vl_sTitle, uint64_t vl_nQorvID);
        // 64 "0" with "1" at the channel.
        void s_S_OneChannelMask(int vl_nChannel, char pl_szMask[65]);

        unsigned long s_F_n_ConvertThread(void *pl_pJob);
        unsigned long s_F_n_BackupThread(void *pl_pJob);

        // Runs the worker while the wait dialog is up: Cancel sets the stop flag and shows the
        // closing dialog (moving bar, up to 60 s); the worker then gets 3 s more. A worker still
        // running after that is left to end on its own (never killed); false then.
        bool s_F_b_RunJob(const std::shared_ptr<stDef_JobInfo> &vl_pJob, bool vl_bBackup, const QString &vl_sCancel,
                          const QString &vl_sClosing);
    }
}
