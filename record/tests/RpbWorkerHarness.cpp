/*
 * Runs a loopback listener on one accept thread and gives each connection a thread of its own,
 * which goes from HTTP head to playback server. Serve reads a head and has Check decide on it; a
 * pass leads to the 101 answer and a CRPBProc on the same socket, a refusal to a close. The
 * connection threads share the user list, folders and nonce, which stay unchanged after
 * construction, and report through atomic counters. Test settings must be in place before a client
 * connects, since the threads read them without a lock.
 */
#include "record/tests/RpbWorkerHarness.h"

#include "record/rpb/CRPBServer_QX.h"
#include "record/rpb/RPBUpgrade.h"

#include "base/net/CHttpAuth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

namespace
{
constexpr const char *kRealm = "RemotePlayback";
}

RpbWorkerHarness::RpbWorkerHarness(const QStringList &vl_folders, std::vector<User> vl_users)
    : m_folders(vl_folders), m_users(std::move(vl_users))
{
    std::random_device rd;
    char hex[33];
    // Two digits per byte: each snprintf's NUL is overwritten by the next pair, and the last one
    // lands in hex[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", unsigned(rd() & 0xFF));
    m_sNonce = hex;
    m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // Port 0 lets the system pick a free one, which getsockname reads back; on failure m_nPort
    // stays 0.
    if (bind(m_fdListen, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(m_fdListen, 16) == 0 &&
        getsockname(m_fdListen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_nPort = ntohs(a.sin_port);
    m_thAccept = std::thread([this] { Accept(); });
}

RpbWorkerHarness::~RpbWorkerHarness()
{
    m_bStop = true;
    // Joined first, so m_conns can no longer grow while its threads are joined below.
    m_thAccept.join();
    ::close(m_fdListen);
    std::lock_guard lk(m_mx);
    for (auto &t : m_conns)
        t.join();
}

void RpbWorkerHarness::Accept()
{
    while (!m_bStop)
    {
        // The 20 ms limit lets the loop notice m_bStop without a client arriving.
        pollfd p{m_fdListen, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lk(m_mx);
        m_conns.emplace_back([this, fd] { Serve(fd); });
    }
}

const RpbWorkerHarness::User *RpbWorkerHarness::Check(const std::string &head, int round, bool &challenge) const
{
    challenge = false;
    const auto values = CHttpAuth::s_F_v_HeaderValues(head, "Authorization");
    // A missing or repeated Authorization header is refused outright, without a challenge.
    if (values.size() != 1)
        return nullptr;
    CHttpAuth::stDef_Credentials cred;
    if (!CHttpAuth::s_F_b_ParseAuthorization(values[0], cred))
        return nullptr;
    if (cred.nScheme == CHttpAuth::emDef_Basic && m_bRequireDigest)
    {
        // Only the first round earns a challenge; Basic again in the second ends the connection.
        challenge = round == 0;
        return nullptr;
    }
    std::string user = cred.sUser;
    if (cred.nScheme == CHttpAuth::emDef_Digest)
        user = cred.stParams.m_F_s_Get("username");
    for (const User &u : m_users)
        if (u.sName == user)
        {
            if (!u.bEnabled || u.sPrivilege.size() < 3 || u.sPrivilege[2] != '1')
                return nullptr;
            // Realm and nonce must be those sent in the 401, or a Digest answer to it could not
            // match.
            return CHttpAuth::s_F_b_Verify(cred, u.sPass, "GET", RPBUpgrade::vs_szPath, kRealm, m_sNonce) ? &u
                                                                                                         : nullptr;
        }
    return nullptr;
}

void RpbWorkerHarness::Serve(int fd)
{
    const User *user = nullptr;
    for (int round = 0; round < 2 && !user; ++round)
    {
        std::string head;
        // Only an HTTP request may open the connection; a bare package stream is refused.
        char first[4];
        pollfd p{fd, POLLIN, 0};
        // MSG_PEEK leaves the four bytes queued, so ReadHead still sees the whole request line.
        if (poll(&p, 1, 5000) <= 0 || recv(fd, first, 4, MSG_PEEK | MSG_WAITALL) != 4 || std::memcmp(first, "GET ", 4))
            break;
        if (!RPBUpgrade::s_F_b_ReadHead(fd, head, 5000))
            break;
        const std::string line = head.substr(0, head.find("\r\n"));
        const auto up = CHttpAuth::s_F_v_HeaderValues(head, "Upgrade");
        if (line != std::string("GET ") + RPBUpgrade::vs_szPath + " HTTP/1.1" || up.size() != 1 ||
            up[0] != "RemotePlayback")
            break;
        bool challenge = false;
        user = Check(head, round, challenge);
        if (!user && !challenge)
            break;
        // The connection stays open for the second round; Content-Length 0 tells the client that
        // no body follows.
        if (!user)
            RPBUpgrade::s_F_b_WriteAll(fd,
                                       std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"") +
                                           kRealm + "\", nonce=\"" + m_sNonce +
                                           "\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n",
                                       5000);
    }
    if (!user || !RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 5000))
    {
        ++m_nRefused;
        ::close(fd);
        return;
    }
    // The worker may have read into the first package before it hands the connection on.
    for (int eaten = 0; eaten < m_nEatBytes;)
    {
        char buf[1024];
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        // Capped at what is still to be eaten: for 1500 bytes, at most 1024 and then the rest,
        // never beyond.
        const ssize_t n = recv(fd, buf, size_t(std::min<int>(m_nEatBytes - eaten, sizeof(buf))), 0);
        if (n <= 0)
            break;
        eaten += int(n);
    }
    ++m_nHanded;
    // Declared before the server that points to it, so it is destroyed after it.
    CRPBServer_QX handler(&m_folders);
    handler.m_S_SetPermission(user->sPermission);
    CRPBProc server(SOCKET(fd), &handler);
    server.m_S_SetTimes(m_nKeepAliveMs, m_nReceiveTimeOutMs);
    server.m_S_Init(0);
    while (!m_bStop && !server.m_F_b_IsStopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (server.m_F_b_IsStopped())
        ++m_nEnded;
}
