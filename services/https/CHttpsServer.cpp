/*
 * Runs an HTTPS listener: one accept thread takes connections, and a pool of detached workers does
 * the TLS handshake and serves requests, one worker per connection at a time. Each request is
 * read, matched to a user and handed to a task; a streaming task can outlive its worker, and its
 * record then stays listed until the stream ends. vm_mtxList guards the connection list and the
 * users' shares, vm_mtxPool the queue of connections waiting for a worker, and atomics in each
 * record settle races between its worker and the accept thread. The TLS context must be made
 * before listening, and stopping frees it, so a restart has to make it again.
 */
#include "services/https/CHttpsServer.h"

#include "base/CBase64.h"
#include "base/CSFunc.h"
#include "services/https/CHttpsCert.h"
#include "services/https/CHttpsConfig.h"
#include "services/https/CHttpsHead.h"
#include "services/https/CTaskBase.h"
#include "services/https/CTlsIo.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <charconv>
#include <chrono>
#include <unordered_map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    const char kHeadTooLarge[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const char kUserShare[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

    // The body length of a Content-Length value: -1 not a plain decimal number (or
    // negative), -2 larger than the service takes.
    long long BodyLength(std::string_view v, size_t max)
    {
        if (v.empty())
            return -1;
        unsigned long long n = 0;
        // An unsigned parse accepts no sign, so "-1" is malformed, as is "12a" because of its
        // unread tail. Digits that overflow the type count as too large, not as malformed.
        const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
        if (r.ec == std::errc::result_out_of_range)
            return -2;
        if (r.ec != std::errc() || r.ptr != v.data() + v.size())
            return -1;
        return n > max ? -2 : (long long)n;
    }
}

CHttpsServer::CHttpsServer(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv), vm_rGuard(CLoginGuard::s_F_r_Instance())
{
    OPENSSL_init_ssl(0, nullptr);
    vm_stConfig.nOnvifPort = 8487;
}

CHttpsServer::~CHttpsServer() { m_S_Stop(); }

void CHttpsServer::m_S_SetProgramFolder(const std::string &vl_sFolder)
{
    vm_stConfig.sProgramFolder = vl_sFolder;
    // The folder ends in a slash so that names can be appended directly; an empty folder stays
    // empty instead of turning into the root.
    if (!vm_stConfig.sProgramFolder.empty() && vm_stConfig.sProgramFolder.back() != '/')
        vm_stConfig.sProgramFolder += '/';
}

