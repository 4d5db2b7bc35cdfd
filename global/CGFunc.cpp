/*
 * Seals and checks record file headers, turns a MAC address into a number, and talks to outside
 * HTTP services to learn the public address and to register it. Both network methods go through
 * HttpGet, which connects, sends one request and collects the answer under a time limit. Settings
 * come from the registry-style store under vs_szSettingsKey. The header checksum is shared by the
 * sealing and checking methods, so both must cover the same bytes.
 */
#include "CGFunc.h"

#include "CBase64.h"
#include "CSFunc.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

const char *const CGFunc::vs_szSettingsKey = "SOFTWARE\\QX\\QORV";

namespace
{
    constexpr unsigned kFileInfoLen = 16;
    // Header layout: kind text in bytes 2 to 11, the marker in 12 and 13, the checksum in 14 and
    // 15.
    constexpr unsigned kKindOffset = 2;
    constexpr unsigned kKindLen = 10;
    constexpr unsigned kMarkOffset = 12;
    constexpr unsigned kSumOffset = 14;

    constexpr int kHttpTimeoutMs = 10000;
    constexpr size_t kMaxAnswer = 0x400000;
    const char *const kIpMarker = "Current IP Address: ";
    const char *const kDefaultEchoHosts[3] = {"checkip.dyndns.org", "checkip.dyndns.com", "checkip.dyn.com"};

    const BYTE *Bytes(const nsRecord::stDef_FileInfo *p)
    {
        return reinterpret_cast<const BYTE *>(p);
    }

    bool HasMarker(const BYTE *p)
    {
        return p[kMarkOffset] == '#' && p[kMarkOffset + 1] == '$';
    }

    // ---- a one-shot HTTP GET (request text as the suite's raw-socket client sends it) ----

    using Clock = std::chrono::steady_clock;

    // Never returns a negative number, since poll takes one as an endless wait. A passed deadline
    // gives 0, which only tests readiness.
    int MsLeft(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    // Owns one descriptor and closes it on scope exit; copying is barred because two owners would
    // close it twice.
    class Socket
    {
    public:
        explicit Socket(int fd) : m_fd(fd) {}
        ~Socket()
        {
            if (m_fd < 0)
                return;
            // Abortive close: no lingering connection after a one-shot exchange.
            linger lg{1, 0};
            setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            close(m_fd);
        }
        Socket(const Socket &) = delete;
        Socket &operator=(const Socket &) = delete;
        int Fd() const { return m_fd; }

    private:
        int m_fd;
    };

    // True also when poll reports an error or hang-up, so the caller learns the real outcome from
    // its next socket call. A timeout gives false.
    bool WaitFor(int fd, short events, int ms)
    {
        pollfd p{fd, events, 0};
        for (;;)
        {
            const int r = poll(&p, 1, ms);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0;
        }
    }

    // A host name or address text as a Host line may carry it.
    bool SafeHost(const std::string &host)
    {
        if (host.empty() || host.size() > 255)
            return false;
        // Refusing everything up to 0x20 keeps a CR or LF from ending the Host line early. The
        // unsigned cast matters: where char is signed, bytes from 0x80 up would be negative and be
        // refused too.
        return std::none_of(host.begin(), host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@';
        });
    }

