#include "browser/player/CDlg_WaitDlg.h"

#include "global/env/CEnvObj.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nsPlayerOcx
{
    CDlg_WaitDlg::CDlg_WaitDlg(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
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
        connect(&vm_timer, &QTimer::timeout, this, &CDlg_WaitDlg::m_S_OnTimer);
    }

    QString CDlg_WaitDlg::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
    {
        QString text = vl_sDefault;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
        return text;
    }

    QString CDlg_WaitDlg::m_F_s_CloseText(int vl_nSeconds) const
    {
        return m_F_s_Lang(QStringLiteral("WaitDlgCloseMsg"), QStringLiteral("This window closes in %d seconds."))
            .replace(QLatin1String("%d"), QString::number(vl_nSeconds));
    }

    void CDlg_WaitDlg::m_S_Start()
    {
        setWindowTitle(vm_sTitle);
        vm_pText->setText(vm_sMessage);
        vm_pCloseMsg->setText(m_F_s_CloseText(vm_nTimeOut / 1000));
        vm_pOK->setText(m_F_s_Lang(QStringLiteral("OK"), QStringLiteral("OK")));
        vm_pCancel->setText(m_F_s_Lang(QStringLiteral("Cancel"), QStringLiteral("Cancel")));
        vm_clock.start();
        vm_timer.start(vm_pCurrent && vm_pTotal ? 100 : 1000);
        const int m = vm_nMode;
        vm_pOK->setVisible(!(m == 0 || m == 2 || m == 4));
        vm_pCancel->setVisible(!(m == 0 || m == 1 || m == 4));
        vm_pProgress->setVisible(!(m == 0 || m == 3));
        vm_pCloseMsg->setVisible(m == 3);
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
        if (vm_pDone && *vm_pDone)
        {
            done(QDialog::Accepted);
            return;
        }
        const qint64 elapsed = vm_clock.isValid() ? vm_clock.elapsed() : 0;
        if (elapsed > vm_nTimeOut)
        {
            // The player's build: the time running out counts as OK.
            done(QDialog::Accepted);
            return;
        }
        if (vm_pCurrent && vm_pTotal)
        {
            const int cur = *vm_pCurrent, total = *vm_pTotal;
            const int step = total / 100;
            const int pct = step == 0 ? 0 : cur / step;
            vm_pProgress->setValue(std::clamp(pct, 0, 100));
            vm_pText->setText(QStringLiteral("%1...%2%\n%3/%4").arg(vm_sMessage).arg(pct).arg(cur).arg(total));
        }
        else
        {
            vm_pCloseMsg->setText(m_F_s_CloseText(int(vm_nTimeOut / 1000 - elapsed / 1000)));
            const int next = vm_pProgress->value() + 10;
            vm_pProgress->setValue(next > 100 ? 0 : next);
        }
        update();
    }
}
