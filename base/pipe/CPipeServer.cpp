/*
 * Serves local clients over a SOCK_SEQPACKET Unix socket, which keeps message boundaries. The
 * listen worker accepts peers and adds them to the client list, the read worker hands their
 * messages to m_S_Receive, and the send worker empties the queue that m_S_Send fills. Clients are
 * shared pointers in lists under vm_csClient, so one dropped from a list keeps its descriptor
 * until the last worker using it lets go. A start runs a full stop first, and a stop tells the
 * workers to end before it frees clients, socket and queue.
 */
#include "base/pipe/CPipeServer.h"

#include "base/CSFunc.h"
#include "platform/QxPipeSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr int kPassMs = 10;          // pause after a failed listen or accept
    constexpr int kWaitMs = 30000;       // longest wait of a worker without any wake (every wake is signalled)
    constexpr int kSendTimeoutMs = 1000;    // a client that stops reading holds up answers no longer
    constexpr int kMaxReadsPerPass = 64;    // per client, so one busy client cannot starve the rest
    constexpr int kErrBrokenPipe = 109;
    constexpr int kErrMoreData = 234;

    // Keeps log fields at eight hex digits: 0x7f0012345678 prints as 0x12345678.
    unsigned Low32(const void *p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }
}

// One accepted client. It owns the descriptor, so the socket closes when the last shared pointer
// goes, be it in a list, a read pass or a running send.
struct CPipeServer::stDef_PipeInst
{
    CMemManage vm_mem;
    int vm_fd = -1;
    PipeHandle vm_hPipe = 0;

    stDef_PipeInst(uint64_t vl_nSize, int vl_fd, PipeHandle vl_h) : vm_mem(vl_nSize), vm_fd(vl_fd), vm_hPipe(vl_h) {}
    ~stDef_PipeInst()
    {
        if (vm_fd >= 0)
        {
            shutdown(vm_fd, SHUT_RDWR);
            close(vm_fd);
        }
    }
    stDef_PipeInst(const stDef_PipeInst &) = delete;
    stDef_PipeInst &operator=(const stDef_PipeInst &) = delete;
};

namespace
{
    // Queue entry, freed by whoever removes it. It carries the handle rather than a client
    // pointer, so a queued answer does not hold a dropped client's socket open.
    struct stDef_SendMsg
    {
        CMemManage vm_mem;
        CPipeServer::PipeHandle vm_hPipe;
    };
}

