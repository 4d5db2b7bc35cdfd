/*
 * Builds the start document of the live page from the configuration: cameras and groups are copied
 * field by field into new arrays, so that only the chosen members leave the recorder. The user's
 * rights are added last, by a helper that other documents can use too. The builders are static and
 * work on the configuration and user name they are given; only the run method deals with the
 * connection.
 */
#include "services/https/CTaskDataJsonLive.h"

#include "services/https/CHttpsConfig.h"

Json::Value CTaskDataJsonLive::s_F_j_User(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser)
{
    const Json::Value *u = CHttpsConfig::s_F_p_FindUser(vl_stConfig, vl_sUser);
    if (!u)
        return Json::Value();
    Json::Value out(Json::objectValue);
    // Just these two members are copied; the rest of the user's entry stays out of the answer. A
    // member missing in the configuration is sent as null.
    out["privilege"] = (*u)["Privilege"];
    out["preview"] = (*u)["Preview"];
    return out;
}

void CTaskDataJsonLive::s_S_AddUser(Json::Value &vl_jDoc, const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser)
{
    const Json::Value user = s_F_j_User(vl_stConfig, vl_sUser);
    // For an unknown user the "user" member is left out altogether, not written as null.
    if (!user.isNull())
        vl_jDoc["user"] = user;
}

Json::Value CTaskDataJsonLive::s_F_j_Document(const stDef_HttpsConfig &vl_stConfig, const std::string &vl_sUser)
{
    Json::Value doc(Json::objectValue);
    Json::Value cams(Json::arrayValue), groups(Json::arrayValue);
    // The configuration is const, so a missing "Camera" reads as null and the loop runs zero
    // times; the answer then holds an empty array.
    const Json::Value &c = vl_stConfig.jCameras["Camera"];
    for (auto it = c.begin(); it != c.end(); ++it)
    {
        Json::Value e(Json::objectValue);
        // The number is derived from the entry's member name, as "Camera" is an object keyed by
        // device and not a list.
        e["id"] = CHttpsConfig::s_F_n_DeviceId(it.name());
        e["name"] = (*it)["Name"];
        e["type"] = (*it)["Type"];
        e["capability"] = (*it)["Capability"];
        e["di"] = (*it)["DI"];
        e["do"] = (*it)["DO"];
        cams.append(e);
    }
    const Json::Value &g = vl_stConfig.jGroups["Group"];
    for (auto it = g.begin(); it != g.end(); ++it)
    {
        Json::Value e(Json::objectValue);
        e["name"] = (*it)["Name"];
        e["type"] = (*it)["Type"];
        // Anything but an array becomes an empty one, so a client can loop over "channel" without
        // testing it.
        e["channel"] = (*it)["Channel"].isArray() ? (*it)["Channel"] : Json::Value(Json::arrayValue);
        groups.append(e);
    }
    doc["camera"] = cams;
    doc["group"] = groups;
    s_S_AddUser(doc, vl_stConfig, vl_sUser);
    return doc;
}

bool CTaskDataJsonLive::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                  const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "GET"))
        return *done;
    m_F_b_SendJson(s_F_j_Document(*vm_pConfig, vm_sUser));
    return true;
}
