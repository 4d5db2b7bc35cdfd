#pragma once

#include "services/https/CTaskBase.h"

#include <string>

// "data.cgi?type=live": the cameras, the division groups and the user's rights.
class CTaskDataJsonLive : public CTaskBase
{
public:
    explicit CTaskDataJsonLive(std::string vl_sUser) : vm_sUser(std::move(vl_sUser)) {}
    ~CTaskDataJsonLive() override = default;

    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    static Json::Value s_F_j_Document(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser);
    // {"privilege", "preview"} of the first user of that UID; null when none.
    static Json::Value s_F_j_User(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser);
    // Adds that user's entry as "user" of the document, when there is one.
    static void s_S_AddUser(Json::Value &vl_jDoc, const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser);

private:
    std::string vm_sUser;
};
