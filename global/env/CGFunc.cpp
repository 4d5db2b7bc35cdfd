/*
 * Computes and checks the 16-byte head of record files, derives the unit's id from its MAC
 * address, finds the public IPv4 address and registers it with a server. The head functions share
 * one byte layout and one checksum, so writer and checker agree. For registration a caller puts
 * the id and the found address into stDef_QorvInfo and passes it to m_F_n_UpdateQORV, which sends
 * one request and looks for the success word in the answer. Nothing is kept between calls.
 */
#include "global/env/CGFunc.h"

#include "base/CBase64.h"
#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "base/net/CIPv4Text.h"
#include "base/net/CObjWinHttp.h"
#include "base/CSFunc.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

const char *const CGFunc::vs_szSettingsKey = "SOFTWARE\\QX\\QORV";

namespace
{
    // The kind text fills bytes 2 to 11, the marker bytes 12 and 13, the checksum bytes 14 and 15.
    // These offsets describe data stored in files, so changing one makes existing files fail the
    // check.
    constexpr unsigned kFileInfoLen = 16;
    constexpr unsigned kKindOffset = 2;
    constexpr unsigned kKindLen = 10;
    constexpr unsigned kMarkOffset = 12;
    constexpr unsigned kSumOffset = 14;
    static_assert(kSumOffset + 2 == kFileInfoLen, "the checksum closes the file-info block");

    constexpr int kHttpTimeoutMs = 10000;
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

    // One GET through the suite's raw-socket HTTP client; the body lands in `body`.
    // Body length, or the client's negative code; 0 when the answer had no header end.
    long HttpGet(const std::string &host, int port, const std::string &user, const std::string &password,
                 const std::string &path, int timeoutMs, std::string &body)
    {
        body.clear();
        CHTTP http;
        CMemManage mem;
        const long n = http.m_F_n_HTTPGetDataDirect(host.c_str(), user.c_str(), password.c_str(), port, path.c_str(),
                                                    &mem, timeoutMs);
        // The length is capped by what the buffer really holds, so the copy cannot run past it
        // even if the client reports more.
        if (n > 0 && mem.m_F_p_GetMemPoint())
            body.assign(reinterpret_cast<const char *>(mem.m_F_p_GetMemPoint()),
                        std::min<uint64_t>(uint64_t(n), mem.m_F_n_GetMemSize()));
        return n;
    }

    // Percent-encoding of a value put into the registration address.
    std::string UrlEncode(const std::string &s, bool keepSlash)
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        // The unsigned type matters: a byte above 0x7F in a signed char would give a negative
        // index into kHex. A space (0x20) becomes "%20", and a '/' stays only when keepSlash is
        // set.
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
        char16_t buf[256] = {};
        const QString name = QStringLiteral("EchoHost%1").arg(index + 1);
        // Offering one unit less than the buffer, 510 of 512 bytes, keeps the last unit zero, so
        // the text is terminated however long the value is.
        const int rc = CSFunc::s_F_RegGetKeyValue(CGFunc::vs_szSettingsKey, CSFunc::REG_SZ, name, buf,
                                                  sizeof buf - sizeof buf[0]);
        // Code 2 is taken as "not set" and selects the default host. Any other failure gives an
        // empty name, which the caller skips just like a service left out on purpose.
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

short CGFunc::s_F_n_CalChecksum(const BYTE *pData, unsigned nLen)
{
    if (!pData || !nLen)
        return 0;
    uint16_t sum = 0;
    // Each byte counts as -128 to 127, so 0x01 and 0xFF add up to 0 and a single 0x80 gives
    // 0xFF80. Summing in an unsigned 16-bit value makes the wrap-around well defined. Files store
    // this sum, so the signedness must stay.
    for (unsigned i = 0; i < nLen; ++i)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(pData[i]));
    return static_cast<short>(sum);
}

bool CGFunc::s_F_b_CalFileInfoChecksum(nsRecord::stDef_FileInfo *pInfo)
{
    if (!pInfo)
        return false;
    BYTE *p = reinterpret_cast<BYTE *>(pInfo);
    if (!HasMarker(p))
        return false;
    // The sum covers bytes 0 to 13, marker included, so all of them must be final before this
    // call. It is written low byte first on any machine: 0x0123 is stored as 0x23, 0x01.
    const uint16_t sum = static_cast<uint16_t>(s_F_n_CalChecksum(p, kSumOffset));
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
    // A length equal to the field size means no terminator was found, so a valid kind has at most
    // 9 characters. Comparing lengths first stops a mere prefix from matching.
    if (len == kKindLen || std::strlen(pKind) != len || std::memcmp(kind, pKind, len) != 0)
        return false;
    const uint16_t stored = static_cast<uint16_t>(p[kSumOffset] | p[kSumOffset + 1] << 8);
    return stored == static_cast<uint16_t>(s_F_n_CalChecksum(p, kSumOffset));
}

