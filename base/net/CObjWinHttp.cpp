#include "base/net/CObjWinHttp.h"

#include "base/CSFunc.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

struct CObjWinHttp::stDef_Request
{
    emDef_Family family = emDef_Plain;
    QByteArray method;
    QString host, user, pass, path;
    int port = 80;
    QByteArray body;
    QByteArray headers;
    bool secure = false;
    int attempts = 0;
    long timeoutMs = 0; // 0: the library's defaults
    QString localPath;
    int *cancel = nullptr;
};

namespace
{
struct CurlCleanup
{
    void operator()(CURL *pl_h) const { curl_easy_cleanup(pl_h); }
};
struct SlistFree
{
    void operator()(curl_slist *pl_list) const { curl_slist_free_all(pl_list); }
};
struct FileClose
{
    void operator()(FILE *pl_file) const { std::fclose(pl_file); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
}

// One transfer: its handle, header list and local file (released in the reverse order),
// and what it collects: the offered schemes of the last answer and its body.
struct CObjWinHttp::stDef_Transfer
{
    std::unique_ptr<CURL, CurlCleanup> h;
    HeaderList headers;
    CObjWinHttp::emDef_Family family = CObjWinHttp::emDef_Plain;
    unsigned long offered = 0;      // WWW-Authenticate
    unsigned long proxyOffered = 0; // Proxy-Authenticate
    QByteArray body;
    bool overCap = false;
    bool got200 = false;
    bool aborted = false; // ended before the finish step
    // download
    QByteArray localPath;
    std::unique_ptr<FILE, FileClose> file;
    bool fileFailed = false;
    bool cancelled = false;
    int *cancel = nullptr;

