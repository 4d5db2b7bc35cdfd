/*
 * Shows a modal progress bar that polls a shared busy flag: exec resets the bar and starts the
 * timer, and each tick either moves the bar or closes the dialog.
 */
#include "browser/live/CDlgWait.h"

#include <QProgressBar>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace nsLiveOcx
{
    CDlgWait::CDlgWait(const std::atomic<int32_t> *pl_pBusy, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pBusy(pl_pBusy)
    {
        setWindowTitle(QStringLiteral("Wait"));
        auto *lay = new QVBoxLayout(this);
        vm_pProgress = new QProgressBar(this);
        vm_pProgress->setObjectName(QString::number(vs_nIdProgress));
        vm_pProgress->setTextVisible(false);
        lay->addWidget(vm_pProgress);
        resize(260, 60);
        connect(&vm_timer, &QTimer::timeout, this, &CDlgWait::m_S_OnTimer);
    }

    void CDlgWait::m_S_Start()
    {
        vm_pProgress->setRange(0, 100);
        vm_pProgress->setValue(0);
        vm_timer.start(vs_nPeriodMs);
    }

    int CDlgWait::exec()
    {
        m_S_Start();
        const int r = QDialog::exec();
        vm_timer.stop();
        return r;
    }

    void CDlgWait::m_S_OnTimer()
    {
        // A null flag pointer counts as not busy, so the first tick closes the dialog.
        if (vm_pBusy && vm_pBusy->load() != 0)
        {
            const int pos = vm_pProgress->value();
            // The value runs 0, 2, up to 100 and then back to 0, so it shows activity, not a share
            // of work done.
            vm_pProgress->setValue(pos >= 100 ? 0 : pos + 2);
            return;
        }
        vm_timer.stop();
        done(QDialog::Accepted);
    }

    // vm_timer is a QTimer object that handles its own events, so only timers started on the
    // dialog itself arrive here.
    void CDlgWait::timerEvent(QTimerEvent *pl_pEvent)
    {
        killTimer(pl_pEvent->timerId());
    }
}
