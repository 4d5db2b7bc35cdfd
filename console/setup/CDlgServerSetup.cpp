/*
 * Lets the user edit four server ports and the auto-run flag, and start or stop the servers behind
 * them. Start and OK both go through the port check and the save; Start then launches the missing
 * server programs, while Stop asks them to close. After either, a worker thread polls the servers'
 * window handles in the shared system block until they are up or gone. Dialog and worker share one
 * stDef_Wait, whose fields are filled before the worker that reads them starts, and an earlier
 * worker is closed before the next begins.
 */
#include "console/setup/CDlgServerSetup.h"

#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "console/setup/CSetupSave.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "platform/QxMessage.h"
#include "platform/QxProcess.h"
#include "setupcore/CSetupJournal.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace
{
    // The index is shared: entry i of the keys, the defaults, the edit arrays and the labels must
    // mean the same port, so a reordering has to be made in all of them.
    const char *const kPortKeys[4] = {"HttpPort", "HttpsPort", "RtspPort", "OnvifPort"};
    const char *const kPortDefaults[4] = {"80", "443", "554", "8487"};
    const QString kNode = QStringLiteral("/root/ServerSetup");

    // Text that is not a whole number gives 0, which InRange then rejects, so callers need no
    // separate parse error. " 80 " gives 80, "80a" and an empty field give 0.
    int PortNumber(const QString &vl_sText)
    {
        bool ok = false;
        const int n = vl_sText.trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    bool InRange(int vl_nPort) { return vl_nPort >= 1 && vl_nPort <= 65535; }

    // The sockets ("socket:[inode]") on the TCP port, IPv4 and IPv6, but for connections
    // that linger after their close (which hold no one's descriptor).
    std::set<std::string> PortSockets(int vl_nPort)
    {
        std::set<std::string> out;
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"})
        {
            std::ifstream in(table);
            std::string line;
            // The first line of the table holds the column titles and is dropped.
            std::getline(in, line);
            while (std::getline(in, line))
            {
                std::istringstream f(line);
                std::string slot, local, remote, state, queues, timer, retr, uid, tmo, node;
                f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> tmo >> node;
                // The local address ends in the port in hexadecimal, so "0100007F:1F90" matches
                // port 8080. Searching from the right works for the longer IPv6 addresses too.
                const size_t colon = local.rfind(':');
                if (colon == std::string::npos || std::strtol(local.c_str() + colon + 1, nullptr, 16) != vl_nPort)
                    continue;
                if (state != "06" && !node.empty() && node != "0") // 06: TIME_WAIT
                    out.insert("socket:[" + node + "]");
            }
        }
        return out;
    }

    // True when the port is held, and held only by this instance's own ONVIF proxy: its
    // listener is the proxy the dialog starts and stops, not a holder that keeps the port from it.
    bool HeldByOwnProxy(int vl_nPort)
    {
        // Works by elimination: each socket found open in a proxy process is struck from the set,
        // and whatever remains belongs to someone else. With two sockets on the port and only one
        // of them the proxy's, one is left and the answer is false.
        std::set<std::string> sockets = PortSockets(vl_nPort);
        // A port without sockets is not held at all, so it must not pass as held by the proxy once
        // the set is tested for emptiness below.
        if (sockets.empty())
            return false;
        for (int pid : QxProcess::Find(g_sProgramExe[CDlgServerSetup::vs_nSlotOnvif].toString(), 0))
        {
            // A process that has ended or whose descriptors can't be read yields no entries here;
            // its sockets stay in the set and the port counts as held by another.
            std::error_code ec;
            for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            {
                // A link that can't be read gives an empty path, which matches no "socket:[...]"
                // entry and so erases nothing.
                std::error_code ec2;
                sockets.erase(std::filesystem::read_symlink(e.path(), ec2).string());
            }
        }
        return sockets.empty();
    }
}

// What a wait worker reads and writes; the dialog outlives the worker (its destructor
// stops and joins it).
struct CDlgServerSetup::stDef_Wait
{
    // Atomic because the worker sets it while the wait dialog watches it on the other thread. True
    // means no wait is pending, which is also the state before the first worker.
    std::atomic<bool> bDone{true};
    stDef_SystemInfo *pInfo = nullptr;
    CStdThread *pThread = nullptr;
    HWND hOnvif = 0;
    std::vector<int> vOnvifPids;
};

CDlgServerSetup::CDlgServerSetup(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QDialog(pl_pParent), vm_pEnv(pl_pEnv), vm_pWait(std::make_shared<stDef_Wait>())
{
    // Each of these may be null; the dialog then still opens with default ports, but
    // m_F_b_WriteAndSave refuses to save.
    vm_pSystemXml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    vm_pShmSystem = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    if (vm_pSystemXml)
        vm_pJournal = std::make_unique<CSetupJournal>(vm_pSystemXml);
    vm_pWait->pInfo = vm_pShmSystem ? vm_pShmSystem->m_F_p_GetData() : nullptr;
    vm_pWait->pThread = &vm_objThread;

    vm_pChkAutoRun = new QCheckBox(this);
    vm_pBtnStart = new QPushButton(this);
    vm_pBtnStop = new QPushButton(this);
    vm_pStatus = new QLabel(this);
    vm_pLblGroup = new QLabel(this);
    vm_pBtnOK = new QPushButton(this);
    vm_pBtnCancel = new QPushButton(this);
    QLineEdit **edits[4] = {&vm_pEdHttp, &vm_pEdHttps, &vm_pEdRtsp, &vm_pEdOnvif};

    auto *grid = new QGridLayout;
    for (int i = 0; i < 4; ++i)
    {
        vm_pLbl[i] = new QLabel(this);
        *edits[i] = new QLineEdit(this);
        vm_pBtnDefault[i] = new QPushButton(this);
        grid->addWidget(vm_pLbl[i], i, 0);
        grid->addWidget(*edits[i], i, 1);
        grid->addWidget(vm_pBtnDefault[i], i, 2);
        // The lambda runs long after this loop, so it takes its own copies of the edit pointer and
        // the default text.
        QLineEdit *ed = *edits[i];
        const QString def = QString::fromLatin1(kPortDefaults[i]);
        connect(vm_pBtnDefault[i], &QPushButton::clicked, this, [ed, def] { ed->setText(def); });
    }
    auto *top = new QHBoxLayout;
    top->addWidget(vm_pChkAutoRun);
    top->addWidget(vm_pBtnStart);
    top->addWidget(vm_pBtnStop);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(vm_pBtnOK);
    bottom->addWidget(vm_pBtnCancel);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(vm_pStatus);
    v->addWidget(vm_pLblGroup);
    v->addLayout(grid);
    v->addLayout(bottom);

    connect(vm_pBtnStart, &QPushButton::clicked, this, &CDlgServerSetup::m_S_OnStart);
    connect(vm_pBtnStop, &QPushButton::clicked, this, &CDlgServerSetup::m_S_OnStop);
    connect(vm_pBtnOK, &QPushButton::clicked, this, &CDlgServerSetup::OnOK);
    connect(vm_pBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Initialisation: texts, pictures, the stored ports, and whether the servers run.
    m_S_ReloadLanguage();
    m_S_LoadButtonSkin();
    for (int i = 0; i < 4; ++i)
        (*edits[i])->setText(vm_pSystemXml ? vm_pSystemXml->m_F_s_GetValue(kNode, QString::fromLatin1(kPortKeys[i]),
                                                                           QString::fromLatin1(kPortDefaults[i]))
                                           : QString::fromLatin1(kPortDefaults[i]));
    vm_pChkAutoRun->setChecked(
        (vm_pSystemXml ? vm_pSystemXml->m_F_n_GetValueInt(kNode, QStringLiteral("ServerAutoRun"), 1) : 1) != 0);
    // The RTSP server alone decides the state shown at opening; the HTTPS slot is not consulted.
    vm_nRunning = s_F_b_Live(vm_pWait->pInfo, vs_nSlotRtsp) ? 1 : 0;
    m_S_UpdateServerState();
}

// The worker holds plain pointers to vm_pWait and, through it, to vm_objThread. The stop flag goes
// up first so that its loops end early, and the thread is closed before those members are
// destroyed.
CDlgServerSetup::~CDlgServerSetup()
{
    vm_objThread.m_S_SetStopFlag();
    vm_objThread.m_F_n_CloseThread(vs_nCloseWaitMs);
}

// Blocks until the dialog closes and returns 1 when it was accepted, 2 for Cancel or any other way
// out.
int CDlgServerSetup::s_F_n_RunModal(CEnvObj *pl_pEnv, QWidget *pl_pParent)
{
    CDlgServerSetup dlg(pl_pEnv, pl_pParent);
    return dlg.exec() == QDialog::Accepted ? 1 : 2;
}

QString CDlgServerSetup::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // Set to the default beforehand so that a dialog without an environment still has readable
    // texts.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

void CDlgServerSetup::m_S_ReloadLanguage()
{
    setWindowTitle(m_F_s_Text("Server_Setup", "Server Setup"));
    vm_pChkAutoRun->setText(m_F_s_Text("AutoRunServer", "Auto Run Server"));
    vm_pBtnStart->setText(m_F_s_Text("Start", "Start"));
    vm_pBtnStop->setText(m_F_s_Text("Stop", "Stop"));
    vm_pLblGroup->setText(m_F_s_Text("Port_Setup", "Port Setup"));
    vm_pLbl[0]->setText(m_F_s_Text("HTTPPort", "HTTP Port"));
    vm_pLbl[1]->setText(m_F_s_Text("HTTPSPort", "HTTPS Port"));
    vm_pLbl[2]->setText(m_F_s_Text("RTSPPort", "RTSP Port"));
    vm_pLbl[3]->setText(m_F_s_Text("ONVIFPort", "ONVIF Port"));
    for (QPushButton *b : vm_pBtnDefault)
        b->setText(m_F_s_Text("Default", "Default"));
    vm_pBtnOK->setText(m_F_s_Text("OK", "OK"));
    vm_pBtnCancel->setText(m_F_s_Text("Cancel", "Cancel"));
}

// A picture that is missing from the skin folder leaves its button with the text alone.
void CDlgServerSetup::m_S_LoadButtonSkin()
{
    const QString skin = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/skin/");
    auto icon = [&skin](QPushButton *b, const char *pl_szFile) {
        b->setIcon(QIcon(skin + QString::fromLatin1(pl_szFile)));
    };
    icon(vm_pBtnStart, "start_16.png");
    icon(vm_pBtnStop, "Stop_16.png");
    for (QPushButton *b : vm_pBtnDefault)
        icon(b, "default_16.png");
    icon(vm_pBtnOK, "OK_16.png");
    icon(vm_pBtnCancel, "Cancel_16.png");
}

// Derives all enabling from vm_nRunning, so call it after each change of that value. Ports are
// locked while the servers run; the auto-run box stays editable.
void CDlgServerSetup::m_S_UpdateServerState()
{
    const bool run = vm_nRunning != 0;
    vm_pBtnStart->setEnabled(!run);
    vm_pBtnStop->setEnabled(run);
    for (QPushButton *b : vm_pBtnDefault)
        b->setEnabled(!run);
    for (QLineEdit *e : {vm_pEdHttp, vm_pEdHttps, vm_pEdRtsp, vm_pEdOnvif})
        e->setEnabled(!run);
    vm_pStatus->setText(run ? m_F_s_Text("ServerStatusStart", "Server Status : Start")
                            : m_F_s_Text("ServerStatusStop", "Server Status : Stop"));
}

void CDlgServerSetup::m_S_Warn(const QString &vl_sText)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), vl_sText, QMessageBox::Ok, this);
    box.exec();
}