    bool Cancelled() const { return cancel && std::atomic_ref<int>(*cancel).load(std::memory_order_relaxed) == 1; }
};

namespace
{
using stDef_Transfer = CObjWinHttp::stDef_Transfer;

const char *const vs_szUserAgent = "Velmorant Kiv WinHTTP/1.0";
// Internal result of a download whose local file cannot be opened; the caller gets 0.
constexpr int vs_nNoLocalFile = -100;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

unsigned long SchemeBit(const QByteArray &vl_word)
{
    const QByteArray w = vl_word.toLower();
    if (w == "basic")
        return CObjWinHttp::vs_nAUTH_BASIC;
    if (w == "ntlm")
        return CObjWinHttp::vs_nAUTH_NTLM;
    if (w.startsWith("passport"))
        return CObjWinHttp::vs_nAUTH_PASSPORT;
    if (w == "digest")
        return CObjWinHttp::vs_nAUTH_DIGEST;
    if (w == "negotiate")
        return CObjWinHttp::vs_nAUTH_NEGOTIATE;
    return 0;
}

// Scheme names of one challenge header; parameters ("realm=...") never count.
unsigned long OfferedSchemes(const QByteArray &vl_value)
{
    unsigned long bits = 0;
    for (const QByteArray &piece : vl_value.split(','))
    {
        const QByteArray t = piece.trimmed();
        const int sp = t.indexOf(' ');
        const QByteArray word = sp < 0 ? t : t.left(sp);
        if (!word.contains('='))
            bits |= SchemeBit(word);
    }
    return bits;
}

size_t HeaderFn(char *pl_data, size_t vl_size, size_t vl_n, void *pl_user)
{
    auto &tr = *static_cast<stDef_Transfer *>(pl_user);
    const QByteArray line = QByteArray(pl_data, qsizetype(vl_size * vl_n)).trimmed();
    if (line.startsWith("HTTP/"))
    {
        tr.offered = 0;
        tr.proxyOffered = 0;
        return vl_size * vl_n;
    }
    const int colon = line.indexOf(':');
    if (colon > 0)
    {
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "www-authenticate")
            tr.offered |= OfferedSchemes(line.mid(colon + 1));
        else if (name == "proxy-authenticate")
            tr.proxyOffered |= OfferedSchemes(line.mid(colon + 1));
    }
    return vl_size * vl_n;
}

long Status(CURL *h)
{
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

size_t WriteFn(char *pl_data, size_t vl_size, size_t vl_n, void *pl_user)
{
    auto &tr = *static_cast<stDef_Transfer *>(pl_user);
    const size_t n = vl_size * vl_n;
    // Bodies of 401, 407 and other answers are not the resource.
    if (Status(tr.h.get()) != 200)
        return n;
    if (tr.family != CObjWinHttp::emDef_Download)
    {
        if (int64_t(tr.body.size()) + int64_t(n) > CObjWinHttp::vs_nMaxAnswerBytes)
        {
            tr.overCap = true;
            return 0;
        }
        tr.body.append(pl_data, qsizetype(n));
        return n;
    }
    if (tr.Cancelled())
    {
        tr.cancelled = true;
        return 0;
    }
    if (!tr.file)
    {
        tr.file.reset(std::fopen(tr.localPath.constData(), "wb+"));
        if (!tr.file)
        {
            tr.fileFailed = true;
            return 0;
        }
    }
    return std::fwrite(pl_data, 1, n, tr.file.get());
}

int XferInfoFn(void *pl_user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto &tr = *static_cast<stDef_Transfer *>(pl_user);
    // The flag stops the copy of the file, not the exchange that leads to it.
    if (Status(tr.h.get()) == 200 && tr.Cancelled())
    {
        tr.cancelled = true;
        return 1;
    }
    return 0;
}

// Accepts exactly the pinned certificate, whoever signed it.
int PinVerify(X509_STORE_CTX *pl_ctx, void *pl_arg)
{
    const auto *pin = static_cast<const QByteArray *>(pl_arg);
    X509 *cert = X509_STORE_CTX_get0_cert(pl_ctx);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = cert && X509_digest(cert, EVP_sha256(), md, &n) == 1 && n == unsigned(pin->size()) &&
                    CRYPTO_memcmp(md, pin->constData(), n) == 0;
    if (!ok)
        X509_STORE_CTX_set_error(pl_ctx, X509_V_ERR_CERT_REJECTED);
    return ok ? 1 : 0;
}

CURLcode SslCtxFn(CURL *, void *pl_sslctx, void *pl_arg)
{
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX *>(pl_sslctx), PinVerify, pl_arg);
    return CURLE_OK;
}

unsigned long CurlAuth(unsigned long vl_scheme)
{
    switch (vl_scheme)
    {
    case CObjWinHttp::vs_nAUTH_BASIC: return CURLAUTH_BASIC;
    case CObjWinHttp::vs_nAUTH_DIGEST: return CURLAUTH_DIGEST;
    case CObjWinHttp::vs_nAUTH_NTLM: return CURLAUTH_NTLM;
    case CObjWinHttp::vs_nAUTH_NEGOTIATE: return CURLAUTH_NEGOTIATE;
    default: return 0; // Passport has no implementation here
    }
}

// The URL of a request; empty when host or path could change where it goes.
QByteArray MakeUrl(const CObjWinHttp::stDef_Request &r)
{
    QString host = r.host.trimmed();
    if (host.isEmpty() || r.port <= 0 || r.port > 65535)
        return {};
    for (QChar c : host)
        if (c.isSpace() || QStringLiteral("/?#@\\").contains(c))
            return {};
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString path = r.path;
    for (QChar c : path)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return {};
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QByteArray encPath = QUrl::toPercentEncoding(path, "/?&=:;,+%@!$'()*~-._[]");
    return (r.secure ? "https://" : "http://") + host.toUtf8() + ":" + QByteArray::number(r.port) + encPath;
}

// Appends a line to the list; a failed append leaves the list as it was.
void AppendHeader(HeaderList &pl_list, const char *pl_szLine)
{
    if (curl_slist *head = curl_slist_append(pl_list.get(), pl_szLine))
    {
        (void)pl_list.release();
        pl_list.reset(head);
    }
}

QList<QByteArray> HeaderLines(const QByteArray &vl_text)
{
    QList<QByteArray> out;
    QByteArray t = vl_text;
    t.replace("\r\n", "\n");
    for (const QByteArray &line : t.split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(line.trimmed());
    return out;
}

QByteArray UpToZero(const QByteArray &vl_body)
{
    const int z = vl_body.indexOf('\0');
    return z < 0 ? vl_body : vl_body.left(z);
}

// The fields every request names; the rest stay at the record's defaults.
CObjWinHttp::stDef_Request NewRequest(CObjWinHttp::emDef_Family vl_family, const char *pl_method,
                                      const QString &vl_strHost, const QString &vl_strUser, const QString &vl_strPass,
                                      int vl_nPort, const QString &vl_strPath, int vl_nSecure, int vl_nAttempts)
{
    CObjWinHttp::stDef_Request r;
    r.family = vl_family;
    r.method = pl_method;
    r.host = vl_strHost;
    r.user = vl_strUser;
    r.pass = vl_strPass;
    r.port = vl_nPort;
    r.path = vl_strPath;
    r.secure = vl_nSecure == 1;
    r.attempts = vl_nAttempts;
    return r;
}

int64_t FileSize(const QByteArray &vl_path)
{
    struct stat st{};
    if (::stat(vl_path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}
}

CObjWinHttp::CObjWinHttp()
{
    GlobalInit();
}

CObjWinHttp::CObjWinHttp(const CObjWinHttp &vl_other)
    : vm_strAnswer(vl_other.vm_strAnswer), vm_strCAFile(vl_other.vm_strCAFile),
      vm_baPinnedSha256(vl_other.vm_baPinnedSha256)
{
}

CObjWinHttp &CObjWinHttp::operator=(const CObjWinHttp &vl_other)
{
    if (this != &vl_other)
    {
        vm_strAnswer = vl_other.vm_strAnswer;
        vm_strCAFile = vl_other.vm_strCAFile;
        vm_baPinnedSha256 = vl_other.vm_baPinnedSha256;
    }
    return *this;
}

CObjWinHttp::~CObjWinHttp() = default;

void CObjWinHttp::m_S_SetCAFile(const QString &vl_strPath)
{
    vm_strCAFile = vl_strPath;
}

bool CObjWinHttp::m_F_b_SetPinnedCertSha256(const QString &vl_strFingerprint)
{
    QString hex = vl_strFingerprint;
    hex.remove(QLatin1Char(':'));
    hex = hex.trimmed();
    if (hex.isEmpty())
    {
        vm_baPinnedSha256.clear();
        return true;
    }
    if (hex.size() != 64)
        return false;
    for (QChar c : hex)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return false;
    vm_baPinnedSha256 = QByteArray::fromHex(hex.toLatin1());
    return true;
}

unsigned long CObjWinHttp::m_F_n_ChooseAuthScheme(unsigned long vl_nSupported)
{
    for (unsigned long s : {vs_nAUTH_NEGOTIATE, vs_nAUTH_NTLM, vs_nAUTH_PASSPORT, vs_nAUTH_DIGEST, vs_nAUTH_BASIC})
        if (vl_nSupported & s)
            return s;
    return 0;
}

int CObjWinHttp::m_F_n_Run(const stDef_Request &r, QByteArray *pl_pBody)
{
    const bool direct = r.family == emDef_Direct;
    stDef_Transfer tr;
    tr.h.reset(curl_easy_init());
    CURL *h = tr.h.get();
    if (!h)
    {
        if (direct)
            CSFunc::s_S_Debug("Error %u in WinHttpOpen.", 0u);
        return -1;
    }
    const QByteArray url = MakeUrl(r);
    if (url.isEmpty() || curl_easy_setopt(h, CURLOPT_URL, url.constData()) != CURLE_OK)
    {
        if (direct)
            CSFunc::s_S_Debug("Error %u in WinHttpOpenRequest.", unsigned(CURLE_URL_MALFORMAT));
        return direct ? -6 : -4;
    }

    tr.family = r.family;
    tr.cancel = r.cancel;
    tr.localPath = QFile::encodeName(r.localPath);
    m_S_SetUp(r, tr);
    const int result = m_F_n_Perform(r, tr);
    if (tr.aborted)
        return result;
    return m_F_n_Finish(r, tr, result, pl_pBody);
}

void CObjWinHttp::m_S_SetUp(const stDef_Request &r, stDef_Transfer &tr) const
{
    CURL *h = tr.h.get();
    const bool direct = r.family == emDef_Direct;
    curl_easy_setopt(h, CURLOPT_USERAGENT, vs_szUserAgent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, HeaderFn);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &tr);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteFn);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &tr);
    if (r.cancel)
    {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, XferInfoFn);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &tr);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    // Receive time-outs are idle limits: a long download goes on while data flows.
    const long timeoutMs = r.timeoutMs > 0 ? r.timeoutMs : 60000;
    const long idleSec = r.timeoutMs > 0 ? (r.timeoutMs + 999) / 1000 : 30;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    if (direct)
        CSFunc::s_S_Debug("Connection timeout: %u ms\n", unsigned(timeoutMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSec);

    if (r.secure)
    {
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!vm_strCAFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(vm_strCAFile).constData());
        if (!vm_baPinnedSha256.isEmpty())
        {
            // The pinned certificate itself is the identity; its name need not match.
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, SslCtxFn);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &vm_baPinnedSha256);
        }
    }

    HeaderList &headers = tr.headers;
    bool hasContentType = false;
    for (const QByteArray &line : HeaderLines(r.headers))
    {
        if (line.toLower().startsWith("content-type:"))
            hasContentType = true;
        AppendHeader(headers, line.constData());
    }
    AppendHeader(headers, "Expect:");
    if (r.method == "GET")
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else
    {
        if (r.method == "POST")
            curl_easy_setopt(h, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.constData());
        if (!hasContentType)
            AppendHeader(headers, "Content-Type:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
}

int CObjWinHttp::m_F_n_Perform(const stDef_Request &r, stDef_Transfer &tr)
{
    CURL *h = tr.h.get();
    const bool direct = r.family == emDef_Direct;
    const QByteArray user = r.user.toUtf8();
    const QByteArray pass = r.pass.toUtf8();
    int result = r.family == emDef_Plain ? -7 : (direct ? -1 : 0);
    unsigned long serverScheme = 0, proxyScheme = 0;
    long lastStatus = 0;
    bool done = false;
    for (int cycle = 1; cycle < r.attempts && !done; ++cycle)
    {
        if (serverScheme)
        {
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, CurlAuth(serverScheme));
            curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, pass.constData());
        }
        // Proxy credentials are those of the proxy setting, never the server's.
        if (proxyScheme)
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CurlAuth(proxyScheme));
        tr.body.clear();
        tr.offered = tr.proxyOffered = 0;

        const CURLcode rc = curl_easy_perform(h);
        const long status = Status(h);
        if (rc != CURLE_OK && !(status == 200 && tr.family == emDef_Download && tr.cancelled))
        {
            if (tr.overCap)
            {
                CSFunc::s_S_Debug("CObjWinHttp: answer larger than %lld bytes refused",
                                  static_cast<long long>(vs_nMaxAnswerBytes));
                result = r.family == emDef_Plain ? -7 : (direct ? -1 : 0);
                break;
            }
            if (tr.fileFailed)
            {
                tr.aborted = true;
                return vs_nNoLocalFile;
            }
            curl_off_t connectUs = 0, tlsUs = 0;
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectUs);
            curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
            const bool notSent = status == 0 && (connectUs == 0 || (r.secure && tlsUs == 0) || rc == CURLE_SEND_ERROR);
            // A 200 whose body was cut short is no answer: it is not passed on as success.
            CSFunc::s_S_Debug("CObjWinHttp: transfer failed: %s", curl_easy_strerror(rc));
            if (notSent && !direct)
            {
                tr.aborted = true;
                return -2;
            }
            break;
        }
        if (status == 200)
        {
            if (direct)
                CSFunc::s_S_Debug("The resource was successfully retrieved.");
            result = 1;
            tr.got200 = true;
            done = true;
        }
        else if (status == 401)
        {
            result = direct ? -2 : (r.family == emDef_Plain ? -5 : result);
            const unsigned long s = m_F_n_ChooseAuthScheme(tr.offered);
            if (!s)
                done = true;
            else if (!CurlAuth(s))
                break; // the credential call fails for a scheme we cannot speak
            else
            {
                serverScheme = s;
                if (lastStatus == 401)
                    done = true;
            }
        }
        else if (status == 407)
        {
            if (direct)
                CSFunc::s_S_Debug("The proxy requires authentication.  Sending credentials...");
            result = direct ? -3 : (r.family == emDef_Plain ? -6 : result);
            const unsigned long s = m_F_n_ChooseAuthScheme(tr.proxyOffered);
            if (!s || !CurlAuth(s))
                break;
            proxyScheme = s;
            if (lastStatus == 407)
                done = true;
        }
        else
        {
            if (direct)
                CSFunc::s_S_Debug("Error. Status code %d returned.", int(status));
            break;
        }
        lastStatus = status;
    }
    return result;
}

