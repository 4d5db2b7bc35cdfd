#pragma once

#include "base/CSFunc.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

struct sockaddr;

// A socket is its descriptor widened to 64 bits; all bits set means none.
using SOCKET = uint64_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);

// One TCP socket as a client (type 0), a listener with its own accept thread (type 1) or an
// accepted connection adopted from someone else (type 2). Every close is abortive (RST).
class CStdSocket
{
public:
    // Posted to the notification window: wParam a SOCKET_NOTIFICATION_MSG, lParam the socket.
    static constexpr UINT WM_SOCKET_MSG = 0x0400 + 1200;

    enum SOCKET_NOTIFICATION_MSG
    {
        SOCKET_ACCEPTED = 0,
        SOCKET_CONNECTED,
        SOCKET_CLOSED,
        SOCKET_ERROR_MSG,
    };

    explicit CStdSocket(int vl_nSocketType = 0);
    ~CStdSocket();
    // Two objects never own one descriptor: the copy of an idle object is what remains useful.
    CStdSocket(const CStdSocket &) = delete;
    CStdSocket &operator=(const CStdSocket &) = delete;

    int m_S_SetSocketType(int vl_nType);
    bool m_F_b_CheckSocketValid() const { return vm_socket.load() != INVALID_SOCKET; }
    SOCKET m_F_n_GetSocket() const { return vm_socket.load(); }
    void m_S_SetWndNotification(HWND vl_hWnd) { vm_hWndNotify = vl_hWnd; }

    static uint32_t GetIPAddress(const QString &vl_strHost);

    int m_F_n_ConnectTo(const QString &vl_strHost, int vl_nPort, int vl_nTimeOutMs, int vl_nProtocol = 6);
    static bool m_F_n_ConnectTimeOut(SOCKET vl_socket, const struct sockaddr *pl_addr, int vl_nAddrLen, int vl_nTimeOutMs);

    int m_F_n_CreateListenThread(int vl_nPort, HWND vl_hWnd, int vl_nProtocol = 6);
    static unsigned int m_S_ListenThreadProc(void *pl_obj);

    int m_S_SetConnectedSocket(SOCKET vl_socket);

    long m_F_n_SendSocket(const char *pl_data, long vl_nLen, int vl_nTimeOutMs);
    long m_F_n_ReceviceSocket(char *pl_buf, long vl_nSize, int vl_nTimeOutMs, bool vl_bPeek = false);

    // Mode 1 abortive close, any other mode shutdown of both directions and a plain close.
    void m_S_CloseSocket(SOCKET *pl_socket = nullptr, int vl_nMode = 1);
    static void m_S_ForceCloseThread(CSFunc::HTHREAD &vl_hThread, int vl_nWaitMs);
    void m_S_PostSocketMsg(SOCKET_NOTIFICATION_MSG vl_emKind, int64_t vl_nValue);

    int m_F_n_GetSocketType() const { return vm_nSocketType; }
    int m_F_n_GetListenPort() const { return vm_nListenPort; }

    // Keeps the object's descriptor from being closed (and its number handed to a new socket)
    // while a thread uses it; a close waits for every holder. Never close while holding one.
    class CUse
    {
    public:
        explicit CUse(const CStdSocket &vl_sock) : vm_lk(vl_sock.vm_mxUse), vm_socket(vl_sock.vm_socket.load()) {}
        SOCKET m_F_n_Socket() const { return vm_socket; }

    private:
        std::shared_lock<std::shared_mutex> vm_lk;
        SOCKET vm_socket;
    };

private:
    std::atomic<bool> vm_bStop{false};
    std::atomic<bool> vm_bListenFailed{false};
    std::atomic<SOCKET> vm_socket{INVALID_SOCKET};
    int vm_nSocketType = 0;
    CSFunc::HTHREAD vm_hListenThread = nullptr;
    int vm_nListenPort = 0;
    int vm_nProtocol = 6;
    HWND vm_hWndNotify = 0;
    // Orders the listener's socket publication against the stop in the destructor.
    std::mutex vm_mxListen;
    // Held shared by senders and receivers, exclusively by a close of the object's socket.
    mutable std::shared_mutex vm_mxUse;
};
