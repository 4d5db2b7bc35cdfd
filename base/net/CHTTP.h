#pragma once

#include "base/net/CStdSocket.h"

#include <cstdint>
#include <memory>

class CMemManage;

// The suite's own HTTP/1.x client on plain sockets, with Basic authentication: one-shot GET
// and POST, a GET worker thread, readers of endless answers (multipart parts, text lines),
// an audio POST on a kept connection and two POST threads fed from a packet queue.
// Every failure is a negative (or 0) result; nothing throws.
class CHTTP
{
public:
    using PFN_FINISHED = void (*)(int vl_nResult, uint64_t vl_nValue1, uint64_t vl_nValue2);
    static const unsigned int vs_nMinBuffSize = 300;
    // Largest body a GET allocates for; a longer Content-Length is refused as malformed.
    static const long vs_nMaxContentLength = 64L * 1024 * 1024;

    CHTTP();
    ~CHTTP();
    CHTTP(const CHTTP &) = delete;
    CHTTP &operator=(const CHTTP &) = delete;

    // False (nothing changed) when a text does not fit its 31-character field.
    bool m_S_Init(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort);
    bool m_S_Release();

    // Writes the terminated credential text into a 256-byte output; an empty text when
    // user name and password together are too long for it.
    static void Base64Encode(const char *pl_szUser, const char *pl_szPass, char *pl_szOut);
    static uint32_t GetIPAddress(const char *pl_szHost);
    static SOCKET m_F_n_SocketConnect(const char *pl_szHost, int vl_nPort, int vl_nTimeOutMs, int vl_nProtocol);
    static char *s_F_s_GetHTTPData(char *pl_szText);

    long m_F_n_HTTPGetDataDirect(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort,
                                 const char *pl_szPath, CMemManage *pl_objOut, int vl_nTimeOutMs);
    unsigned long m_F_n_HTTPGetData(const char *pl_szPath, int vl_nTimeOutMs);
    // Worker procedure; its argument is the start block the object makes for it.
    static unsigned long m_F_n_HTTP_Thread(void *pl_start);
    void OnFinished(int vl_nResult);

    long m_F_n_HTTPPostDataDirect(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass, int vl_nPort,
                                  const char *pl_szPath, const char *pl_body, int vl_nBodyLen, char *pl_szAnswer,
                                  int vl_nAnswerSize, int vl_nTimeOutMs);
    long m_F_n_HTTPPostDataDirectSplit(const char *pl_szHost, const char *pl_szUser, const char *pl_szPass,
                                       int vl_nPort, const char *pl_szPath, const char *pl_body, int vl_nBodyLen,
                                       char *pl_szAnswer, int vl_nAnswerSize, int vl_nTimeOutMs, int &vl_nSent,
                                       unsigned long vl_nTimeOut, unsigned long vl_nPieceSize);

    // Endless answers and kept uploads.
    // One part per call: its length; 0 bad arguments or no boundary; -1 nothing came for three
    // time-outs or the stream closed; -2 connect failed; -3 another status; -4 status 401;
    // -5 path too long, bad head or a part too long.
    long m_F_n_MultiPartStreamGet(const char *pl_szPath, char *pl_buf, int vl_nSize, int vl_nTimeOutMs);
    long m_F_n_ContiniousStreamRead(const char *pl_szPath, char *pl_buf, long vl_nSize, int vl_nTimeOutMs,
                                    int vl_nIdleSec);
    long m_F_n_HTTPPostAudioData(const char *pl_szHead, const char *pl_data, int vl_nLen, int vl_nTimeOutMs);
    unsigned long m_F_n_StartPostThread(const char *pl_szHead, int vl_nMode, bool vl_bReconnect);
    unsigned long m_F_n_StopPostThread();
    static unsigned long m_F_n_PostThreadProc(void *pl_start);
    static unsigned long m_F_n_GroupPostThreadProc(void *pl_start);

    // Queues one packet for the POST threads (the queue is locked); false for bad input.
    bool m_F_b_AddPostPacket(const void *pl_data, uint32_t vl_nLen);
    int m_F_n_GetPacketCount() const;

    void m_S_SetFinishedCallback(PFN_FINISHED pl_fn, uint64_t vl_nValue1, uint64_t vl_nValue2);
    // 0 idle, 1 GET worker, 2 POST stream thread, 3 group POST thread.
    int m_F_n_GetRunningState() const;
    // Body of the worker's last GET; read it once the running state is back to 0.
    CMemManage &m_F_r_GetAnswerBuffer();
    SOCKET m_F_n_GetSocket() const;
    void m_S_SetTimeOut(int vl_nTimeOutMs);

    struct stDef_State;

private:
    void m_S_AbandonState();

    std::shared_ptr<stDef_State> vm_p;
};