    int Connect(const std::string &host, int port, int timeoutMs)
    {
        addrinfo hints{};
        // A colon can only come from an IPv6 address text, as the port is passed separately; all
        // other hosts are looked up as IPv4.
        hints.ai_family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        const std::string service = std::to_string(port);
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res)
            return -1;
        int result = -1;
        // Tries the resolved addresses in order until one connects. The timeout applies to each
        // address anew, and the name lookup is not covered by it.
        for (addrinfo *ai = res; ai && result < 0; ai = ai->ai_next)
        {
            const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0)
                continue;
            Socket s(fd);
            int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
            if (rc != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeoutMs))
            {
                // Becoming writable only says that the attempt has ended; SO_ERROR tells whether
                // it succeeded.
                int err = 0;
                socklen_t len = sizeof err;
                rc = (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
            }
            // The guard closes fd at the end of this pass, so the caller gets a duplicate. The
            // connection survives because the abortive close takes effect only with the last
            // descriptor.
            if (rc == 0)
                result = dup(fd);
        }
        freeaddrinfo(res);
        if (result >= 0)
            fcntl(result, F_SETFL, fcntl(result, F_GETFL) | O_NONBLOCK);
        return result;
    }

    // Body length received, or -1 bad arguments, -2 connect failed, -3 no valid 200
    // answer, -4 "401"; 0 when the answer had no header end.
    long HttpGet(const std::string &host, int port, const std::string &user, const std::string &password,
                 const std::string &path, int timeoutMs, std::string &body)
    {
        body.clear();
        if (!SafeHost(host) || path.empty() || port < 0 || port > 65535)
            return -1;
        const int fd = Connect(host, port, timeoutMs);
        if (fd < 0)
            return -2;
        // From here every return closes the connection.
        Socket sock(fd);

        const std::string cred = user + ":" + password;
        const std::string auth = CBase64::s_F_s_Encode(reinterpret_cast<const BYTE *>(cred.data()),
                                                       static_cast<int>(cred.size()));
        const std::string request = "GET /" + path + " HTTP/1.1\r\nAccept: image/jpeg,*/*\r\n"
                                    "Connection: Keep-Alive\r\nHost:" + host +
                                    "\r\nAuthorization: Basic " + auth + "\r\n\r\n";
        // One deadline covers sending and receiving together, so a server that trickles bytes
        // cannot stretch the exchange. Connecting has already had its own allowance.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t sent = 0;
        while (sent < request.size() && WaitFor(fd, POLLOUT, MsLeft(deadline)))
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that could end the process.
            const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }

        // Read until the server closes, the announced length is complete or time runs out.
        std::string answer;
        // headEnd stays npos until the blank line after the headers is seen; bodyStart has meaning
        // only after that.
        size_t headEnd = std::string::npos, bodyStart = 0;
        long long contentLength = -1;
        char buf[4096];
        // The size is tested before each receive, so the answer can pass kMaxAnswer by at most one
        // buffer less a byte.
        while (answer.size() < kMaxAnswer && WaitFor(fd, POLLIN, MsLeft(deadline)))
        {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            answer.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos)
            {
                // The whole answer is searched again after each receive, because the blank line
                // may be split between two of them. Bare newlines are accepted as a second choice.
                headEnd = answer.find("\r\n\r\n");
                bodyStart = headEnd + 4;
                if (headEnd == std::string::npos)
                {
                    headEnd = answer.find("\n\n");
                    bodyStart = headEnd + 2;
                }
                if (headEnd != std::string::npos)
                {
                    const std::string head = answer.substr(0, headEnd);
                    for (const char *key : {"Content-Length: ", "Content-length: "})
                    {
                        const size_t at = head.find(key);
                        if (at != std::string::npos)
                        {
                            contentLength = std::strtoll(head.c_str() + at + std::strlen(key), nullptr, 10);
                            break;
                        }
                    }
                }
            }
            // The request asks for a kept-alive connection, so the announced length is what ends
            // the read early. With the body starting at 104 and a length of 20, reading stops at
            // 124 bytes. Without a length it goes on until close, timeout or the size limit.
            if (headEnd != std::string::npos && contentLength >= 0 &&
                answer.size() - bodyStart >= static_cast<unsigned long long>(contentLength))
                break;
        }

        const size_t lineEnd = answer.find("\r\n");
        if (lineEnd == std::string::npos)
            return -3;
        const std::string status = answer.substr(0, lineEnd);
        const size_t sp = status.find(' ');
        // For "HTTP/1.1 200 OK" the first space is at 8, so the number is read from position 9 and
        // gives 200.
        const int code = sp == std::string::npos ? 0 : std::atoi(status.c_str() + sp + 1);
        if (status.rfind("HTTP/", 0) != 0 || code != 200)
            return code == 401 ? -4 : -3;
        if (headEnd == std::string::npos)
            return 0;
        body = answer.substr(bodyStart);
        // Bytes beyond the announced length are cut off; a body shorter than announced is returned
        // as it came.
        if (contentLength >= 0 && body.size() > static_cast<unsigned long long>(contentLength))
            body.resize(static_cast<size_t>(contentLength));
        return static_cast<long>(body.size());
    }

    // Percent-encoding of a value put into the registration address.
    std::string UrlEncode(const std::string &s, bool keepSlash)
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        // Bytes are taken as unsigned so that the shift gives a table index from 0 to 15. A space
        // becomes %20 and the byte 0xC3 becomes %C3.
        for (unsigned char c : s)
        {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || (keepSlash && c == '/'))
                out.push_back(static_cast<char>(c));
            else
            {
                out.push_back('%');
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0F]);
            }
        }
        return out;
    }

    // Host of an address-echo service: the setting when present (empty: unused), else the default.
    std::string EchoHost(int index)
    {
        // Zero-filled, and the read is offered one unit less than the buffer holds, so the text
        // stays terminated even when the value fills it.
        char16_t buf[256] = {};
        const QString name = QStringLiteral("EchoHost%1").arg(index + 1);
        const int rc = CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, name, buf,
                                                  sizeof buf - sizeof buf[0]);
        if (rc == 2)
            return kDefaultEchoHosts[index];
        if (rc != 0)
            return {};
        return QString::fromUtf16(buf).toStdString();
    }

    // A field of a fixed-size char array, which need not be terminated.
    template <size_t N>
    std::string Field(const char (&a)[N])
    {
        return std::string(a, strnlen(a, N));
    }
}

