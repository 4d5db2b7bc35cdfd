#pragma once

#include "services/https/stDef_HttpsConfig.h"

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

// The body of a request: the bytes read so far and the length the head announced.
struct stDef_HttpsBody
{
    std::string sData;
    size_t nExpected = 0;
    bool bChunked = false; // the task reads a chunked body itself
};

// One request's work. The router makes a task per request; the connection runs it and
// then resets and deletes it, unless the task streams (state 2): then it lives on with
// its own threads until its state falls below 2.
class CTaskBase
{
public:
    // Task states.
    static constexpr int vs_nStateEnd = 0;      // the connection closes
    static constexpr int vs_nStateGoOn = 1;     // answered; the connection may go on
    static constexpr int vs_nStateStreaming = 2; // the task's own threads serve the connection

    // Fixed answers.
    static const char *const vs_szOK;
    static const char *const vs_sz400;
    static const char *const vs_sz401;
    static const char *const vs_sz404;
    static const char *const vs_sz405;
    static const char *const vs_sz413;

    CTaskBase() = default;
    virtual ~CTaskBase() = default;
    CTaskBase(const CTaskBase &) = delete;
    CTaskBase &operator=(const CTaskBase &) = delete;

    // Stores the request and reads the rest of the announced body; false when the
    // connection or the request is unusable (the peer closed, a read failed).
    virtual bool m_F_b_Run(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                           const std::string *pl_pHead, stDef_HttpsBody *pl_pBody);
    // Forgets the request.
    virtual void m_S_Reset();

    // Writes all bytes over the TLS connection.
    bool m_F_b_Send(const void *pl_pData, size_t vl_nLen);
    bool m_F_b_Send(const std::string &vl_sText) { return m_F_b_Send(vl_sText.data(), vl_sText.size()); }
    // Sends a fixed answer; the state becomes 0.
    void m_S_SendFixed(const char *pl_szAnswer);
    // Sends a JSON answer (one line with a line feed); the state is 0 when it fails.
    bool m_F_b_SendJson(const Json::Value &vl_jDoc);

    int m_F_n_GetState() const { return vm_nState.load(); }
    // True once any byte of an answer was handed to the connection.
    bool m_F_b_Answered() const { return vm_bAnswered.load(std::memory_order_relaxed); }
    void m_S_SetState(int vl_nState) { vm_nState.store(vl_nState); }

    // jsoncpp's one-line form with a line feed; an empty document is "null\n".
    static std::string s_F_s_JsonLine(const Json::Value &vl_jDoc);

protected:
    const std::string &m_F_r_Head() const;
    // The opening of a task's run: the base run, then the method check. Empty when the task
    // goes on; else what the run returns (false: the base run failed and the state is 0; true:
    // another method was answered with vl_szWrongMethod).
    std::optional<bool> m_F_o_Begin(int vl_nSocket, SSL *pl_pSsl, const stDef_HttpsConfig *pl_pConfig,
                                    const std::string *pl_pHead, stDef_HttpsBody *pl_pBody,
                                    const char *pl_szMethod, const char *pl_szWrongMethod = vs_sz405);

    int vm_nSocket = -1;
    SSL *vm_pSsl = nullptr;
    const stDef_HttpsConfig *vm_pConfig = nullptr;
    const std::string *vm_pHead = nullptr;
    stDef_HttpsBody *vm_pBody = nullptr;
    std::atomic<int> vm_nState{vs_nStateEnd};
    std::atomic<bool> vm_bAnswered{false};
};
