/*
 * Handles login and logout on the "session_id" cookie. A logout removes the token named by the
 * request's cookie from the shared token store; a login reads the credentials from the body, looks
 * the user up in the configuration and hands out a new token as the cookie. With a guard the
 * lookup runs through it, which may hold the answer back. Success and failure both go out with
 * status 200, so a client has to tell them apart by the body, "OK" or "FAIL".
 */
#include "services/https/CTaskDataAccess.h"

#include "base/json/CJsonRead.h"
#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"
#include "base/net/CLoginGuard.h"
#include "services/https/CLoginTokens.h"
#include "services/https/CTlsIo.h"

#include <memory>

namespace
{
    // Max-Age=0 makes the browser drop the cookie at once. Content-Length has to stay equal to the
    // body's length, here 2.
    const char kLogout[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Set-Cookie: session_id=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict\r\n\r\nOK";
    const char kFail[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: text/plain; charset=utf-8\r\n"
                         "Set-Cookie: session_id=; Path=/; HttpOnly; Secure; SameSite=Strict\r\n\r\nFAIL";

}

int CTaskDataAccess::s_F_n_ReadCredentials(const std::string &vl_sBody, std::string &vl_sUid, std::string &vl_sPwd)
{
    Json::Value doc;
    const int r = CJsonRead::s_F_n_Parse(vl_sBody, doc);
    if (r != CJsonRead::vs_nRead)
        return r;
    // JsonCpp allows access by name only on an object or null, so for an array or a number the
    // null value stands in and the text test below turns it down.
    const Json::Value &u = doc.isObject() ? doc["uid"] : Json::Value::nullSingleton();
    const Json::Value &p = doc.isObject() ? doc["pwd"] : Json::Value::nullSingleton();
    if (!u.isString() || !p.isString())
        return CJsonRead::vs_nNotJson;
    // Both results are written only after both members proved to be texts; on any other return the
    // caller's strings are unchanged.
    vl_sUid = u.asString();
    vl_sPwd = p.asString();
    return CJsonRead::vs_nRead;
}

bool CTaskDataAccess::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    if (const auto done = m_F_o_Begin(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody, "POST"))
        return *done;
    const std::string &head = m_F_r_Head();
    std::string answer;
    const auto action = CHttpsHead::s_F_o_Query(head, "action");
    // Only "logout" is special: a missing or different action is taken as a login attempt.
    if (action && *action == "logout")
    {
        vm_objTokens.m_S_Remove(CHttpsHead::s_F_s_SessionCookie(head));
        answer = kLogout;
    }
    else
    {
        std::string uid, pwd, token;
        const Json::Value *user = nullptr;
        const int read = s_F_n_ReadCredentials(vm_pBody ? vm_pBody->sData : std::string(), uid, pwd);
        // Refused bodies are answered before the guard is asked, so they do not pass through it as
        // a login attempt.
        if (read == CJsonRead::vs_nRefused)
        {
            m_S_SendFixed(vs_sz400);
            return true;
        }
        // A body that is not valid JSON still goes through this check: user stays null, token
        // stays empty, and the answer is the same "FAIL" as for a wrong password.
        auto check = [&] {
            if (read == CJsonRead::vs_nRead)
                user = CHttpsConfig::s_F_p_Login(*vm_pConfig, uid, pwd);
            if (user)
                token = vm_objTokens.m_F_s_Add((*user)["UID"].asString());
            return !token.empty();
        };
        if (vm_pGuard)
        {
            // A peer that leaves while it waits gets nothing: answering at once would end its wait.
            if (vm_pGuard->m_F_n_Check(uid, vm_sPeer, check, [&](uint64_t ms) {
                    return CTlsIo::s_F_b_Pause(vm_nSocket, int(ms));
                }) == CLoginGuard::emDef_Gone)
            {
                m_S_SetState(vs_nStateEnd);
                return true;
            }
        }
        else
            check();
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