// Negative sizes become 0 because later casts to unsigned would turn -1 into 4294967295 and defeat
// the length check in m_S_Send.
CPipeServer::CPipeServer(const QString &vl_sPipeName, int vl_nRecvSize, int vl_nMaxSendSize)
    : vm_sPipeName(vl_sPipeName), vm_nRecvSize(vl_nRecvSize > 0 ? vl_nRecvSize : 0),
      vm_nMaxSendSize(vl_nMaxSendSize > 0 ? vl_nMaxSendSize : 0)
{
    vm_fdStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    vm_fdNewClient = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CPipeServer::~CPipeServer()
{
    // The workers poll both event descriptors, so these are closed only after the stop.
    m_F_n_Stop();
    if (vm_fdStop >= 0)
        close(vm_fdStop);
    if (vm_fdNewClient >= 0)
        close(vm_fdNewClient);
}

void CPipeServer::s_S_Signal(int vl_fd)
{
    const uint64_t one = 1;
    if (vl_fd >= 0)
        (void)!write(vl_fd, &one, sizeof one);
}

// One read returns the whole counter and resets it to 0. Three clients accepted in a row may leave
// it at 3; a single drain is enough, as the read pass then takes the whole client list.
void CPipeServer::s_S_Drain(int vl_fd)
{
    uint64_t v;
    if (vl_fd >= 0)
        (void)!read(vl_fd, &v, sizeof v);
}

int CPipeServer::m_F_n_Start()
{
    m_F_n_Stop();
    if (vm_sPipeName.isEmpty())
        return 0;
    // The stop above left this descriptor readable. Without the drain, the new listen and read
    // workers would return from each poll at once and do no work.
    s_S_Drain(vm_fdStop);
    // Listen before the start returns, so a client made right after finds the pipe; the
    // listen thread keeps trying when the socket cannot be made yet.
    if (vm_fdListen < 0)
        m_F_b_OpenListen();
    vm_thListen.m_F_n_CreaetThread(s_F_n_ThreadRunListen, this);
    vm_thRead.m_F_n_CreaetThread(s_F_n_ThreadRunGetData, this);
    vm_thSend.m_F_n_CreaetThread(s_F_n_ThreadRunSend, this);
    return 1;
}

int CPipeServer::m_F_n_Stop()
{
    vm_thRead.m_S_SetStopFlag();
    vm_thListen.m_S_SetStopFlag();
    vm_thSend.m_S_SetStopFlag();
    s_S_Signal(vm_fdStop);
    {
        // The mutex closes the gap between the send worker's check of its condition and its sleep.
        // A notice falling into that gap would be lost, and the worker could sleep on for up to 30
        // seconds.
        std::lock_guard<std::mutex> lock(vm_mtxSend);
        vm_cvSend.notify_all();
    }
    // The listen worker is ended first, since a client accepted after m_S_ShutdownClients would
    // miss the shutdown.
    vm_thListen.m_F_n_CloseThread(1000);
    // A send blocked on a client that stopped reading returns at once, and so does every
    // later one: the send thread then ends within its pass and never outlives the server.
    m_S_ShutdownClients();
    vm_thRead.m_F_n_CloseThread(1000);
    vm_thSend.m_F_n_CloseThread(-1);
    m_S_CloseClient();
    m_S_CloseErrorClient();
    return 1;
}

bool CPipeServer::m_F_b_OpenListen()
{
    const std::string path = QxPipe::SocketPath(vm_sPipeName);
    if (path.empty())
    {
        CSFunc::s_S_Debug("%s CreateNamedPipe err", vm_sPipeName.toUtf8().constData());
        return false;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size());

    // Non-blocking, so the accept loop ends when no client is pending. On Linux the accepted
    // sockets do not inherit this, so a send on them can block.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        CSFunc::s_S_Debug("%s CreateNamedPipe err", vm_sPipeName.toUtf8().constData());
        return false;
    }
    int rc = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE)
    {
        // A socket file is there: take it over only when no server answers on it.
        int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // A socket file without a listener refuses the connect but still makes bind fail, so it is
        // removed before the second bind. When a server answers, rc keeps the first failure and
        // the check below gives up.
        bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            close(probe);
        if (!live)
        {
            unlink(path.c_str());
            rc = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        }
    }
    // The mode is set before listen, while connects are still refused, so no client gets in under
    // the default mode.
    if (rc != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, SOMAXCONN) != 0)
    {
        CSFunc::s_S_Debug("%s CreateNamedPipe err", vm_sPipeName.toUtf8().constData());
        close(fd);
        return false;
    }
    struct stat st;
    // Lets m_S_CloseListen tell whether the path still names this socket or one that another
    // server has since put there.
    vm_nListenIno = stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    vm_fdListen = fd;
    return true;
}

void CPipeServer::m_S_CloseListen()
{
    if (vm_fdListen < 0)
        return;
    CSFunc::s_S_Debug("0x%08x : %s 0x%08x", Low32(this), "2. close pipe", unsigned(vm_fdListen));
    const std::string path = QxPipe::SocketPath(vm_sPipeName);
    struct stat st;
    // remove the socket file only while it is still ours
    if (!path.empty() && stat(path.c_str(), &st) == 0 && st.st_ino == vm_nListenIno)
        unlink(path.c_str());
    close(vm_fdListen);
    vm_fdListen = -1;
}

