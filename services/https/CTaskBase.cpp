/*
 * Gives request tasks a common start and common ways to answer over TLS. m_F_o_Begin stores the
 * request, completes a body of announced length and checks the method; the task then answers
 * through m_F_b_Send or a helper built on it. The request pointers are borrowed and stay set until
 * m_S_Reset, so what they point to must outlive that use. The atomic state tells whether the
 * connection goes on.
 */
#include "services/https/CTaskBase.h"

#include "services/https/CHttpsHead.h"
#include "services/https/CTlsIo.h"

#include <memory>
#include <sstream>

const char *const CTaskBase::vs_szOK = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n\r\n";
const char *const CTaskBase::vs_sz400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const CTaskBase::vs_sz401 = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const CTaskBase::vs_sz404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const CTaskBase::vs_sz405 =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char *const CTaskBase::vs_sz413 =
    "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

namespace
{
    const std::string kEmpty;
}

// Before a run and after m_S_Reset there is no head; the shared empty string gives the returned
// reference something to refer to.
const std::string &CTaskBase::m_F_r_Head() const { return vm_pHead ? *vm_pHead : kEmpty; }

bool CTaskBase::m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                          const std::string *pl_pHead, stDef_HttpsBody *pl_pBody)
{
    vm_nSocket = vl_nSocket;
    vm_pSsl = pl_pSsl;
    vm_pConfig = pl_pConfig;
    vm_pHead = pl_pHead;
    vm_pBody = pl_pBody;
    vm_nState.store(vs_nStateGoOn);
    if (vm_nSocket < 0 || !vm_pSsl || !vm_pConfig || !vm_pHead || vm_pHead->empty())
        return false;
    if (!vm_pBody || vm_pBody->bChunked)
        return true;
    char buf[16384];
    while (vm_pBody->sData.size() < vm_pBody->nExpected)
    {
        // Asking for no more than the missing bytes leaves whatever follows the body unread. With
        // 40000 announced and 10000 present, it asks for 16384 and, if that comes in full, for
        // 13616.
        const size_t want = std::min(sizeof buf, vm_pBody->nExpected - vm_pBody->sData.size());
        const int n = CTlsIo::s_F_n_Read(vm_pSsl, vm_nSocket, buf, int(want), -1);
        if (n <= 0)
            return false;
        vm_pBody->sData.append(buf, size_t(n));
    }
    return true;
}

void CTaskBase::m_S_Reset()
{
    vm_nSocket = -1;
    vm_pSsl = nullptr;
    vm_pConfig = nullptr;
    vm_pHead = nullptr;
    vm_pBody = nullptr;
    vm_nState.store(vs_nStateEnd);
    vm_bAnswered.store(false, std::memory_order_relaxed);
}

bool CTaskBase::m_F_b_Send(const void *pl_pData, size_t vl_nLen)
{
    if (vm_nSocket < 0 || !vm_pSsl || !pl_pData || vl_nLen == 0)
        return false;
    // Set before the write, so a write that fails halfway still counts as answered.
    vm_bAnswered.store(true, std::memory_order_relaxed);
    return CTlsIo::s_F_b_Write(vm_pSsl, vm_nSocket, pl_pData, vl_nLen);
}

void CTaskBase::m_S_SendFixed(const char *pl_szAnswer)
{
    // The result can be dropped: the state becomes 0 whether or not the write succeeds.
    m_F_b_Send(pl_szAnswer, std::char_traits<char>::length(pl_szAnswer));
    vm_nState.store(vs_nStateEnd);
}

std::string CTaskBase::s_F_s_JsonLine(const Json::Value &vl_jDoc)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    const std::unique_ptr<Json::StreamWriter> w(b.newStreamWriter());
    std::ostringstream out;
    w->write(vl_jDoc, &out);
    out << '\n';
    return out.str();
}

bool CTaskBase::m_F_b_SendJson(const Json::Value &vl_jDoc)
{
    const std::string body = s_F_s_JsonLine(vl_jDoc);
    // The length counts bytes and includes the line feed: {"a":1} gives 8.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
    if (!m_F_b_Send(head + body))
    {
        vm_nState.store(vs_nStateEnd);
        return false;
    }
    return true;
}

// The optional itself says whether to stop. A held false is still a value, so callers test the
// optional first and then return what it holds.
std::optional<bool> CTaskBase::m_F_o_Begin(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                           const std::string *pl_pHead, stDef_HttpsBody *pl_pBody,
                                           const char *pl_szMethod, const char *pl_szWrongMethod)
{
    // The qualified call bypasses the override that is running; a virtual call would enter it
    // again without end.
    if (!CTaskBase::m_F_b_Run(vl_nSocket, pl_pSsl, pl_pConfig, pl_pHead, pl_pBody))
    {
        m_S_SetState(vs_nStateEnd);
        return false;
    }
    if (!CHttpsHead::s_F_b_IsMethod(m_F_r_Head(), pl_szMethod))
    {
        m_S_SendFixed(pl_szWrongMethod);
        return true;
    }
    return std::nullopt;
}
