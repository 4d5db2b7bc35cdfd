#include "base/net/CStdHTTP.h"

#include "base/CBase64.h"
#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <random>

namespace
{
constexpr int vs_nHeadBufSize = 2048;

QByteArray Md5Hex(const QByteArray &vl_data)
{
    return CSFunc::s_F_s_GetHash(vl_data.constData(), uint32_t(vl_data.size()), CSFunc::vs_nCALG_MD5).toLatin1();
}

// A client nonce the server cannot predict.
QByteArray RandomCNonce()
{
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
    {
        std::random_device rd;
        for (auto &b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
}

// A quoted challenge value; it never runs past its line, so nothing of the server's text
// can add header lines to our next request.
bool ChallengeValue(const QByteArray &vl_head, const char *pl_key, QByteArray &vl_out)
{
    const int at = vl_head.indexOf(pl_key);
    if (at <= 0)
        return false;
    const int start = at + int(std::strlen(pl_key));
    int end = vl_head.indexOf('"', start);
    const int eol = vl_head.indexOf('\r', start);
    const int eol2 = vl_head.indexOf('\n', start);
    for (int stop : {eol, eol2})
        if (stop >= 0 && (end < 0 || stop < end))
            end = stop;
    if (end < 0)
        end = vl_head.size();
    vl_out = vl_head.mid(start, end - start);
    return true;
}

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
    vm_nAuthScheme = o.vm_nAuthScheme;
    vm_nPort = o.vm_nPort;
    vm_szRealm = o.vm_szRealm;
    vm_szNonce = o.vm_szNonce;
    vm_szOpaque = o.vm_szOpaque;
    vm_szQop = o.vm_szQop;
    vm_szNonceCount = o.vm_szNonceCount;
    vm_szCNonce = o.vm_szCNonce;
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
    const QByteArray cred = vm_szUser + ":" + vm_szPass;
    const std::string b64 = CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(cred.constData()), int(cred.size()));
    return m_F_n_GetHeader_None() + "Authorization: Basic " + QByteArray::fromStdString(b64) + "\r\n";
}

QByteArray CStdHTTP::m_F_n_GetHeader_Digest() const
{
    const QByteArray ha1 = Md5Hex(vm_szUser + ":" + vm_szRealm + ":" + vm_szPass);
    QByteArray ha2;
    if (vm_szQop == "auth-int")
    {
        const QByteArray body = vm_pBody && vm_nBodyLen > 0 ? QByteArray(vm_pBody, vm_nBodyLen) : QByteArray();
        ha2 = Md5Hex(vm_szMethod + ":/" + vm_szPath + ":" + Md5Hex(body));
    }
    else
        ha2 = Md5Hex(vm_szMethod + ":/" + vm_szPath);

    QByteArray params;
    if (!vm_szQop.isEmpty())
    {
        const QByteArray response = Md5Hex(ha1 + ":" + vm_szNonce + ":" + vm_szNonceCount + ":" + vm_szCNonce + ":" +
                                           vm_szQop + ":" + ha2);
        params = "username=\"" + vm_szUser + "\",realm=\"" + vm_szRealm + "\",nonce=\"" + vm_szNonce + "\",uri=\"/" +
                 vm_szPath + "\",qop=" + vm_szQop + ",nc=" + vm_szNonceCount + ",cnonce=\"" + vm_szCNonce +
                 "\",response=\"" + response + "\",opaque=\"" + vm_szOpaque + "\"";
    }
    else
    {
        const QByteArray response = Md5Hex(ha1 + ":" + vm_szNonce + ":" + ha2);
        params = "username=\"" + vm_szUser + "\",realm=\"" + vm_szRealm + "\",nonce=\"" + vm_szNonce + "\",uri=\"/" +
                 vm_szPath + "\",response=\"" + response + "\"";
    }
    return m_F_n_GetHeader_None() + "Authorization: Digest " + params + "\r\n";
}

void CStdHTTP::m_S_Analyze401(const QByteArray &vl_szHead)
{
    const QByteArray lower = vl_szHead.toLower();
    if (lower.indexOf("authenticate: basic") > 0)
    {
        vm_nAuthScheme = emDef_Basic;
        return;
    }
    if (lower.indexOf("authenticate: digest") <= 0)
        return;
    vm_nAuthScheme = emDef_Digest;
    ChallengeValue(vl_szHead, "realm=\"", vm_szRealm);
    if (ChallengeValue(vl_szHead, "qop=\"", vm_szQop))
    {
        const int comma = vm_szQop.indexOf(',');
        if (comma >= 0)
            vm_szQop.truncate(comma);
        vm_szQop = vm_szQop.trimmed();
    }
    ChallengeValue(vl_szHead, "nonce=\"", vm_szNonce);
    ChallengeValue(vl_szHead, "opaque=\"", vm_szOpaque);
    vm_szNonceCount = "00000001";
    vm_szCNonce = RandomCNonce();
}

QByteArray CStdHTTP::m_F_s_Head() const
{
    QByteArray head;
    switch (vm_nAuthScheme)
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
