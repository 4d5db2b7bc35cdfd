#pragma once

#include "record/rpb/CRPBAssembler.h"
#include "record/rpb/RPBDef.h"

#include "base/CFileRW.h"
#include "base/CMemManage.h"
#include "base/CPtrListCS.h"
#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One end of a remote-playback connection: fixed 1440-byte packages over TCP, a receive
// thread that assembles messages, a send thread that empties the send queue and keeps the
// connection alive.
//
// Server: built on a connection whose login was checked before (the HTTP worker's upgrade),
// with a serving handler that answers the requests; every request runs on the receive
// thread and the handler only queues answers. The endpoint itself answers the keep-alive
// (nothing) and the drop-buffer request.
//
// Client: m_F_n_ConnectTo starts the threads; the first request connects, logs in with an
// HTTP upgrade ("GET /RemotePlayback", Basic, or Digest after a 401) and then speaks
// packages. Answers arrive at the sink (GOP data, tables) or in the direct-answer buffer
// (m_F_b_GetDirectData), files at the local path of the request. A client of connection
// kind 0 reconnects on the next request after a drop; any other kind stops both threads
// when its connection drops or goes silent.
class CRPBProc : public CStdSocket, private CRPBAssembler::IReceiver
{
public:
    static constexpr int vs_nMaxPlaySec = 28800;
    static constexpr int vs_nMaxConvertAviSec = 28800;
    // Answers wait on the receive thread while more than this is queued for sending.
    static constexpr uint64_t vs_nMaxQueued = 64u << 20;
    static constexpr int vs_nMaxDayWalk = 400;
    // Record modes a query request carries at most.
    static constexpr int vs_nMaxQueryModes = 6;

    // data, length, GOP number (-1 profile list, -2 GOP index), track 1 video 2 audio 3 text
    using AnswerSink = void (*)(void *pl_pCtx, const BYTE *pl_pData, uint32_t vl_nLen, int vl_nNumber,
                                int vl_nTrack);
    // context, connection kind, new state
    using StateCallback = void (*)(void *pl_pCtx, int vl_nKind, int vl_nState);

    enum emDef_State : int
    {
        emDef_StateNone = 0,
        emDef_StateConnected = 1,
        emDef_StateReceiving = 2,
        emDef_StateTimedOut = 3,
    };

    // Answers the requests of a serving endpoint. m_S_Command runs on the receive thread for
    // every complete request other than the keep-alive and the drop-buffer request; it reads
    // only within the request's bytes and queues its answers on the endpoint.
    class IServe
    {
    public:
        virtual ~IServe() = default;
        virtual void m_S_Command(CRPBProc &vl_ep, const BYTE *pl_pData, uint32_t vl_nSize) = 0;
        // The endpoint ends: tables and open files go.
        virtual void m_S_Release() {}
    };

    // A queued message: content type and its data.
    struct stDef_QueueEntry
    {
        int nType = 0;
        CMemManage mem;
        uint64_t nLen = 0; // message bytes at the start of mem
    };

    CRPBProc();
    // A serving endpoint on an accepted connection; the handler stays the caller's.
    CRPBProc(SOCKET vl_socket, IServe *pl_pServe);
    ~CRPBProc();

    // Set by the owner before the first request.
    int vm_nConnectionKind = 0;
    StateCallback vm_pStateCallback = nullptr;
    void *vm_pStateCtx = nullptr;

