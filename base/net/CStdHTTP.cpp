#include "base/net/CStdHTTP.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr int vs_nHeadBufSize = 2048;

int64_t NumberAfter(const QByteArray &vl_text, int vl_from)
{
    int i = vl_from;
    while (i < vl_text.size() && vl_text[i] == ' ')
        ++i;
    int64_t n = 0;
    bool any = false;
    while (i < vl_text.size() && vl_text[i] >= '0' && vl_text[i] <= '9')
    {
        n = n * 10 + (vl_text[i] - '0');
        any = true;
        if (n > (int64_t(1) << 40))
            return -1;
        ++i;
    }
    return any ? n : -1;
}
}

CStdHTTP::CStdHTTP() = default;

CStdHTTP::CStdHTTP(const CStdHTTP &vl_other)
{
    m_S_CopyFrom(vl_other);
}

CStdHTTP &CStdHTTP::operator=(const CStdHTTP &vl_other)
{
    if (this != &vl_other)
        m_S_CopyFrom(vl_other);
    return *this;
}

CStdHTTP::~CStdHTTP() = default;

void CStdHTTP::m_S_CopyFrom(const CStdHTTP &o)
{
    vm_objBody.m_S_DelMem();
    if (o.vm_objBody.m_F_n_GetMemSize() && vm_objBody.m_F_p_MemAlloc(o.vm_objBody.m_F_n_GetMemSize()))
        vm_objBody.m_F_n_MemCopy(o.vm_objBody.m_F_p_GetMemPoint(), o.vm_objBody.m_F_n_GetMemSize(), 0);
    vm_nRecvLen = o.vm_nRecvLen;
    vm_nStatus = o.vm_nStatus;
    vm_szHost = o.vm_szHost;
    vm_szUser = o.vm_szUser;
    vm_szPass = o.vm_szPass;
    vm_szPath = o.vm_szPath;
    vm_pBody = o.vm_pBody;
    vm_nBodyLen = o.vm_nBodyLen;
    vm_szMethod = o.vm_szMethod;
    vm_szOtherField = o.vm_szOtherField;
    vm_nPort = o.vm_nPort;
    vm_objAuth = o.vm_objAuth;
}

bool CStdHTTP::m_S_Init(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort)
{
    vm_szHost = QByteArray(pl_szHost ? pl_szHost : "");
    vm_szUser = QByteArray(pl_szUser ? pl_szUser : "");
    vm_szPass = QByteArray(pl_szPass ? pl_szPass : "");
    vm_nPort = vl_nPort;
    vm_nStatus = 0;
    vm_nRecvLen = 0;
    vm_objBody.m_S_DelMem();
    return true;
}

void CStdHTTP::m_S_SetOtherField(const QByteArray &vl_szFields)
{
    vm_szOtherField = vl_szFields;
    if (!vm_szOtherField.endsWith("\r\n"))
        vm_szOtherField += "\r\n";
}

QByteArray CStdHTTP::m_F_n_GetHeader_None() const
{
    return vm_szMethod + " /" + vm_szPath + " HTTP/1.1\r\nConnection: Keep-Alive\r\nHost:" + vm_szHost + "\r\n";
}

QByteArray CStdHTTP::m_F_n_GetHeader_Basic() const
{
    return m_F_n_GetHeader_None() + "Authorization: " +
           QByteArray::fromStdString(CHttpAuth::s_F_s_Basic(vm_szUser.toStdString(), vm_szPass.toStdString())) +
           "\r\n";
}

QByteArray CStdHTTP::m_F_n_GetHeader_Digest()
{
    // Only qop "auth-int" signs the body.
    const bool signBody = vm_objAuth.m_F_s_Qop() == "auth-int" && vm_pBody && vm_nBodyLen > 0;
    const std::string body = signBody ? std::string(vm_pBody, size_t(vm_nBodyLen)) : std::string();
    const std::string cred = vm_objAuth.m_F_s_Digest(vm_szUser.toStdString(), vm_szPass.toStdString(),
                                                     vm_szMethod.toStdString(), "/" + vm_szPath.toStdString(), body);
    if (cred.empty())
        return m_F_n_GetHeader_None();
    return m_F_n_GetHeader_None() + "Authorization: " + QByteArray::fromStdString(cred) + "\r\n";
}

void CStdHTTP::m_S_Analyze401(const QByteArray &vl_szHead)
{
    vm_objAuth.m_F_b_TakeChallenge(vl_szHead.toStdString());
}

QByteArray CStdHTTP::m_F_s_Head()
{
    QByteArray head;
    switch (vm_objAuth.m_F_n_Scheme())
    {
    case emDef_Basic: head = m_F_n_GetHeader_Basic(); break;
    case emDef_Digest: head = m_F_n_GetHeader_Digest(); break;
    default: head = m_F_n_GetHeader_None(); break;
    }
    if (!vm_szOtherField.isEmpty())
        head += vm_szOtherField;
    return head + "\r\n";
}

