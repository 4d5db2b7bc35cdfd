#pragma once

#include <string>
#include <vector>

class CEnvObj;

// Where the mail service may delete attachment files after sending: the suite's temporary
// folder and the event snapshot folders below the record paths of "system.xml". Files
// elsewhere are sent but kept.
class CMailAttachFolders
{
public:
    explicit CMailAttachFolders(CEnvObj *pl_pEnv);

    // The folders, resolved (links followed), without a trailing slash; a folder that
    // does not exist is left out.
    std::vector<std::string> m_F_lst_Folders() const;
    // Deletes the file when its resolved path lies inside one of the folders and it is a
    // regular file; otherwise keeps it and writes why to the diagnostics. true when deleted.
    bool m_F_b_Delete(const std::string &vl_sPath) const;

private:
    CEnvObj *vm_pEnv;
};