// Adds the bytes as signed values, modulo 65536: the single byte 0xFF gives -1, and 0xFF followed
// by 0x01 gives 0. Switching to unsigned bytes would change the sum of headers holding bytes from
// 0x80 up.
short CGFunc::s_F_n_CalChecksum(const BYTE *pData, unsigned nLen)
{
    if (!pData || !nLen)
        return 0;
    uint16_t sum = 0;
    for (unsigned i = 0; i < nLen; ++i)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(pData[i]));
    return static_cast<short>(sum);
}

// The marker must already be in place, or nothing is written. The kind text must be final too,
// since the sum covers bytes 0 to 13.
bool CGFunc::s_F_b_CalFileInfoChecksum(nsRecord::stDef_FileInfo *pInfo)
{
    if (!pInfo)
        return false;
    BYTE *p = reinterpret_cast<BYTE *>(pInfo);
    if (!HasMarker(p))
        return false;
    const uint16_t sum = static_cast<uint16_t>(s_F_n_CalChecksum(p, kSumOffset));
    // Stored low byte first whatever the machine's order, as s_F_b_ChkFileInfo reads it.
    p[kSumOffset] = static_cast<BYTE>(sum & 0xFF);
    p[kSumOffset + 1] = static_cast<BYTE>(sum >> 8);
    return true;
}

bool CGFunc::s_F_b_ChkFileInfo(const nsRecord::stDef_FileInfo *pInfo, const char *pKind)
{
    if (!pInfo || !pKind)
        return false;
    const BYTE *p = Bytes(pInfo);
    if (!HasMarker(p))
        return false;
    // The kind text must be terminated inside its field; a file may hold anything.
    const char *kind = reinterpret_cast<const char *>(p + kKindOffset);
    const size_t len = strnlen(kind, kKindLen);
    // Lengths are compared before contents, so a kind that is only a prefix of the other does not
    // match. At most nine characters fit beside the terminator.
    if (len == kKindLen || std::strlen(pKind) != len || std::memcmp(kind, pKind, len) != 0)
        return false;
    const uint16_t stored = static_cast<uint16_t>(p[kSumOffset] | p[kSumOffset + 1] << 8);
    return stored == static_cast<uint16_t>(s_F_n_CalChecksum(p, kSumOffset));
}

