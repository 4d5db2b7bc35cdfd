#pragma once

#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>

class QXRTSPServer;
typedef struct _GMainContext GMainContext;

// The front door of the HTTP port. Each new connection is looked at without consuming
// anything: when its first bytes (at most 49, within 5 s) hold "GET /stream/" or
// "POST /stream/" it stays with the RTSP server as one half of an RTSP-over-HTTP tunnel;
// every other connection goes to a new worker process, which inherits the socket as its
// descriptor 3 (named in its argv[1]) and serves it alone.
//
// Runs on the server thread's main context. Each connection's wait is a watch of its own
// in the loop, so a silent client holds up nobody else. Ended workers are reaped.
//
// A worker's start (loading its libraries) takes far longer than its answer, so while the
// door serves it keeps vs_nReadyWorkers workers started ahead, each waiting on a channel of
// its own (QxProcess::StartWaiting); a connection goes to one of them and the next is
// started after the hand-off. The worker's argument and what it sees of its connection are
// the same either way. A waiting worker that ends is replaced; the door's end closes the
// channels, which ends the waiting workers.
//
// A waiting worker may answer on its channel with the byte 'P': it is then a pool, which
// keeps its channel and serves every connection handed to it, each in a process of its own
// forked from it with its libraries loaded (at least vs_nReadyWorkers of them waiting, more
// while many connections are served, at most vs_nPoolMax). While a pool serves, the door
// starts no other waiting worker; when the pool cannot take a connection, a worker is
// started for it as above.
class CHttpFrontDoor
{
public:
    static constexpr int vs_nPeekWaitMs = 5000;
    static constexpr int vs_nPeekSize = 50; // buffer; at most vs_nPeekSize - 1 bytes are peeked
    static constexpr int vs_nTunnelSendBuf = 51200;
    static constexpr int vs_nReapMs = 100;
    static constexpr int vs_nReadyWorkers = 2;
    static constexpr int vs_nPoolMax = 16;
    static constexpr int vs_nRetryMs = 1000; // pause before replacing a worker that could not run
    static constexpr int vs_nRefillDelayMs = 50;

    // vl_sWorker: the worker program's full path.
    CHttpFrontDoor(QXRTSPServer &vl_objServer, GMainContext *pl_pContext, std::string vl_sWorker);
    // Closes the listening socket and the connections still being looked at, and ends the
    // waiting workers; workers serving a connection run on.
    ~CHttpFrontDoor();
    CHttpFrontDoor(const CHttpFrontDoor &) = delete;
    CHttpFrontDoor &operator=(const CHttpFrontDoor &) = delete;

    // Serves the listening socket (owned from then on).
    void m_S_Serve(int vl_nListenFd);

    // True when the peeked text holds a tunnel marker (case-sensitive, anywhere).
    static bool s_F_b_IsTunnel(const char *pl_szPeek);

    // Connections waiting for their first bytes, and workers not yet reaped.
    int m_F_n_Waiting() const;
    int m_F_n_Workers() const;
    // Workers started so far.
    long m_F_n_Started() const;
    // Workers started ahead and waiting for a connection.
    int m_F_n_Ready() const;

private:
    struct stDef_Impl;
    std::unique_ptr<stDef_Impl> vm_p;
};