    // --- life ---
    int m_F_n_ConnectTo(HWND vl_hWnd, int vl_nUnused, const char *pl_szHost, int vl_nPort, int vl_nConnectTimeOut,
                        int vl_nProtocol);
    void m_S_Init(HWND vl_hWnd);
    void m_S_Uninit();
    // Credentials of a client's login (kept for the Digest answer, never logged).
    void m_S_SetLogin(const std::string &vl_sUser, const std::string &vl_sPass);
    void m_S_SetAnswerSink(void *pl_pCtx, AnswerSink pl_fn);
    // Idle time before a keep-alive and silence after which a server ends (ms).
    void m_S_SetTimes(int vl_nKeepAliveMs, int vl_nReceiveTimeOutMs);
    int m_F_n_KeepAliveMs() const { return vm_nKeepAliveMs; }
    int m_F_n_ReceiveTimeOutMs() const { return vm_nReceiveTimeOutMs; }
    bool m_F_b_IsStopped() const { return vm_bStop.load() || vm_bStopOnDrop.load(); }
    int m_F_n_State() const { return vm_nState.load(); }
    bool m_F_b_StoppedOnDrop() const { return vm_bStopOnDrop.load(); }
    // True while the receive or the send thread runs.
    bool m_F_b_ThreadsRunning() const { return vm_bRecvRunning.load() || vm_bSendRunning.load(); }
    bool m_F_b_EmptyGop(int vl_nTrack) const { return vl_nTrack >= 1 && vl_nTrack <= 3 && vm_bEmptyGop[vl_nTrack - 1]; }
    uint32_t m_F_n_AnswerCount() const { return vm_nAnswerCount.load(); }

    // --- transport ---
    bool m_F_b_SplitDataToPackage(uint32_t vl_nNumber, int vl_nType, const BYTE *pl_pData, uint32_t vl_nLen);
    void m_S_SplitFileToPackage(uint32_t vl_nNumber, const char *pl_szPath, const char *pl_szName);
    static int m_F_n_CalPayloadCount(uint32_t vl_nLen) { return int(RPBDef::s_F_n_FollowCount(vl_nLen)); }
    void m_S_SendEmptyData();
    static const BYTE *m_F_s_FindStartCode(const BYTE *pl_pBuf, int vl_nLen);
    int m_F_n_NewDataArrive(const BYTE *pl_pData, uint32_t vl_nSize, int vl_nType);
    static unsigned m_S_ReceiveThreadProc(void *pl_pObj);
    static unsigned m_S_SendThreadProc(void *pl_pObj);
    void m_S_Command(const BYTE *pl_pData, uint32_t vl_nSize);

    // --- client ---
    bool m_F_b_GetDirectData(const BYTE **pl_ppData, uint32_t *pl_pSize, const std::atomic<bool> *pl_pKeepWaiting);
    bool m_F_b_GetDirectData(const BYTE **pl_ppData, uint32_t *pl_pSize, int vl_nTimeOutMs);
    void m_S_RequestRecDates(const SYSTEMTIME &vl_stFirst, const SYSTEMTIME &vl_stLast);
    void m_S_RequestRecPeriodsList(const RPBDef::st_PB_SearchInfo *pl_pQuery);
    void m_S_RequestIndex(const RPBDef::st_PB_SearchInfo *pl_pQuery, bool vl_bSecond);
    void m_S_RequestGOP(int vl_nTrack, uint32_t vl_nCount, const uint32_t *pl_pGops);
    void m_S_RequestBackupInfo(const QString &vl_sLocalPath, const RPBDef::st_PB_SearchInfo *pl_pQuery,
                               const char *pl_szChannels);
    void m_S_RequestBackupDat(const char *pl_szPath, uint32_t vl_nFirst, uint32_t vl_nCount);
    void m_S_RequestBackupImg(const char *pl_szPath, const uint32_t *pl_pGops, uint32_t vl_nCount);
    void m_S_RequestFile(const char *pl_szServerPath, const QString &vl_sLocalPath);
    void m_S_RequestPlayerExe(const char *pl_szFirst, const char *pl_szSecond);
    void m_S_RequestDropBuffer();
    void m_S_Drop_Out_Buffer();
    void m_S_ResponseDropBufferDone();

    // --- serving: what a handler uses ---
    // Queues one answer (the queue takes the memory); waits while too much is queued.
    void m_S_Queue(int vl_nType, CMemManage &&vl_mem, uint64_t vl_nLen = ~0ULL);
    void m_S_Queue(int vl_nType, const void *pl_pData, size_t vl_nLen);
    // Answer buffers are reused, so large answers do not fault in fresh memory each time.
    CMemManage m_F_m_TakeBuffer(uint64_t vl_nSize);

private:
    // CRPBAssembler::IReceiver
    void m_S_OnMessage(int vl_nType, const BYTE *pl_pData, uint32_t vl_nLen) override;
    bool m_F_b_FileOpen() override;
    void m_S_FileWrite(const BYTE *pl_pData, uint32_t vl_nLen) override;
    void m_S_FileClose(bool vl_bComplete) override;
    void m_S_FileDone() override;

