/*
 * Serves one accepted connection from its first bytes to its close. m_S_Run calls m_S_Route, which
 * takes the head off the socket, parses it and passes the request to remote playback, a WebSocket
 * function, a CGI command or a static file; m_S_Finish then closes the connection. These steps
 * share vm_ctx, which carries the socket, head, buffer, query and peer. CGI commands also get
 * request data through environment variables, which are process-wide and must be set before the
 * command runs.
 */
#include "webworker/CHttpWorker.h"

#include "base/CKeyMaterial.h"
#include "base/CSFunc.h"
#include "base/net/CHttpAuth.h"
#include "base/net/CLoginGuard.h"
#include "base/net/CStdSocket.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "global/supervise/CChkAPFunc.h"
#include "record/rpb/CRPBServer_QX.h"
#include "record/rpb/RPBUpgrade.h"
#include "webworker/CCGIFunc_Kiv.h"
#include "webworker/CWebUsers.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Gives -1 for a null or invalid socket, which callers use as the sign that there is no
    // connection left to work on.
    int Fd(CStdSocket *s) { return s && s->m_F_b_CheckSocketValid() ? int(s->m_F_n_GetSocket()) : -1; }

    // Takes up to vl_nWant bytes off the connection: what has arrived, waiting while bytes keep
    // coming (each wait at most 100 ms) and never beyond 10000 ms in all.
    long ReceiveArrived(int fd, char *buf, long want)
    {
        long got = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(10000);
        while (got < want && Clock::now() < end)
        {
            pollfd p{fd, POLLIN, 0};
            // A pause of 100 ms ends the read even when less than the wanted count has come, so
            // callers must go by the returned count. Nothing received and a failed read both give
            // 0.
            if (poll(&p, 1, 100) <= 0)
                break;
            const ssize_t n = recv(fd, buf + got, size_t(want - got), MSG_DONTWAIT);
            if (n <= 0)
                break;
            got += long(n);
        }
        return got;
    }
}

