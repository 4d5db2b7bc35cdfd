/*
 * Answers GET requests made without a user: command paths get 401, the two login pictures are
 * served, and other paths lead to the login page.
 */
#include "services/https/CTaskVoid.h"

#include "services/https/CHttpsHead.h"
#include "services/https/CTaskFile.h"

bool CTaskVoid::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                          const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    // A value means the request is already settled and is passed on as the result.
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET", vs_sz401))
        return *done;
    const std::string &head = m_F_r_Head();
    const auto path = CHttpsHead::s_F_o_Path(head, "GET");
    if (!path || path->size() > CTaskFile::vs_nMaxPath)
    {
        m_S_SendFixed(vs_sz404);
        return true;
    }
    if (path->find("cgi-bin/") != std::string_view::npos)
    {
        m_S_SendFixed(vs_sz401);
        return true;
    }
    std::string p(*path);
    // Other paths become index.html instead of a 404, so asking for a/b.html shows the login page.
    if (p.find("favicon.ico") == std::string::npos && p.find("login.png") == std::string::npos)
        p = "index.html";
    CTaskFile::s_S_Serve(*this, *vm_pConfig, p, true);
    return true;
}
