#pragma once

#include "gui/dialogs/CSyncText.h"
#include "platform/WinTypes.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

// What the caller hands to gLib_F_n_WaitDlg. The caller keeps writing the title, text,
// stop flag and position from its worker thread while the dialog runs; they must stay
// valid until the function returns. Strings go through CSyncText and the flag and position
// are atomics, so the dialog never sees a half-written value.
struct stDef_WaitDlgInfo
{
    const CSyncText *vm_pTitle = nullptr;      // null: the default caption stays
    const CSyncText *vm_pText = nullptr;       // null: the text stays empty
    QString vm_sCancel;                        // empty: no Cancel button
    const std::atomic<uint8_t> *vm_pStop = nullptr; // the dialog ends when it holds 1
    uint32_t vm_nTimeOut = 0;                  // ms; 0: none
    uint32_t vm_nRange = 0;                    // upper end of the progress; 0: endless sweep
    const std::atomic<int32_t> *vm_pPos = nullptr;  // null: endless sweep
};

// The modal wait dialog: a line of text, a progress bar and an optional Cancel button,
// refreshed from the caller's values every 100 ms.
class CDlgWait : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerID = 1000;
    static constexpr int vs_nPeriod = 100; // ms

    // Results of the dialog (and of gLib_F_n_WaitDlg).
    static constexpr int vs_nResCancel = 0;
    static constexpr int vs_nResTimeOut = 1;
    static constexpr int vs_nResStopped = 2;
    static constexpr int vs_nResOther = -1;

    explicit CDlgWait(const stDef_WaitDlgInfo &vl_info, QWidget *pl_pParent = nullptr);
    ~CDlgWait() override;

    int m_F_n_Result() const { return m_nResult; }
    // One pass of the 100 ms timer (also what the timer runs).
    void m_S_OnTimer();

    // The endless sweep: steps of 2, back to 0 after 100.
    static int s_F_n_NextSweep(int vl_nPos) { return vl_nPos >= 100 ? 0 : vl_nPos + 2; }

    QLabel *m_F_p_Text() const { return m_pText; }
    QProgressBar *m_F_p_Progress() const { return m_pProgress; }
    QPushButton *m_F_p_Cancel() const { return m_pCancel; }

protected:
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    void showEvent(QShowEvent *pl_pEvent) override;
    void reject() override;

private:
    void m_S_Layout();
    void m_S_End(int vl_nResult);
    // Title, text and position from the caller's values; vl_bStep moves the endless sweep on.
    void m_S_Refresh(bool vl_bStep);

    stDef_WaitDlgInfo m_info;
    uint32_t m_nElapsed = 0;
    QString m_sTitleShown;
    QString m_sTextShown;
    QLabel *m_pText = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QPushButton *m_pCancel = nullptr;
    QTimer m_timer;
    int m_nResult = vs_nResOther;
    bool m_bEndless = true;
};

// Shows the wait dialog modally on the calling (GUI) thread until the caller's stop flag
// becomes 1 (2), the time-out elapses (1), or the user cancels or closes it (0); -1 when it
// ends otherwise or cannot be shown (no application, or not the GUI thread).
extern "C" int gLib_F_n_WaitDlg(stDef_WaitDlgInfo vl_info);
