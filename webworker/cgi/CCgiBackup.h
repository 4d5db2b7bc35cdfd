#pragma once

// "Backup.cgi": recording status, backup listing, file transfer, AVI export and the
// settings archive, selected by the key "action".

#include <QStringList>

#include <string>

class CXmlObj;
struct CWebContext;

namespace CCgiBackup
{
    // Handler result of the dispatcher (5 done, 0 nothing).
    int s_F_n_Run(CWebContext &vl_ctx);

    // A "Path" value resolved to a regular file inside one of the record folders (symlinks
    // resolved, "\" and "//" read as "/"); false for any other path. pl_nCamera: the camera
    // of a "CH%03d" folder right under a day folder, -1 for other files of a record folder.
    bool s_F_b_ResolveRecordFile(const QStringList &vl_lstFolders, const std::string &vl_sPath,
                                 std::string &pl_sFile, int &pl_nCamera);
    // Pause in ms between 204800-byte chunks for a "LimitStreamPerSecond" value.
    int s_F_n_ChunkPauseMs(long long vl_nLimit);
    // The "Backup.xml" document of one backup entry; empty on failure.
    std::string s_F_s_RecordXmlInfo(CXmlObj *pl_pSystem, const std::string &vl_sIP);
    // The "/root/Day..." document of "CheckBackupFile"; empty when there is nothing to answer.
    std::string s_F_s_CheckBackupFile(CXmlObj *pl_pSystem, const std::string &vl_sIP, const std::string &vl_sCh);

    inline constexpr long vs_nChunk = 204800;
}