namespace
{
    // Takes exactly vl_nCount bytes off the connection (they are already queued).
    bool Take(int fd, char *buf, size_t count)
    {
        size_t got = 0;
        while (got < count)
        {
            // The bytes were seen by a peek just before, so the call need not wait. Failure midway
            // leaves some bytes already consumed, and the connection's text can no longer be read
            // whole.
            const ssize_t n = recv(fd, buf + got, count - got, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }
}

// Compares only as many bytes as both sides have, so an unfinished start such as "GE" still
// passes, as "GET /x" does, while "PUT" fails. Empty input passes.
bool CHttpWorker::s_F_b_MayBeHead(const std::string &vl_sBytes)
{
    if (vl_sBytes.find('\0') != std::string::npos)
        return false;
    for (const std::string m : {"GET ", "POST "})
        if (vl_sBytes.compare(0, std::min(vl_sBytes.size(), m.size()), m, 0, std::min(vl_sBytes.size(), m.size())) == 0)
            return true;
    return false;
}

// Peeks at what has arrived, then takes off no more than the blank line's end. Body bytes, or the
// stream that follows an upgrade, thus stay queued for whoever reads next. On false, pl_sHead
// holds what was taken so far.
bool CHttpWorker::s_F_b_ReadHead(int vl_fd, std::string &pl_sHead)
{
    pl_sHead.clear();
    // One deadline covers the whole head, so a peer sending single bytes does not gain a new wait
    // with each of them.
    const auto end = Clock::now() + std::chrono::milliseconds(CHttpRequest::vs_nHeadWaitMs);
    std::vector<char> peek(CHttpRequest::vs_nMaxHead);
    for (;;)
    {
        // Once 65536 bytes are taken without a blank line, room is 0. The recv is then skipped and
        // n = 0 leads to the same exit as a closed connection.
        const size_t room = CHttpRequest::vs_nMaxHead - pl_sHead.size();
        const ssize_t n = room ? recv(vl_fd, peek.data(), room, MSG_PEEK | MSG_DONTWAIT) : 0;
        if (n > 0)
        {
            // The blank line may start in what was taken before.
            const size_t from = pl_sHead.size() >= 3 ? pl_sHead.size() - 3 : 0;
            std::string look = pl_sHead.substr(from);
            look.append(peek.data(), size_t(n));
            const size_t blank = look.find("\r\n\r\n");
            // Example: 20 bytes were taken, ending in "\r\n\r", and "\n" arrives. from is 17, the
            // blank line is found at 0, and take is 17 + 0 + 4 - 20 = 1, so just the missing byte
            // is consumed.
            const size_t take = blank == std::string::npos ? size_t(n) : from + blank + 4 - pl_sHead.size();
            const size_t at = pl_sHead.size();
            pl_sHead.resize(at + take);
            if (!Take(vl_fd, pl_sHead.data() + at, take))
                return false;
            if (blank != std::string::npos)
                return true;
            if (!s_F_b_MayBeHead(pl_sHead))
                return false; // no request can follow: answered at once
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false; // closed, failed, or the head is too long
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{vl_fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left));
        // An interrupted poll goes round again with the time left worked out anew.
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return false;
    }
}

// The socket is set before sPeer is read, because the peer is looked up from its descriptor. With
// a negative vl_socket none is set, and without an environment pSystem stays null.
CHttpWorker::CHttpWorker(CEnvObj *pl_pEnv, long long vl_socket) : vm_pEnv(pl_pEnv), vm_pSocket(new CStdSocket(2))
{
    if (vl_socket >= 0)
        vm_pSocket->m_S_SetConnectedSocket(SOCKET(vl_socket));
    vm_ctx.pSocket = vm_pSocket;
    vm_ctx.pSystem = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    vm_ctx.vBuffer.assign(size_t(CHttpRequest::vs_nPeekSize), 0);
    vm_ctx.sPeer = CWebUsers::s_F_s_Peer(Fd(vm_pSocket));
}

// The worker owns the socket object; vm_ctx.pSocket is the same pointer and must not be used after
// this.
CHttpWorker::~CHttpWorker() { delete vm_pSocket; }

// m_S_Finish follows whatever m_S_Route did, so the routes return without closing. A route that
// gives the connection away must first invalidate the socket.
void CHttpWorker::m_S_Run()
{
    if (Fd(vm_pSocket) >= 0)
        m_S_Route();
    m_S_Finish();
}

// Closing a TCP socket while received bytes are unread can send a reset, which may destroy an
// answer the peer has not read yet. So the sending side is shut first and incoming data is drained
// until the peer closes, an error occurs or vs_nLingerMs runs out.
void CHttpWorker::m_S_Finish()
{
    const int fd = Fd(vm_pSocket);
    if (fd < 0)
        return;
    // Let the answer go, then wait for the peer to close (its data dropped) for a while.
    shutdown(fd, SHUT_WR);
    const auto end = Clock::now() + std::chrono::milliseconds(vs_nLingerMs);
    char sink[4096];
    for (;;)
    {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    vm_pSocket->m_S_CloseSocket(nullptr, 0);
}

void CHttpWorker::m_S_SendError()
{
    // The body is built first because the header needs its size.
    const std::string body = CHttpRequest::s_F_s_ErrorBody("");
    if (!vm_ctx.m_F_b_Send(CHttpRequest::s_F_s_ErrorHeader(body)))
    {
        CSFunc::s_S_Debug("ReponseHTTPError header output is Error");
        return;
    }
    if (!vm_ctx.m_F_b_Send(body))
        CSFunc::s_S_Debug("ReponseHTTPError content output is Error");
}

bool CHttpWorker::m_F_b_ReadRequest()
{
    // The head is taken already; the body length decides the room after it, and only the
    // body is taken off.
    const long long length = CHttpRequest::s_F_n_ContentLength(vm_ctx.stHead);
    const long long size = CHttpRequest::s_F_n_BufferSize(length);
    std::string te;
    // Without the header s_F_n_ContentLength still answers 1024, which serves for the buffer size.
    // The body itself then counts as 0, so a plain GET does not wait for bytes that will not come.
    const long long body = CHttpRequest::s_F_b_Header(vm_ctx.stHead, "Content-Length", te) ? length : 0;
    const long long head = (long long)vm_ctx.sHead.size();
    // With a 300-byte head and a length of 2000, size is 3024 and room 3024, so the whole body
    // fits. A 5000-byte head needs max(3024, 7000) = 7000. For a length above the maximum, size is
    // 1024, and at most 1024 body bytes are taken.
    const long long room = std::max<long long>(size, head + std::min<long long>(body, size));
    vm_ctx.vBuffer.assign(size_t(room), 0);
    std::memcpy(vm_ctx.vBuffer.data(), vm_ctx.sHead.data(), size_t(head));
    const long long want = std::min<long long>(body, room - head);
    const long got = want > 0 ? ReceiveArrived(Fd(vm_pSocket), vm_ctx.vBuffer.data() + head, long(want)) : 0;
    vm_ctx.nReceived = long(head) + (got > 0 ? got : 0);
    // The request text: the first 1024 bytes of head and body (the head whole when it is
    // longer), with body bytes that have arrived but are not taken, up to its first zero.
    const size_t cap = std::max<size_t>(size_t(CHttpRequest::vs_nPeekSize), size_t(head));
    std::string text(vm_ctx.vBuffer.data(), std::min(cap, size_t(vm_ctx.nReceived)));
    // Bytes beyond the declared body are only peeked at, so they show up in the text but remain on
    // the connection.
    if (text.size() < cap)
    {
        std::vector<char> more(cap - text.size());
        const ssize_t n = recv(Fd(vm_pSocket), more.data(), more.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n > 0)
            text.append(more.data(), size_t(n));
    }
    // An environment value ends at its first zero byte, so the text is cut there.
    text.resize(strnlen(text.data(), text.size()));
    setenv("HTTP_SOURCE_DATA", text.c_str(), 1);
    return true;
}

void CHttpWorker::m_S_Route()
{
    std::vector<char> &buf = vm_ctx.vBuffer;
    // s_F_b_ReadHead below reads from the same connection again, so this call has to leave the
    // bytes queued. The result is used just to see that something came and how it begins.
    const long peeked = vm_pSocket->m_F_n_ReceviceSocket(buf.data(), long(buf.size()), 10000, true);
    if (peeked <= 0)
    {
        CSFunc::s_S_Debug("ReceiveSocket Fail :: %ld", peeked);
        return;
    }
    // A package stream must log in first: nothing is answered.
    if (peeked >= 4 && std::equal(buf.begin(), buf.begin() + 4, "$St#"))
        return;
    const bool whole = s_F_b_ReadHead(Fd(vm_pSocket), vm_ctx.sHead);
    // The text stops at a zero byte. A head with one before its blank line therefore loses that
    // blank line, and the parse below fails with the 400 answer.
    vm_ctx.sPeekText.assign(vm_ctx.sHead.data(), strnlen(vm_ctx.sHead.data(), vm_ctx.sHead.size()));
    if (!whole || !CHttpRequest::s_F_b_ParseHead(vm_ctx.sPeekText, vm_ctx.stHead))
    {
        CSFunc::s_S_Debug("ChkRequese Error 400");
        ReceiveArrived(Fd(vm_pSocket), buf.data(), long(buf.size()));
        m_S_SendError();
        return;
    }
    std::string upgrade;
    // Tested before m_F_b_ReadRequest, so nothing after the head has been consumed when playback
    // takes over. The target and the header's value must match exactly.
    if (vm_ctx.stHead.sTarget == RPBUpgrade::vs_szPath &&
        CHttpRequest::s_F_b_Header(vm_ctx.stHead, "Upgrade", upgrade) && upgrade == "RemotePlayback")
    {
        m_S_RemotePlayback();
        return;
    }
    m_F_b_ReadRequest();
    // CCGIFunc_Kiv::s_F_n_RequiredRight reads this variable to tell a GET of "transmit" from other
    // methods, so it must be set before the command runs.
    setenv("HTTP_REQUESTMETHODS", vm_ctx.stHead.sMethod.c_str(), 1);
    std::string key;
    if (CHttpRequest::s_F_b_Header(vm_ctx.stHead, "Sec-WebSocket-Key", key))
    {
        if (!vs_fnWebSocket)
        {
            CSFunc::s_S_Debug("WebSocket refused");
            return;
        }
        CSFunc::s_S_Debug("WebSocket OK");
        vs_fnWebSocket(vm_pEnv, vm_pSocket, vm_ctx.stHead);
        return;
    }
    CHttpRequest::stDef_Cgi cgi;
    if (CHttpRequest::s_F_n_SplitCgi(vm_ctx.stHead.sTarget, cgi) != 0)
    {
        CSFunc::s_S_Debug("ChkFileType Error 400");
        m_S_SendError();
        return;
    }
    if (cgi.bCgi)
    {
        // "x.cgi?" counts as having no query. The variable is then removed, so that a value left
        // in the environment is not taken for this request's.
        vm_ctx.bHasQuery = !cgi.sQuery.empty();
        vm_ctx.sQuery = cgi.sQuery;
        if (vm_ctx.bHasQuery)
            setenv("QUERY_STRING", cgi.sQuery.c_str(), 1);
        else
            unsetenv("QUERY_STRING");
        CCGIFunc_Kiv cmd(&vm_ctx);
        // The result is not used: m_F_n_Run sends its own refusals, and an unknown command name
        // ends the connection without an answer.
        cmd.m_F_n_Run(cgi.sName.c_str());
        return;
    }
    const QString ap = vm_pEnv ? vm_pEnv->m_F_s_GetApFolder() : QString();
    const std::string file = CHttpRequest::s_F_s_StaticFile(ap.toStdString() + "www/", vm_ctx.stHead.sTarget);
    // A file refused for its name gets the same answer as a missing one. Its content is tested
    // later, in m_F_b_ReadAndOutputFile.
    if (file.empty() || CKeyMaterial::s_F_b_KeyName(file))
    {
        CSFunc::s_S_Debug("ChkFileType Return NoFoundFile");
        m_S_SendError();
        return;
    }
    m_F_b_ReadAndOutputFile(file, CHttpRequest::s_F_n_FileType(file));
}

// Returns true only when as many bytes were sent as the header announced. A file that cannot be
// opened ends without an answer.
bool CHttpWorker::m_F_b_ReadAndOutputFile(const std::string &vl_sFile, int vl_nType)
{
    FILE *f = fopen(vl_sFile.c_str(), "rb");
    if (!f)
    {
        CSFunc::s_S_Debug("ReadAndOutputFile FILE fopen Error");
        return false;
    }
    // Key material is answered as a file that is not there, whatever its name.
    if (CKeyMaterial::s_F_b_FileHolds(fileno(f)))
    {
        CSFunc::s_S_Debug("ReadAndOutputFile: the file holds key material; not served");
        fclose(f);
        m_S_SendError();
        return false;
    }
    fseeko(f, 0, SEEK_END);
    const long long size = ftello(f);
    // Back to the start: the seek to the end was only for the size, and the read loop begins at
    // the current position.
    fseeko(f, 0, SEEK_SET);
    const std::string date = CHttpRequest::s_F_s_HttpDate();
    const char *type = CHttpRequest::s_F_sz_ContentType(vl_nType);
    std::string head = "HTTP/1.1 200 OK\r\nDate: " + date + "\r\nContent-Length: " + std::to_string(size) +
                       "\r\nContent-Type: " + type;
    if (vl_nType == CHttpRequest::emDef_Download)
    {
        const std::string name = vl_sFile.substr(vl_sFile.find_last_of('/') + 1);
        head += "; name=" + name + "\r\nContent-Disposition: attachment; filename=" + name;
    }
    head += "\r\n\r\n";
    if (!vm_ctx.m_F_b_Send(head))
    {
        CSFunc::s_S_Debug("ReadAndOutputFile Send HttpHeader Error.");
        fclose(f);
        return false;
    }
    // The buffer holds 1 to 102400 bytes; the lower bound keeps it from being empty for an empty
    // file. A 250000-byte file goes out as 102400, 102400 and 45200.
    std::vector<char> chunk(size_t(std::min<long long>(std::max<long long>(size, 1), 102400)));
    long long sent = 0;
    while (sent < size)
    {
        // A file that became shorter meanwhile stops the loop, and the final comparison returns
        // false.
        const size_t n = fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0)
            break;
        if (vm_pSocket->m_F_n_SendSocket(chunk.data(), long(n), 10000) != long(n))
        {
            CSFunc::s_S_Debug("ReadAndOutputFile Send HttpContent Error.");
            fclose(f);
            return false;
        }
        sent += (long long)n;
    }
    fclose(f);
    return sent == size;
}

// Authenticates the caller in at most two rounds, collects the folders to play from, then turns
// the connection into a playback stream and stays here until that ends. The first round uses the
// head already read; without credentials it answers with a challenge, and the second round reads a
// new head. Other refusals just return, with no answer sent.
void CHttpWorker::m_S_RemotePlayback()
{
    const int fd = Fd(vm_pSocket);
    // The heartbeat of the front service must be readable, else no hand-off.
    CShmSystem *shm = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    if (!shm || !shm->m_F_p_GetData())
    {
        CSFunc::s_S_Debug("RemotePlayback refused: no system block");
        return;
    }
    std::string nonce;
    {
        // Four 32-bit values give 32 hex digits plus the ending zero, hence 33 bytes. The nonce is
        // new for each call, so a Digest reply made for another nonce does not verify.
        std::random_device rd;
        char hex[33];
        snprintf(hex, sizeof hex, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
        nonce = hex;
    }
    const char *realm = "RemotePlayback";
    CWebUsers::stDef_User user;
    for (int round = 0; round < 2 && !user.bFound; ++round)
    {
        // The first head is the request the router read.
        std::string head = round == 0 ? vm_ctx.sHead : std::string();
        if (round > 0 && !RPBUpgrade::s_F_b_ReadHead(fd, head, 10000))
            return;
        CHttpRequest::stDef_Head h;
        std::string up;
        // The second head must be the same kind of upgrade request as the first, so the checks are
        // repeated on it.
        if (!CHttpRequest::s_F_b_ParseHead(head, h) || h.sMethod != "GET" || h.sTarget != RPBUpgrade::vs_szPath ||
            !CHttpRequest::s_F_b_Header(h, "Upgrade", up) || up != "RemotePlayback")
            return;
        const auto values = CHttpAuth::s_F_v_HeaderValues(head, "Authorization");
        if (values.empty() && round == 0)
        {
            const std::string challenge = std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"") +
                                          realm + "\", nonce=\"" + nonce +
                                          "\", qop=\"auth\"\r\nWWW-Authenticate: Basic realm=\"" + realm +
                                          "\"\r\nContent-Length: 0\r\n\r\n";
            if (!RPBUpgrade::s_F_b_WriteAll(fd, challenge, 10000))
                return;
            continue;
        }
        CHttpAuth::stDef_Credentials cred;
        // Exactly one Authorization header is accepted, which also ends a second round that still
        // has none.
        if (values.size() != 1 || !CHttpAuth::s_F_b_ParseAuthorization(values[0], cred))
            return;
        if (cred.nScheme == CHttpAuth::emDef_Basic)
            user = CWebUsers::s_F_o_Login(vm_ctx.pSystem, cred.sUser, cred.sPass, vm_ctx.sPeer);
        else if (cred.nScheme == CHttpAuth::emDef_Digest && round == 1)
        {
            const std::string name = cred.stParams.m_F_s_Get("username");
            CLoginGuard::s_F_r_Instance().m_F_b_Check(name, vm_ctx.sPeer, [&] {
                std::string pass;
                user = CWebUsers::s_F_o_Find(vm_ctx.pSystem, name, pass);
                // The lookup finds a user by name alone, so a failed verification must clear the
                // result; otherwise the name would suffice as a login. The returned value tells
                // the login guard how the attempt went.
                if (user.bFound &&
                    !CHttpAuth::s_F_b_Verify(cred, pass, "GET", RPBUpgrade::vs_szPath, realm, nonce))
                    user = CWebUsers::stDef_User();
                return user.bFound;
            });
        }
        // A failed login ends the exchange at once. The second round exists for the challenge, not
        // for another try.
        if (!user.bFound)
            return;
    }
    if (!CWebUsers::s_F_b_HasRight(user, CWebUsers::emDef_Playback))
        return;

    // Record folders, then the backup folders of the first one.
    CXmlObj *sys = vm_ctx.pSystem;
    QStringList folders;
    // Without a system document the count is 0 and the folder list stays empty. The loop stops at
    // 1000 whatever count is stored.
    const long count = sys ? sys->m_F_n_GetValueInt(QStringLiteral("/root/RecordPath"), QStringLiteral("Count"), 0) : 0;
    for (long i = 0; i < count && i < 1000; ++i)
        folders << sys->m_F_s_GetValue(QStringLiteral("/root/RecordPath"), QStringLiteral("Path%1").arg(i));
    if (!folders.isEmpty() &&
        sys->m_F_s_GetValue(QStringLiteral("/root/BackupSetting"), QStringLiteral("Enable"), QStringLiteral("0")) ==
            QLatin1String("1"))
    {
        QString first = folders.first();
        if (!first.endsWith(QLatin1Char('/')))
            first += QLatin1Char('/');
        // Tries 26 names, BackupData000 to BackupData025, and adds those that exist. Gaps in the
        // numbering do no harm.
        for (int n = 0; n <= 25; ++n)
        {
            const QString dir = first + QStringLiteral("BackupData%1").arg(n, 3, 10, QLatin1Char('0'));
            if (QDir(dir).exists())
                folders << dir;
        }
    }
    auto &hb = shm->m_F_p_GetData()->hb[QX_AP_RTSP];
    // Process id and window are noted once, so the loop at the end keeps asking about this same
    // instance of the front service.
    const DWORD pid = hb.dwProcessId;
    const HWND wnd = hb.hWnd;

    // Sent after the checks and the folder search, because from here on the peer expects the
    // playback protocol instead of HTTP.
    if (!RPBUpgrade::s_F_b_WriteAll(fd, RPBUpgrade::vs_szSwitching, 10000))
        return;
    // The endpoint takes the connection over; this object no longer closes it.
    vm_pSocket->m_S_SetConnectedSocket(INVALID_SOCKET);
    {
        // The folder list and the handler are passed by pointer and must outlive the server.
        // Declared earlier, they are destroyed after it. The permission is set before the server
        // starts.
        CRPBServer_QX handler(&folders);
        handler.m_S_SetPermission(user.sPreview);
        CRPBProc server(SOCKET(fd), &handler);
        server.m_S_Init(0);
        // Checks every 10 ms and leaves when the server has stopped or the front service is
        // reported closed, so playback does not outlast that service.
        while (!server.m_F_b_IsStopped() && CChkAPFunc::m_F_n_ChkApIsClosed(QX_AP_RTSP, pid, wnd) != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
