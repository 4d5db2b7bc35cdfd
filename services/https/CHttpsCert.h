#pragma once

#include <string>
#include <vector>

// Where the service's TLS key and certificate live and how they get there: a folder of the
// configuration folder that only the owner may enter (0700), the files owner-only (0600),
// never under a served folder. A pair left in the old place ("html/" of the program folder)
// moves there; with neither file present a self-signed pair is made for this host.
class CHttpsCert
{
public:
    static constexpr const char *vs_szFolder = "https";
    static constexpr const char *vs_szKey = "server.key";
    static constexpr const char *vs_szCrt = "server.crt";
    static constexpr int vs_nDays = 3650;

    // What m_F_n_Prepare did.
    static constexpr int vs_nFailed = -1; // the folder or a new pair could not be made
    static constexpr int vs_nPresent = 0;  // both files were there (perhaps after a move)
    static constexpr int vs_nMade = 1;     // a self-signed pair was made

    // The folder of the pair (ending in "/") under a configuration folder.
    static std::string s_F_s_Folder(const std::string &vl_sConfigFolder);
    static std::string s_F_s_KeyPath(const std::string &vl_sConfigFolder);
    static std::string s_F_s_CrtPath(const std::string &vl_sConfigFolder);

    // Makes the folder owner-only, moves a pair out of "html/" of the program folder, and
    // makes a self-signed pair when neither file is there. A file present in only one of
    // the two is left as it is (loading it then fails). vl_sNote: a line for the log.
    static int s_F_n_Prepare(const std::string &vl_sProgramFolder, const std::string &vl_sConfigFolder,
                             std::string &vl_sNote);

    // A new key (EC P-256) and a self-signed certificate for the names (DNS names and IP
    // addresses), written owner-only; false when any step fails.
    static bool s_F_b_MakeSelfSigned(const std::string &vl_sKeyPath, const std::string &vl_sCrtPath,
                                     const std::vector<std::string> &vl_arrNames);
    // This host's names: its host name, "localhost", 127.0.0.1, ::1 and every address of
    // its interfaces.
    static std::vector<std::string> s_F_arr_HostNames();
};
