#pragma once

#include "browser/player/CMySliderCtrl.h"
#include "browser/player/PlayerJobs.h"

#include "browser/remoteplayback/CPlayback.h"
#include "browser/remoteplayback/CPlaybackBuf.h"
#include "browser/remoteplayback/CPlaybackSearch.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CEnvObj;
class QMenu;

namespace nsPlayerOcx
{
    class CWndDivManager_PB;
    class CWndDivCtrl_PB;

    // The playback control's window: logs in to the recorder, copies its configuration, plays
    // up to 16 channels through the playback library in a grid of cells with a seek slider
    // below, and reports time and state to the page through its events.
    class CMainWnd_PB : public QWidget
    {
        Q_OBJECT
    public:
        static constexpr int vs_nSlots = 16;
        static constexpr int vs_nSliderHeight = 30;
        static constexpr int vs_nSliderRange = 2000;
        static constexpr int vs_nWndId = 65535;
        enum emDef_Timer : int
        {
            emVal_TimerSlider = 1025, // 400 ms
            emVal_TimerText = 1026,   // 900 ms
            emVal_TimerState = 1027,  // 300 ms
            emVal_TimerLayout = 1028, // 50 ms after a start
            emVal_TimerSelect = 1029, // 1000 ms after init, without integration
        };
        enum emDef_Command : int
        {
            emVal_CmdConvert = 2000,
            emVal_CmdBackup = 2001,
            emVal_CmdPlayback = 2002,
            emVal_CmdMute = 2003,
            emVal_CmdPlaybackAudio = 2004,
            emVal_CmdLanguage = 2005, // + language list entry
            emVal_CmdLast = 2105,
        };
        struct stDef_Lang
        {
            int nID;
            QString sName;
        };
        // What the record search sheet gives: the channel list, the range and the stream.
        struct stDef_Selection
        {
            QString sChannels;
            uint64_t nStart = 0;
            uint64_t nEnd = 0;
            bool bLowBitrate = false;
        };
        // The record search sheet (false: cancelled).
        using SelectFn = std::function<bool(CMainWnd_PB *pl_pWnd, stDef_Selection &vl_sel)>;
        // Asked between the two login attempts without integration: the user's name and password
        // for the recorder (false: nothing entered).
        using CredentialsFn = std::function<bool(QString &vl_sUser, QString &vl_sPass)>;
        // True when the page may write this file (a folder the user approved).
        using MayWriteFn = std::function<bool(const QString &vl_sPath)>;
        // The record search sheet of a job (mode 1 conversion, 2 backup; false: cancelled).
        using JobSheetFn = std::function<bool(CMainWnd_PB *pl_pWnd, int vl_nMode, const QString &vl_sCaption,
                                              stDef_SheetResult &vl_result)>;
        // A notice to the user of something refused and why (cause "playback"); an empty text
        // ends the notice of that cause.
        using NoticeFn = std::function<void(const QString &vl_sCause, const QString &vl_sText)>;

        explicit CMainWnd_PB(CEnvObj *pl_pEnv);
        ~CMainWnd_PB() override;

        // The recorder, written by the control before it creates the window.
        void m_S_SetRecorder(const QString &vl_sHost, int vl_nHttpPort);
        // The recorder's credentials without integration (the ones the browser holds).
        void m_S_SetCredentials(const QString &vl_sUser, const QString &vl_sPass);
        void m_S_SetSelect(SelectFn vl_fn) { vm_fnSelect = std::move(vl_fn); }
        void m_S_SetCredentialsPrompt(CredentialsFn vl_fn) { vm_fnCredentials = std::move(vl_fn); }

