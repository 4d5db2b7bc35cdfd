#pragma once

#include "base/net/CLoginGuard.h"
#include "services/https/CLoginTokens.h"
#include "services/https/CTaskRouter.h"
#include "services/https/stDef_HttpsConfig.h"

#include <openssl/ssl.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CEnvObj;
class CHttpsServer;
class CTaskBase;
struct stDef_HttpsBody;
class CXmlObj;

// One accepted connection: its socket, TLS object and thread, and the task it runs.
struct stDef_Connection
{
    int nSocket = -1;
    SSL *pSsl = nullptr;
    const stDef_HttpsConfig *pConfig = nullptr;
    bool bThread = false; // handed to a worker; bRunning tells when it is done with the record
    CHttpsServer *pServer = nullptr;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bRunning{false};
    std::unique_ptr<CTaskBase> pTask; // only a task that streams on after the thread
    std::unique_ptr<std::string> pHead;
    std::unique_ptr<stDef_HttpsBody> pBody;
    std::string sCarry; // bytes of the next request read with the last one
    std::string sPeer;  // the peer's address
    std::string sUser;  // the user of its last request (under the list's lock)
    // 0 waiting (handshake, or a request head not yet whole), 1 serving a request, 2 closed
    // to make room for a new connection. Only a waiting connection is made room from.
    std::atomic<int> nPhase{0};
    std::atomic<int64_t> nWaitSince{0}; // steady clock ms at which the wait began
    bool bServed = false;               // a request was read (the connection thread's own)
};

// The TLS listener of the web interface: the TLS context, the listening socket, the
// accept thread and one thread per connection, which runs the TLS handshake (with a
// deadline) and then serves one request after the other. The configuration snapshot is
// rebuilt only with every connection closed.
class CHttpsServer
{
public:
    static constexpr int vs_nMaxConnections = 512;
    // The share of them one logged-in user, and one peer address, may hold, so that one
    // client's streams or connects never shut everybody else out.
    static constexpr int vs_nUserShare = vs_nMaxConnections / 4;
    static constexpr int vs_nAddrShare = vs_nMaxConnections / 4;
    static constexpr size_t vs_nMaxHead = 16 * 1024;
    static constexpr size_t vs_nMaxBody = 4 * 1024 * 1024;
    static constexpr int vs_nKeepAlivePauseMs = 10;
    // A request head must be whole within vs_nHeadMs of the handshake (the first request)
    // or of its first byte; a keep-alive connection whose next request has not begun within
    // vs_nIdleMs is closed.
    static constexpr int vs_nHeadMs = 10000;
    static constexpr int vs_nIdleMs = 5000;
    enum emDef_Phase
    {
        emDef_Waiting = 0,
        emDef_Serving = 1,
        emDef_MadeRoom = 2,
    };
    static int64_t s_F_n_NowMs();
    // Stack of a connection thread: small stacks stay in the C library's cache, so a new
    // connection costs no fresh mapping.
    static constexpr size_t vs_nThreadStack = 1024 * 1024;
    static constexpr int vs_nIdleWorkerMs = 30000;

    explicit CHttpsServer(CEnvObj *pl_pEnv = nullptr);
    ~CHttpsServer();
    CHttpsServer(const CHttpsServer &) = delete;
    CHttpsServer &operator=(const CHttpsServer &) = delete;

    // TLS 1.2 with ECDHE and AEAD suites only, and TLS 1.3.
    static constexpr const char *vs_szCiphers12 =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
        "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

