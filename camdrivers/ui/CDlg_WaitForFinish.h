#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class CStdThread;
class QLabel;
class QProgressBar;

// The small modal dialog shown while a camera request runs on another thread: a line of
// text and a progress bar that steps every 500 ms. It ends with the OK result at the first
// tick that finds the caller's done flag set. Enter and Escape do nothing; the close box
// cancels only when a flag was given (without one nothing could end the dialog but its
// owner).
class CDlg_WaitForFinish : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerID = 1000;
    static constexpr int vs_nPeriod = 500; // ms
    static constexpr int vs_nStep = 10;

    CDlg_WaitForFinish(const QString &vl_sCaption, const QString &vl_sMessage, const std::atomic<bool> *pl_pDone,
                       QWidget *pl_pParent = nullptr);
    ~CDlg_WaitForFinish() override;

    // One tick of timer 1000 (also what the timer runs).
    void m_S_OnTimer();
    int m_F_n_Progress() const { return vm_nProgress; }
    // The next position: +10, back to 0 once past 100.
    static int s_F_n_NextProgress(int vl_nPos) { return vl_nPos + vs_nStep > 100 ? 0 : vl_nPos + vs_nStep; }

    QLabel *m_F_p_Text() const { return vm_pText; }
    QProgressBar *m_F_p_Progress() const { return vm_pProgress; }

protected:
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    void reject() override;

private:
    QString vm_sCaption;
    QString vm_sMessage;
    const std::atomic<bool> *vm_pDone = nullptr;
    int vm_nProgress = 0;
    QLabel *vm_pText = nullptr;
    QProgressBar *vm_pProgress = nullptr;
    QTimer vm_timer;
};

// Runs the wait dialog modally on the calling (GUI) thread with the parent and returns when
// it closes: 1 when the flag ended it, 2 when it was cancelled, 0 when it cannot be shown
// (no application, or not the GUI thread).
int gDlg_S_WaitForFinish(const QString &vl_sCaption, const QString &vl_sMessage, const std::atomic<bool> *pl_pDone,
                         QWidget *pl_pParent);

// One camera request behind the wait dialog: clears the done flag, runs vl_fnWork once on
// the worker, shows the dialog until the work sets the flag, then waits for the worker to
// end (at most vl_nJoinMs) so that nothing the work uses is released under it. The work
// itself is kept alive by the worker should the wait run out. Texts are language keys.
// Result: true when the work ran to its end before this returned.
bool gDlg_F_b_RunWithWait(CStdThread &vl_objWorker, const QString &vl_sCaptionKey, const QString &vl_sMessageKey,
                          std::function<void()> vl_fnWork, QWidget *pl_pParent = nullptr, int vl_nJoinMs = 15000);