// Takes at most one client. A failed listen, an empty backlog and a refused peer all give 0, which
// ends the listen worker's loop.
int CPipeServer::m_F_n_SingleStep()
{
    if (vm_fdListen < 0 && !m_F_b_OpenListen())
        return 0;
    int fd = accept4(vm_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return 0;
    if (!QxPipe::PeerIsOwnUser(fd))
    {
        CSFunc::s_S_Debug("%s client of another user refused", vm_sPipeName.toUtf8().constData());
        close(fd);
        return 0;
    }
    QxPipe::SetSendTimeout(fd, kSendTimeoutMs);
    // The kernel rejects a message that does not fit the send buffer whole. A send limit of 65536
    // asks for 69632 bytes; a larger buffer is left alone.
    int sndbuf = vm_nMaxSendSize + 4096;
    int cur = 0;
    socklen_t len = sizeof cur;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &cur, &len) == 0 && cur < sndbuf)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

    auto inst = std::make_shared<stDef_PipeInst>(uint64_t(vm_nRecvSize), fd, ++vm_nNextHandle);
    {
        std::lock_guard<std::mutex> lock(vm_csClient);
        vm_lstClient.push_back(inst);
    }
    // Signalled only once the client is in the list, so the woken read worker finds it there.
    s_S_Signal(vm_fdNewClient);
    CSFunc::s_S_Debug("0x%08x : %s 0x%08x", Low32(this), "New pipe", unsigned(inst->vm_hPipe));
    return 1;
}

// Hides the client from m_F_p_FindClient, so answers still queued for it are dropped. Does nothing
// when the client has already left the list.
void CPipeServer::m_S_MoveToError(const InstPtr &pl_pInst)
{
    std::lock_guard<std::mutex> lock(vm_csClient);
    for (auto it = vm_lstClient.begin(); it != vm_lstClient.end(); ++it)
        if (*it == pl_pInst)
        {
            vm_lstClient.erase(it);
            vm_lstError.push_back(pl_pInst);
            return;
        }
}

CPipeServer::InstPtr CPipeServer::m_F_p_FindClient(PipeHandle vl_hPipe)
{
    std::lock_guard<std::mutex> lock(vm_csClient);
    for (const InstPtr &inst : vm_lstClient)
        if (inst->vm_hPipe == vl_hPipe)
            return inst;
    return nullptr;
}

void CPipeServer::m_S_ReadPass()
{
    m_S_CloseErrorClient();
    // Working on a copy lets m_S_Receive run without vm_csClient held; an override that answers
    // through m_S_Send locks that mutex itself and would otherwise deadlock.
    std::vector<InstPtr> clients;
    {
        std::lock_guard<std::mutex> lock(vm_csClient);
        clients = vm_lstClient;
    }
    for (const InstPtr &inst : clients)
    {
        // A client with 200 waiting messages is read 64, 64, 64 and 8 times over four passes; what
        // is left keeps its descriptor readable, so the next poll returns at once.
        for (int i = 0; i < kMaxReadsPerPass; ++i)
        {
            uint32_t len = 0, full = 0;
            auto r = QxPipe::ReadMessage(inst->vm_fd, inst->vm_mem.m_F_p_GetMemPoint(),
                                         uint32_t(inst->vm_mem.m_F_n_GetMemSize()), len, full);
            if (r == QxPipe::ReadResult::Message)
            {
                m_S_Receive(inst->vm_mem.m_F_p_GetMemPoint(), len, inst->vm_hPipe);
                continue;
            }
            if (r == QxPipe::ReadResult::TooLong)
            {
                CSFunc::s_S_Debug("CPipeServer::s_F_n_ThreadRunGetData 0x%08x ReadFile err=%d (%u bytes above %d dropped)",
                                  unsigned(inst->vm_hPipe), kErrMoreData, full, vm_nRecvSize);
                continue;
            }
            if (r == QxPipe::ReadResult::Closed)
            {
                CSFunc::s_S_Debug("CPipeServer::s_F_n_ThreadRunGetData 0x%08x PeekNamedPipe err=%d",
                                  unsigned(inst->vm_hPipe), kErrBrokenPipe);
                m_S_MoveToError(inst);
            }
            else if (r == QxPipe::ReadResult::Error)
            {
                CSFunc::s_S_Debug("CPipeServer::s_F_n_ThreadRunGetData 0x%08x ReadFile err=%d",
                                  unsigned(inst->vm_hPipe), errno);
                m_S_MoveToError(inst);
            }
            break;
        }
    }
}