bool CDlgServerSetup::m_F_b_CheckPort()
{
    // The ports are compared as numbers, not as text, so "080" and "80" count as the same port.
    const int http = PortNumber(vm_pEdHttp->text());
    const int https = PortNumber(vm_pEdHttps->text());
    const int rtsp = PortNumber(vm_pEdRtsp->text());
    const int onvif = PortNumber(vm_pEdOnvif->text());
    const QString range = QStringLiteral(":1~65535");
    const QString used = m_F_s_Text("UsedPort", "port has is used.");
    const QString same = m_F_s_Text("SamePort", "Please, port don't setup same number.");
    // Only the result 2 is taken as a port in use; other results let the port pass.
    auto inUse = [](int vl_nPort) { return CSFunc::s_F_n_ChkPort(QString::number(vl_nPort)) == 2; };

    // The first failing test decides the one message shown. Ranges come before comparisons, and
    // comparisons before the probe for use: 80, 443 and 80 end at the same-number warning without
    // a port being probed. ONVIF comes last and alone may already be in use, provided this
    // instance's own proxy is the holder.
    QString fail;
    if (!InRange(http))
        fail = m_F_s_Text("HttpPortRange", "HTTP Port Range") + range;
    else if (!InRange(https))
        fail = m_F_s_Text("HttpsPortRange", "HTTPS Port Range") + range;
    else if (!InRange(rtsp))
        fail = m_F_s_Text("RtspPortRange", "RTSP Port Range") + range;
    else if (http == https || http == rtsp || https == rtsp)
        fail = same;
    else if (inUse(http))
        fail = QStringLiteral("HTTP") + used;
    else if (inUse(https))
        fail = QStringLiteral("HTTPS") + used;
    else if (inUse(rtsp))
        fail = QStringLiteral("RTSP") + used;
    else if (!InRange(onvif))
        fail = m_F_s_Text("OnvifPortRange", "ONVIF Port Range") + range;
    else if (onvif == http || onvif == https || onvif == rtsp)
        fail = same;
    else if (inUse(onvif) && !HeldByOwnProxy(onvif))
        fail = QStringLiteral("ONVIF") + used;
    if (fail.isEmpty())
        return true;
    m_S_Warn(fail);
    return false;
}

