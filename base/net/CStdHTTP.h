#pragma once

#include "base/CMemManage.h"
#include "base/net/CHttpAuth.h"

#include <QByteArray>

// One HTTP/1.1 GET or POST per call on a fresh connection. A 401 is answered once with
// Basic or Digest (CHttpAuth, signing the request path); the challenge learnt stays in the
// object so later requests authenticate at once. Results: the body length on status
// 200, else a negative code. One request at a time per object; no lock.
class CStdHTTP
{
public:
    // Body length assumed when an answer names none.
    static constexpr int vs_nNOContentLengthBufSize = 0x400000;
    // Largest Content-Length accepted; a larger one fails the request as malformed.
    static constexpr int64_t vs_nMaxContentLength = 64LL * 1024 * 1024;

    enum emDef_Result
    {
        emDef_NoHost = -1,
        emDef_SendFailed = -2,
        emDef_NotOK = -3,
        emDef_BadHead = -4,
    };
    enum emDef_Scheme
    {
        emDef_None = CHttpAuth::emDef_None,
        emDef_Basic = CHttpAuth::emDef_Basic,
        emDef_Digest = CHttpAuth::emDef_Digest,
    };

    CStdHTTP();
    CStdHTTP(const CStdHTTP &vl_other);
    CStdHTTP &operator=(const CStdHTTP &vl_other);
    virtual ~CStdHTTP();

    bool m_S_Init(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort);
    void m_S_SetOtherField(const QByteArray &vl_szFields);

    virtual int m_F_n_HttpGet(const char *pl_szPath, int vl_nTimeOutMs);
    virtual int m_F_n_HttpPost(const char *pl_szPath, const char *pl_szBody, int vl_nBodyLen, int vl_nTimeOutMs);

    int m_F_n_GetScheme() const { return vm_objAuth.m_F_n_Scheme(); }

    // Body of the last answer (Content-Length + 1 bytes, zero-filled past the data).
    CMemManage vm_objBody;
    int vm_nRecvLen = 0;
    int vm_nStatus = 0;

protected:
    QByteArray m_F_n_GetHeader_None() const;
    QByteArray m_F_n_GetHeader_Basic() const;
    // Counts the request under the learnt nonce; no credentials without a Digest challenge.
    QByteArray m_F_n_GetHeader_Digest();
    void m_S_Analyze401(const QByteArray &vl_szHead);

    QByteArray vm_szHost;
    QByteArray vm_szUser;
    QByteArray vm_szPass;
    QByteArray vm_szPath;
    const char *vm_pBody = nullptr;
    int vm_nBodyLen = 0;
    QByteArray vm_szMethod;
    QByteArray vm_szOtherField;
    int vm_nPort = 80;
    CHttpAuth vm_objAuth;

private:
    int m_F_n_Request(int vl_nTimeOutMs);
    QByteArray m_F_s_Head();
    void m_S_CopyFrom(const CStdHTTP &vl_other);
};
