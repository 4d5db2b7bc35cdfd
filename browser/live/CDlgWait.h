#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>

class QProgressBar;

namespace nsLiveOcx
{
    // The log viewer's busy dialog (dialog 296 "Wait"): a progress bar that moves in steps of 2
    // every 500 ms while the watched busy flag is set; the dialog closes once it is clear.
    class CDlgWait : public QDialog
    {
        Q_OBJECT
    public:
        static constexpr int vs_nTimerID = 10000;
        static constexpr int vs_nPeriodMs = 500;
        static constexpr int vs_nIdProgress = 241;

        explicit CDlgWait(const std::atomic<int32_t> *pl_pBusy, QWidget *pl_pParent = nullptr);

        int exec() override;
        // Range, position and timer as exec sets them up.
        void m_S_Start();
        // One tick of timer 10000.
        void m_S_OnTimer();

        QProgressBar *m_F_p_Progress() const { return vm_pProgress; }
        bool m_F_b_TimerActive() const { return vm_timer.isActive(); }

    protected:
        // A tick of a timer other than the dialog's own kills that timer.
        void timerEvent(QTimerEvent *pl_pEvent) override;

    private:
        const std::atomic<int32_t> *vm_pBusy = nullptr;
        QProgressBar *vm_pProgress = nullptr;
        QTimer vm_timer;
    };
}