// Returns false without a message when the document, journal or environment is absent, and with a
// warning when the save fails. It checks no ports itself, so a caller that lets the user edit them
// must run m_F_b_CheckPort first.
bool CDlgServerSetup::m_F_b_WriteAndSave(bool vl_bAutoRun)
{
    if (!vm_pSystemXml || !vm_pJournal || !vm_pEnv)
        return false;
    const QLineEdit *edits[4] = {vm_pEdHttp, vm_pEdHttps, vm_pEdRtsp, vm_pEdOnvif};
    for (int i = 0; i < 4; ++i)
        vm_pSystemXml->m_F_b_SetValue(kNode, QString::fromLatin1(kPortKeys[i]), edits[i]->text().trimmed());
    // Start passes false, so a changed auto-run box is written only when the user presses OK.
    if (vl_bAutoRun)
        vm_pSystemXml->m_F_b_SetValue(kNode, QStringLiteral("ServerAutoRun"), vm_pChkAutoRun->isChecked() ? 1L : 0L);
    if (!CSetupSave::s_F_b_Save(*vm_pJournal, CSetupSave::s_F_s_SystemFile(vm_pEnv->m_F_sz_GetConfigFolder())))
    {
        m_S_Warn(m_F_s_Text("SaveFail", "The settings could not be saved."));
        return false;
    }
    // The shared block takes the new HTTP port only after the save has succeeded, so it never runs
    // ahead of the stored setting through this path.
    if (vm_pWait->pInfo)
        vm_pWait->pInfo->nHttpPort = PortNumber(vm_pEdHttp->text());
    return true;
}