int CObjWinHttp::m_F_n_Finish(const stDef_Request &r, stDef_Transfer &tr, int vl_nResult, QByteArray *pl_pBody)
{
    if (r.family == emDef_Download)
    {
        // A 200 always replaces the local file, so an older file never passes for this
        // download when the copy was cancelled or cut before its first byte.
        if (Status(tr.h.get()) == 200 && !tr.file)
        {
            tr.file.reset(std::fopen(tr.localPath.constData(), "wb+"));
            if (!tr.file)
                vl_nResult = vs_nNoLocalFile;
        }
        tr.file.reset();
    }
    else if (pl_pBody && tr.got200)
        *pl_pBody = tr.body;
    return vl_nResult;
}

int CObjWinHttp::m_F_n_RunText(const stDef_Request &r, QString &vl_strAnswer, QString (*pl_decode)(QByteArrayView))
{
    QByteArray body;
    const int rc = m_F_n_Run(r, &body);
    if (rc == 1)
    {
        const QByteArray text = UpToZero(body);
        if (r.family == emDef_Direct)
            CSFunc::s_S_Debug("%s", text.constData());
        vl_strAnswer += pl_decode(text);
    }
    return rc;
}

int CObjWinHttp::m_F_n_HTTPGetData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                   QString vl_strPath, QString &vl_strAnswer, int vl_nSecure, QString,
                                   int vl_nAttempts, unsigned int vl_nTimeOutMs)
{
    stDef_Request r =
        NewRequest(emDef_Plain, "GET", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath, vl_nSecure, vl_nAttempts);
    r.timeoutMs = vl_nTimeOutMs == 0 ? 3000 : long(vl_nTimeOutMs);
    return m_F_n_RunText(r, vl_strAnswer, QString::fromUtf8);
}

