#pragma once

// The AVI export, disk list and settings archive actions of "Backup.cgi". The export and
// the archive work run in the worker's helper program, so that the worker itself stays
// free of the codec and archive libraries.

#include <QStringList>

#include <string>
#include <vector>

struct CWebContext;

namespace CCgiBackupExport
{
    int s_F_n_ConverToAvi(CWebContext &vl_ctx);
    int s_F_n_ChkConverStatus(CWebContext &vl_ctx);
    int s_F_n_StopConverAVI(CWebContext &vl_ctx);
    int s_F_n_ChkDisk(CWebContext &vl_ctx);
    int s_F_n_ExportSetting(CWebContext &vl_ctx);
    int s_F_n_ImportSetting(CWebContext &vl_ctx);

    // True when camera vl_nDev is configured ("/root/Device/D%03d") and the request's user
    // holds its grant; every action that names a camera goes through it.
    bool s_F_b_CameraUsable(const CWebContext &vl_ctx, long long vl_nDev);
    // "HTTP/1.1 200 OK ... Content-Type: text/plain" with the size, within 10000 ms.
    bool s_F_b_SendFileHeader(CWebContext &vl_ctx, long long vl_nSize);

    struct stDef_Mount
    {
        std::string sDir, sType, sOptions;
    };
    // Mount table lines ("/proc/self/mounts" form) of local, writable file systems.
    std::vector<stDef_Mount> s_F_v_ReadMounts(const std::string &vl_sTable);
    // The export roots: writable local mount points that hold no record folder, at most 10,
    // in mount-table order.
    std::vector<std::string> s_F_v_ExportRoots(const QStringList &vl_lstRecordFolders);
    // True when an absolute folder without ".." lies on one of the roots' own file systems.
    bool s_F_b_InExportRoot(const std::string &vl_sPath, const std::vector<std::string> &vl_lstRoots);

    // The import's answer when stored passwords of the archive cannot be read here (the
    // helper's lines, one name each): a text that names every one, HTML-escaped; empty when
    // there are none, and then no answer is sent.
    std::string s_F_s_ForeignPasswordsText(const std::string &vl_sHelperLines);

    inline constexpr int vs_nMaxDevice = 64;
    inline constexpr long vs_nImportBuffer = 524288;
}
