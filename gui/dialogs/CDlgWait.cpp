/*
 * Runs a modal wait dialog that polls values owned by the caller. The constructor builds the
 * controls and starts the timer; each tick first looks for a reason to end and otherwise copies
 * title, text and position to the screen. Time-out, stop flag and cancelling all end in m_S_End,
 * which stores the result that gLib_F_n_WaitDlg returns after exec. The dialog only reads through
 * the caller's pointers and never frees them.
 */
#include "gui/dialogs/CDlgWait.h"

#include "gui/core/CDlgUnit.h"
#include "gui/core/CGuiLang.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>

CDlgWait::CDlgWait(const stDef_WaitDlgInfo &vl_info, QWidget *pl_pParent)
    : QDialog(pl_pParent), m_info(vl_info)
{
    setWindowTitle(CGuiLang::s_F_s_Get(QStringLiteral("WaitDlgTitle"), QStringLiteral("Please wait")));
    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("3000"));
    m_pText->setWordWrap(true);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setObjectName(QStringLiteral("3001"));
    m_pProgress->setTextVisible(false);
    m_pCancel = new QPushButton(CGuiLang::s_F_s_Get(QStringLiteral("Cancel"), QStringLiteral("Cancel")), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    // An auto-default button would be pressed by Enter while it has the focus.
    m_pCancel->setAutoDefault(false);
    connect(m_pCancel, &QPushButton::clicked, this, &CDlgWait::reject);
    m_S_Layout();

    // Opening.
    if (m_info.vm_pTitle != nullptr)
    {
        // The shown strings are remembered so that m_S_Refresh touches the widgets only when a
        // text has changed.
        m_sTitleShown = m_info.vm_pTitle->m_F_s_Get();
        setWindowTitle(m_sTitleShown);
    }
    if (m_info.vm_pText != nullptr)
        m_sTextShown = m_info.vm_pText->m_F_s_Get();
    m_pText->setText(m_sTextShown);
    m_pCancel->setVisible(!m_info.vm_sCancel.isEmpty());
    m_bEndless = m_info.vm_nRange == 0 || m_info.vm_pPos == nullptr;
    // The bar takes int, so a larger unsigned range is capped. The endless sweep runs over 0 to
    // 100.
    m_pProgress->setRange(0, m_bEndless ? 100 : int(std::min<uint32_t>(m_info.vm_nRange, INT32_MAX)));
    m_pProgress->setValue(0);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(vs_nPeriod);
    connect(&m_timer, &QTimer::timeout, this, &CDlgWait::m_S_OnTimer);
    m_timer.start();
}

CDlgWait::~CDlgWait() = default;

void CDlgWait::m_S_Layout()
{
    // The layout in dialog units of the dialog's font.
    const QSize base = CDlgUnit::s_F_sz_BaseUnits(font());
    auto rc = [&](int x, int y, int w, int h) {
        return QRect(CDlgUnit::s_F_n_ToPixelX(base, x), CDlgUnit::s_F_n_ToPixelY(base, y),
                     CDlgUnit::s_F_n_ToPixelX(base, w), CDlgUnit::s_F_n_ToPixelY(base, h));
    };
    // The base units are measured once for all controls. With a base of 8 x 16 pixels the dialog
    // is 534 x 168.
    setFixedSize(rc(0, 0, 267, 84).size());
    m_pText->setGeometry(rc(7, 7, 253, 24));
    m_pProgress->setGeometry(rc(7, 43, 253, 14));
    m_pCancel->setGeometry(rc(210, 63, 50, 14));
}

void CDlgWait::m_S_End(int vl_nResult)
{
    // The timer stops first, so no later tick can replace the result.
    m_timer.stop();
    m_nResult = vl_nResult;
    // The base class's reject is called by name; the override would come straight back here and
    // recurse without end.
    if (vl_nResult == vs_nResCancel)
        QDialog::reject();
    else
        accept();
}

void CDlgWait::m_S_OnTimer()
{
    // Time is counted in ticks, not read from a clock: a time-out of 250 ms ends the dialog on the
    // third tick, and late ticks make the wait longer.
    m_nElapsed += vs_nPeriod;
    int nEnd = vs_nResOther;
    if (m_info.vm_nTimeOut != 0 && m_nElapsed >= m_info.vm_nTimeOut)
        nEnd = vs_nResTimeOut;
    // Tested after the time-out, so the stop flag wins when both hold on the same tick.
    if (m_info.vm_pStop != nullptr && m_info.vm_pStop->load() == 1)
        nEnd = vs_nResStopped;
    if (nEnd != vs_nResOther)
    {
        m_S_End(nEnd);
        return;
    }
    m_S_Refresh(true);
}

void CDlgWait::showEvent(QShowEvent *pl_pEvent)
{
    // The caller's values as they stand when the dialog comes up, not only after the first
    // period: its first picture already shows the text and the position.
    m_S_Refresh(false);
    QDialog::showEvent(pl_pEvent);
}

void CDlgWait::m_S_Refresh(bool vl_bStep)
{
    // QProgressBar ignores a value outside its range, so a position beyond either end is clamped
    // to show an empty or full bar. The sweep moves only on ticks; showing the dialog does not
    // advance it.
    if (!m_bEndless)
        m_pProgress->setValue(std::clamp(m_info.vm_pPos->load(), m_pProgress->minimum(), m_pProgress->maximum()));
    else if (vl_bStep)
        m_pProgress->setValue(s_F_n_NextSweep(m_pProgress->value()));
    if (m_info.vm_pTitle != nullptr)
    {
        QString s = m_info.vm_pTitle->m_F_s_Get();
        if (s != m_sTitleShown)
        {
            m_sTitleShown = std::move(s);
            setWindowTitle(m_sTitleShown);
        }
    }
    if (m_info.vm_pText != nullptr)
    {
        QString s = m_info.vm_pText->m_F_s_Get();
        if (s != m_sTextShown)
        {
            m_sTextShown = std::move(s);
            m_pText->setText(m_sTextShown);
        }
    }
}

void CDlgWait::keyPressEvent(QKeyEvent *pl_pEvent)
{
    // Neither Enter nor Escape ends the dialog.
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

// QDialog's close handling calls reject as well, so the title bar's close button gives the same
// result as Cancel.
void CDlgWait::reject()
{
    // The Cancel button or closing the window.
    m_S_End(vs_nResCancel);
}

extern "C" int gLib_F_n_WaitDlg(stDef_WaitDlgInfo vl_info)
{
    QCoreApplication *pApp = QCoreApplication::instance();
    // The cast of a null instance is null, so the first test also shields pApp->thread() when no
    // application exists. Widgets may only be created on the application's thread.
    if (qobject_cast<QApplication *>(pApp) == nullptr || QThread::currentThread() != pApp->thread())
        return CDlgWait::vs_nResOther;
    CDlgWait dlg(vl_info);
    dlg.exec();
    return dlg.m_F_n_Result();
}
