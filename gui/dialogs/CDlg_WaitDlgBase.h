#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The browser controls' short wait dialog (dialog 104): a message, a progress bar or a
// countdown, and OK/Cancel as the mode shows them. It ends with OK when the done flag is seen
// or OK is pressed, with Cancel on Cancel, and on time-out with the result the control gives.
class CDlg_WaitDlgBase : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerID = 1000;
    static constexpr int vs_nIdOK = 201, vs_nIdCancel = 202, vs_nIdProgress = 209, vs_nIdText = 210, vs_nIdClose = 211;
    // A language text by key, or the default.
    using TextFn = std::function<QString(const QString &, const QString &)>;

    CDlg_WaitDlgBase(TextFn vl_fnText, int vl_nTimeOutResult, QWidget *pl_pParent);

    QString vm_sTitle;
    QString vm_sMessage;
    const uint8_t *vm_pDone = nullptr;    // optional
    int vm_nTimeOut = 0;                  // ms
    const int32_t *vm_pCurrent = nullptr; // optional, with vm_pTotal
    const int32_t *vm_pTotal = nullptr;
    int vm_nMode = 0;                     // 0..4

    // Runs modally: QDialog::Accepted (OK) or QDialog::Rejected (Cancel).
    int exec() override;
    // Texts, mode and timer as exec sets them up (exec calls it; a modeless show may too).
    void m_S_Start();
    // One tick of timer 1000 (the timer runs it too); the clock is the dialog's own.
    void m_S_OnTimer();

    QPushButton *m_F_p_OK() const { return vm_pOK; }
    QPushButton *m_F_p_Cancel() const { return vm_pCancel; }
    QProgressBar *m_F_p_Progress() const { return vm_pProgress; }
    QLabel *m_F_p_Text() const { return vm_pText; }
    QLabel *m_F_p_CloseMsg() const { return vm_pCloseMsg; }
    int m_F_n_Period() const { return vm_timer.interval(); }

    // The percentage of "%s...%d%%\n%d/%d" and of the bar for a count pair.
    static int s_F_n_Percent(int vl_nCurrent, int vl_nTotal);

private:
    QString m_F_s_CloseText(int vl_nSeconds) const;

    TextFn vm_fnText;
    int vm_nTimeOutResult;
    QElapsedTimer vm_clock;
    QTimer vm_timer;
    QPushButton *vm_pOK = nullptr;
    QPushButton *vm_pCancel = nullptr;
    QProgressBar *vm_pProgress = nullptr;
    QLabel *vm_pText = nullptr;
    QLabel *vm_pCloseMsg = nullptr;
};
