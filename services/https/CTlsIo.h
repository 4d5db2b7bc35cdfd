#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>

// TLS over a non-blocking socket: the handshake with a deadline, reads that wait in short
// steps and end when asked to, and writes that give up when the peer stops reading.
class CTlsIo
{
public:
    static constexpr int vs_nHandshakeMs = 10000;
    static constexpr int vs_nSendStallMs = 30000;

    // Makes the TLS object for an accepted socket (set non-blocking here); writes never
    // raise SIGPIPE. Null on failure.
    static SSL *s_F_p_NewServer(SSL_CTX *pl_pCtx, int vl_nSocket);
    // The server handshake; false when it fails, the stop flag is set or it takes longer
    // than vl_nDeadlineMs.
    static bool s_F_b_Accept(SSL *pl_pSsl, int vl_nSocket, int vl_nDeadlineMs, const std::atomic<bool> *pl_pStop);
    // Up to vl_nLen bytes: above 0 the count, 0 the peer closed or the read failed, -1 no
    // data within vl_nWaitMs (-1 waits until data, an error or the stop flag).
    static int s_F_n_Read(SSL *pl_pSsl, int vl_nSocket, void *pl_pBuf, int vl_nLen, int vl_nWaitMs,
                          const std::atomic<bool> *pl_pStop = nullptr);
    // Writes every byte; false on an error or when no byte could be written for
    // vs_nSendStallMs.
    static bool s_F_b_Write(SSL *pl_pSsl, int vl_nSocket, const void *pl_pData, size_t vl_nLen);
    // Records written while a connection is held (s_S_Hold) are collected, up to this many
    // bytes, and leave in one send at s_F_n_Flush; a write made while not held sends them
    // first. Only connections made by s_F_p_NewServer hold.
    static constexpr size_t vs_nHoldMax = 256 * 1024;
    static void s_S_Hold(SSL *pl_pSsl, bool vl_bHold);
    // Sends the held records: 1 none are left, 0 the socket is full (the rest stays held),
    // -1 the send failed.
    static int s_F_n_Flush(SSL *pl_pSsl);
    // Bytes held and not yet sent.
    static size_t s_F_n_Held(SSL *pl_pSsl);
    // Waits vl_nMs; false when the peer hung up or the socket was shut down meanwhile.
    static bool s_F_b_Pause(int vl_nSocket, int vl_nMs);
    // Waits for the socket (POLLIN or POLLOUT) up to vl_nMs; 1 ready, 0 time-out, -1 error.
    static int s_F_n_Wait(int vl_nSocket, short vl_nEvents, int vl_nMs);
};
