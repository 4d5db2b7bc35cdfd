#pragma once

#include "browser/player/CMainWnd_PB.h"
#include "browser/player/PlayerJobs.h"
#include "browser/player/PptSearchRules.h"
#include "gui/sheets/CFontPropertySheet.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>

#include <functional>

class CEnvObj;

namespace nsPlayerOcx
{
    class CPptPageSearchNormal;
    class CPptPageSearchSimple;

    // The record search sheet: which cameras and which time range to play back (mode 0),
    // convert (1) or back up (2). The caller reads the result after the modal loop ends with OK.
    class CPptSheetSearch : public CFontPropertySheet
    {
        Q_OBJECT
    public:
        // A message box: icon, caption, text, buttons; the button pressed.
        using MessageFn = std::function<int(QMessageBox::Icon, const QString &, const QString &,
                                            QMessageBox::StandardButtons)>;
        // A GET to the recorder (path, time-out ms, body); negative on failure.
        using GetFn = std::function<long(const QString &, int, QByteArray &)>;

        CPptSheetSearch(CEnvObj *pl_pEnv, int vl_nMode, const QString &vl_sCaption, int vl_nCamera,
                        QWidget *pl_pParent, UINT vl_nStartPage);
        ~CPptSheetSearch() override;

        // Result, filled on OK.
        stDef_SheetResult vm_stResult;

        CEnvObj *m_F_p_Env() const { return vm_pEnv; }
        int m_F_n_Mode() const { return vm_nMode; }
        QString m_F_s_Caption() const { return vm_sCaption; }
        const TIME_ZONE_INFORMATION *m_F_p_Zone() const;

        // The user's Playback_Privilege text: camera k is offered when character k is "1".
        void m_S_SetPrivilege(const QString &vl_s) { vm_sPrivilege = vl_s; }
        QString m_F_s_Privilege() const { return vm_sPrivilege; }
        bool m_F_b_Permitted(int vl_nCamera) const;

        // The recorder the Normal page asks over its remote-playback connection.
        struct stDef_Recorder
        {
            QString sHost;
            int nPort = 0;
            QString sUser, sPass;
        };
        void m_S_SetRecorder(const stDef_Recorder &vl_rec) { vm_stRecorder = vl_rec; }
        const stDef_Recorder &m_F_r_Recorder() const { return vm_stRecorder; }

        void m_S_SetGet(GetFn vl_fn) { vm_fnGet = std::move(vl_fn); }
        // The recorder's disks from "Backup.cgi?action=ChkDisk" (3000 ms); empty without answer.
        QStringList m_F_l_RecorderDisks() const;

        void m_S_SetMessage(MessageFn vl_fn) { vm_fnMessage = std::move(vl_fn); }
        int m_F_n_Message(QMessageBox::Icon vl_eIcon, const QString &vl_sCaption, const QString &vl_sText,
                          QMessageBox::StandardButtons vl_eButtons = QMessageBox::Ok);
        QString m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const;

        // A page's input on OK through the result rules: the messages they call for, and the
        // result filled when complete.
        bool m_F_b_ApplyInput(const PptSearchRules::stDef_PageInput &vl_in);

        CPptPageSearchNormal *m_F_p_NormalPage() const { return vm_pNormal; }
        CPptPageSearchSimple *m_F_p_SimplePage() const { return vm_pSimple; }

        bool OnInitDialog() override;
        // OK ends the sheet only when the active page's input is complete.
        void accept() override;

        // The sheet over the main window's recorder and user, run modally (false: cancelled).
        // The main window's job hook (menu items 2000/2001) runs it with mode 1 or 2.
        static bool s_F_b_Run(CMainWnd_PB *pl_pWnd, int vl_nMode, const QString &vl_sCaption,
                              stDef_SheetResult &vl_out);
        // The same in mode 0, for the main window's playback search hook.
        static bool s_F_b_Select(CMainWnd_PB *pl_pWnd, CMainWnd_PB::stDef_Selection &vl_sel);

    private:
        CEnvObj *vm_pEnv = nullptr;
        int vm_nMode = 0;
        QString vm_sCaption;
        QString vm_sPrivilege;
        GetFn vm_fnGet;
        MessageFn vm_fnMessage;
        stDef_Recorder vm_stRecorder;
        CPptPageSearchNormal *vm_pNormal = nullptr;
        CPptPageSearchSimple *vm_pSimple = nullptr;
    };
}
