/*
 * Answers a GET with a small JSON document that is built anew for each request and depends on
 * neither configuration nor user.
 */
#include "services/https/CTaskDataJsonSystem.h"

#include "base/CSFunc.h"

Json::Value CTaskDataJsonSystem::s_F_j_Document()
{
    Json::Value doc(Json::objectValue);
    // Naming "system" creates the inner object on first use.
    doc["system"]["mac"] = CSFunc::s_F_s_GetMacAddress().toStdString();
    return doc;
}

bool CTaskDataJsonSystem::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                    const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    m_F_b_SendJson(s_F_j_Document());
    return true;
}