// Static and free of widgets, because the worker thread calls it as well. A handle left in the
// slot by a server that has gone fails the IsWindow test and counts as not live.
bool CDlgServerSetup::s_F_b_Live(stDef_SystemInfo *pl_pInfo, int vl_nSlot)
{
    if (!pl_pInfo)
        return false;
    const HWND h = pl_pInfo->hb[vl_nSlot].hWnd;
    return h != 0 && QxMsg::IsWindow(h);
}

void CDlgServerSetup::m_S_StartServer()
{
    stDef_SystemInfo *info = vm_pWait->pInfo;
    const QString folder = QString::fromStdString(QxInstance::ProgramDir());
    // A server that is already live is skipped, so pressing Start with just one of the two running
    // launches only the other.
    for (int slot : {vs_nSlotRtsp, vs_nSlotHttps})
        if (!s_F_b_Live(info, slot))
            QxProcess::Start(folder + QLatin1Char('/') + QxProcess::ProgramName(g_sProgramExe[slot].toString()), {},
                             false, 0, folder);
    // No proxy program is launched here; its slot is only marked with 1, the counterpart of the 0
    // written by m_S_OnStop.
    if (info)
        info->hb[vs_nSlotOnvif].dwAlive = 1;
}

void CDlgServerSetup::m_S_OnStart()
{
    // Order matters: the ports are checked and saved before any server is launched, and a failure
    // in either step leaves the servers and the buttons as they were.
    if (!m_F_b_CheckPort())
        return;
    if (!m_F_b_WriteAndSave(false))
        return;
    m_S_StartServer();
    // The previous worker must be closed before bDone is reset, since it writes the same flag and
    // could otherwise mark the new wait as finished.
    vm_objThread.m_F_n_CloseThread(vs_nCloseWaitMs);
    vm_pWait->bDone = false;
    vm_objThread.m_F_n_CreaetThreadByCount(1, s_F_n_WaitStartThread, vm_pWait.get());
    // Set at once, without waiting for the worker: the buttons show that a start was requested,
    // not that both windows are up.
    vm_nRunning = 1;
    m_S_UpdateServerState();
}

