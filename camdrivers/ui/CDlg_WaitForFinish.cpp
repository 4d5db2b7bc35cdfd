/*
 * Runs a piece of work on a worker thread while a modal dialog with a moving bar keeps the user
 * waiting. gDlg_F_b_RunWithWait starts the worker and opens the dialog, whose timer polls an
 * atomic flag that WorkProc sets at the end. The bar only shows activity and doesn't measure the
 * work. The work and its flag sit in one shared object, held by both the caller and the worker.
 */
#include "camdrivers/ui/CDlg_WaitForFinish.h"

#include "base/CSFunc.h"
#include "base/CStdThread.h"
#include "global/env/CAppEnv.h"
#include "gui/core/CDlgUnit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <memory>

CDlg_WaitForFinish::CDlg_WaitForFinish(const QString &vl_sCaption, const QString &vl_sMessage,
                                       const std::atomic<bool> *pl_pDone, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_sCaption(vl_sCaption), vm_sMessage(vl_sMessage), vm_pDone(pl_pDone)
{
    setObjectName(QStringLiteral("3033"));
    setWindowTitle(vm_sCaption);
    vm_pText = new QLabel(vm_sMessage, this);
    vm_pText->setObjectName(QStringLiteral("3062"));
    vm_pProgress = new QProgressBar(this);
    vm_pProgress->setObjectName(QStringLiteral("3064"));
    vm_pProgress->setRange(0, 100);
    vm_pProgress->setValue(0);
    vm_pProgress->setTextVisible(false);

    const QSize base = CDlgUnit::s_F_sz_BaseUnits(font());
    auto x = [&](int u) { return CDlgUnit::s_F_n_ToPixelX(base, u); };
    auto y = [&](int u) { return CDlgUnit::s_F_n_ToPixelY(base, u); };
    setFixedSize(x(186), y(54));
    vm_pText->setGeometry(x(7), y(7), x(172), y(12));
    vm_pProgress->setGeometry(x(7), y(26), x(172), y(14));

    vm_timer.setTimerType(Qt::PreciseTimer);
    vm_timer.setInterval(vs_nPeriod);
    connect(&vm_timer, &QTimer::timeout, this, &CDlg_WaitForFinish::m_S_OnTimer);
    vm_timer.start();
}

CDlg_WaitForFinish::~CDlg_WaitForFinish() = default;

void CDlg_WaitForFinish::m_S_OnTimer()
{
    if (vm_pDone && vm_pDone->load())
    {
        vm_timer.stop();
        done(QDialog::Accepted);
    }
    vm_nProgress = s_F_n_NextProgress(vm_nProgress);
    vm_pProgress->setValue(vm_nProgress);
}

// Enter and Escape are swallowed, so a stray key press can't end the wait. The close box still
// gets through to reject().
void CDlg_WaitForFinish::keyPressEvent(QKeyEvent *pl_pEvent)
{
    switch (pl_pEvent->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        pl_pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pl_pEvent);
    }
}

void CDlg_WaitForFinish::reject()
{
    // Without a flag a request to close is ignored.
    if (vm_pDone)
    {
        vm_timer.stop();
        QDialog::reject();
    }
}

// Returns 1 when the flag ended the wait, 2 when the user closed the dialog, and 0 at once when
// called off the user-interface thread, where no widget may be created.
int gDlg_S_WaitForFinish(const QString &vl_sCaption, const QString &vl_sMessage, const std::atomic<bool> *pl_pDone,
                         QWidget *pl_pParent)
{
    if (!qApp || QThread::currentThread() != qApp->thread())
    {
        CSFunc::s_S_Debug("gDlg_S_WaitForFinish: not on the user-interface thread");
        return 0;
    }
    CDlg_WaitForFinish dlg(vl_sCaption, vl_sMessage, pl_pDone, pl_pParent);
    return dlg.exec() == QDialog::Accepted ? 1 : 2;
}

namespace
{
    struct stDef_Work
    {
        std::function<void()> fnWork;
        std::atomic<bool> bDone{false};
    };

    // One pass: the argument is a heap copy of the shared work, released here, so a worker
    // that outlives its owner still holds what it runs.
    unsigned long WorkProc(void *pl_pArg)
    {
        std::unique_ptr<std::shared_ptr<stDef_Work>> holder(static_cast<std::shared_ptr<stDef_Work> *>(pl_pArg));
        const std::shared_ptr<stDef_Work> work = *holder;
        holder.reset();
        if (work->fnWork)
            work->fnWork();
        // Set last, so whoever sees true also sees all that the work has written.
        work->bDone = true;
        return CStdThread::vs_nNoSleep;
    }
}

bool gDlg_F_b_RunWithWait(CStdThread &vl_objWorker, const QString &vl_sCaptionKey, const QString &vl_sMessageKey,
                          std::function<void()> vl_fnWork, QWidget *pl_pParent, int vl_nJoinMs)
{
    auto work = std::make_shared<stDef_Work>();
    work->fnWork = std::move(vl_fnWork);
    auto *arg = new std::shared_ptr<stDef_Work>(work);
    work->bDone = false;
    if (!vl_objWorker.m_F_n_CreaetThreadByCount(1, &WorkProc, arg))
    {
        // With no thread started, WorkProc never takes over the heap copy, so it is released here.
        delete arg;
        return false;
    }
    QString caption, message;
    CAppEnv::vs_objEnv.m_F_n_LoadString(vl_sCaptionKey, caption, QString());
    CAppEnv::vs_objEnv.m_F_n_LoadString(vl_sMessageKey, message, QString());
    gDlg_S_WaitForFinish(caption, message, &work->bDone, pl_pParent);
    // A cancelled dialog leaves the request running: it ends within its own time-out.
    vl_objWorker.m_F_n_CloseThread(vl_nJoinMs);
    // Reports whether the work finished, not how the dialog ended: work that completes during the
    // join after a cancel still gives true. On false the work may still be running, so it
    // shouldn't refer to the caller's locals.
    return work->bDone;
}
