#pragma once

#include "services/managesystem/CManageSystemServiceDlg.h"

#include <QString>

#include <mutex>

class CEnvObj;

// The system manager's workers that are built apart: the bitrate-log worker, the discovery
// responder with its receive worker, the public-address worker and the tray icon. The dialog calls each hook at its place in start-up and ending; this base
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

    // The dialog whose tray menu the icon shows (before it opens).
    virtual void m_S_SetTrayOwner(CManageSystemServiceDlg * /*pl_pDlg*/) {}
    // When the dialog opens, and again every minute: the icon is removed and added.
    virtual void m_S_AddTrayIcon() {}
    // The tray command "Exit": the icon goes before the programs are ended.
    virtual void m_S_RemoveTrayIcon() {}
    virtual void m_S_LoadTrayPictures() {}
    virtual void m_S_StartDiscoverReceive() {}
    // The registration state and its lock belong to the dialog, which also writes them on a
    // configuration reload; both outlive the workers.
    virtual void m_S_StartPublicAddress(std::mutex & /*vl_csReg*/, CManageSystemServiceDlg::stDef_RegState & /*vl_stReg*/) {}

    // Before a shutdown ends the programs (from the shutdown monitor's thread): the tray
    // icon goes and discovery stops answering.
    virtual void m_S_StopDiscover() {}

    // When the dialog ends, in the order called: the workers stop.
    virtual void m_S_StopAll() {}
};