void CPipeServer::m_S_Send(const void *pl_pData, uint32_t vl_nLen, PipeHandle vl_hPipe)
{
    if (!pl_pData || vl_nLen == 0)
        return;
    if (vl_nLen > uint32_t(vm_nMaxSendSize))
    {
        CSFunc::s_S_Debug("CPipeServer::m_S_Send length %u above %d, %s_%d", vl_nLen, vm_nMaxSendSize, __FILE__, __LINE__);
        return;
    }
    // Spares the copy for an unknown client. The send pass looks the handle up again, as the
    // client may be gone by then.
    if (!m_F_p_FindClient(vl_hPipe))
        return;
    auto *msg = new stDef_SendMsg{CMemManage(vl_nLen), vl_hPipe};
    // The list owns the message once m_F_n_AddTail succeeds; until then it is freed here.
    if (msg->vm_mem.m_F_n_MemCopy(pl_pData, vl_nLen, 0) < 0 || !vm_lstSend.m_F_n_AddTail(msg))
    {
        delete msg;
        return;
    }
    std::lock_guard<std::mutex> lock(vm_mtxSend);
    vm_bSendQueued = true;
    vm_cvSend.notify_one();
}

void CPipeServer::m_S_WaitSend()
{
    std::unique_lock<std::mutex> lock(vm_mtxSend);
    vm_cvSend.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                       [this] { return vm_bSendQueued || vm_thSend.m_F_b_GetStopFlag(); });
    // Cleared before the send pass empties the list. Clearing it afterwards could wipe the flag of
    // a message added just after the last removal, which would then wait for the next wake.
    vm_bSendQueued = false;
}

// Shuts down without closing, so the descriptor numbers stay taken and a send still running cannot
// hit an unrelated new file.
void CPipeServer::m_S_ShutdownClients()
{
    std::lock_guard<std::mutex> lock(vm_csClient);
    for (const InstPtr &inst : vm_lstClient)
        shutdown(inst->vm_fd, SHUT_RDWR);
    for (const InstPtr &inst : vm_lstError)
        shutdown(inst->vm_fd, SHUT_RDWR);
}

void CPipeServer::m_S_SendPass()
{
    while (!vm_thSend.m_F_b_GetStopFlag())
    {
        auto *msg = static_cast<stDef_SendMsg *>(vm_lstSend.m_F_p_RemoveHead());
        if (!msg)
            break;
        std::unique_ptr<stDef_SendMsg> own(msg);
        InstPtr inst = m_F_p_FindClient(msg->vm_hPipe);
        if (!inst)
            continue;
        // MSG_NOSIGNAL turns a hung-up client into an error result instead of a SIGPIPE. A failed
        // or timed-out answer is logged and dropped, without a retry.
        ssize_t n = send(inst->vm_fd, msg->vm_mem.m_F_p_GetMemPoint(), msg->vm_mem.m_F_n_GetMemSize(), MSG_NOSIGNAL);
        if (n != ssize_t(msg->vm_mem.m_F_n_GetMemSize()))
            CSFunc::s_S_Debug("CPipeServer::s_F_n_ThreadRunSend 0x%08x err=%d", unsigned(msg->vm_hPipe), errno);
    }
}