    void m_S_StartThreads();
    void m_S_StopThreads();
    void m_S_ReceiveLoop();
    void m_S_SendLoop();
    // The threads use a client's connection only once its login is through.
    bool m_F_b_Connected() const { return vm_bReady && m_F_b_CheckSocketValid(); }
    // Client: connects and logs in when there is no connection; false when that failed.
    bool m_F_b_ConnectIfNeeded(int vl_nWhich);
    bool m_F_b_Login();
    void m_S_Recycle(CMemManage &&vl_mem);
    void m_S_ClearQueue();
    void m_S_StartWait(bool vl_bResetCount);
    void m_S_AnswerArrived();
    bool m_F_b_Wait(const BYTE **pl_ppData, uint32_t *pl_pSize, const std::atomic<bool> *pl_pKeep, int vl_nTimeOutMs);
    // Sends whole packages, several per system call.
    bool m_F_b_SendPackages(const BYTE *pl_pBuf, size_t vl_nLen);
    void m_S_QueryRequest(int vl_nCode, const RPBDef::st_PB_SearchInfo *pl_pQuery, std::string &vl_out) const;
    void m_S_SetState(int vl_nState);
    // Sets vl_nState only while the state is still vl_nSeen (told as m_S_SetState tells).
    void m_S_SetStateFrom(int vl_nSeen, int vl_nState);
    // A client of a kind other than 0 stops on a drop.
    void m_S_Dropped(int vl_nState);

    // socket kind 0 client, 2 server
    int vm_nKind;
    std::thread vm_thRecv, vm_thSend;
    CPtrListCS vm_lstSend; // stDef_QueueEntry*
    std::atomic<uint64_t> vm_nQueued{0};
    std::mutex vm_mxQueue;
    std::condition_variable vm_cvQueue;
    struct stDef_Batch;
    std::mutex vm_mxSend; // one message's packages stay together on the wire
    std::vector<BYTE> vm_vSendBuf;
    std::mutex vm_mxPool;
    std::vector<CMemManage> vm_vPool;
    uint32_t vm_nMsgNumber = 0;
    IServe *vm_pServe = nullptr;

    // client state
    std::atomic<uint64_t> vm_nLastTick{0};
    std::atomic<uint32_t> vm_nAnswerCount{0};
    std::mutex vm_mxDirect;
    std::mutex vm_mxAnswer;
    std::condition_variable vm_cvAnswer;
    CMemManage vm_memDirect;
    std::atomic<bool> vm_bEmptyGop[3] = {false, false, false};
    // Entries of the last GOP index table per track, as received.
    std::atomic<uint32_t> vm_nGopCount[3] = {0, 0, 0};
    void *vm_pSinkCtx = nullptr;
    AnswerSink vm_pSink = nullptr;
    std::string vm_sHost;
    int vm_nPort = 0;
    int vm_nUnused = -1;
    int vm_nKeepAliveMs = 5000;
    int vm_nReceiveTimeOutMs = 10000;
    int vm_nConnectTimeOutMs = 10000;
    int vm_nProtocol = 6;
    std::string vm_sUser, vm_sPass;
    QString vm_sLocalPath;
    CFileRW vm_fileRecv;
    QString vm_sRecvPath;

    std::atomic<bool> vm_bStop{true};
    std::atomic<bool> vm_bReady{false};
    std::atomic<bool> vm_bNewConnection{true};
    std::atomic<bool> vm_bStopOnDrop{false};
    std::atomic<int> vm_nState{0};
    std::atomic<bool> vm_bRecvRunning{false}, vm_bSendRunning{false};
    std::atomic<uint64_t> vm_nLastSend{0};
    CRPBAssembler vm_asm{this};
};