        bool m_F_b_Init(QWidget *pl_pControl, bool vl_bIntegration, const QString &vl_sUser, const QString &vl_sPass);
        void m_S_Playback(const QString &vl_sCams, uint64_t vl_nStart, uint64_t vl_nEnd, bool vl_bLowBitrate);
        void m_S_PlaybackBySheet();
        void m_S_ShowSetupMenu();
        // The setup menu, built fresh (the caller owns it).
        QMenu *m_F_p_BuildSetupMenu();
        void m_S_OnCommand(int vl_nId);
        // The page's commands; 0.
        int m_F_n_Exec_Cmd(const QString &vl_sCmd, int vl_nParam);
        void m_S_AudioMute(bool vl_bMute);
        // Snapshots: the page's "snapshot" command (the library's dialog) and the page method
        // (files of type 0 jpg, 1 png, else bmp): 0 bad arguments, -1 protected mode, 1 done.
        void m_S_SnapshotAll();
        int m_F_n_Snapshot(const QString &vl_sCams, int vl_nType, const QString &vl_sFolder);
        void m_S_SetMayWrite(MayWriteFn vl_fn) { vm_fnMayWrite = std::move(vl_fn); }
        // Conversion and backup jobs: menu items 2000 and 2001, and the page method (converts on
        // the PC): 0 bad arguments, -1 protected mode, 1 the job ran.
        void m_S_ConvertToAviBySheet();
        void m_S_BackupBySheet();
        int m_F_n_ConvertToAvi(const QString &vl_sCams, uint64_t vl_nStart, uint64_t vl_nEnd, bool vl_bResume,
                               const QString &vl_sFolder);
        void m_S_SetJobSheet(JobSheetFn vl_fn) { vm_fnJobSheet = std::move(vl_fn); }
        void m_S_SetNotice(NoticeFn vl_fn) { vm_fnNotice = std::move(vl_fn); }
        // The refusal of the cameras loaded last: what the login may not play ("" when all may).
        QString m_F_s_PlaybackRefusal() const { return vm_sRefusal; }
        // The exporter's progress hook: posts message 2049 (channel, percentage).
        static void s_S_OnProgressNotify(void *pl_pCtx, int vl_nId, int vl_nProgress);
        // Notifications of the slider (control 1031).
        void m_S_OnSliderNotify(int vl_nId, int vl_nCode);
        // The slider tooltip's text for a position; false: not handled.
        bool m_F_b_SliderToolTip(int vl_nPos, QString &vl_sText) const;
        // The playback library's state hook: posts message 2048 (kind, state).
        static void s_S_OnStateNotify(void *pl_pCtx, int vl_nKind, int vl_nState);
        // The sequential search's hook (context: the window): kind 0 fetches the pictures the
        // dialog wants through the playback; other kinds do nothing.
        static void s_S_OnSequentialSearch(void *pl_pWnd, int vl_nKind, void *pl_pDlg, int vl_nCode);
        // The search library's calls: the browser build of the library, loaded on first use,
        // unless a caller set others. Null when the library cannot be loaded.
        ISearchCalls *m_F_p_SearchCalls();
        void m_S_SetSearchCalls(ISearchCalls *pl_pCalls);
        // The fisheye record of the cell a sequential search runs for (the hook passes it on).
        void m_S_SetSeqFishEye(const void *pl_pFishEye) { vm_pSeqFishEye = pl_pFishEye; }
        const void *m_F_p_SeqFishEye() const { return vm_pSeqFishEye; }

        // Timer passes (the timers run them too).
        void m_S_OnSliderTimer();
        void m_S_OnTextTimer();
        void m_S_OnStateTimer();
        void m_S_OnSelectTimer();

        CPlayback &m_F_r_Playback() { return vm_playback; }
        CWndDivManager_PB *m_F_p_Manager() const { return vm_pManager; }
        CWndDivCtrl_PB *m_F_p_MainCtrl() const;
        CMySliderCtrl *m_F_p_Slider() const { return vm_pSlider; }
        int m_F_n_SlotChannel(int vl_nSlot) const;
        int m_F_n_SpeedIndex() const { return vm_nSpeed; }
        int m_F_n_LastState() const { return vm_nLastState; }
        bool m_F_b_Integration() const { return vm_bIntegration; }
        QString m_F_s_User() const { return vm_sUser; }
        QString m_F_s_Pass() const { return vm_sPass; }
        QString m_F_s_Host() const { return vm_sHost; }
        int m_F_n_Port() const { return vm_nPort; }
        // A GET to the recorder with the login's credentials: the length, negative on failure.
        // Whether the last init failed because the recorder refused the user name and password.
        bool m_F_b_LoginRefused() const { return vm_bLoginRefused; }
        long m_F_n_RecorderGet(const QString &vl_sPath, int vl_nTimeOutMs, QByteArray &vl_body) const { return m_F_n_Get(vl_sPath, vl_nTimeOutMs, vl_body); }
        QString m_F_s_Privilege(int vl_nWhich) const { return vm_sPrivilege[vl_nWhich]; }
        // Channel i may be played: character i of Playback_Privilege is "1".
        bool m_F_b_PlaybackAllowed(int vl_nChannel) const;
        const QVector<stDef_Lang> &m_F_r_Languages() const { return vm_lstLang; }
        QTimer &m_F_r_Timer(int vl_nId);
        CEnvObj *m_F_p_Env() const { return vm_pEnv; }

