#pragma once

#include "record/CRecordProfile.h"
#include "record/stDef_RecordFile.h"

#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

// Copies the recordings of chosen channels within a time range into a destination folder
// that a player can read: channel index files whole, GOP index files rewritten as version-1
// files that grow GOP by GOP (offset 0 marks a GOP listed but not yet copied), image files
// with only the range's GOPs. A second run over the same destination copies only what is
// still missing. Beside the destination goes a copy of the running player with its
// libraries, skins and language files.
class CRecordBackup
{
public:
    struct stDef_Info
    {
        CRecordProfile::stDef_QueryInfo query{}; // channel and stream are set per channel
        const QStringList *pRecordPath = nullptr;
        QString sDestination;
        BYTE bChannel[64] = {}; // 1: copy the channel
        const TIME_ZONE_INFORMATION *pTimeZone = nullptr;
        int *pProgress = nullptr;          // percent of the current image file's GOPs
        QString *pCurrentFile = nullptr;   // destination image being copied
    };

    CRecordBackup();
    ~CRecordBackup();
    CRecordBackup(const CRecordBackup &) = delete;
    CRecordBackup &operator=(const CRecordBackup &) = delete;

    // Takes the job and lists the channel index files; false without record paths.
    bool m_F_b_SetInfo(stDef_Info vl_info);
    // Runs the copy on the caller's thread; false on the first failure and when the stop
    // flag is found set before a channel index file.
    bool m_F_b_Backup(bool *pl_pStop);

    // The destination folder name of a record path: leading "/" dropped, other "/" as "_".
    static QString s_F_s_RecordPathFolder(const QString &vl_sRecordPath);

private:
    bool m_F_b_Stopped() const { return vm_pStop && *vm_pStop; }
    bool m_F_b_BackupFileIndex();
    bool m_F_b_LoadSrcDatToMem(const QString &vl_sSrcDat, const QString &vl_sSrcImg,
                               std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries);
    bool m_F_b_ChkDat(const QString &vl_sDstImg, const QString &vl_sDstDat,
                      const std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries);
    bool m_F_b_ChkImg(const QString &vl_sDstImg, const QString &vl_sDstDat, const QString &vl_sSrcImg,
                      const std::vector<nsRecord::stDef_GopEntry_V1> &vl_entries);
    void m_S_BackPlayer();

    QString vm_sDestination;
    CRecordProfile::stDef_QueryInfo vm_stQuery{};
    const QStringList *vm_pRecordPath = nullptr;
    TIME_ZONE_INFORMATION vm_stTimeZone{};
    int *vm_pProgress = nullptr;
    QString *vm_pCurrentFile = nullptr;
    bool *vm_pStop = nullptr;
    QStringList vm_lstFileIndex;
};
