#pragma once

#include "base/pipe/CPipeServer.h"

#include <cstdint>
#include <string>

// One queued mail request, owned by the queue until the worker frees it. Texts are UTF-8.
struct stDef_MailRequest
{
    // The pipe handle of a request that gets no answer.
    static constexpr CPipeServer::PipeHandle vs_hNoAnswer = 0;

    std::string sServer;
    std::string sUserID;
    std::string sPassword;
    std::string sSender;
    uint32_t nPort = 0;
    uint8_t bAuth = 0;
    uint8_t bSSL = 0;
    std::string sRecipients;
    std::string sSubject;
    std::string sBody;
    std::string sAttachments; // paths joined by ";"
    CPipeServer::PipeHandle hPipe = vs_hNoAnswer;

    // Tries made so far, and when the next one is due (monotonic ms) after a failure that
    // a later try may not meet.
    int nTries = 0;
    uint64_t nDueMs = 0;
    // When it was queued (monotonic ms): its sender waits for the answer only so long.
    uint64_t nQueuedMs = 0;
};
