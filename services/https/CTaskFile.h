#pragma once

#include "services/https/CTaskBase.h"

#include <string>

// A file of the "html" folder for a logged-in user: the root and any path containing
// "liveview" give live.html, "pbview" pb.html. Paths never leave the folder.
class CTaskFile : public CTaskBase
{
public:
    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    static constexpr size_t vs_nMaxPath = 2047;

    // The answer head for a file name by its type (first matching test wins).
    static std::string s_F_s_HeadFor(const std::string &vl_sName, long long vl_nSize);
    // The file of the "html" folder for a request path; empty when the path is unsafe
    // (a ".." step, an absolute path, a link or name leading out of the folder).
    static std::string s_F_s_Resolve(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath);
    // Opens the file of the "html" folder for a request path read-only (close-on-exec); -1
    // when it cannot be opened or the path is unsafe, as for s_F_s_Resolve.
    static int s_F_n_Open(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath);
    // Sends the file with the head made by vl_sHeadName's type (the whole html-folder
    // relative path vl_sPath is looked up); 404 when it cannot be opened. The task's
    // state is 1 after a whole file, else 0.
    static void s_S_Serve(CTaskBase &vl_objTask, const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sPath,
                          bool vl_bLoginPage);
};