void CPipeServer::m_S_CloseClient()
{
    std::vector<InstPtr> clients;
    {
        std::lock_guard<std::mutex> lock(vm_csClient);
        clients.swap(vm_lstClient);
    }
    for (const InstPtr &inst : clients)
        CSFunc::s_S_Debug("0x%08x : %s 0x%08x", Low32(this), "1. close pipe", unsigned(inst->vm_hPipe));
    clients.clear();
    m_S_CloseListen();
    // The list holds untyped pointers; the cast lets delete run the destructor of the message
    // buffer.
    while (auto *msg = static_cast<stDef_SendMsg *>(vm_lstSend.m_F_p_RemoveHead()))
        delete msg;
}

void CPipeServer::m_S_CloseErrorClient()
{
    std::vector<InstPtr> failed;
    {
        std::lock_guard<std::mutex> lock(vm_csClient);
        failed.swap(vm_lstError);
    }
    // The swap above leaves logging and the closing of sockets outside the lock.
    for (const InstPtr &inst : failed)
        CSFunc::s_S_Debug("0x%08x : %s 0x%08x", Low32(this), "close error pipe", unsigned(inst->vm_hPipe));
}

// Each worker waits for its descriptors (or the stop) instead of polling on a timer.
unsigned long CPipeServer::s_F_n_ThreadRunListen(void *pl_pServer)
{
    auto *self = static_cast<CPipeServer *>(pl_pServer);
    if (self->vm_fdListen < 0 && !self->m_F_b_OpenListen())
        return kPassMs;
    struct pollfd fds[2] = {{self->vm_fdListen, POLLIN, 0}, {self->vm_fdStop, POLLIN, 0}};
    // A timeout, a failed poll and a stop all end the pass without an accept.
    if (poll(fds, 2, kWaitMs) <= 0 || fds[1].revents || self->vm_thListen.m_F_b_GetStopFlag())
        return CStdThread::vs_nNoSleep;
    // Readable but nothing taken (out of descriptors, or a refused peer): do not spin.
    bool took = false;
    while (!self->vm_thListen.m_F_b_GetStopFlag() && self->m_F_n_SingleStep())
        took = true;
    return took ? CStdThread::vs_nNoSleep : kPassMs;
}

unsigned long CPipeServer::s_F_n_ThreadRunGetData(void *pl_pServer)
{
    auto *self = static_cast<CPipeServer *>(pl_pServer);
    // The copy keeps the polled descriptors open during the wait. A client added after it signals
    // vm_fdNewClient, which ends the poll.
    std::vector<InstPtr> clients;
    {
        std::lock_guard<std::mutex> lock(self->vm_csClient);
        clients = self->vm_lstClient;
    }
    std::vector<struct pollfd> fds;
    fds.reserve(clients.size() + 2);
    fds.push_back({self->vm_fdStop, POLLIN, 0});
    fds.push_back({self->vm_fdNewClient, POLLIN, 0});
    for (const InstPtr &inst : clients)
        fds.push_back({inst->vm_fd, POLLIN, 0});
    const int r = poll(fds.data(), fds.size(), kWaitMs);
    if (fds[0].revents || self->vm_thRead.m_F_b_GetStopFlag())
        return CStdThread::vs_nNoSleep;
    // Drained before the read pass copies the list, so a client added after that copy signals anew
    // and wakes the next poll.
    if (fds[1].revents)
        s_S_Drain(self->vm_fdNewClient);
    if (r > 0)
        self->m_S_ReadPass();
    // Clients that failed in this pass are let go at once, not at the next wake.
    self->m_S_CloseErrorClient();
    return CStdThread::vs_nNoSleep;
}

unsigned long CPipeServer::s_F_n_ThreadRunSend(void *pl_pServer)
{
    auto *self = static_cast<CPipeServer *>(pl_pServer);
    // Also returns after the longest wait without news; the send pass then finds the queue empty
    // and ends.
    self->m_S_WaitSend();
    self->m_S_SendPass();
    return CStdThread::vs_nNoSleep;
}
