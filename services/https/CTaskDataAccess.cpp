#include "services/https/CTaskDataAccess.h"

#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"
#include "services/https/CLoginTokens.h"

#include <memory>

namespace
{
    const char kLogout[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Set-Cookie: session_id=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict\r\n\r\nOK";
    const char kFail[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Set-Cookie: session_id=; Path=/; HttpOnly; Secure; SameSite=Strict\r\n\r\nFAIL";

    // "uid" and "pwd" of a JSON object body; false when the body is not such an object.
    bool ReadCredentials(const std::string &body, std::string &uid, std::string &pwd)
    {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        const std::unique_ptr<Json::CharReader> r(b.newCharReader());
        Json::Value doc;
        if (!r->parse(body.data(), body.data() + body.size(), &doc, nullptr) || !doc.isObject())
            return false;
        const Json::Value &u = doc["uid"], &p = doc["pwd"];
        if (!u.isString() || !p.isString())
            return false;
        uid = u.asString();
        pwd = p.asString();
        return true;
    }
}

bool CTaskDataAccess::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "POST"))
        return *done;
    const std::string &head = m_F_r_Head();
    std::string answer;
    const auto action = CHttpsHead::s_F_o_Query(head, "action");
    if (action && *action == "logout")
    {
        vm_objTokens.m_S_Remove(CHttpsHead::s_F_s_SessionCookie(head));
        answer = kLogout;
    }
    else
    {
        std::string uid, pwd, token;
        const Json::Value *user = nullptr;
        if (ReadCredentials(vm_pBody ? vm_pBody->sData : std::string(), uid, pwd))
            user = CHttpsConfig::s_F_p_Login(*vm_pConfig, uid, pwd);
        if (user)
            token = vm_objTokens.m_F_s_Add((*user)["UID"].asString());
        if (!token.empty())
            answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\n"
                     "Set-Cookie: session_id=" +
                     token + "; Path=/; HttpOnly; Secure; SameSite=Strict\r\n\r\nOK";
        else
            answer = kFail;
    }
    if (!m_F_b_Send(answer))
        m_S_SetState(vs_nStateEnd);
    return true;
}