bool CHttpsServer::m_F_b_MakeTls(const std::string &vl_sConfigFolder, std::string &vl_sFail)
{
    vl_sFail.clear();
    // A context already made is kept and the folder is not read again; new certificate files take
    // effect only after m_S_Stop has freed the old context.
    if (vm_pCtx)
        return true;
    const std::string crt = CHttpsCert::s_F_s_CrtPath(vl_sConfigFolder);
    const std::string key = CHttpsCert::s_F_s_KeyPath(vl_sConfigFolder);
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
    {
        vl_sFail = "no TLS context can be made";
        return false;
    }
    // Partial writes let SSL_write return after sending part of the data, and the moving buffer
    // mode lets a retry pass the same bytes from another address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Older versions get the protocol-version alert; TLS 1.3 keeps the library's AEAD suites.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(ctx, vs_szCiphers12) != 1)
        vl_sFail = "the TLS versions and suites cannot be set";
    else if (SSL_CTX_use_certificate_chain_file(ctx, crt.c_str()) != 1)
        vl_sFail = "the certificate " + crt + " cannot be loaded";
    else
    {
        // The key read apart from the context, so a key of another pair is named as such.
        EVP_PKEY *pkey = nullptr;
        if (BIO *bio = BIO_new_file(key.c_str(), "r"))
        {
            pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
        // This pointer is borrowed from the context and must not be freed here.
        const X509 *cert = SSL_CTX_get0_certificate(ctx);
        if (!pkey)
            vl_sFail = "the key " + key + " cannot be loaded";
        else if (!cert || EVP_PKEY_eq(X509_get0_pubkey(cert), pkey) != 1)
            vl_sFail = "the key " + key + " does not match the certificate " + crt;
        else if (SSL_CTX_use_PrivateKey(ctx, pkey) != 1 || SSL_CTX_check_private_key(ctx) != 1)
            vl_sFail = "the key " + key + " cannot be used";
        // The context took its own reference to the key if it accepted it, so this drops only the
        // local one; null is allowed.
        EVP_PKEY_free(pkey);
    }
    if (!vl_sFail.empty())
    {
        // The newest library error gives the reason. The queue is then cleared so that a stale
        // entry cannot be taken for the result of a later TLS call on this thread.
        if (const char *why = ERR_reason_error_string(ERR_peek_last_error()))
            vl_sFail += std::string(" (") + why + ")";
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return false;
    }
    vm_pCtx = ctx;
    return true;
}

int CHttpsServer::m_F_n_LoadConfig(CXmlObj &vl_objXml, const std::string &vl_sConfigFolder)
{
    // Connections read vm_stConfig through a pointer, not a copy, so all of them, streams
    // included, are closed before the snapshot is rewritten. The lock also keeps the accept thread
    // from listing a new one meanwhile.
    std::lock_guard<std::mutex> lock(vm_mtxList);
    for (auto &c : vm_listConn)
        s_S_Close(*c);
    vm_listConn.clear();
    return CHttpsConfig::s_F_n_Load(vl_objXml, vl_sConfigFolder, vm_stConfig);
}

bool CHttpsServer::m_F_b_Listen(int vl_nPort)
{
    // Needs a TLS context and allows one listener at a time. Port 0 is accepted and lets the
    // system choose.
    if (!vm_pCtx || vm_nListen >= 0 || vl_nPort < 0 || vl_nPort > 65535)
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    // Lets the port be bound again while connections of an earlier run still linger in the TCP
    // stack.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(vl_nPort));
    socklen_t len = sizeof a;
    // getsockname overwrites the address with the bound one, so vm_nPort gets the real port even
    // when 0 was asked for.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 512) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    {
        CSFunc::s_S_Debug("HTTPS Service: port %d cannot be listened on; no listener", vl_nPort);
        close(fd);
        return false;
    }
    vm_nListen = fd;
    vm_nPort = ntohs(a.sin_port);
    // Both stop flags are cleared before the thread starts; left over from an earlier m_S_Stop,
    // they would end the accept loop at once or make the pool refuse every connection.
    vm_bStopAccept.store(false);
    {
        std::lock_guard<std::mutex> lock(vm_mtxPool);
        vm_bPoolStop = false;
    }
    vm_thAccept = std::thread([this] { m_S_AcceptLoop(); });
    CSFunc::s_S_Debug("HTTPS Service: listening on port %d", vm_nPort);
    return true;
}

