/*
 * Declares a task without state of its own, whose document can also be built without a connection.
 */
#pragma once

#include "services/https/CTaskBase.h"

// "data.cgi?type=system": the recorder's network hardware address.
class CTaskDataJsonSystem : public CTaskBase
{
public:
    bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig, const std::string *pl_pHead,
                   stDef_HttpsBody *pl_pBody) override;

    static Json::Value s_F_j_Document();
};