void CDlgServerSetup::m_S_OnStop()
{
    stDef_SystemInfo *info = vm_pWait->pInfo;
    for (int slot : {vs_nSlotRtsp, vs_nSlotHttps})
        if (s_F_b_Live(info, slot))
        {
            info->hb[slot].dwAlive = 0;
            // Posting does not wait for the server to close; the worker started below does the
            // waiting.
            QxMsg::PostMessage(info->hb[slot].hWnd, QxMsg::WM_CLOSE, 0, 0);
        }
    if (info)
        info->hb[vs_nSlotOnvif].dwAlive = 0;
    // The proxy is asked to close through its window when it has one; the worker then ends
    // what is left of it by process id: the process behind that window and this instance's
    // own proxy processes (this user, this program folder), never any process by name alone.
    vm_pWait->hOnvif = QxMsg::FindWindow(g_sOnvifServiceName.toString());
    // A start worker that is still running does not read the handle or this list, as it skips the
    // proxy branch of s_F_n_Wait, so both can be filled before it is closed.
    vm_pWait->vOnvifPids = QxProcess::Find(g_sProgramExe[vs_nSlotOnvif].toString(), 0);
    if (vm_pWait->hOnvif)
    {
        const int pid = int(QxMsg::GetWindowThreadProcessId(vm_pWait->hOnvif));
        // The window's process is added only if the search has not found it already, so that the
        // worker handles each process id once.
        if (pid > 0 && std::find(vm_pWait->vOnvifPids.begin(), vm_pWait->vOnvifPids.end(), pid) == vm_pWait->vOnvifPids.end())
            vm_pWait->vOnvifPids.push_back(pid);
        QxMsg::PostMessage(vm_pWait->hOnvif, QxMsg::WM_CLOSE, 0, 0);
    }

    vm_objThread.m_F_n_CloseThread(vs_nCloseWaitMs);
    vm_pWait->bDone = false;
    // Without a worker nothing would end the wait dialog.
    if (vm_objThread.m_F_n_CreaetThreadByCount(1, s_F_n_WaitStopThread, vm_pWait.get()) != 1)
        vm_pWait->bDone = true;
    gDlg_S_WaitForFinish(m_F_s_Text("Information", ""), m_F_s_Text("Wait", ""), &vm_pWait->bDone, this);
    vm_nRunning = 0;
    m_S_UpdateServerState();
}