// Adds the two 24-bit halves of the address and appends the remainder by 7 as a last decimal
// digit. 00:00:01:00:00:02 gives 1 + 2 = 3, hence 33. Bad input gives all bits set.
uint64_t CGFunc::s_F_n_MacToQorv(const char *pMac)
{
    constexpr uint64_t kInvalid = ~uint64_t(0);
    if (!pMac || strnlen(pMac, 17) < 17)
        return kInvalid;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    auto number = [&](const int (&pos)[6]) -> int64_t {
        int64_t v = 0;
        for (int i : pos)
        {
            const int d = digit(pMac[i]);
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    };
    // Positions of the hex digits; the separators between them are skipped unchecked, and text
    // after the seventeenth character is ignored.
    static const int kFirst[6] = {0, 1, 3, 4, 6, 7};
    static const int kLast[6] = {9, 10, 12, 13, 15, 16};
    const int64_t a = number(kFirst);
    const int64_t b = number(kLast);
    if (a < 0 || b < 0)
        return kInvalid;
    const uint64_t s = static_cast<uint64_t>(a + b);
    return 10 * s + s % 7;
}

// Asks up to three services in turn and takes the first usable answer. pOut needs room for 16
// bytes and is left untouched on failure.
bool CGFunc::m_F_b_GetPublicIP(char *pOut)
{
    if (!pOut)
        return false;

    DWORD value = 0;
    const int rc = CSFunc::s_F_RegGetKeyValue(vs_szSettingsKey, CSFunc::REG_DWORD, "EchoPort", &value, sizeof value);
    // Code 2 stands for a missing setting and selects port 80; another error, or a value outside 1
    // to 65535, ends the call before any request.
    const int port = rc == 2 ? 80 : static_cast<int>(value);
    if ((rc != 0 && rc != 2) || port <= 0 || port > 65535)
    {
        CSFunc::s_S_Debug("CGFunc: setting EchoPort is not a port number");
        return false;
    }

    for (int i = 0; i < 3; ++i)
    {
        const std::string host = EchoHost(i);
        if (host.empty())
            continue;
        std::string body;
        if (HttpGet(host, port, "", "", " ", kHttpTimeoutMs, body) <= 0)
            continue;
        const size_t at = body.find(kIpMarker);
        if (at == std::string::npos)
            continue;
        const size_t from = at + std::strlen(kIpMarker);
        const size_t end = body.find('<', from);
        if (end == std::string::npos)
            continue;
        // Only a dotted IPv4 address is taken from an outside answer.
        const std::string ip = body.substr(from, end - from);
        in_addr addr{};
        // A dotted address has 7 to 15 characters; inet_pton then checks the form, so 16 bytes
        // with the terminator always suffice for the copy.
        if (ip.size() < 7 || ip.size() > 15 || inet_pton(AF_INET, ip.c_str(), &addr) != 1)
            continue;
        std::memcpy(pOut, ip.c_str(), ip.size() + 1);
        return true;
    }
    return false;
}

// The identifier and address are checked before any traffic. Then one GET carries them as query
// values, and the success word in the body decides between registered and refused.
int CGFunc::m_F_n_UpdateQORV(stDef_QorvInfo info)
{
    if (info.nID == 0)
        return QORV_NO_ID;
    const std::string ip = Field(info.szIP);
    if (ip.size() < 7)
        return QORV_BAD_IP;

    char tail[128];
    std::snprintf(tail, sizeof tail, "?id=%lld&ip=", static_cast<long long>(info.nID));
    // The request line adds the leading '/' itself.
    std::string script = Field(info.szScript);
    const size_t first = script.find_first_not_of('/');
    // Drops all leading slashes: "//a/b" becomes "a/b", and a script of slashes alone becomes
    // empty.
    script.erase(0, first == std::string::npos ? script.size() : first);
    const std::string path = UrlEncode(script, true) + tail + UrlEncode(ip, false) +
                             "&port=" + std::to_string(info.nPort);

    std::string body;
    // Only negative results count as a failed request; an empty body goes on to the search for the
    // success word.
    if (HttpGet(Field(info.szServer), info.nServerPort, Field(info.szUser), Field(info.szPassword), path,
                kHttpTimeoutMs, body) < 0)
        return QORV_REQUEST_FAILED;
    const std::string word = Field(info.szSuccess);
    return body.find(word) != std::string::npos ? QORV_REGISTERED : QORV_REFUSED;
}
