#pragma once

#include "base/net/CHTTP.h"
#include "base/CMemManage.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Everything a CHTTP worker touches lives here, shared with the worker, so a worker that
// outlives a stop never touches a freed object.
struct CHTTP::stDef_State
{
    CMemManage mem;
    CSFunc::HTHREAD hThread = nullptr;
    uint32_t nThreadId = 0;
    char szHost[32] = {};
    char szUser[32] = {};
    char szPass[32] = {};
    char szPath[1024] = {};
    int nPort = 80;
    int nTimeOut = 30000;
    uint64_t nCbValue2 = 0;
    uint64_t nCbValue1 = 0;
    std::atomic<int> nRunning{0};
    CSFunc::HTHREAD hPostThread = nullptr;
    std::atomic<bool> bPostRun{false};
    mutable std::mutex mxQueue;
    std::deque<std::shared_ptr<const std::vector<char>>> queue; // count (u32) + bytes
    char szPostHead[256] = {};
    CStdSocket lineSocket{0};
    std::unique_ptr<char[]> boundary;
    size_t nBoundaryLen = 0;
    int nFill = 0;
    std::mutex mxCallback;
    PFN_FINISHED pfnFinished = nullptr;
    int64_t nLastDataTime = 0;
    std::atomic<bool> bReconnect{true};

    // The socket is closed only by the thread that uses it; others shut it down to wake it.
    void SetSocket(SOCKET s)
    {
        std::lock_guard lk(mxSocket);
        socket = s;
    }
    SOCKET Socket() const { return socket.load(); }
    bool HasSocket() const { return socket.load() != INVALID_SOCKET; }
    void CloseSocket()
    {
        std::lock_guard lk(mxSocket);
        SOCKET s = socket.exchange(INVALID_SOCKET);
        CSFunc::s_S_ForceCloseSocket(s);
    }
    void WakeSocket();

private:
    std::mutex mxSocket;
    std::atomic<SOCKET> socket{INVALID_SOCKET};
};

namespace QxHttp
{
// Readiness wait on one socket: 1 ready, 0 time-out, -1 failure.
int WaitReady(SOCKET s, bool write, int ms);
inline int WaitW(SOCKET s, int ms) { return WaitReady(s, true, ms); }
inline int WaitR(SOCKET s, int ms) { return WaitReady(s, false, ms); }
// send/recv on a socket: bytes, 0, or -1 with *err set (EAGAIN, ECONNRESET ...).
long Send(SOCKET s, const char *p, size_t n, int *err);
long Recv(SOCKET s, char *p, size_t n, int *err);
bool WouldBlock(int err);
bool IsReset(int err);
void SleepMs(int ms);
int64_t NowMs();
int64_t NowSec();
const char *Find(const char *hay, size_t n, const char *needle, size_t m);
inline const char *Find(const char *hay, size_t n, const char *needle) { return Find(hay, n, needle, strlen(needle)); }
// Status code of an answer's status line ("HTTP/1.x NNN ..."), 0 when the text does not
// start with one. Only the first line counts: a body may say anything.
int StatusCode(const char *text, size_t n);
// Result of a first read that is not a success: -4 for 401, else -3.
inline long StatusFailure(int code) { return code == 401 ? -4 : -3; }
// The GET request text; empty when it does not fit `limit` bytes with its terminator.
std::vector<char> GetRequest(const char *path, const char *host, const char *cred, size_t limit);
// A worker's start block (a heap copy of the object's state pointer): takes it over and
// frees it; null when there was none.
inline std::shared_ptr<CHTTP::stDef_State> TakeStart(void *pl_start)
{
    std::unique_ptr<std::shared_ptr<CHTTP::stDef_State>> start(
        static_cast<std::shared_ptr<CHTTP::stDef_State> *>(pl_start));
    return start ? *start : nullptr;
}
}
