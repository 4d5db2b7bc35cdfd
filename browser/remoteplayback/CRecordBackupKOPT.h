#pragma once

#include "record/rpb/CRPBProc.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CEnvObj;

// Copies the recordings of one channel and time range from a recorder into a folder of the
// PC over the remote-playback protocol, as version-1 record files a player can read there:
// the index files that cover the range, and for every record file they list its GOP index
// (.dat, entries rewritten to local offsets) and its GOPs (.img). A second run over the same
// folder fetches only the entries and GOPs still missing. Everything written stays under
// the backup folder; paths and names the recorder sends that would leave it are refused.
class CRecordBackupKOPT
{
public:
    static constexpr uint32_t vs_nDatBatch = 400;
    static constexpr int vs_nImgBatchVideo = 1;
    static constexpr int vs_nImgBatchOther = 100;
    static constexpr int16_t vs_nMaxDatVer = 1;
    static constexpr int16_t vs_nMaxImgVer = 0;
    static constexpr uint32_t vs_nHeaderGop = 0xFFFFFFFF;
    // Bounds on what a recorder may make the copier hold or write.
    static constexpr uint64_t vs_nMaxInfoBytes = 16u << 20;
    static constexpr uint64_t vs_nMaxEntries = 1u << 22;
    static constexpr int vs_nReplyWaitMs = 10000;

    struct stDef_RecordBackupInfo
    {
        QString sTarget;     // target folder
        QString sName;       // backup folder inside the target folder
        uint64_t nStartTime = 0;
        uint64_t nEndTime = 0;
        char szRecMode[8] = "11111";
        char szChannel[65] = {}; // 64 "0"/"1"
        std::atomic<int> *pProgress = nullptr; // percentage of the current image file
        std::string sHost;
        // The login of the recorder's remote-playback entry.
        std::string sUser, sPass;
        int nPort = 0;
        int nUnused = 0;
        // The file being copied and its progress; read by the caller's display thread
        // through m_F_s_Status as well.
        QString *pStatus = nullptr;
    };

    explicit CRecordBackupKOPT(CEnvObj *pl_pEnv);
    ~CRecordBackupKOPT();
    CRecordBackupKOPT(const CRecordBackupKOPT &) = delete;
    CRecordBackupKOPT &operator=(const CRecordBackupKOPT &) = delete;

    // Takes the job, prepares the backup folder, connects and reads the recorder's backup
    // information; false without it or when it names versions this copier cannot write.
    bool m_F_b_SetInfo(stDef_RecordBackupInfo vl_info);
    // Copies everything; false on a failure or when the stop flag was set before the last
    // index file.
    bool m_F_b_Backup(const std::atomic<bool> *pl_pStop);

    // Record root of a remote index path (the path without its last three parts) and the
    // name of its local folder: a drive letter, or for a "/" root the root with its leading
    // "/" dropped and the others as "_".
    static void m_S_GetDiskStrPC(const QString &vl_sIndexPath, QString &vl_sRoot, QString &vl_sDrive);
    // The local index path for a remote one under the backup folder; empty when the remote
    // path has parts that would leave it.
    static QString s_F_s_LocalIndexPath(const QString &vl_sBackup, const QString &vl_sRemote);

    int16_t m_F_n_DatVersion() const { return vm_nFileVerDat; }
    int16_t m_F_n_ImgVersion() const { return vm_nFileVerImg; }
    const QStringList &m_F_l_RemoteIndexPaths() const { return vm_lstRemoteIndex; }
    QString m_F_s_BackupFolder() const { return vm_sBackup; }
    QString m_F_s_Status() const;
    // The entry and GOP requests of the last run, one line each: "dat <path> <first>" or
    // "img <path> <numbers joined by ','>".
    const QStringList &m_F_l_RequestLog() const { return vm_lstLog; }

private:
    bool m_F_b_Stopped() const { return vm_pStop && vm_pStop->load(); }
    bool m_F_b_BackupFileIndex();
    bool m_F_b_CopyFile(const std::string &vl_sRemote, const QString &vl_sLocal);
    bool m_F_b_LoadSrcDat(QFile &vl_dat, const std::string &vl_sRemote);
    bool m_F_b_LoadSrcImg(QFile &vl_dat, const std::string &vl_sRemote, QFile &vl_img);
    // The reply to the request just sent: true with its bytes, false when none came.
    bool m_F_b_Reply(std::vector<BYTE> &vl_reply);
    void m_S_SetStatus(const QString &vl_sText);
    void m_S_EndProc();
    // Deletes the file and the folders above it that became empty, up to the backup folder.
    void m_S_RemoveWithFolders(const QString &vl_sPath);

    QString vm_sTarget;
    std::atomic<int> *vm_pProgress = nullptr;
    uint64_t vm_nStartTime = 0, vm_nEndTime = 0;
    stDef_RecordBackupInfo vm_info;
    CEnvObj *vm_pEnv = nullptr;
    std::unique_ptr<CRPBProc> vm_pProc;
    QStringList vm_lstRemoteIndex;
    QString vm_sBackup;
    QString *vm_pStatus = nullptr;
    QStringList vm_lstInProgress;
    int16_t vm_nFileVerDat = -1;
    int16_t vm_nFileVerImg = -1;
    const std::atomic<bool> *vm_pStop = nullptr;
    mutable std::mutex vm_mxStatus;
    QString vm_sStatus;
    QStringList vm_lstLog;
};
