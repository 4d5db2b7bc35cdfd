/*
 * Runs a log search off the GUI thread and shows, fits and exports its rows. m_S_OnSearch copies
 * the server, path and filter into a job, starts the worker and stays in the Wait dialog's event
 * loop. The worker fetches the body and posts it back to the GUI thread, where the subclass parses
 * it and m_S_AddRows fills the list. A shared busy value ties them together: set before the worker
 * starts, handed to the dialog, and cleared by the worker last. The subclass must create the form,
 * pickers and combo boxes before m_S_Build, and the list exists only after that call.
 */
#include "browser/live/CDlgLogViewer_Page.h"

#include "base/CMemManage.h"
#include "base/net/CHTTP.h"
#include "browser/live/CDlgWait.h"
#include "global/env/CEnvObj.h"

#include <QApplication>
#include <QEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

CDlgLogViewer_Page::CDlgLogViewer_Page(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent)
    : QWidget(pl_pParent), vm_pEnv(pl_pEnv), vm_server(vl_server)
{
}

CDlgLogViewer_Page::~CDlgLogViewer_Page()
{
    vm_thread.m_F_n_CloseThread(vs_nTimeOutMs);
}

// Without an environment the default text is returned, so an empty default lets callers detect an
// entry that has no text.
QString CDlgLogViewer_Page::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
{
    QString text = vl_sDefault;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(vl_sKey, text, vl_sDefault);
    return text;
}

// Covers the current local day from 00:00:00 to its last whole second, 23:59:59. Both pickers must
// exist already.
void CDlgLogViewer_Page::m_S_SetToday()
{
    const QDate today = QDate::currentDate();
    vm_pFrom->setDateTime(QDateTime(today, QTime(0, 0, 0)));
    vm_pTo->setDateTime(QDateTime(today, QTime(23, 59, 59)));
}

// Offers 100 to 1000 in steps of 100 and preselects 100. The number is also the item data, which
// m_S_OnSearch puts into the request.
void CDlgLogViewer_Page::m_S_FillLimit()
{
    for (int n = 100; n <= 1000; n += 100)
        vm_pLimit->addItem(QString::number(n), n);
    vm_pLimit->setCurrentIndex(0);
}

void CDlgLogViewer_Page::m_S_Build(const QStringList &vl_columns, const std::vector<int> &vl_ninths)
{
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(vm_pForm);
    auto *buttons = new QHBoxLayout;
    vm_pSearch = new QPushButton(m_F_s_Lang(QStringLiteral("Search"), QStringLiteral("Search")), this);
    vm_pExport = new QPushButton(m_F_s_Lang(QStringLiteral("Export"), QStringLiteral("Export")), this);
    vm_pSearch->setObjectName(QString::number(vs_nIdSearch));
    vm_pExport->setObjectName(QString::number(vs_nIdExport));
    buttons->addStretch();
    buttons->addWidget(vm_pSearch);
    buttons->addWidget(vm_pExport);
    lay->addLayout(buttons);
    vm_pList = new QTableWidget(0, int(vl_columns.size()), this);
    vm_pList->setObjectName(QString::number(vs_nIdList));
    vm_pList->setHorizontalHeaderLabels(vl_columns);
    vm_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    vm_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vm_pList->setShowGrid(true);
    vm_pList->verticalHeader()->setVisible(false);
    vm_pList->setMinimumSize(540, 260);
    // The shares must be stored before m_S_FitColumns runs, since it loops over them.
    vm_ninths = vl_ninths;
    m_S_FitColumns();
    // The viewport is watched rather than the table because its width is what the columns share;
    // it also changes when a vertical scroll bar appears.
    vm_pList->viewport()->installEventFilter(this);
    lay->addWidget(vm_pList, 1);
    connect(vm_pSearch, &QPushButton::clicked, this, &CDlgLogViewer_Page::m_S_OnSearch);
    connect(vm_pExport, &QPushButton::clicked, this, &CDlgLogViewer_Page::m_S_OnExport);
}