void CHttpsServer::m_S_Stop()
{
    vm_bStopAccept.store(true);
    // Shutting the listener down wakes the accept thread from its wait. The descriptor is closed
    // only after the join, so its number cannot be reused while that thread still polls it.
    if (vm_nListen >= 0)
        shutdown(vm_nListen, SHUT_RDWR);
    if (vm_thAccept.joinable())
        vm_thAccept.join();
    if (vm_nListen >= 0)
        close(vm_nListen);
    vm_nListen = -1;
    vm_nPort = 0;
    // With the accept thread gone nothing can be added to the list any more, so it stays empty
    // after this.
    m_S_CloseAll();
    {
        // Setting the flag under the pool mutex keeps a worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(vm_mtxPool);
        vm_bPoolStop = true;
    }
    vm_cvPool.notify_all();
    // Detached workers cannot be joined, so their count is polled, for up to 5000 sleeps of 1 ms,
    // about five seconds.
    for (int i = 0; i < 5000 && vm_nThreads.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (vm_pCtx)
        SSL_CTX_free(vm_pCtx);
    vm_pCtx = nullptr;
}

void CHttpsServer::m_S_CloseAll()
{
    std::lock_guard<std::mutex> lock(vm_mtxList);
    for (auto &c : vm_listConn)
        s_S_Close(*c);
    vm_listConn.clear();
}

// Counts listed records, including ended ones that await clean-up and those closed to make room.
size_t CHttpsServer::m_F_n_ConnectionCount()
{
    std::lock_guard<std::mutex> lock(vm_mtxList);
    return vm_listConn.size();
}

void CHttpsServer::s_S_Close(stDef_Connection &vl_stConn)
{
    vl_stConn.bStop.store(true);
    // The shutdown wakes a thread blocked on the socket, while the descriptor itself stays open
    // until the thread is done with it.
    if (vl_stConn.nSocket >= 0)
        shutdown(vl_stConn.nSocket, SHUT_RDWR);
    // The thread's last touch of the record is clearing bRunning; it then only returns.
    while (vl_stConn.bThread && vl_stConn.bRunning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vl_stConn.bThread = false;
    if (vl_stConn.pTask)
    {
        // The task was run with this TLS object and socket, so it is reset before either is
        // released.
        vl_stConn.pTask->m_S_Reset();
        vl_stConn.pTask.reset();
    }
    if (vl_stConn.pSsl)
        SSL_free(vl_stConn.pSsl);
    vl_stConn.pSsl = nullptr;
    if (vl_stConn.nSocket >= 0)
        close(vl_stConn.nSocket);
    vl_stConn.nSocket = -1;
    vl_stConn.pConfig = nullptr;
}

void CHttpsServer::m_S_RemoveEnded()
{
    std::lock_guard<std::mutex> lock(vm_mtxList);
    for (auto it = vm_listConn.begin(); it != vm_listConn.end();)
    {
        stDef_Connection &c = **it;
        // The thread's last act is clearing bRunning; only then is its task ours to read.
        if (!c.bRunning.load())
        {
            // A stream goes on after its worker has left, and it still uses the record's socket,
            // TLS object, head and body, so the record must stay.
            if (c.pTask && c.pTask->m_F_n_GetState() >= CTaskBase::vs_nStateStreaming)
            {
                ++it;
                continue;
            }
            s_S_Close(c);
            it = vm_listConn.erase(it);
        }
        else
            ++it;
    }
}

int64_t CHttpsServer::s_F_n_NowMs()
{
    // The steady clock keeps deadlines and waiting ages unaffected by changes to the system time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the matching connections that still take up a place: those with a running worker or a
// live stream. It takes no lock itself, so the caller must hold vm_mtxList. pl_pExcept leaves out
// the connection that is asking.
size_t CHttpsServer::m_F_n_Held(const std::function<bool(const stDef_Connection &)> &vl_fnMatch,
                                const stDef_Connection *pl_pExcept)
{
    size_t n = 0;
    for (auto &c : vm_listConn)
    {
        if (c.get() == pl_pExcept || c->nPhase.load() == emDef_MadeRoom || !vl_fnMatch(*c))
            continue;
        // An ended connection's task is the accept thread's to read once bRunning is clear.
        if (c->bRunning.load() || (c->pTask && c->pTask->m_F_n_GetState() >= CTaskBase::vs_nStateStreaming))
            ++n;
    }
    return n;
}

bool CHttpsServer::m_F_b_TakeUser(stDef_Connection &vl_stConn, const std::string &vl_sUser)
{
    // Counting and storing the user happen under one lock, so two connections cannot both take the
    // last place. The asking connection is not counted: with a share of 4, three others let it in
    // and four refuse it. Requests without a user have no share.
    std::lock_guard<std::mutex> lock(vm_mtxList);
    if (!vl_sUser.empty() &&
        m_F_n_Held([&](const stDef_Connection &c) { return c.sUser == vl_sUser; }, &vl_stConn) >=
            size_t(vs_nUserShare))
        return false;
    vl_stConn.sUser = vl_sUser;
    return true;
}

// Closes one waiting connection and tells whether it could; with an address given, only that
// address's connections are considered. The caller must hold vm_mtxList.
bool CHttpsServer::m_F_b_MakeRoom(const std::string *pl_pAddr)
{
    // The address that holds the most waiting connections gives way, its longest waiting
    // one first: a flood from one address makes room from itself, not from a slow client.
    std::unordered_map<std::string, size_t> waitingBy;
    for (auto &c : vm_listConn)
        if (c->nPhase.load() == emDef_Waiting)
            ++waitingBy[c->sPeer];
    stDef_Connection *oldest = nullptr;
    size_t most = 0;
    for (auto &c : vm_listConn)
    {
        if (c->nPhase.load() != emDef_Waiting || (pl_pAddr && c->sPeer != *pl_pAddr))
            continue;
        const size_t n = waitingBy[c->sPeer];
        // More waiting connections at the address win first, age only breaks ties: if one address
        // has 5 waiting and another 3, the oldest of the 5 goes, even if one of the 3 has waited
        // longer.
        if (!oldest || n > most || (n == most && c->nWaitSince.load() < oldest->nWaitSince.load()))
        {
            oldest = c.get();
            most = n;
        }
    }
    // The worker may have begun serving since the scan. The exchange lets only one side win, so a
    // request being served is never cut off to make room.
    int waiting = emDef_Waiting;
    if (!oldest || !oldest->nPhase.compare_exchange_strong(waiting, emDef_MadeRoom))
        return false;
    // Its thread sees the end at once and the record goes at the next clean-up.
    oldest->bStop.store(true);
    shutdown(oldest->nSocket, SHUT_RDWR);
    return true;
}

void CHttpsServer::m_S_AcceptLoop()
{
    while (!vm_bStopAccept.load())
    {
        m_S_RemoveEnded();
        // The 200 ms limit makes the loop come round for clean-up and the stop flag even when no
        // one connects.
        const int r = CTlsIo::s_F_n_Wait(vm_nListen, POLLIN, 200);
        if (vm_bStopAccept.load())
            break;
        if (r <= 0)
        {
            // A short rest keeps a lasting error on the listener from turning this into a busy
            // loop.
            if (r < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const int fd = accept4(vm_nListen, reinterpret_cast<sockaddr *>(&peer), &peerLen, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        char addr[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
        const int one = 1;
        // Small writes go out at once instead of being held back to be merged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the record is listed. A worker may start on it earlier, but the user share
        // check needs this lock and so sees a complete list.
        std::lock_guard<std::mutex> lock(vm_mtxList);
        // Connections closed to make room stay listed until their threads are done.
        size_t held = 0;
        for (auto &l : vm_listConn)
            held += l->nPhase.load() != emDef_MadeRoom;
        // Full: a connection that only waits gives way to the new one. An address at its
        // share makes room from its own waiting connections, or gets none.
        const std::string from = addr;
        const bool atShare =
            m_F_n_Held([&](const stDef_Connection &c) { return c.sPeer == from; }) >= size_t(vs_nAddrShare);
        // Records on their way out are not in held but still use a thread and a descriptor, so the
        // whole list is capped at twice the limit. With a limit of 100, a list of 200 turns a
        // newcomer away even if a waiting connection could give way.
        if ((atShare && !m_F_b_MakeRoom(&from)) ||
            (!atShare && held >= size_t(vs_nMaxConnections) &&
             (vm_listConn.size() >= 2 * size_t(vs_nMaxConnections) || !m_F_b_MakeRoom())))
        {
            close(fd);
            continue;
        }
        auto c = std::make_unique<stDef_Connection>();
        c->nWaitSince.store(s_F_n_NowMs());
        c->nSocket = fd;
        c->pConfig = &vm_stConfig;
        c->sPeer = addr;
        // Must be set before the dispatch: a fast worker could finish and clear it first, and a
        // later store would leave it true for good, with s_S_Close waiting forever.
        c->bRunning.store(true);
        c->bThread = m_F_b_Dispatch(c.get());
        if (!c->bThread)
        {
            // No worker took the record, so the socket is closed here and the record is dropped
            // unlisted.
            close(fd);
            continue;
        }
        vm_listConn.push_back(std::move(c));
    }
}

bool CHttpsServer::m_F_b_Dispatch(stDef_Connection *pl_pConn)
{
    // The accept loop calls this with vm_mtxList held, so the lock order is list, then pool.
    // Workers let go of the pool lock before serving, where they may need the list lock.
    std::lock_guard<std::mutex> lock(vm_mtxPool);
    if (vm_bPoolStop)
        return false;
    vm_queuePool.push_back(pl_pConn);
    // Entries queued earlier already claim idle workers. With 2 idle and 1 earlier entry the queue
    // is now 2, and 2 > 1 wakes a worker; with 1 idle, 1 > 1 fails and a new thread is started.
    if (vm_nIdle > int(vm_queuePool.size()) - 1)
    {
        vm_cvPool.notify_one();
        return true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, vs_nThreadStack);
    // Detached: nobody waits for a worker's exit; the count tells when all are gone.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t th;
    // Counted before the thread exists, so that m_S_Stop cannot read zero while a worker is just
    // starting.
    vm_nThreads.fetch_add(1);
    const bool ok = pthread_create(&th, &attr, s_F_p_Worker, this) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
    {
        vm_nThreads.fetch_sub(1);
        // The pool lock has been held since the push, so the last entry is still this connection.
        vm_queuePool.pop_back();
    }
    return ok;
}

void *CHttpsServer::s_F_p_Worker(void *pl_pServer)
{
    auto *server = static_cast<CHttpsServer *>(pl_pServer);
    for (;;)
    {
        stDef_Connection *c = nullptr;
        {
            std::unique_lock<std::mutex> lock(server->vm_mtxPool);
            ++server->vm_nIdle;
            server->vm_cvPool.wait_for(lock, std::chrono::milliseconds(vs_nIdleWorkerMs),
                                       [&] { return server->vm_bPoolStop || !server->vm_queuePool.empty(); });
            --server->vm_nIdle;
            // The queue is tested, not the stop flag, so entries queued before a stop are still
            // taken and their bRunning gets cleared, which s_S_Close waits for.
            if (server->vm_queuePool.empty())
                break; // stopping, or idle for long enough
            c = server->vm_queuePool.front();
            server->vm_queuePool.pop_front();
        }
        server->m_S_ConnectionLoop(c); // the record may be gone after this
    }
    // The TLS library's per-thread state goes now, not in the thread's exit after the count.
    OPENSSL_thread_stop();
    server->vm_nThreads.fetch_sub(1);
    return nullptr;
}

void CHttpsServer::m_S_ConnectionLoop(stDef_Connection *pl_pConn)
{
    stDef_Connection &c = *pl_pConn;
    c.pSsl = CTlsIo::s_F_p_NewServer(vm_pCtx, c.nSocket);
    // The handshake runs on the worker with its own time limit, so a slow peer does not hold up
    // the accept thread.
    if (c.pSsl && CTlsIo::s_F_b_Accept(c.pSsl, c.nSocket, CTlsIo::vs_nHandshakeMs, &c.bStop))
    {
        c.nWaitSince.store(s_F_n_NowMs()); // the first request's head is due from here
        while (!c.bStop.load())
        {
            // Negative ends the connection, zero goes straight to the next request, and a positive
            // value is a pause in milliseconds.
            const int pause = m_F_n_ConnectionProc(c);
            if (pause < 0 || c.bStop.load())
                break;
            if (pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
    c.bStop.store(true);
    // Unless a stream goes on, the peer sees the end now, not at the next clean-up.
    if (!c.pTask || c.pTask->m_F_n_GetState() < CTaskBase::vs_nStateStreaming)
    {
        // A close notice may be sent only once the handshake is complete; before that SSL_shutdown
        // is an error.
        if (c.pSsl && SSL_is_init_finished(c.pSsl))
            SSL_shutdown(c.pSsl);
        shutdown(c.nSocket, SHUT_RDWR);
    }
    // The error queue belongs to the thread, and this worker may serve another connection next,
    // where leftovers could be misread as that one's failure.
    ERR_clear_error();
    c.bRunning.store(false);
}

bool CHttpsServer::s_F_b_KeepAlive(const std::string &vl_sHead)
{
    // These are exact, case-sensitive texts, and keep-alive is looked for first. With neither
    // present the version decides: HTTP/1.1 stays open, anything else closes.
    if (vl_sHead.find("Connection: keep-alive\r\n") != std::string::npos)
        return true;
    if (vl_sHead.find("Connection: close\r\n") != std::string::npos)
        return false;
    return CHttpsHead::s_F_sv_RequestLine(vl_sHead).ends_with("HTTP/1.1");
}

std::string CHttpsServer::s_F_s_Authenticate(const std::string &vl_sHead, const stDef_HttpsConfig &vl_stConfig,
                                             CLoginTokens &vl_objTokens)
{
    const auto auth = CHttpsHead::s_F_o_Header(vl_sHead, "Authorization");
    // A Basic header decides alone: if it matches no user, the session cookie is not tried.
    if (auth && auth->starts_with("Basic "))
    {
        const std::string_view b64 = auth->substr(6);
        const std::string pair = CBase64::s_F_s_Decode(std::string(b64).c_str(), int(b64.size()));
        const Json::Value &users = vl_stConfig.jUsers["User"];
        if (!users.isObject())
            return std::string();
        for (auto it = users.begin(); it != users.end(); ++it)
        {
            const Json::Value &u = *it;
            if (!u["UID"].isString() || !u["PWD"].isString())
                continue;
            // Comparing the joined text avoids splitting it, so a password may contain a colon:
            // UID "bob" with PWD "a:b" matches "bob:a:b".
            if (u["UID"].asString() + ":" + u["PWD"].asString() == pair &&
                CHttpsConfig::s_F_b_HasRight(u, CHttpsConfig::emDef_RemoteLogin))
                return u["UID"].asString();
        }
        return std::string();
    }
    const std::string token = CHttpsHead::s_F_s_SessionCookie(vl_sHead);
    if (token.empty())
        return std::string();
    const std::string uid = vl_objTokens.m_F_s_Find(token);
    if (uid.empty())
        return std::string();
    // The token only names a user. The entry and its right are looked up again on each request, so
    // a user no longer in the configuration is refused despite a live token.
    const Json::Value *u = CHttpsConfig::s_F_p_FindUser(vl_stConfig, uid);
    return u && CHttpsConfig::s_F_b_HasRight(*u, CHttpsConfig::emDef_RemoteLogin) ? uid : std::string();
}

// Finds the request's user, putting Basic logins through the login guard. True with an empty
// vl_sUser means nobody is logged in; false comes only with the guard's emDef_Gone and ends the
// connection without an answer.
bool CHttpsServer::m_F_b_User(const std::string &vl_sHead, const stDef_Connection &vl_stConn, std::string &vl_sUser)
{
    const auto auth = CHttpsHead::s_F_o_Header(vl_sHead, "Authorization");
    if (!auth || !auth->starts_with("Basic "))
    {
        vl_sUser = s_F_s_Authenticate(vl_sHead, *vl_stConn.pConfig, vm_objTokens);
        return true;
    }
    const std::string_view b64 = auth->substr(6);
    const std::string pair = CBase64::s_F_s_Decode(std::string(b64).c_str(), int(b64.size()));
    // The name is taken as sent, whether or not such a user exists; without a colon the whole text
    // is the name.
    const std::string uid = pair.substr(0, pair.find(':'));
    // Cleared first, because only the check passed to the guard fills it.
    vl_sUser.clear();
    const auto outcome = vm_rGuard.m_F_n_Check(
        uid, vl_stConn.sPeer,
        [&] {
            vl_sUser = s_F_s_Authenticate(vl_sHead, *vl_stConn.pConfig, vm_objTokens);
            return !vl_sUser.empty();
        },
        [&](uint64_t ms) { return CTlsIo::s_F_b_Pause(vl_stConn.nSocket, int(ms)); });
    return outcome != CLoginGuard::emDef_Gone;
}

// Serves one request: reads the head, settles the body bytes that have arrived, finds the user and
// runs the task. Returns -1 to end the connection, otherwise the pause before the next call.
int CHttpsServer::m_F_n_ConnectionProc(stDef_Connection &vl_stConn)
{
    // Waiting again after a request; a connection closed meanwhile to make room ends.
    int serving = emDef_Serving;
    // A failed exchange writes the phase it found into serving, so a connection that is already
    // waiting passes and only one closed to make room ends here.
    if (!vl_stConn.nPhase.compare_exchange_strong(serving, emDef_Waiting) && serving == emDef_MadeRoom)
        return -1;
    const bool first = !vl_stConn.bServed;
    // Bytes that arrived behind the previous request are the start of this one.
    std::string head = std::move(vl_stConn.sCarry);
    vl_stConn.sCarry.clear();
    // The first request's head is due vs_nHeadMs after the handshake; a next request must
    // begin within vs_nIdleMs and be whole vs_nHeadMs after its first byte.
    int64_t due;
    if (first)
        due = vl_stConn.nWaitSince.load() + vs_nHeadMs;
    else
    {
        vl_stConn.nWaitSince.store(s_F_n_NowMs());
        // Carried bytes mean that the request has already begun, so the head limit applies instead
        // of the idle limit.
        due = vl_stConn.nWaitSince.load() + (head.empty() ? vs_nIdleMs : vs_nHeadMs);
    }
    size_t scanned = 0, end = std::string::npos;
    char buf[16384];
    for (;;)
    {
        // The blank line may be split between reads, so the search backs up 3 bytes: after 100
        // bytes ending in "\r\n\r" it resumes at 97 and finds the end once "\n" arrives.
        end = head.find("\r\n\r\n", scanned > 3 ? scanned - 3 : 0);
        if (end != std::string::npos || head.size() > vs_nMaxHead)
            break;
        scanned = head.size();
        const int64_t left = due - s_F_n_NowMs();
        if (left <= 0)
            return -1; // too slow: closed without an answer
        const int wait = int(std::min<int64_t>(left, 5000));
        const int n = CTlsIo::s_F_n_Read(vl_stConn.pSsl, vl_stConn.nSocket, buf, sizeof buf, wait, &vl_stConn.bStop);
        if (vl_stConn.bStop.load() || n == 0)
            return -1;
        if (n > 0)
        {
            // The first bytes of a later request replace the idle deadline with the head deadline;
            // bytes after that do not extend it.
            if (!first && head.empty())
                due = s_F_n_NowMs() + vs_nHeadMs;
            head.append(buf, size_t(n));
        }
    }
    int waiting = emDef_Waiting;
    // Claims the connection for serving, after which m_F_b_MakeRoom can no longer pick it. Failure
    // means that it was picked first.
    if (!vl_stConn.nPhase.compare_exchange_strong(waiting, emDef_Serving))
        return -1;
    vl_stConn.bServed = true;
    auto refuse = [&](const char *answer) {
        CTlsIo::s_F_b_Write(vl_stConn.pSsl, vl_stConn.nSocket, answer, std::char_traits<char>::length(answer));
        return -1;
    };
    // The limit includes the closing blank line, so a head that ends within the last read but
    // beyond the limit is refused too.
    if (end == std::string::npos || end + 4 > vs_nMaxHead)
        return refuse(kHeadTooLarge);

    auto body = std::make_unique<stDef_HttpsBody>();
    std::string after = head.substr(end + 4);
    head.resize(end + 4);
    const auto te = CHttpsHead::s_F_o_Header(head, "Transfer-Encoding");
    const auto cl = CHttpsHead::s_F_o_Header(head, "Content-Length");
    // Chunked encoding takes precedence over Content-Length. The total is unknown here, so
    // nExpected is just the number of bytes that have arrived, and nothing is carried over.
    if (te && te->find("chunked") != std::string_view::npos)
    {
        body->bChunked = true;
        body->nExpected = after.size();
        body->sData = std::move(after);
    }
    else if (cl)
    {
        const long long len = BodyLength(*cl, vs_nMaxBody);
        if (len == -1)
            return refuse(CTaskBase::vs_sz400);
        if (len == -2)
            return refuse(CTaskBase::vs_sz413);
        body->nExpected = size_t(len);
        // Bytes beyond the declared length belong to the next request: with a length of 10 and 25
        // bytes here, 10 are the body and 15 are carried. With fewer, nExpected stays above the
        // size of sData.
        if (after.size() > body->nExpected)
        {
            vl_stConn.sCarry = after.substr(body->nExpected);
            after.resize(body->nExpected);
        }
        body->sData = std::move(after);
    }
    else
        vl_stConn.sCarry = std::move(after);

    const bool keepAlive = s_F_b_KeepAlive(head);
    std::string user;
    if (!m_F_b_User(head, vl_stConn, user))
        return -1;
    if (!m_F_b_TakeUser(vl_stConn, user))
        return refuse(kUserShare);
    const stDef_TaskContext ctx{&vm_objTokens, vm_pEnv, &vm_rGuard, vl_stConn.sPeer};
    // Head and body stay with the connection as long as its task, which may stream on.
    auto keptHead = std::make_unique<std::string>(std::move(head));
    std::unique_ptr<CTaskBase> task = CTaskRouter::s_F_p_CreateTask(user, *keptHead, ctx);
    try
    {
        task->m_F_b_Run(vl_stConn.nSocket, vl_stConn.pSsl, vl_stConn.pConfig, keptHead.get(), body.get());
    }
    catch (const std::exception &e)
    {
        // What a parser or library throws ends this request, never the service.
        CSFunc::s_S_Debug("HTTPS Service: a request failed (%s)", e.what());
        // A second status line inside an answer already begun would garble it, so the 400 goes out
        // only if nothing was answered.
        if (!task->m_F_b_Answered())
            task->m_S_SendFixed(CTaskBase::vs_sz400);
        task->m_S_SetState(CTaskBase::vs_nStateEnd);
    }
    const int state = task->m_F_n_GetState();
    // Any state but go-on ends this worker's loop. A stream with keep-alive then lives on in the
    // record, where m_S_ConnectionLoop leaves its socket open and m_S_RemoveEnded keeps it listed.
    if (state != CTaskBase::vs_nStateGoOn || !keepAlive)
        vl_stConn.bStop.store(true);
    if (state < CTaskBase::vs_nStateStreaming || !keepAlive)
        task->m_S_Reset();
    else
    {
        // Moving these pointers does not move the objects, so the addresses the task was given
        // stay valid.
        vl_stConn.pHead = std::move(keptHead);
        vl_stConn.pBody = std::move(body);
        vl_stConn.pTask = std::move(task);
    }
    return keepAlive ? vs_nKeepAlivePauseMs : -1;
}
