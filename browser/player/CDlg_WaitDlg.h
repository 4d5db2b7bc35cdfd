#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>

class CEnvObj;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nsPlayerOcx
{
    // The player's wait dialog (dialog 104): a message, a progress bar or a countdown, OK and
    // Cancel as the mode shows them. The player's build ends with OK when its time runs out.
    class CDlg_WaitDlg : public QDialog
    {
        Q_OBJECT
    public:
        static constexpr int vs_nTimerID = 1000;

        explicit CDlg_WaitDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);

        QString vm_sTitle;
        QString vm_sMessage;
        const uint8_t *vm_pDone = nullptr;    // optional
        int vm_nTimeOut = 0;                  // ms
        const int32_t *vm_pCurrent = nullptr; // optional, with vm_pTotal
        const int32_t *vm_pTotal = nullptr;
        int vm_nMode = 0;                     // 0..4

        int exec() override;
        // Texts, mode and timer as exec sets them up.
        void m_S_Start();
        // One tick of timer 1000.
        void m_S_OnTimer();

        QPushButton *m_F_p_OK() const { return vm_pOK; }
        QPushButton *m_F_p_Cancel() const { return vm_pCancel; }
        QProgressBar *m_F_p_Progress() const { return vm_pProgress; }
        QLabel *m_F_p_Text() const { return vm_pText; }
        QLabel *m_F_p_CloseMsg() const { return vm_pCloseMsg; }
        int m_F_n_Period() const { return vm_timer.interval(); }

    private:
        QString m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const;
        QString m_F_s_CloseText(int vl_nSeconds) const;

        CEnvObj *vm_pEnv = nullptr;
        QElapsedTimer vm_clock;
        QTimer vm_timer;
        QPushButton *vm_pOK = nullptr;
        QPushButton *vm_pCancel = nullptr;
        QProgressBar *vm_pProgress = nullptr;
        QLabel *vm_pText = nullptr;
        QLabel *vm_pCloseMsg = nullptr;
    };
}