void CDlgLogViewer_Page::m_S_FitColumns()
{
    // The columns share the list's width in ninths.
    const int width = std::max(vm_pList->viewport()->width(), vm_pList->minimumWidth() - 4);
    // With the minimum width of 540 the width is at least 536, so a share of 2 gets 119 pixels and
    // a share of 3 gets 178. Integer division may leave a few pixels unused.
    for (size_t i = 0; i < vm_ninths.size(); ++i)
        vm_pList->setColumnWidth(int(i), width * vm_ninths[i] / 9);
}

bool CDlgLogViewer_Page::eventFilter(QObject *pl_pObj, QEvent *pl_pEvent)
{
    if (vm_pList && pl_pObj == vm_pList->viewport() && pl_pEvent->type() == QEvent::Resize)
        m_S_FitColumns();
    // The event is passed on, not consumed; returning true here would keep the viewport from
    // handling its own resize.
    return QWidget::eventFilter(pl_pObj, pl_pEvent);
}

// Device and input keep their "every" defaults, so a page without those boxes needs no override.
CDlgLogViewer_Page::stDef_Filter CDlgLogViewer_Page::m_F_o_Filter() const
{
    stDef_Filter f;
    f.nType = vm_pType->currentData().toInt();
    return f;
}

// Blocks the caller, but exec runs a nested event loop, so rows posted by the worker can be added
// while the dialog is open.
void CDlgLogViewer_Page::m_S_RunWait()
{
    nsLiveOcx::CDlgWait wait(vm_pBusy.get(), this);
    wait.exec();
}

namespace
{
    // What one search's worker holds: nothing of the page but a guarded pointer, so a
    // worker that overruns its wait never touches a closed page.
    struct stDef_SearchJob
    {
        stDef_LogServer server;
        QByteArray path;
        CDlgLogViewer_Page::stDef_Filter filter;
        std::shared_ptr<std::atomic<int32_t>> busy;
        QPointer<CDlgLogViewer_Page> page;
    };
}

void CDlgLogViewer_Page::m_S_OnSearch()
{
    // Also refuses a search while an earlier worker that overran its wait is still running; the
    // list then stays as it was.
    if (vm_pBusy->load() != 0)
        return;
    vm_pList->setRowCount(0);
    // The pickers show local time; the recorder takes whole seconds since 1970 UTC.
    QDateTime from = vm_pFrom->dateTime(), to = vm_pTo->dateTime();
    // Rebuilding the time from hour, minute and second drops any milliseconds.
    from.setTime(QTime(from.time().hour(), from.time().minute(), from.time().second()));
    to.setTime(QTime(to.time().hour(), to.time().minute(), to.time().second()));
    const long long start = from.toSecsSinceEpoch(), end = to.toSecsSinceEpoch();
    // An empty or reversed range ends here with the list already cleared. Requiring a positive
    // start also keeps the unsigned conversions below from wrapping.
    if (end <= start || start <= 0)
        return;
    vm_nStart = uint64_t(start);
    vm_nEnd = uint64_t(end);
    // The thread argument is a plain pointer, so the shared pointer itself is put on the heap; a
    // started worker takes it over and frees it.
    auto *job = new std::shared_ptr<stDef_SearchJob>(std::make_shared<stDef_SearchJob>());
    (*job)->server = vm_server;
    (*job)->path = m_F_s_RequestPath(vm_pLimit->currentData().toInt(), start, end).toLatin1();
    (*job)->filter = m_F_o_Filter();
    (*job)->busy = vm_pBusy;
    (*job)->page = this;
    ++vm_nSearches;
    // Must come before the thread starts. Otherwise a quick worker could store 0 first and this 1
    // would leave the page busy for good.
    vm_pBusy->store(1);
    if (!vm_thread.m_F_n_CreaetThreadByCount(1, &CDlgLogViewer_Page::s_F_n_Worker, job))
    {
        // No worker took the argument over, so it is freed here, and busy is cleared so that the
        // next search can run.
        delete job;
        vm_pBusy->store(0);
        return;
    }
    m_S_RunWait();
    vm_thread.m_F_n_CloseThread(vs_nTimeOutMs);
}