int CObjWinHttp::m_F_n_HTTPPostData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                    QString vl_strPath, QString &vl_strAnswer, QString vl_strBody,
                                    QString vl_strHeaders, int vl_nSecure, int vl_nAttempts)
{
    stDef_Request r =
        NewRequest(emDef_Plain, "POST", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath, vl_nSecure, vl_nAttempts);
    r.body = vl_strBody.toUtf8();
    r.headers = vl_strHeaders.toUtf8();
    r.timeoutMs = 3000;
    return m_F_n_RunText(r, vl_strAnswer, QString::fromLocal8Bit);
}

int CObjWinHttp::m_F_n_HTTPDeleteData(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                      QString vl_strPath, QString &vl_strAnswer, QString vl_strBody,
                                      QString vl_strHeaders, int vl_nSecure, int vl_nAttempts)
{
    stDef_Request r = NewRequest(emDef_Plain, "DELETE", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath,
                                 vl_nSecure, vl_nAttempts);
    r.body = vl_strBody.toLocal8Bit();
    r.headers = vl_strHeaders.toUtf8();
    r.timeoutMs = 3000;
    return m_F_n_RunText(r, vl_strAnswer, QString::fromLocal8Bit);
}

int CObjWinHttp::m_F_n_HTTPGetBackupFile(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                         QString vl_strPath, QString vl_strLocalPath, uint64_t vl_nExpectedSize,
                                         int &vl_nCancel, int vl_nSecure, QString, int vl_nAttempts)
{
    if (vl_strLocalPath.isEmpty() || vl_nExpectedSize == 0)
        return 0;
    stDef_Request r = NewRequest(emDef_Download, "GET", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath,
                                 vl_nSecure, vl_nAttempts);
    r.timeoutMs = 3000;
    r.localPath = vl_strLocalPath;
    r.cancel = &vl_nCancel;
    const int rc = m_F_n_Run(r, nullptr);
    if (rc == vs_nNoLocalFile)
        return 0;
    if (rc < 0)
        return rc;

    const QByteArray path = QFile::encodeName(vl_strLocalPath);
    const int64_t size = FileSize(path);
    if (size < 0)
        return 0;
    if (uint64_t(size) == vl_nExpectedSize)
        return 1;
    ::unlink(path.constData());
    return 0;
}