// Runs on the worker thread and touches only the wait record, never a widget. When stopping, it
// first ends the proxy processes; then, in both directions, it polls the two servers a limited
// number of times.
unsigned long CDlgServerSetup::s_F_n_Wait(stDef_Wait *pl_pWait, bool vl_bUp)
{
    using namespace std::chrono_literals;
    auto stopped = [pl_pWait] { return pl_pWait->pThread && pl_pWait->pThread->m_F_b_GetStopFlag(); };
    // One second in small steps, so that a closing dialog is not held up.
    auto pause = [&](int vl_nMs) {
        // A pause of 1000 is ten sleeps of 100 ms, so a raised stop flag is noticed after at most
        // about one of them.
        for (int t = 0; t < vl_nMs && !stopped(); t += 100)
            std::this_thread::sleep_for(100ms);
    };
    if (!vl_bUp && !pl_pWait->vOnvifPids.empty())
    {
        const QString exe = g_sProgramExe[vs_nSlotOnvif].toString();
        // The proxy gets a grace period to act on the close message. The wait ends early when its
        // window disappears or the dialog is closing; the termination below is carried out in
        // either case.
        if (pl_pWait->hOnvif)
            for (int t = 0; t < vs_nOnvifGraceMs && QxMsg::IsWindow(pl_pWait->hOnvif) && !stopped(); t += 100)
                std::this_thread::sleep_for(100ms);
        std::vector<int> left;
        // The ids were collected earlier and the system may have given one to another program
        // since, so each is matched against the proxy's program again before it is signalled. Only
        // those whose Terminate call returned 0 are waited for.
        for (int pid : pl_pWait->vOnvifPids)
            if (QxProcess::IsProgram(pid, exe) && QxProcess::Terminate(pid) == 0)
                left.push_back(pid);
        // Ids that WaitGone hands back are matched once more before the kill, because time has
        // passed again.
        for (int pid : QxProcess::WaitGone(left, 3000))
            if (QxProcess::IsProgram(pid, exe))
                QxProcess::Kill(pid);
    }
    for (int i = 0; i < vs_nWaitChecks && !stopped(); ++i)
    {
        const bool rtsp = s_F_b_Live(pl_pWait->pInfo, vs_nSlotRtsp);
        const bool https = s_F_b_Live(pl_pWait->pInfo, vs_nSlotHttps);
        // Both servers must have reached the wanted state. With RTSP live and HTTPS not, neither a
        // start nor a stop is complete and polling goes on.
        if (vl_bUp ? (rtsp && https) : (!rtsp && !https))
            break;
        // No pause follows the last check, so n checks take about n - 1 seconds at most.
        if (i + 1 < vs_nWaitChecks)
            pause(1000);
    }
    // Reached after success, after the last check and after a stop request alike, so the wait
    // dialog is released each time. The flag says that the wait is over, not that it succeeded.
    pl_pWait->bDone = true;
    return 100;
}

unsigned long CDlgServerSetup::s_F_n_WaitStartThread(void *pl_pArg)
{
    return s_F_n_Wait(static_cast<stDef_Wait *>(pl_pArg), true);
}

unsigned long CDlgServerSetup::s_F_n_WaitStopThread(void *pl_pArg)
{
    return s_F_n_Wait(static_cast<stDef_Wait *>(pl_pArg), false);
}

void CDlgServerSetup::OnOK()
{
    // While the servers run they hold these ports themselves and the check would report them as
    // used; the fields are locked then, so it is skipped.
    if (vm_nRunning == 0 && !m_F_b_CheckPort())
        return;
    // A failed save keeps the dialog open with the entries still in place.
    if (!m_F_b_WriteAndSave(true))
        return;
    accept();
}
