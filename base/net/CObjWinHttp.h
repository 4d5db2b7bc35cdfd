#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// One HTTP or HTTPS request per call (GET, POST, DELETE, a GET into a file), on libcurl.
// A 401 or 407 is answered by picking one of the offered schemes and sending the request
// again with credentials: the server gets the caller's, a proxy only those of the proxy
// setting (the standard proxy variables, "http://user:password@proxy:port").
//
// HTTPS verifies the server's certificate and name against the system's authorities (or a
// CA file given here); a device whose certificate no authority signed is reached by pinning
// that one certificate's SHA-256 fingerprint.
//
// Every operation makes and releases its own transfer handle; one operation at a time.
class CObjWinHttp
{
public:
    // Largest answer text kept in memory; a longer body fails the request.
    static constexpr int64_t vs_nMaxAnswerBytes = 64LL * 1024 * 1024;

    // Offered authentication schemes (the bit values callers know).
    static constexpr unsigned long vs_nAUTH_BASIC = 0x1;
    static constexpr unsigned long vs_nAUTH_NTLM = 0x2;
    static constexpr unsigned long vs_nAUTH_PASSPORT = 0x4;
    static constexpr unsigned long vs_nAUTH_DIGEST = 0x8;
    static constexpr unsigned long vs_nAUTH_NEGOTIATE = 0x10;

    CObjWinHttp();
    CObjWinHttp(const CObjWinHttp &vl_other);
    CObjWinHttp &operator=(const CObjWinHttp &vl_other);
    virtual ~CObjWinHttp();

    // TLS trust of later requests. An empty CA file means the system's authorities. A
    // fingerprint (64 hex digits, colons allowed) accepts exactly that server certificate
    // and nothing else; an empty one switches pinning off. False for a malformed fingerprint.
    void m_S_SetCAFile(const QString &vl_strPath);
    bool m_F_b_SetPinnedCertSha256(const QString &vl_strFingerprint);

    int m_F_n_HTTPGetData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort, QString vl_strPath,
                          QString &vl_strAnswer, int vl_nSecure, QString vl_strIgnored, int vl_nAttempts,
                          unsigned int vl_nTimeOutMs = 0);
    int m_F_n_HTTPPostData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                           QString vl_strPath, QString &vl_strAnswer, QString vl_strBody, QString vl_strHeaders,
                           int vl_nSecure, int vl_nAttempts);
    int m_F_n_HTTPDeleteData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                             QString vl_strPath, QString &vl_strAnswer, QString vl_strBody, QString vl_strHeaders,
                             int vl_nSecure, int vl_nAttempts);
    int m_F_n_HTTPGetBackupFile(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                QString vl_strPath, QString vl_strLocalPath, uint64_t vl_nExpectedSize, int &vl_nCancel,
                                int vl_nSecure, QString vl_strIgnored, int vl_nAttempts);

    long m_F_n_HTTPGetDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                 QString vl_strPath, QString vl_strIgnored, int vl_nSecure, int vl_nAttempts);
    long m_F_n_HTTPPostDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                  QString vl_strPath, QString vl_strBody, QString vl_strHeaders, int vl_nSecure,
                                  int vl_nAttempts);
    long m_F_n_HTTPDeleteDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                    QString vl_strPath, QString vl_strBody, QString vl_strHeaders, int vl_nSecure,
                                    int vl_nAttempts);
    QString m_F_s_GetHTTPData() const { return vm_strAnswer; }

    // The first of Negotiate, NTLM, Passport, Digest, Basic present in the set; 0 when none.
    static unsigned long m_F_n_ChooseAuthScheme(unsigned long vl_nSupported);

    enum emDef_Family
    {
        emDef_Plain = 0,    // answer to the caller
        emDef_Direct = 1,   // answer kept in the object
        emDef_Download = 2, // body into a local file
    };
    struct stDef_Request;
    struct stDef_Transfer; // owns the transfer handle, header list and local file

private:
    int m_F_n_Run(const stDef_Request &vl_req, QByteArray *pl_pBody);
    // Options, callbacks, TLS trust and the header list of one transfer.
    void m_S_SetUp(const stDef_Request &vl_req, stDef_Transfer &pl_tr) const;
    // The exchange, sent again with credentials after a 401 or 407 while attempts are left.
    static int m_F_n_Perform(const stDef_Request &vl_req, stDef_Transfer &pl_tr);
    // The download's local file, or the answer body to the caller.
    static int m_F_n_Finish(const stDef_Request &vl_req, stDef_Transfer &pl_tr, int vl_nResult, QByteArray *pl_pBody);
    // Runs the request and, on success, appends its answer text (up to a zero byte) as decoded.
    int m_F_n_RunText(const stDef_Request &vl_req, QString &vl_strAnswer, QString (*pl_decode)(QByteArrayView));
    QString vm_strAnswer;
    QString vm_strCAFile;
    QByteArray vm_baPinnedSha256; // 32 bytes, or empty
};