uint64_t CGFunc::s_F_n_MacToQorv(const char *pMac)
{
    constexpr uint64_t kInvalid = ~uint64_t(0);
    // strnlen stops at 17 characters, so a longer text is accepted and its remainder ignored.
    if (!pMac || strnlen(pMac, 17) < 17)
        return kInvalid;
    // Reads six hexadecimal digits into a value up to 0xFFFFFF; -1 lies outside that range and can
    // mark a bad digit.
    auto number = [&](const int (&pos)[6]) -> int64_t {
        int64_t v = 0;
        for (int i : pos)
        {
            const int d = CSFunc::s_F_n_HexDigit(static_cast<unsigned char>(pMac[i]));
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    };
    // Positions 2, 5, 8, 11 and 14 hold the separators; they are skipped without being looked at.
    static const int kFirst[6] = {0, 1, 3, 4, 6, 7};
    static const int kLast[6] = {9, 10, 12, 13, 15, 16};
    const int64_t a = number(kFirst);
    const int64_t b = number(kLast);
    if (a < 0 || b < 0)
        return kInvalid;
    const uint64_t s = static_cast<uint64_t>(a + b);
    // For "00-00-01-00-00-09" the halves are 1 and 9, S is 10 and 10 % 7 is 3, giving 103. An
    // all-zero address gives 0, which m_F_n_UpdateQORV answers with QORV_NO_ID.
    return 10 * s + s % 7;
}

bool CGFunc::m_F_b_GetPublicIP(char *pOut)
{
    if (!pOut)
        return false;

    DWORD value = 0;
    const int rc = CSFunc::s_F_RegGetKeyValue(vs_szSettingsKey, CSFunc::REG_DWORD, "EchoPort", &value, sizeof value);
    // A missing setting means port 80. A stored number too large for int turns negative here and
    // is caught by the range test below.
    const int port = rc == 2 ? 80 : static_cast<int>(value);
    if ((rc != 0 && rc != 2) || port <= 0 || port > 65535)
    {
        CSFunc::s_S_Debug("CGFunc: setting EchoPort is not a port number");
        return false;
    }

    // The first service with a usable answer wins; a failed request, a missing marker or a bad
    // address just moves on to the next. pOut is written only on success.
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
        // The address is the text between the marker and the next '<', so an answer cut off before
        // that character is not used.
        const size_t end = body.find('<', from);
        if (end == std::string::npos)
            continue;
        // Only a dotted IPv4 address is taken from an outside answer.
        const std::string ip = body.substr(from, end - from);
        if (!CIPv4Text::s_F_b_Parse(ip))
            continue;
        std::memcpy(pOut, ip.c_str(), ip.size() + 1);
        return true;
    }
    return false;
}

int CGFunc::m_F_n_UpdateQORV(stDef_QorvInfo info)
{
    if (info.nID == 0)
        return QORV_NO_ID;
    const std::string ip = Field(info.szIP);
    // Seven characters is the shortest dotted form, four digits and three dots. Only the length is
    // tested here, not the format.
    if (ip.size() < 7)
        return QORV_BAD_IP;

    char tail[128];
    std::snprintf(tail, sizeof tail, "?id=%lld&ip=", static_cast<long long>(info.nID));
    // The request line adds the leading '/' itself.
    std::string script = Field(info.szScript);
    // All leading slashes go, so "//a/b" becomes "a/b"; a script made only of slashes becomes
    // empty.
    const size_t first = script.find_first_not_of('/');
    script.erase(0, first == std::string::npos ? script.size() : first);
    // Script "/reg", id 103 and port 80 give "reg?id=103&ip=", the address, then "&port=80".
    // Slashes survive in the script only.
    const std::string path = UrlEncode(script, true) + tail + UrlEncode(ip, false) +
                             "&port=" + std::to_string(info.nPort);

    std::string body;
    std::string server = Field(info.szServer);
    const std::string kHttps = "https://";
    if (server.size() > kHttps.size() && QString::fromStdString(server.substr(0, kHttps.size())).toLower() == "https://")
    {
        // A server named with "https://" is reached over TLS with its certificate verified.
        server.erase(0, kHttps.size());
        while (!server.empty() && server.back() == '/')
            server.pop_back();
        CObjWinHttp http;
        QString answer;
        if (http.m_F_n_HTTPGetData(QString::fromStdString(server), QString::fromStdString(Field(info.szUser)),
                                   QString::fromStdString(Field(info.szPassword)), info.nServerPort,
                                   QString::fromStdString("/" + path), answer, 1, QString(), 2, kHttpTimeoutMs) <= 0)
            return QORV_REQUEST_FAILED;
        body = answer.toStdString();
    }
    else if (HttpGet(server, info.nServerPort, Field(info.szUser), Field(info.szPassword), path, kHttpTimeoutMs,
                     body) < 0)
        return QORV_REQUEST_FAILED;
    // A plain HTTP result of 0 is not a failed request; it arrives here with an empty body. The
    // word is searched for anywhere in the body, case included.
    const std::string word = Field(info.szSuccess);
    return body.find(word) != std::string::npos ? QORV_REGISTERED : QORV_REFUSED;
}