    signals:
        void Event_Refresh();
        void Event_ChangeText(const QString &vl_sObject, const QString &vl_sText, const QString &vl_sColour, int vl_nBold);
        void Event_PlayStatChange(const QString &vl_sState);
        void Event_SetSpeedCmb(const QString &vl_sLabel);
        void Event_State(int vl_nType, int vl_nState);
        void Event_Progress(int vl_nId, int vl_nProgress);
        void Event_PlaybackTime(const QString &vl_sTime);
        void Event_PlaybackState(const QString &vl_sState);
        void Event_PlaybackSpeed(const QString &vl_sSpeed);

    protected:
        void resizeEvent(QResizeEvent *pl_pEvent) override;

    private:
        bool m_F_b_GetLoginInfo();
        bool m_F_b_ReadLoginAnswer(const QByteArray &vl_body);
        bool m_F_b_SyncSystem();
        void m_S_LoadLanguage();
        void m_S_ReadSystemInfo();
        long m_F_n_Get(const QString &vl_sPath, int vl_nTimeOutMs, QByteArray &vl_body) const;
        void m_S_OnSize(int vl_nCX, int vl_nCY);
        void m_S_PostState(int vl_nKind, int vl_nState);
        QString m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const;
        void m_S_SetFishEye(int vl_nSlot, int vl_nChannel);
        void m_S_JobBySheet(bool vl_bBackup);
        std::shared_ptr<stDef_JobInfo> m_F_p_NewJob(const QString &vl_sCaption);

        CEnvObj *vm_pEnv = nullptr;
        QPointer<QWidget> vm_pControl;
        CWndDivManager_PB *vm_pManager = nullptr;
        QVector<stDef_Lang> vm_lstLang;
        CPlaybackBufCamInfo vm_camInfo[vs_nSlots];
        CPlaybackBufCamText vm_camText[vs_nSlots];
        CPlaybackBufAudio vm_audio;
        std::atomic<int> vm_nSlotCh[vs_nSlots];
        CMySliderCtrl *vm_pSlider = nullptr;
        int vm_nSpeed = 0;
        NoticeFn vm_fnNotice;
        QString vm_sRefusal;
        void m_S_Notice(const QString &vl_sText);
        QString m_F_s_PlayRefusal() const;
        int vm_nLastState = CPlayback::PLAYBACK_STOP;
        bool vm_bIntegration = false;
        bool vm_bInit = false;
        // The recorder and the login.
        QString vm_sHost;
        int vm_nPort = 80;
        QString vm_sUser, vm_sPass;
        QString vm_sPrivilege[3]; // User_Privilege, Preview_Privilege, Playback_Privilege
        SelectFn vm_fnSelect;
        CredentialsFn vm_fnCredentials;
        bool vm_bLoginRefused = false;
        MayWriteFn vm_fnMayWrite;
        JobSheetFn vm_fnJobSheet;
        QTimer vm_tmSlider, vm_tmText, vm_tmState, vm_tmLayout, vm_tmSelect;
        CSmartSearchCalls vm_searchLib;
        ISearchCalls *vm_pSearch = nullptr;
        const void *vm_pSeqFishEye = nullptr;
        CPlayback vm_playback; // last: its workers end before the buffers go
    };
}