long CObjWinHttp::m_F_n_HTTPGetDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                          QString vl_strPath, QString, int vl_nSecure, int vl_nAttempts)
{
    vm_strAnswer.clear();
    const stDef_Request r =
        NewRequest(emDef_Direct, "GET", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath, vl_nSecure, vl_nAttempts);
    return m_F_n_RunText(r, vm_strAnswer, QString::fromLocal8Bit);
}

long CObjWinHttp::m_F_n_HTTPPostDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass, int vl_nPort,
                                           QString vl_strPath, QString vl_strBody, QString vl_strHeaders,
                                           int vl_nSecure, int vl_nAttempts)
{
    vm_strAnswer.clear();
    stDef_Request r =
        NewRequest(emDef_Direct, "POST", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath, vl_nSecure, vl_nAttempts);
    r.body = vl_strBody.toLocal8Bit();
    r.headers = vl_strHeaders.toUtf8();
    return m_F_n_RunText(r, vm_strAnswer, QString::fromLocal8Bit);
}

long CObjWinHttp::m_F_n_HTTPDeleteDataDirect(QString vl_strHost, QString vl_strUser, QString vl_strPass,
                                             int vl_nPort, QString vl_strPath, QString vl_strBody,
                                             QString vl_strHeaders, int vl_nSecure, int vl_nAttempts)
{
    vm_strAnswer.clear();
    stDef_Request r = NewRequest(emDef_Direct, "DELETE", vl_strHost, vl_strUser, vl_strPass, vl_nPort, vl_strPath,
                                 vl_nSecure, vl_nAttempts);
    r.body = vl_strBody.toLocal8Bit();
    r.headers = vl_strHeaders.toUtf8();
    return m_F_n_RunText(r, vm_strAnswer, QString::fromLocal8Bit);
}
