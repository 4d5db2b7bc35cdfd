#pragma once

// The settings archive: a zip of the ".xml" files of the configuration folder, and its
// checked import into that folder.

#include <string>
#include <vector>

namespace CSettingArchive
{
    // Every regular "*.xml" file of the folder (no sub-folders) into a new zip archive.
    // 0 on success, else a negative code; no archive is left on failure.
    int s_F_n_Pack(const std::string &vl_sArchive, const std::string &vl_sFolder);

    // Extracts the archive into a temporary folder beside the configuration files; only
    // plain "*.xml" names holding well-formed XML are accepted, within the size caps. Then
    // the configuration's ".xml" files are replaced: each file of the archive is renamed
    // into place, and those the archive lacks are removed. On any failure before the
    // renames nothing of the folder changes. 0 on success, else a negative code.
    int s_F_n_Unpack(const std::string &vl_sArchive, const std::string &vl_sFolder);

    // The stored passwords of the folder's ".xml" files that this installation's key does
    // not open: those of an archive made on another installation, whose key file the
    // archive does not carry. One label each, naming what must be entered again:
    // camera "<name>" (D001), user "<id>", else the file, element path and attribute.
    std::vector<std::string> s_F_v_ForeignPasswords(const std::string &vl_sFolder);

    // A plain file name ending in ".xml": no separators, no leading dot, printable.
    bool s_F_b_IsPlainXmlName(const std::string &vl_sName);

    inline constexpr unsigned long long vs_nMaxEntry = 16ULL << 20;
    inline constexpr unsigned long long vs_nMaxTotal = 64ULL << 20;
    inline constexpr int vs_nMaxEntries = 1000;
}