unsigned long CDlgLogViewer_Page::s_F_n_Worker(void *pl_pArg)
{
    std::unique_ptr<std::shared_ptr<stDef_SearchJob>> hold(static_cast<std::shared_ptr<stDef_SearchJob> *>(pl_pArg));
    // This copy shares the job with the posted lambda, which can run after the worker has
    // returned.
    const std::shared_ptr<stDef_SearchJob> job = *hold;
    QByteArray answer;
    {
        CHTTP http;
        CMemManage body;
        const QByteArray host = job->server.sHost.toLatin1(), user = job->server.sUser.toLatin1(),
                         pass = job->server.sPassword.toLatin1();
        const long r = http.m_F_n_HTTPGetDataDirect(host.constData(), user.constData(), pass.constData(),
                                                    job->server.nHttpPort, job->path.constData(), &body, vs_nTimeOutMs);
        // The result is used as the body's length. The upper limit also keeps the int conversion
        // in range; a failed, empty or oversized answer adds no rows.
        if (r > 0 && r <= vs_nMaxBody && body.m_F_p_GetMemPoint())
            answer = QByteArray(body.m_F_p_GetStrCHAR(), int(r));
    }
    // Posted to the application object because the page may already be gone. The guarded pointer
    // is tested on the GUI thread, where widgets are destroyed, so the page cannot vanish between
    // the test and its use.
    if (!answer.isEmpty() && qApp)
        QMetaObject::invokeMethod(
            qApp,
            [job, answer] {
                if (CDlgLogViewer_Page *page = job->page.data())
                    page->m_S_AddRows(page->m_F_v_Rows(answer, job->filter));
            },
            Qt::QueuedConnection);
    // Cleared only after the rows are posted, so they are already queued when the page stops being
    // busy.
    job->busy->store(0);
    return 0;
}

void CDlgLogViewer_Page::m_S_AddRows(const std::vector<QStringList> &vl_rows)
{
    for (const QStringList &row : vl_rows)
    {
        const int at = vm_pList->rowCount();
        vm_pList->insertRow(at);
        // Surplus cells are dropped, and a short row leaves its last cells without an item, which
        // m_F_s_Cell reads as empty text.
        for (int c = 0; c < row.size() && c < vm_pList->columnCount(); ++c)
            vm_pList->setItem(at, c, new QTableWidgetItem(row[c]));
    }
}

int CDlgLogViewer_Page::m_F_n_Rows() const
{
    return vm_pList->rowCount();
}

QString CDlgLogViewer_Page::m_F_s_Cell(int vl_nRow, int vl_nCol) const
{
    const QTableWidgetItem *item = vm_pList->item(vl_nRow, vl_nCol);
    return item ? item->text() : QString();
}

bool CDlgLogViewer_Page::m_F_b_WriteExport(const QString &vl_sPath) const
{
    if (vm_pList->rowCount() == 0)
        return false;
    QString text;
    for (int r = 0; r < vm_pList->rowCount(); ++r)
    {
        for (int c = 0; c < vm_pList->columnCount(); ++c)
        {
            if (c > 0)
                text += QLatin1Char('\t');
            text += m_F_s_Cell(r, c);
        }
        text += QStringLiteral("\r\n");
    }
    QStringEncoder enc(QStringEncoder::Utf16LE);
    // The byte-order mark is written by hand, since the encoder adds none by default.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(enc(text));
    QFile f(vl_sPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A partial write counts as failure.
    return f.write(bytes) == bytes.size();
}

void CDlgLogViewer_Page::m_S_OnExport()
{
    if (vm_pList->rowCount() == 0)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QString(), m_F_s_ExportName(),
                                                      QStringLiteral("Text Files (*.txt)"));
    if (path.isEmpty())
        return;
    // The suffix test ignores case: "events" becomes "events.txt", while "EVENTS.TXT" stays as it
    // is.
    m_F_b_WriteExport(path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".txt"));
}
