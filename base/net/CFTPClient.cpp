/*
 * Logs in to an FTP server through one libcurl handle and sends files or memory buffers over it.
 * m_F_n_Connect builds the connection record, logs in without a transfer, and learns from the
 * replies whether TLS was taken and which folder the server starts in. The later exchanges need
 * that record: each resets the handle through m_S_Prepare, aims it at a URL below the start folder
 * and performs one request, and uploads pull their bytes through ReadFn. The control connection
 * can serve one call after another until the record is destroyed.
 */
#include "base/net/CFTPClient.h"

#include "base/CSFunc.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

struct CFTPClient::stDef_Connection
{
    CURL *h = nullptr;
    QByteArray host; // URL form ("[::1]" for IPv6)
    int port = 21;
    QByteArray user, pass;
    QByteArray caFile;
    bool secure = false;

    // Cleaning up the handle also closes its control connection, so destroying the record is the
    // whole disconnect.
    ~stDef_Connection()
    {
        if (h)
            curl_easy_cleanup(h);
    }
};

namespace
{
void GlobalInit()
{
    // curl_global_init has to come before other libcurl use; the flag makes it run once however
    // many clients are built.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Feeds the upload in blocks of at most vs_nMaxBuf bytes and counts what was handed over.
struct stDef_Source
{
    FILE *file = nullptr;
    const unsigned char *data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
    // 0 means no limit, so a read fills whatever libcurl offers.
    size_t block = 0;
};

size_t ReadFn(char *pl_buf, size_t vl_size, size_t vl_n, void *pl_user)
{
    auto &src = *static_cast<stDef_Source *>(pl_user);
    size_t want = vl_size * vl_n;
    // With a block of 2048 and an offer of 65536 bytes, 2048 are handed over and libcurl asks
    // again.
    if (src.block && want > src.block)
        want = src.block;
    size_t got;
    if (src.file)
        got = std::fread(pl_buf, 1, want, src.file);
    else
    {
        const int64_t left = src.size - src.pos;
        // A 5000-byte buffer gives 5000 bytes to the first large offer and then 0, which tells
        // libcurl that the data is at its end.
        got = size_t(left < int64_t(want) ? left : int64_t(want));
        if (got)
            std::memcpy(pl_buf, src.data + src.pos, got);
    }
    src.pos += int64_t(got);
    return got;
}

// Sends the source to where the prepared handle points.
int Send(CURL *h, stDef_Source &src)
{
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(src.size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadFn);
    curl_easy_setopt(h, CURLOPT_READDATA, &src);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        CSFunc::s_S_Debug("CFTPClient: upload failed (%d)", int(rc));
    // The count has to match as well: a local file that shrank after its size was taken runs out
    // early and must not pass as uploaded.
    return rc == CURLE_OK && src.pos == src.size ? 1 : 0;
}

size_t NoteAuthTls(char *pl_line, size_t vl_size, size_t vl_n, void *pl_user)
{
    const size_t len = vl_size * vl_n;
    // The line is not terminated, so its length is checked before the compare.
    if (len >= 4 && std::memcmp(pl_line, "234 ", 4) == 0)
        *static_cast<bool *>(pl_user) = true;
    // A smaller result would make libcurl abort the exchange.
    return len;
}

bool HasControl(const QString &vl_text)
{
    // FTP commands end at a line break, so one inside a name would cut the command in two.
    for (QChar c : vl_text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}
}

CFTPClient::CFTPClient()
{
    GlobalInit();
}

CFTPClient::~CFTPClient()
{
    m_S_Disconnect();
}

QString CFTPClient::s_F_s_Fold(QString vl_strPath)
{
    // Base folder "/" joined with "a.txt" arrives as "//a.txt" and leaves as "/a.txt". It is a
    // single pass, so "///" becomes "//".
    return vl_strPath.replace(QStringLiteral("//"), QStringLiteral("/"));
}

// An absolute path on the server as an FTP URL: "%2F" marks it absolute, and each level
// is entered by its own CWD.
QByteArray CFTPClient::m_F_s_Url(const QString &vl_strAbsPath) const
{
    QByteArray path;
    const QStringList parts = vl_strAbsPath.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i)
    {
        if (i)
            path += '/';
        // Encoding part by part keeps the separators: "/home/a b/x.txt" ends up as
        // "/%2Fhome/a%20b/x.txt" after host and port.
        path += QUrl::toPercentEncoding(parts[i]);
    }
    while (path.startsWith('/'))
        path.remove(0, 1);
    return "ftp://" + vm_pConnection->host + ":" + QByteArray::number(vm_pConnection->port) + "/%2F" + path;
}

void CFTPClient::m_S_Prepare() const
{
    CURL *h = vm_pConnection->h;
    // Options of the last exchange, such as NOBODY or the pointer to a finished upload's source,
    // must not reach the next one.
    curl_easy_reset(h); // keeps the open control connection
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, vm_pConnection->user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, vm_pConnection->pass.constData());
    // Active mode; over TLS passive, as the data connection of active mode is not secured.
    if (!vm_pConnection->secure)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, vs_nTimeOutSec);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, vs_nTimeOutSec);
    // This option counts in milliseconds, so 20 seconds become 20000.
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, vs_nTimeOutSec * 1000);
    // Less than 1 byte per second throughout the time limit ends a stalled transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, vs_nTimeOutSec);
    // TLS when the server offers it; a certificate that does not verify fails the exchange.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!vm_pConnection->caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, vm_pConnection->caFile.constData());
}