int CStdHTTP::m_F_n_HttpGet(const char *pl_szPath, int vl_nTimeOutMs)
{
    vm_objBody.m_S_DelMem();
    vm_nRecvLen = 0;
    vm_szPath = QByteArray(pl_szPath ? pl_szPath : "");
    vm_szMethod = "GET";
    vm_pBody = nullptr;
    vm_nBodyLen = 0;
    return m_F_n_Request(vl_nTimeOutMs);
}

int CStdHTTP::m_F_n_HttpPost(const char *pl_szPath, const char *pl_szBody, int vl_nBodyLen, int vl_nTimeOutMs)
{
    vm_objBody.m_S_DelMem();
    vm_nRecvLen = 0;
    vm_szPath = QByteArray(pl_szPath ? pl_szPath : "");
    vm_szMethod = "POST";
    vm_pBody = pl_szBody;
    vm_nBodyLen = pl_szBody && vl_nBodyLen > 0 ? vl_nBodyLen : 0;
    return m_F_n_Request(vl_nTimeOutMs);
}

int CStdHTTP::m_F_n_Request(int vl_nTimeOutMs)
{
    const auto start = std::chrono::steady_clock::now();
    auto timeLeft = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() <
               vl_nTimeOutMs;
    };
    if (vm_szHost.isEmpty())
        return emDef_NoHost;
    // The socket's receive counts its retries in 100 ms steps; a smaller budget reads nothing.
    const int recvBudget = vl_nTimeOutMs < 100 ? 100 : vl_nTimeOutMs;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        vm_nStatus = 0;
        CStdSocket sock(0);
        if (!sock.m_F_n_ConnectTo(QString::fromLatin1(vm_szHost), vm_nPort, vl_nTimeOutMs, 6))
            return emDef_SendFailed;
        if (!timeLeft())
            return emDef_NotOK;

        const QByteArray head = m_F_s_Head();
        if (sock.m_F_n_SendSocket(head.constData(), long(head.size()), vl_nTimeOutMs) <= 0)
            return emDef_SendFailed;
        for (int sent = 0; sent < vm_nBodyLen && timeLeft();)
        {
            const long n = sock.m_F_n_SendSocket(vm_pBody + sent, long(vm_nBodyLen - sent), vl_nTimeOutMs);
            if (n > 0)
                sent += int(n);
        }

        // One byte per receive, so nothing of the body is taken with the head.
        char buf[vs_nHeadBufSize] = {};
        int len = 0;
        bool complete = false;
        while (timeLeft() && len < vs_nHeadBufSize - 1)
        {
            const long n = sock.m_F_n_ReceviceSocket(buf + len, 1, recvBudget);
            if (n == 0)
                break; // closed by the peer
            if (n < 0)
                continue;
            ++len;
            if (len >= 4 && std::memcmp(buf + len - 4, "\r\n\r\n", 4) == 0)
            {
                complete = true;
                break;
            }
        }
        if (!complete)
            return emDef_BadHead;

        const QByteArray rawHead(buf, len);
        const QByteArray lower = rawHead.toLower();
        const int http = lower.indexOf("http/");
        if (http < 0)
            return emDef_BadHead;
        const int blank = lower.indexOf(' ', http);
        vm_nStatus = blank < 0 ? 0 : int(NumberAfter(lower, blank + 1));
        if (vm_nStatus < 0)
            vm_nStatus = 0;

        if (vm_nStatus == 401)
        {
            m_S_Analyze401(rawHead);
            // Drop what is waiting of the 401's body; the connection is not reused.
            sock.m_F_n_ReceviceSocket(buf + len, vs_nHeadBufSize - 1 - len, 100);
            sock.m_S_CloseSocket(nullptr, 1);
            continue;
        }

        int64_t length = vs_nNOContentLengthBufSize;
        const int cl = lower.indexOf("content-length: ");
        if (cl >= 0)
            length = NumberAfter(lower, cl + 16);
        if (length < 0 || length > vs_nMaxContentLength)
        {
            CSFunc::s_S_Debug("CStdHTTP: answer length refused");
            return emDef_BadHead;
        }
        if (!vm_objBody.m_F_p_MemAlloc(uint64_t(length) + 1))
            return emDef_BadHead;
        vm_objBody.m_S_ZeroMem();
        int64_t received = 0;
        while (received < length && timeLeft())
        {
            const long n = sock.m_F_n_ReceviceSocket(vm_objBody.m_F_p_GetStrCHAR() + received,
                                                     long(length - received), recvBudget);
            if (n == -5)
                continue; // nothing within 100 ms; keep waiting while time is left
            if (n <= 0)
                break;
            received += n;
        }
        vm_nRecvLen = int(received);
        return vm_nStatus == 200 ? vm_nRecvLen : emDef_NotOK;
    }
    return emDef_NotOK;
}
