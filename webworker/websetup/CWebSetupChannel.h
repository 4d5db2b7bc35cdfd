#pragma once

// Start of the set-up channel for a WebSocket upgrade request: the key and the caller's
// credentials are checked (an enabled user with the Preview, Playback or System Setting
// right; each command then checks its own), then the channel runs until a close, 40 idle
// polls, the peer's end or the end of the front service whose heartbeat it watches.

#include "webworker/CHttpRequest.h"
#include "webworker/websetup/CRequestProcWS.h"

class CEnvObj;
class CStdSocket;

namespace CWebSetupChannel
{
    inline constexpr int vs_nIdleLimit = 40;

    struct stDef_Loop
    {
        int nPollMs = 1000; // longest wait between two polls
        CRequestProcWS::stDef_Options stProc;
    };

    // Returns when the channel has ended (or was refused with its HTTP answer).
    void s_S_Run(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead,
                 const stDef_Loop &vl_stLoop = stDef_Loop());
}

// The library's entry for the worker, which loads it only for a WebSocket upgrade: runs the
// channel with the default loop.
extern "C" void QxWebSetup_Run(CEnvObj *pl_pEnv, CStdSocket *pl_pSocket, const CHttpRequest::stDef_Head &vl_stHead);
