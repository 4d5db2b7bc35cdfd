#include "base/pipe/CPipeClient.h"

#include "base/CSFunc.h"
#include "platform/QxPipeSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr int kWaitServerMs = 100;
    constexpr int kSendTimeoutMs = 3000; // a server that stops reading must not hang the caller
    constexpr int kErrMoreData = 234;
    constexpr int kCloseMs = 5000;       // a disconnect waits this long for a receive in progress
    constexpr int kIdleWaitMs = 30000;   // bound of an idle receive's wait
}

struct CPipeClient::stDef_Conn
{
    int fd;
    CMemManage mem;
    stDef_Conn(int vl_fd, uint32_t vl_nSize) : fd(vl_fd), mem(vl_nSize) {}
    ~stDef_Conn() { close(fd); }
    stDef_Conn(const stDef_Conn &) = delete;
    stDef_Conn &operator=(const stDef_Conn &) = delete;
};

CPipeClient::CPipeClient(const QString &vl_sPipeName, uint32_t vl_nRecvSize)
    : vm_sPipeName(vl_sPipeName), vm_nRecvSize(vl_nRecvSize)
{
}

std::shared_ptr<CPipeClient::stDef_Conn> CPipeClient::m_F_p_Conn() const
{
    std::lock_guard<std::mutex> lock(vm_csConn);
    return vm_pConn;
}

CPipeClient::~CPipeClient()
{
    m_F_n_Disconnect();
}

void CPipeClient::m_S_Receive(const unsigned char *, uint32_t)
{
}

int CPipeClient::m_F_n_Connect()
{
    std::lock_guard<std::mutex> lock(vm_cs);
    return m_F_n_ConnectLocked();
}

int CPipeClient::m_F_n_Disconnect()
{
    std::lock_guard<std::mutex> lock(vm_cs);
    // The owner may free this object next: a pass still running must end first.
    m_S_DisconnectLocked(kCloseMs);
    return 1;
}

int CPipeClient::m_F_n_ConnectLocked()
{
    if (m_F_p_Conn())
        m_S_DisconnectLocked(100);
    const std::string path = QxPipe::SocketPath(vm_sPipeName);
    if (path.empty())
    {
        CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData CreateFile err=%d", ENAMETOOLONG);
        return 0;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size());

    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData CreateFile err=%d", errno);
        return 0;
    }
    // wait a short while for a server that is not there (yet)
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitServerMs);
    for (;;)
    {
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            break;
        int err = errno;
        bool noServer = err == ENOENT || err == ECONNREFUSED || err == EAGAIN;
        if (!noServer || std::chrono::steady_clock::now() >= end)
        {
            close(fd);
            if (noServer)
                CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData WaitNamedPipe err=%d", err);
            else
                CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData CreateFile err=%d", err);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!QxPipe::PeerIsOwnUser(fd))
    {
        close(fd);
        CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData CreateFile err=%d", EACCES);
        return 0;
    }
    QxPipe::SetSendTimeout(fd, kSendTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(vm_csConn);
        vm_pConn = std::make_shared<stDef_Conn>(fd, vm_nRecvSize);
    }
    vm_thRecv.m_F_n_CreaetThread(s_F_n_ThreadRunReceive, this);
    return 1;
}

void CPipeClient::m_S_DisconnectLocked(int vl_nCloseMs)
{
    std::shared_ptr<stDef_Conn> conn;
    {
        std::lock_guard<std::mutex> lock(vm_csConn);
        conn.swap(vm_pConn);
    }
    // The descriptor stays open (and its number unused) until a late receive pass lets go.
    if (conn)
        shutdown(conn->fd, SHUT_RDWR);
    vm_thRecv.m_F_n_CloseThread(vl_nCloseMs);
}

int CPipeClient::m_F_n_SendData(const void *pl_pData, uint32_t vl_nLen)
{
    std::lock_guard<std::mutex> lock(vm_cs);
    if (!pl_pData || vl_nLen == 0)
        return 0;
    if (!m_F_p_Conn() && !m_F_n_ConnectLocked())
        return 0;
    std::shared_ptr<stDef_Conn> conn = m_F_p_Conn();
    ssize_t n = conn ? send(conn->fd, pl_pData, vl_nLen, MSG_NOSIGNAL) : -1;
    if (n != ssize_t(vl_nLen))
    {
        CSFunc::s_S_Debug("CPipeClient::m_F_n_SendData err=%d", n < 0 ? errno : EIO);
        m_S_DisconnectLocked(100);
        return 0;
    }
    return 1;
}

unsigned long CPipeClient::m_F_n_ReceivePass()
{
    std::shared_ptr<stDef_Conn> conn = m_F_p_Conn();
    if (!conn)
        return 10;
    // Sleep until the server sends or the connection is shut down (a disconnect wakes it, so
    // the bound is only a safety net, long enough that an idle client does not wake its
    // program every second).
    struct pollfd p = {conn->fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, kIdleWaitMs) == 0 || vm_thRecv.m_F_b_GetStopFlag())
        return CStdThread::vs_nNoSleep;
    // A pass of a thread left over from the last connection may still be delivering.
    std::lock_guard<std::mutex> lock(vm_csReceive);
    uint32_t len = 0, full = 0;
    switch (QxPipe::ReadMessage(conn->fd, conn->mem.m_F_p_GetMemPoint(), uint32_t(conn->mem.m_F_n_GetMemSize()), len, full))
    {
    case QxPipe::ReadResult::Message:
        m_S_Receive(conn->mem.m_F_p_GetMemPoint(), len);
        return 0;
    case QxPipe::ReadResult::TooLong:
        CSFunc::s_S_Debug("s_F_n_ThreadRunReceive ReadFile err = %d (%u bytes dropped)", kErrMoreData, full);
        return 0;
    case QxPipe::ReadResult::Error:
        CSFunc::s_S_Debug("s_F_n_ThreadRunReceive ReadFile err = %d", errno);
        return 10;
    case QxPipe::ReadResult::Closed:
        return 100; // the server has gone: noticed at the next send
    default:
        return 0;
    }
}

unsigned long CPipeClient::s_F_n_ThreadRunReceive(void *pl_pClient)
{
    return static_cast<CPipeClient *>(pl_pClient)->m_F_n_ReceivePass();
}
