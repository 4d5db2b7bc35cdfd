/*
 * Shows a modal wait window that ends on a button, on a done flag or on a timeout. The caller sets
 * title, message, mode, timeout and optional pointers first; exec then applies them through
 * m_S_Start and runs the timer that drives m_S_OnTimer. With both counter pointers set the window
 * reports real progress, otherwise it counts down the seconds left. The result is Accepted for OK
 * or the done flag, and Rejected for Cancel or the timeout.
 */
#include "browser/live/CDlg_WaitDlg.h"

#include "global/env/CEnvObj.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDlg_WaitDlg::CDlg_WaitDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    auto *lay = new QVBoxLayout(this);
    vm_pText = new QLabel(this);
    vm_pProgress = new QProgressBar(this);
    vm_pProgress->setRange(0, 100);
    vm_pCloseMsg = new QLabel(this);
    auto *buttons = new QHBoxLayout;
    vm_pOK = new QPushButton(this);
    vm_pCancel = new QPushButton(this);
    buttons->addStretch();
    buttons->addWidget(vm_pOK);
    buttons->addWidget(vm_pCancel);
    lay->addWidget(vm_pText);
    lay->addWidget(vm_pProgress);
    lay->addWidget(vm_pCloseMsg);
    lay->addLayout(buttons);
    connect(vm_pOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&vm_timer, &QTimer::timeout, this, &CDlg_WaitDlg::m_S_OnTimer);
}

QString CDlg_WaitDlg::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
{
    QString text = vl_sDefault;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
    return text;
}

int CDlg_WaitDlg::s_F_n_Percent(int vl_nCurrent, int vl_nTotal)
{
    // Integer steps: a total of 250 gives a step of 2, so 100 becomes 50, but 250 becomes 125,
    // hence the clamp before the bar is set. A total below 100 gives step 0, and the check avoids
    // dividing by it.
    const int step = vl_nTotal / 100;
    return step == 0 ? 0 : vl_nCurrent / step;
}

void CDlg_WaitDlg::m_S_Start()
{
    setWindowTitle(vm_sTitle);
    vm_pText->setText(vm_sMessage);
    // The %d is replaced as plain text, so a translation has to contain it literally; 3000 ms
    // shows as 3.
    vm_pCloseMsg->setText(m_F_s_Lang(QStringLiteral("WaitDlgCloseMsg"), QStringLiteral("This window closes in %d seconds."))
                              .replace(QLatin1String("%d"), QString::number(vm_nTimeOut / 1000)));
    vm_pOK->setText(m_F_s_Lang(QStringLiteral("OK"), QString()));
    vm_pCancel->setText(m_F_s_Lang(QStringLiteral("Cancel"), QString()));
    const bool counts = vm_pCurrent && vm_pTotal;
    vm_clock.start();
    vm_timer.start(counts ? 100 : 1000);
    // Mode 0 shows the message alone, 1 adds OK and the bar, 2 Cancel and the bar, 3 both buttons
    // and the closing text, 4 just the bar.
    const bool hideOK = vm_nMode == 0 || vm_nMode == 2 || vm_nMode == 4;
    const bool hideCancel = vm_nMode == 0 || vm_nMode == 1 || vm_nMode == 4;
    const bool hideBar = vm_nMode == 0 || vm_nMode == 3;
    const bool hideClose = vm_nMode != 3;
    vm_pOK->setVisible(!hideOK);
    vm_pCancel->setVisible(!hideCancel);
    vm_pProgress->setVisible(!hideBar);
    vm_pCloseMsg->setVisible(!hideClose);
    if (parentWidget())
        move(parentWidget()->mapToGlobal(parentWidget()->rect().center()) - rect().center());
}

int CDlg_WaitDlg::exec()
{
    m_S_Start();
    const int r = QDialog::exec();
    vm_timer.stop();
    return r;
}

void CDlg_WaitDlg::m_S_OnTimer()
{
    // The done flag is tested before the timeout, so work that finished by the last tick still
    // counts as accepted.
    if (vm_pDone && *vm_pDone)
    {
        done(QDialog::Accepted);
        return;
    }
    const qint64 elapsed = vm_clock.isValid() ? vm_clock.elapsed() : 0;
    if (elapsed > vm_nTimeOut)
    {
        done(QDialog::Rejected);
        return;
    }
    if (vm_pCurrent && vm_pTotal)
    {
        const int cur = *vm_pCurrent, total = *vm_pTotal;
        const int pct = s_F_n_Percent(cur, total);
        vm_pProgress->setValue(std::clamp(pct, 0, 100));
        vm_pText->setText(QStringLiteral("%1...%2%\n%3/%4").arg(vm_sMessage).arg(pct).arg(cur).arg(total));
    }
    else
    {
        // Both parts are cut to whole seconds: with a timeout of 3000 and 1005 ms elapsed, 3 - 1
        // leaves 2.
        const int left = int(vm_nTimeOut / 1000 - elapsed / 1000);
        vm_pCloseMsg->setText(m_F_s_Lang(QStringLiteral("WaitDlgCloseMsg"), QStringLiteral("This window closes in %d seconds."))
                                  .replace(QLatin1String("%d"), QString::number(left)));
        const int next = vm_pProgress->value() + 10;
        vm_pProgress->setValue(next > 100 ? 0 : next);
    }
    update();
}
