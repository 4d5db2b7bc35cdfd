/*
 * Declares the task that answers a GET with the playback page's camera list, keeping the user name
 * from construction until the document is built.
 */
#pragma once

#include "services/https/CTaskBase.h"

#include <string>

// "data.cgi?type=pb": camera numbers and names, and the user's rights.
class CTaskDataJsonPB : public CTaskBase
{
public:
    explicit CTaskDataJsonPB(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}
    ~CTaskDataJsonPB() override = default;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    // Needs no connection or task object; "user" is missing from the result when the name is
    // unknown.
    static Json::Value s_F_j_Document(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser);

private:
    std::string vm_sUser;
};
