#pragma once

#include "platform/QxMessage.h"
#include "platform/WinTypes.h"
#include "services/servicekit/CServiceTable.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CEnvObj;
class QEventLoop;
class QTimer;
struct stDef_HeartBeat;
struct stDef_SystemInfo;

// The hidden main dialog of a background program: its window (a message-layer endpoint
// named by the caption), its heartbeat record and its timers. A program derives from it,
// makes its work objects in its constructor and does its work in the hooks.
//
// Everything runs on the thread that runs the dialog; passes of one timer never overlap.
class CServiceDlg : public QObject
{
public:
    // Takes the environment, the heartbeat record (null when the system block does not
    // exist; the block is not created) and the stamps' current values.
    explicit CServiceDlg(const stDef_ServiceInfo &vl_stInfo, CEnvObj *pl_pEnv = nullptr);
    ~CServiceDlg() override;
    CServiceDlg(const CServiceDlg &) = delete;
    CServiceDlg &operator=(const CServiceDlg &) = delete;

    // Opens the dialog and runs it until it ends. The end's result, or -1 when the
    // dialog could not open (no system block, or no window).
    int m_F_n_DoModal();
    // Dialog initialisation: window, heartbeat record, priority, work objects, timers.
    // false when the dialog cannot open; it then ends at once and writes nothing.
    bool m_F_b_InitDialog();
    // The timer handler: one pass of the table's timer vl_nId; other ids are ignored.
    void m_S_OnTimer(UINT vl_nId);
    // Ends the dialog: timers stop and m_F_n_DoModal returns vl_nResult.
    void m_S_EndDialog(int vl_nResult);
    // What WM_CLOSE does (and WM_SYSCOMMAND SC_CLOSE, SIGTERM and SIGINT): the cancel path.
    virtual void m_S_OnClose();
    // An ending signal (SIGTERM, SIGINT, SIGHUP) routed to the dialog's thread; the base
    // closes as WM_CLOSE does.
    virtual void m_S_OnSignal(int /*vl_nSignal*/) { m_S_OnClose(); }

    HWND m_F_h_GetHwnd() const;
    stDef_HeartBeat *m_F_p_GetHeartBeat() const { return vm_pHeartBeat; }
    const stDef_ServiceInfo &m_F_r_GetInfo() const { return vm_stInfo; }
    // The last seen value of a polled stamp (index = bit number of emDef_Stamp).
    uint64_t m_F_n_LastStamp(int vl_nIndex) const;

    static constexpr int vs_nIDCANCEL = 2;

protected:
    // Work objects that start in dialog initialisation, before the first timer.
    virtual void m_S_OnStartWork() {}
    // The program's work of one pass of timer vl_nId; skipped while a rebuild runs.
    virtual void m_S_OnTimerWork(UINT /*vl_nId*/) {}
    // Stamps changed (emDef_Stamp bits); the new values are stored already. The program
    // closes the configuration documents it uses and remakes its work objects.
    virtual void m_S_OnRebuild(unsigned /*vl_nChanged*/) {}
    // Any window message other than a close; the result goes back to a sender.
    virtual LRESULT m_F_n_OnMessage(const QxMsg::Message & /*vl_stMsg*/) { return 0; }

    // While set, the work of each pass is skipped (a rebuild running on another thread).
    void m_S_SetRebuilding(bool vl_bOn) { vm_bRebuilding.store(vl_bOn); }
    // Writes the current tick into the heartbeat record.
    void m_S_WriteTick();

    CEnvObj *vm_pEnv = nullptr;

private:
    struct stDef_Timer
    {
        stDef_ServiceTimer stDef;
        QTimer *pTimer = nullptr;
    };

    void m_S_FillHeartBeat();
    void m_S_SetPriority();
    void m_S_StartTimers();
    void m_S_PollStamps();
    LRESULT m_F_n_Dispatch(const QxMsg::Message &vl_stMsg);

    stDef_ServiceInfo vm_stInfo;
    stDef_SystemInfo *vm_pSystem = nullptr;
    stDef_HeartBeat *vm_pHeartBeat = nullptr;
    uint64_t vm_arrStamp[QX_STAMP_COUNT] = {};
    std::unique_ptr<QxMsg::Endpoint> vm_pWnd;
    std::vector<stDef_Timer> vm_arrTimer;
    QEventLoop *vm_pLoop = nullptr;
    bool vm_bEnded = false;
    int vm_nResult = vs_nIDCANCEL;
    std::atomic<bool> vm_bRebuilding{false};
};
