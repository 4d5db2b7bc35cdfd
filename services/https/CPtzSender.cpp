/*
 * Builds a small XML document for a PTZ command and sends it to a loopback port from a thread of
 * its own. m_S_Start copies the parameters into members and starts the thread; m_S_SendProc
 * connects, writes and closes. vm_bBusy marks a request in flight, vm_bStop asks the thread to
 * end, and vm_mtxSocket guards the descriptor shared with m_S_Stop. Failures are not reported to
 * the caller.
 */
#include "services/https/CPtzSender.h"

#include "base/xml/CXmlObj.h"
#include "services/https/CTlsIo.h"

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr int kConnectMs = 3000;
    constexpr int kWriteMs = 3000;
}

CPtzSender::~CPtzSender() { m_S_Stop(); }

std::string CPtzSender::s_F_s_Document(const std::string &vl_sAddress, const std::string &vl_sUser,
                                       const std::string &vl_sPassword, int vl_nMode, int vl_nValue1, int vl_nValue2,
                                       int vl_nSpeed)
{
    CXmlObj xml;
    xml.m_F_b_LoadXML(QStringLiteral("<root></root>"));
    const QString dev = QStringLiteral("/root/Device"), ptz = QStringLiteral("/root/Device/PTZ");
    xml.m_F_b_SetValue(dev, QStringLiteral("ip"), QString::fromStdString(vl_sAddress));
    xml.m_F_b_SetValue(dev, QStringLiteral("uid"), QString::fromStdString(vl_sUser));
    xml.m_F_b_SetValue(dev, QStringLiteral("pwd"), QString::fromStdString(vl_sPassword));
    xml.m_F_b_SetValue(dev, QStringLiteral("functype"), QStringLiteral("5"));
    xml.m_F_b_SetValue(ptz, QStringLiteral("ProfileToken"), QStringLiteral("Profile1"));
    auto set = [&](const char *attr, long value) { xml.m_F_b_SetValue(ptz, QString::fromLatin1(attr), value); };
    switch (vl_nMode)
    {
    // The sign of the speed gives the zoom direction: at speed 50, a first value of 1 sends 50,
    // and 0 or less sends -50.
    case 4:
        set("Type", 1);
        set("Vector1D_Zoom", vl_nValue1 > 0 ? vl_nSpeed : -long(vl_nSpeed));
        break;
    case 5:
        if (vl_nValue1 <= 0)
        {
            set("Type", 3);
            set("PanTiltStop", 1);
            set("ZoomStop", 1);
        }
        else
        {
            set("Type", 2);
            set("Vector2D_X", vl_nSpeed);
        }
        break;
    case 6:
        // The two values scale the speed per axis: speed 50 with values -1 and 1 gives X -50 and Y
        // 50. Both zero sends Type 4 without a vector.
        if (vl_nValue1 != 0 || vl_nValue2 != 0)
        {
            set("Type", 1);
            set("Vector2D_X", long(vl_nSpeed) * vl_nValue1);
            set("Vector2D_Y", long(vl_nSpeed) * vl_nValue2);
        }
        else
            set("Type", 4);
        break;
    default:
        break;
    }
    return xml.m_F_s_GetXML().toUtf8().toStdString();
}

void CPtzSender::m_S_Start(const std::string &vl_sAddress, int vl_nPort, const std::string &vl_sUser,
                           const std::string &vl_sPassword, int vl_nMode, int vl_nValue1, int vl_nValue2,
                           int vl_nSpeed, int vl_nWaitCount)
{
    // Invalid parameters and a busy sender are dropped alike, without a sign to the caller.
    if (vl_sAddress.empty() || vl_sUser.empty() || vl_nPort < 1 || vl_nPort > 65535 || vl_nMode < 0 ||
        vl_nMode > 6 || vl_nSpeed < 0 || vm_bBusy.load())
        return;
    // An earlier thread that has finished is still joinable, and assigning over a joinable
    // std::thread would end the program.
    if (vm_thSend.joinable())
        vm_thSend.join();
    vm_sAddress = vl_sAddress;
    vm_nPort = vl_nPort;
    vm_sUser = vl_sUser;
    vm_sPassword = vl_sPassword;
    vm_nMode = vl_nMode;
    vm_nValue1 = vl_nValue1;
    vm_nValue2 = vl_nValue2;
    vm_nSpeed = vl_nSpeed;
    vm_bStop.store(false);
    // Set before the thread starts, so the wait below cannot mistake a thread not yet running for
    // a finished one.
    vm_bBusy.store(true);
    vm_thSend = std::thread([this] { m_S_SendProc(); });
    for (int i = 0; i < vl_nWaitCount && vm_bBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void CPtzSender::m_S_CloseSocket()
{
    // Closing and resetting under the lock keeps m_S_Stop from shutting down a descriptor number
    // that has since been reused.
    std::lock_guard<std::mutex> lock(vm_mtxSocket);
    if (vm_nSocket >= 0)
    {
        shutdown(vm_nSocket, SHUT_RDWR);
        close(vm_nSocket);
    }
    vm_nSocket = -1;
}

void CPtzSender::m_S_Stop()
{
    vm_bStop.store(true);
    {
        std::lock_guard<std::mutex> lock(vm_mtxSocket);
        // Shutdown only, to wake the thread; the thread still uses the descriptor and closes it
        // itself.
        if (vm_nSocket >= 0)
            shutdown(vm_nSocket, SHUT_RDWR);
    }
    if (vm_thSend.joinable())
        vm_thSend.join();
}

void CPtzSender::m_S_SendProc()
{
    const std::string doc =
        s_F_s_Document(vm_sAddress, vm_sUser, vm_sPassword, vm_nMode, vm_nValue1, vm_nValue2, vm_nSpeed);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    {
        std::lock_guard<std::mutex> lock(vm_mtxSocket);
        vm_nSocket = fd;
    }
    // The flag is read after the socket is published: a stop that came too early to find the
    // socket is seen here. A document above vs_nMaxDocument is not sent at all.
    bool ok = fd >= 0 && doc.size() <= vs_nMaxDocument && !vm_bStop.load();
    if (ok)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(vm_nPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            ok = false;
        int err = 0;
        socklen_t len = sizeof err;
        // The socket is non-blocking, so it turns writable when the connect has either succeeded
        // or failed; SO_ERROR tells which.
        ok = ok && CTlsIo::s_F_n_Wait(fd, POLLOUT, kConnectMs) > 0 &&
             getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    size_t sent = 0;
    while (ok && sent < doc.size() && !vm_bStop.load())
    {
        if (CTlsIo::s_F_n_Wait(fd, POLLOUT, kWriteMs) <= 0)
            break;
        // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE. A
        // partial send continues from the new offset.
        const ssize_t n = send(fd, doc.data() + sent, doc.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
    }
    // Closed before vm_bBusy clears, so a caller released from its wait finds the socket gone.
    m_S_CloseSocket();
    vm_bBusy.store(false);
}
