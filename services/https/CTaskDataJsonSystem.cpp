#include "services/https/CTaskDataJsonSystem.h"

#include "base/CSFunc.h"
#include "services/https/CHttpsHead.h"

Json::Value CTaskDataJsonSystem::s_F_j_Document()
{
    Json::Value doc(Json::objectValue);
    doc["system"]["mac"] = CSFunc::s_F_s_GetMacAddress().toStdString();
    return doc;
}

bool CTaskDataJsonSystem::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                    const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (!CTaskBase::m_F_b_Run(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    if (!CHttpsHead::s_F_b_IsMethod(m_F_r_Head(), "GET"))
        m_S_SendFixed(vs_sz405);
    else
        m_F_b_SendJson(s_F_j_Document());
    return true;
}
