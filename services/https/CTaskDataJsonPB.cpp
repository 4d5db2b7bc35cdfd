/*
 * Builds the start document of the playback page, a shorter form of the live one: cameras with
 * number and name only, no groups, and the user's rights through the live task's helper, so both
 * pages get them in the same form.
 */
#include "services/https/CTaskDataJsonPB.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CTaskDataJsonLive.h"

Json::Value CTaskDataJsonPB::s_F_j_Document(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser)
{
    Json::Value doc(Json::objectValue);
    Json::Value cams(Json::arrayValue);
    const Json::Value &c = vl_stConfig.jCameras["Camera"];
    for (auto it = c.begin(); it != c.end(); ++it)
    {
        Json::Value e(Json::objectValue);
        // Taken from the key of the entry, since the entry's own fields are not asked for a
        // number.
        e["id"] = CHttpsConfig::s_F_n_DeviceId(it.name());
        e["name"] = (*it)["Name"];
        cams.append(e);
    }
    doc["camera"] = cams;
    CTaskDataJsonLive::s_S_AddUser(doc, vl_stConfig, vl_sUser);
    return doc;
}

bool CTaskDataJsonPB::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    m_F_b_SendJson(s_F_j_Document(*vm_pConfig, vm_sUser));
    return true;
}