    // The folder that holds "html/" (ending in "/").
    void m_S_SetProgramFolder(const std::string &vl_sFolder);
    // The TLS context from the key and certificate of the configuration folder (see
    // CHttpsCert), the key checked against the certificate; false when any of it fails,
    // with the reason in vl_sFail.
    bool m_F_b_MakeTls(const std::string &vl_sConfigFolder, std::string &vl_sFail);
    // Rebuilds the snapshot (all connections closed first); the HTTPS port.
    int m_F_n_LoadConfig(CXmlObj &vl_objXml, const std::string &vl_sConfigFolder);
    // Listens on all IPv4 addresses at the port and starts the accept thread.
    bool m_F_b_Listen(int vl_nPort);
    // The port listened on; 0 when none.
    int m_F_n_Port() const { return vm_nPort; }
    bool m_F_b_Running() const { return vm_nListen >= 0 && vm_pCtx; }
    // Ends the listener, every connection and the TLS context.
    void m_S_Stop();
    // Closes every connection.
    void m_S_CloseAll();
    size_t m_F_n_ConnectionCount();

    const stDef_HttpsConfig &m_F_r_Config() const { return vm_stConfig; }
    CLoginTokens &m_F_r_Tokens() { return vm_objTokens; }
    CLoginGuard &m_F_r_Guard() { return vm_rGuard; }

    // The user of a request head: Basic credentials, else the login cookie; empty when none.
    static std::string s_F_s_Authenticate(const std::string &vl_sHead, const stDef_HttpsConfig &vl_stConfig,
                                          CLoginTokens &vl_objTokens);
    // The keep-alive rule of a head.
    static bool s_F_b_KeepAlive(const std::string &vl_sHead);

private:
    void m_S_AcceptLoop();
    void m_S_RemoveEnded();
    // With vm_mtxList held and the list full: closes the longest waiting connection of the
    // address that holds the most waiting connections, or of vl_sAddr's when given (never
    // one serving or streaming); false when none waits.
    bool m_F_b_MakeRoom(const std::string *pl_pAddr = nullptr);
    // With vm_mtxList held: the connections other than vl_stConn that are still held and
    // match (MadeRoom ones are not).
    size_t m_F_n_Held(const std::function<bool(const stDef_Connection &)> &vl_fnMatch,
                      const stDef_Connection *pl_pExcept = nullptr);
    // Takes the request's user into the connection; false when the user already holds its
    // share of connections.
    bool m_F_b_TakeUser(stDef_Connection &vl_stConn, const std::string &vl_sUser);
    void m_S_ConnectionLoop(stDef_Connection *pl_pConn);
    // Hands a connection to an idle worker, or to a new one; false when none can be had.
    bool m_F_b_Dispatch(stDef_Connection *pl_pConn);
    static void *s_F_p_Worker(void *pl_pServer);
    // Reads and serves one request; the pause before the next call, or -1 to end.
    int m_F_n_ConnectionProc(stDef_Connection &vl_stConn);
    // The request's user; empty when none. Basic credentials pass the login guard; false
    // when the connection ended while it waited.
    bool m_F_b_User(const std::string &vl_sHead, const stDef_Connection &vl_stConn, std::string &vl_sUser);
    static void s_S_Close(stDef_Connection &vl_stConn);

    CEnvObj *vm_pEnv;
    SSL_CTX *vm_pCtx = nullptr;
    int vm_nListen = -1;
    int vm_nPort = 0;
    std::thread vm_thAccept;
    // Connection threads: each serves one connection at a time and then waits a while for
    // the next, so a new connection seldom costs a new thread.
    std::atomic<int> vm_nThreads{0}; // workers not yet past their last step
    std::mutex vm_mtxPool;
    std::condition_variable vm_cvPool;
    std::deque<stDef_Connection *> vm_queuePool;
    int vm_nIdle = 0;
    bool vm_bPoolStop = false;
    std::atomic<bool> vm_bStopAccept{false};
    std::mutex vm_mtxList; // the connection list and the snapshot
    std::list<std::unique_ptr<stDef_Connection>> vm_listConn;
    stDef_HttpsConfig vm_stConfig;
    CLoginTokens vm_objTokens;
    CLoginGuard &vm_rGuard; // the instance's, shared with every door that checks passwords
};