bool CFTPClient::m_F_b_IsSecure() const
{
    return vm_pConnection && vm_pConnection->secure;
}

CURL *CFTPClient::m_F_h_PrepareAt(const QString &vl_strRelPath) const
{
    m_S_Prepare();
    CURL *h = vm_pConnection->h;
    // libcurl copies the URL, so the local array may go on return. The connection is used
    // unchecked here; callers test it first.
    const QByteArray url = m_F_s_Url(s_F_s_Fold(vm_strBaseFolder + QLatin1Char('/') + vl_strRelPath));
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    return h;
}

int CFTPClient::m_F_n_Connect(QString vl_strServer, QString vl_strUser, QString vl_strPass, int vl_nPort)
{
    // An open connection is dropped even when the new arguments are then refused.
    m_S_Disconnect();
    QString host = vl_strServer.trimmed();
    if (host.isEmpty() || vl_nPort <= 0 || vl_nPort > 65535 || HasControl(host))
        return 0;
    // These characters would end or split the host part of the URL.
    for (QChar c : host)
        if (c.isSpace() || QStringLiteral("/?#@\\").contains(c))
            return 0;
    // A bare IPv6 address needs brackets to keep its colons apart from the port: "::1" becomes
    // "[::1]".
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');

    auto conn = std::make_unique<stDef_Connection>();
    conn->h = curl_easy_init();
    if (!conn->h)
        return 0;
    conn->host = host.toUtf8();
    conn->port = vl_nPort;
    conn->user = vl_strUser.toUtf8();
    conn->pass = vl_strPass.toUtf8();
    conn->caFile = QFile::encodeName(vm_strCAFile);
    // The record has to be in place before m_S_Prepare, which reads the log-in data from it.
    vm_pConnection = std::move(conn);

    m_S_Prepare();
    CURL *h = vm_pConnection->h;
    const QByteArray url = "ftp://" + vm_pConnection->host + ":" + QByteArray::number(vl_nPort) + "/";
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Only the log-in is wanted, so no folder listing is fetched.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // The server accepting AUTH TLS (234) means the session runs over TLS from here on.
    bool authTls = false;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &NoteAuthTls);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &authTls);
    const CURLcode rc = curl_easy_perform(h);
    const char *entry = nullptr;
    if (rc != CURLE_OK)
    {
        CSFunc::s_S_Debug("CFTPClient: connect failed (%d)", int(rc));
        vm_pConnection.reset();
        return 0;
    }
    // The text belongs to the handle, so it is copied into the base folder below.
    curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &entry);
    vm_pConnection->secure = authTls;
    vm_strBaseFolder = entry && *entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    return 1;
}

void CFTPClient::m_S_Disconnect()
{
    vm_pConnection.reset();
}

int CFTPClient::m_F_n_CreateRemoteDirectory(QString vl_strPath)
{
    if (!vm_pConnection || HasControl(vl_strPath))
        return 0;
    // The closing slash makes the last name a folder to enter; without it libcurl would take that
    // name for a file.
    CURL *h = m_F_h_PrepareAt(vl_strPath + QLatin1Char('/'));
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    // Each level is entered, or made when it cannot be entered, then entered.
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        CSFunc::s_S_Debug("CFTPClient: folder not made (%d)", int(rc));
    return rc == CURLE_OK ? 1 : 0;
}

int CFTPClient::m_F_n_UploadSingleFile(QString vl_strLocalPath, QString vl_strRemotePath)
{
    if (!vm_pConnection || HasControl(vl_strRemotePath))
        return 0;
    // The local file is opened first, so a missing one leaves nothing on the server.
    FILE *file = std::fopen(QFile::encodeName(vl_strLocalPath).constData(), "rb");
    if (!file)
        return 0;
    struct stat st{};
    // Folders, pipes and devices have no fixed byte count to announce, so only a regular file goes
    // on.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
    {
        std::fclose(file);
        return 0;
    }
    stDef_Source src;
    src.file = file;
    src.size = int64_t(st.st_size);
    src.block = size_t(vs_nMaxBuf);
    const int ok = Send(m_F_h_PrepareAt(vl_strRemotePath), src);
    std::fclose(file);
    return ok;
}

int CFTPClient::m_F_n_Upload(unsigned char *pl_pData, int vl_nLen, QString vl_strRemotePath)
{
    // A null pointer is accepted with length 0, which uploads an empty file.
    if (!vm_pConnection || HasControl(vl_strRemotePath) || vl_nLen < 0 || (!pl_pData && vl_nLen > 0))
        return 0;
    stDef_Source src;
    src.data = pl_pData;
    src.size = vl_nLen;
    return Send(m_F_h_PrepareAt(vl_strRemotePath), src);
}
