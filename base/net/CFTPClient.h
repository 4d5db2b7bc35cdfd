#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// Uploads files and memory buffers to an FTP server (libcurl, active mode): connect, create
// a remote folder path level by level, upload a file in blocks or a buffer. Remote paths are
// taken relative to the folder the server put us in at log-in. Results: 1 success, 0 failure.
// A server that offers TLS (AUTH TLS) is spoken to over TLS, control and data, with its
// certificate and host name verified against the system's roots or the CA file set; a
// server without TLS is spoken to in plain FTP. One thread per object; no lock.
class CFTPClient
{
public:
    CFTPClient();
    ~CFTPClient();
    CFTPClient(const CFTPClient &) = delete;
    CFTPClient &operator=(const CFTPClient &) = delete;

    int m_F_n_Connect(QString vl_strServer, QString vl_strUser, QString vl_strPass, int vl_nPort);
    void m_S_Disconnect();
    int m_F_n_CreateRemoteDirectory(QString vl_strPath);
    int m_F_n_UploadSingleFile(QString vl_strLocalPath, QString vl_strRemotePath);
    int m_F_n_Upload(unsigned char *pl_pData, int vl_nLen, QString vl_strRemotePath);

    // CA certificates (PEM file) that verify a TLS server; empty: the system's roots.
    // Takes effect at the next connect.
    void m_S_SetCAFile(const QString &vl_strCAFile) { vm_strCAFile = vl_strCAFile; }
    // True when the open connection runs over TLS.
    bool m_F_b_IsSecure() const;

    bool m_F_b_IsConnected() const { return vm_pConnection != nullptr; }
    QString m_F_s_GetBaseFolder() const { return vm_strBaseFolder; }

protected:
    // Block size of file uploads.
    static constexpr int vs_nMaxBuf = 2048;
    // Connect, reply and idle limit of every exchange, in seconds.
    static constexpr long vs_nTimeOutSec = 20;

private:
    struct stDef_Connection;

    static QString s_F_s_Fold(QString vl_strPath);
    QByteArray m_F_s_Url(const QString &vl_strAbsPath) const;
    void m_S_Prepare() const;
    // A prepared handle aimed at a path below the base folder.
    void *m_F_h_PrepareAt(const QString &vl_strRelPath) const;

    std::unique_ptr<stDef_Connection> vm_pConnection; // null when not connected
    QString vm_strBaseFolder = QStringLiteral("/");
    QString vm_strCAFile;
};
