#pragma once

#include <QString>

class CEnvObj;

// The system manager's workers that are built apart: the bitrate-log worker, the discovery
// responder with its receive worker, the public-address worker, the shutdown monitor and
// the tray icon. The dialog calls each hook at its place in start-up and ending; this base
// does nothing, so the program runs headless without them.
class CManageSystemWorkers
{
public:
    virtual ~CManageSystemWorkers() = default;

    // Before the dialog opens.
    virtual void m_S_StartBitrateLog(CEnvObj * /*pl_pEnv*/) {}
    virtual void m_S_CreateDiscover(CEnvObj * /*pl_pEnv*/) {}
    // True when the dynamic-address registration server is set for this installation.
    virtual bool m_F_b_HasRegistrationServer() const { return false; }

    // When the dialog opens.
    virtual void m_S_AddTrayIcon() {}
    virtual void m_S_LoadTrayPictures() {}
    virtual void m_S_StartDiscoverReceive() {}
    virtual void m_S_StartPublicAddress() {}
    virtual void m_S_StartShutdownMonitor() {}

    // When the dialog ends, in the order called: the workers stop.
    virtual void m_S_StopAll() {}
};
