#pragma once

// The server ports dialog: the four ports of the suite's servers, whether the system
// management service starts the servers, and starting and stopping the RTSP and HTTPS
// services by hand. It edits the environment's own system document and saves it itself.

#include "base/CStdThread.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CEnvObj;
class CSetupJournal;
class CShmSystem;
class CXmlObj;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct stDef_SystemInfo;

class CDlgServerSetup : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nSlotRtsp = 10;
    static constexpr int vs_nSlotHttps = 16;
    static constexpr int vs_nSlotOnvif = 18;
    static constexpr int vs_nWaitChecks = 21; // checks, one second apart
    static constexpr int vs_nOnvifGraceMs = 2000;
    // A waiting worker ends within a tenth of a second of being asked; one that is ending the
    // proxy may need its grace time and the wait for the process.
    static constexpr int vs_nCloseWaitMs = 6000;

    CDlgServerSetup(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CDlgServerSetup() override;

    // Runs the dialog modally; 1 (OK) or 2 (Cancel).
    static int s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent);

    // Validates the four port texts in order; the first failure shows its box and gives false.
    bool m_F_b_CheckPort();
    void m_S_OnStart();
    void m_S_OnStop();
    void OnOK();
    void m_S_UpdateServerState();
    void m_S_ReloadLanguage();

    bool m_F_b_Running() const { return vm_nRunning != 0; }
    QLineEdit *m_F_p_Http() const { return vm_pEdHttp; }
    QLineEdit *m_F_p_Https() const { return vm_pEdHttps; }
    QLineEdit *m_F_p_Rtsp() const { return vm_pEdRtsp; }
    QLineEdit *m_F_p_Onvif() const { return vm_pEdOnvif; }
    QCheckBox *m_F_p_AutoRun() const { return vm_pChkAutoRun; }
    QPushButton *m_F_p_Start() const { return vm_pBtnStart; }
    QPushButton *m_F_p_Stop() const { return vm_pBtnStop; }
    QPushButton *m_F_p_OK() const { return vm_pBtnOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pBtnCancel; }
    QPushButton *m_F_p_Default(int vl_nIndex) const { return vm_pBtnDefault[vl_nIndex]; }
    QLabel *m_F_p_Status() const { return vm_pStatus; }

    // The worker procedures: wait (up to 20 s) for both services up, or both down.
    static unsigned long s_F_n_WaitStartThread(void *pl_pArg);
    static unsigned long s_F_n_WaitStopThread(void *pl_pArg);

private:
    struct stDef_Wait;
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    void m_S_Warn(const QString &vl_sText);
    bool m_F_b_WriteAndSave(bool vl_bAutoRun);
    void m_S_StartServer();
    void m_S_LoadButtonSkin();
    static bool s_F_b_Live(stDef_SystemInfo *pl_pInfo, int vl_nSlot);
    static unsigned long s_F_n_Wait(stDef_Wait *pl_pWait, bool vl_bUp);

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CShmSystem *vm_pShmSystem = nullptr;
    std::unique_ptr<CSetupJournal> vm_pJournal;
    QCheckBox *vm_pChkAutoRun = nullptr;
    QPushButton *vm_pBtnStart = nullptr;
    QPushButton *vm_pBtnStop = nullptr;
    QPushButton *vm_pBtnDefault[4] = {};
    QPushButton *vm_pBtnOK = nullptr;
    QPushButton *vm_pBtnCancel = nullptr;
    QLineEdit *vm_pEdHttp = nullptr;
    QLineEdit *vm_pEdHttps = nullptr;
    QLineEdit *vm_pEdRtsp = nullptr;
    QLineEdit *vm_pEdOnvif = nullptr;
    QLabel *vm_pStatus = nullptr;
    QLabel *vm_pLblGroup = nullptr;
    QLabel *vm_pLbl[4] = {};
    int vm_nRunning = 0;
    std::shared_ptr<stDef_Wait> vm_pWait;
    CStdThread vm_objThread;
};
