/*
 * Shows a wait dialog that either follows a pair of counters or counts down the seconds left. The
 * caller fills in the public fields before exec, because m_S_Start reads them to set the texts,
 * the timer period and the visible controls. From then on m_S_OnTimer polls the done flag, then
 * the time-out, and only then updates the display. The pointed-to values belong to the caller and
 * must outlive the run.
 */
#include "gui/dialogs/CDlg_WaitDlgBase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDlg_WaitDlgBase::CDlg_WaitDlgBase(TextFn vl_fnText, int vl_nTimeOutResult, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_fnText(std::move(vl_fnText)), vm_nTimeOutResult(vl_nTimeOutResult)
{
    setObjectName(QStringLiteral("CDlg_WaitDlg"));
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
    connect(&vm_timer, &QTimer::timeout, this, &CDlg_WaitDlgBase::m_S_OnTimer);
}

int CDlg_WaitDlgBase::s_F_n_Percent(int vl_nCurrent, int vl_nTotal)
{
    const int step = vl_nTotal / 100;
    // A total below 100 gives step 0, so 0 is returned instead of dividing by it. For 250 of 1000
    // the step is 10 and the result 25.
    return step == 0 ? 0 : vl_nCurrent / step;
}

QString CDlg_WaitDlgBase::m_F_s_CloseText(int vl_nSeconds) const
{
    const QString def = QStringLiteral("This window closes in %d seconds.");
    QString text = vm_fnText ? vm_fnText(QStringLiteral("WaitDlgCloseMsg"), def) : def;
    return text.replace(QLatin1String("%d"), QString::number(vl_nSeconds));
}

void CDlg_WaitDlgBase::m_S_Start()
{
    auto text = [this](const char *key, const char *def) {
        return vm_fnText ? vm_fnText(QString::fromLatin1(key), QString::fromLatin1(def)) : QString::fromLatin1(def);
    };
    setWindowTitle(vm_sTitle);
    vm_pText->setText(vm_sMessage);
    vm_pCloseMsg->setText(m_F_s_CloseText(vm_nTimeOut / 1000));
    vm_pOK->setText(text("OK", "OK"));
    vm_pCancel->setText(text("Cancel", "Cancel"));
    vm_clock.start();
    // Counters are polled ten times a second; the countdown needs only one tick per second.
    vm_timer.start(vm_pCurrent && vm_pTotal ? 100 : 1000);
    const int m = vm_nMode;
    // Mode 0 shows neither buttons nor bar, 1 OK and the bar, 2 Cancel and the bar, 3 both buttons
    // and the countdown text, 4 the bar alone.
    vm_pOK->setVisible(!(m == 0 || m == 2 || m == 4));
    vm_pCancel->setVisible(!(m == 0 || m == 1 || m == 4));
    vm_pProgress->setVisible(!(m == 0 || m == 3));
    vm_pCloseMsg->setVisible(m == 3);
    // Subtracting the dialog's own centre puts its middle over the parent's middle.
    if (parentWidget())
        move(parentWidget()->mapToGlobal(parentWidget()->rect().center()) - rect().center());
}

int CDlg_WaitDlgBase::exec()
{
    m_S_Start();
    const int r = QDialog::exec();
    // Whichever way the dialog ended, no tick may reach it once it is closed.
    vm_timer.stop();
    return r;
}

void CDlg_WaitDlgBase::m_S_OnTimer()
{
    // Checked before the time-out, so work finished on the last tick still counts as accepted.
    if (vm_pDone && *vm_pDone)
    {
        done(QDialog::Accepted);
        return;
    }
    // A tick run by hand before m_S_Start finds no started clock and counts as 0 ms.
    const qint64 elapsed = vm_clock.isValid() ? vm_clock.elapsed() : 0;
    // A time-out of 0 does not mean unlimited: the dialog ends on the first tick after more than 0
    // ms.
    if (elapsed > vm_nTimeOut)
    {
        done(vm_nTimeOutResult);
        return;
    }
    if (vm_pCurrent && vm_pTotal)
    {
        const int cur = *vm_pCurrent, total = *vm_pTotal;
        const int pct = s_F_n_Percent(cur, total);
        // The bar ignores values outside its range, so the percentage is clamped first.
        vm_pProgress->setValue(std::clamp(pct, 0, 100));
        vm_pText->setText(QStringLiteral("%1...%2%\n%3/%4").arg(vm_sMessage).arg(pct).arg(cur).arg(total));
    }
    else
    {
        // Both parts are cut to whole seconds: 5000 ms with 2100 elapsed shows 5 - 2 = 3.
        vm_pCloseMsg->setText(m_F_s_CloseText(int(vm_nTimeOut / 1000 - elapsed / 1000)));
        const int next = vm_pProgress->value() + 10;
        // The bar fills in steps of 10 and starts again at 0 after reaching 100.
        vm_pProgress->setValue(next > 100 ? 0 : next);
    }
    update();
}
