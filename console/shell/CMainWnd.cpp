/*
 * Runs the operator console's main window from start to exit. The constructor attaches to the
 * shared memory blocks; m_F_b_Create then registers the message endpoint, settles who is logged in
 * and, if the console stays, brings up bars, tool panel, live area and devices. The system block
 * carries the heartbeat, the monitor table and a configuration stamp that other programs can see,
 * and one timer keeps the first and the last in step. Closing by message or by the window system
 * ends in m_S_SetWndState, where the order of the shutdown steps matters.
 */
#include "console/shell/CMainWnd.h"

#include "console/shell/CDlgAlarmReport.h"
#include "console/shell/CLogViewer_Sheet.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "console/shell/CConsoleAccount.h"
#include "console/shell/CDlg_Login.h"
#include "console/shell/CVelmorantApp.h"
#include "console/shell/CWndTop.h"
#include "console/shell/CWndTopLeft.h"
#include "console/shell/CWndTopRight.h"
#include "console/liveview/CCaptureAduio.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CLiveAudioPlayer.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "console/shell/ConsoleDialogs.h"
#include "global/env/CEnvObj.h"
#include "global/env/QxPreDef.h"
#include "global/shm/CShmAudio.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DevChIndex.h"
#include "global/shm/stDef_SystemInfo.h"
#include "platform/QxProcess.h"
#include "platform/QxSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace MainWndImpl
{
    // Holds the replacement for Qt's screen list. Being a function-local static, it is ready
    // whenever it is first used, even before a window exists; an empty function means that Qt is
    // asked.
    CMainWnd::MonitorFn &MonitorSource()
    {
        static CMainWnd::MonitorFn fn;
        return fn;
    }

    bool &Headless()
    {
        static bool on = false;
        return on;
    }

    QString SysAttr(CXmlObj *pl_pXml, const char *pl_szAttr)
    {
        return pl_pXml ? pl_pXml->m_F_s_GetValue(QStringLiteral("/root/System"), QString::fromLatin1(pl_szAttr))
                       : QString();
    }

    // The default covers both a missing document and, through the document's own call, a missing
    // attribute.
    long SysInt(CXmlObj *pl_pXml, const char *pl_szAttr, long vl_nDefault)
    {
        return pl_pXml ? pl_pXml->m_F_n_GetValueInt(QStringLiteral("/root/System"), QString::fromLatin1(pl_szAttr),
                                                    vl_nDefault)
                       : vl_nDefault;
    }

    // The environment is used without a test here, so it must not be null.
    QString Text(CEnvObj *pl_pEnv, const char *pl_szKey, const char *pl_szDefault)
    {
        QString s;
        pl_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
        return s;
    }
}

using namespace MainWndImpl;

// The constructor already fills the monitor table, so a source set after it takes effect only at
// the next m_S_EnumMonitors.
void CMainWnd::s_S_SetMonitorSource(MonitorFn vl_fn) { MonitorSource() = std::move(vl_fn); }

// Read in m_F_b_StartDecision, so it has to be set before m_F_b_Create: a headless console without
// a user ends there and never opens the login.
void CMainWnd::s_S_SetHeadless(bool vl_bOn) { Headless() = vl_bOn; }

// The environment must not be null, but its blocks may be missing: the pointers to them then stay
// null, and the methods using them test for that. Nothing is shown yet; the window appears in
// m_S_BringUp.
CMainWnd::CMainWnd(CEnvObj *pl_pEnv, CVelmorantApp *pl_pApp) : vm_pEnv(pl_pEnv), vm_pApp(pl_pApp)
{
    // 1. Documents and blocks; the console's switches in the system block.
    vm_pSystemXml = vm_pEnv->m_F_p_GetSystemXML();
    if (CShmSystem *shm = vm_pEnv->m_F_p_GetShmSystem(false))
        vm_pSystem = shm->m_F_p_GetData();
    if (vm_pSystem)
    {
        vm_pHeartBeat = &vm_pSystem->hb[QX_AP_CONSOLE];
        vm_pSystem->byLiveAudio = 1;
        vm_pSystem->byRenderType = BYTE(SysInt(vm_pSystemXml, "RenderType", 1));
    }
    if (CShmDevChIndex *idx = vm_pEnv->m_F_p_GetShmDevChIndex(false))
        vm_pDevChIndex = idx->m_F_p_GetData();
    // 2. The shared pictures of the live view.
    vm_pEnv->m_S_PrepareImages();
    // 5. Window states and the monitor table.
    vm_bMaximised = vm_bMinimised = false;
    // Has to follow the system block above, since the table lives in it and nothing is written
    // without it.
    m_S_EnumMonitors();
    // 6. The system stamp acted on.
    if (vm_pSystem)
        vm_nSystemStamp = vm_pSystem->qwStampSystem.Load();

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QString::fromUtf16(vs_szWndName));
    setObjectName(QStringLiteral("Velmorant Kiv.exe"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(70, 70, 70));
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    setMinimumSize(1020, 760);

    // The number in a timer's name is not its interval: this one fires every 100 ms, and only from
    // m_S_BringUp on.
    vm_pTimer1000 = new QTimer(this);
    vm_pTimer1000->setInterval(100);
    connect(vm_pTimer1000, &QTimer::timeout, this, [this] { m_S_OnTimer1000(); });
    vm_pTimer1002 = new QTimer(this);
    // Single-shot, so that no further tick arrives while its handler may be busy with a login; the
    // handler starts it again itself.
    vm_pTimer1002->setSingleShot(true);
    vm_pTimer1002->setInterval(500);
    connect(vm_pTimer1002, &QTimer::timeout, this, [this] { m_S_OnTimer1002(); });
    // Runs only between press and release of a splitter drag.
    vm_pTimer1003 = new QTimer(this);
    vm_pTimer1003->setInterval(100);
    connect(vm_pTimer1003, &QTimer::timeout, this, [this] { m_S_OnTimer1003(); });

    // The live sound of the focused camera runs from the start.
    vm_pAudioPlayer = std::make_unique<CLiveAudioPlayer>(vm_pEnv);
    vm_pAudioPlayer->m_F_b_Start();
    m_S_CreatePTZ();
}

// The heartbeat handle is cleared only if this window had an endpoint. A window whose registration
// failed never wrote the slot and so leaves alone what another console may have put there.
CMainWnd::~CMainWnd()
{
    // The handle goes first: from here on nobody takes this window for a live console.
    if (vm_pHeartBeat && vm_pWnd)
        vm_pHeartBeat->hWnd = HWND(0);
    vm_pWnd.reset();
    m_S_StopTwoWayAudio();
    if (vm_pAudioPlayer)
        vm_pAudioPlayer->m_S_Close();
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStop);
    m_S_DestroyDivManager();
    m_S_ShowTray(false);
}

// Publishes the screen rectangles in the system block, at most vs_nMaxMonitors of them.
// m_S_StartPlayback and m_S_OpenAlarmReports later compare the configured displays with this
// count.
void CMainWnd::m_S_EnumMonitors()
{
    std::vector<QRect> rects;
    if (MonitorSource())
        rects = MonitorSource()();
    else
        for (QScreen *s : QGuiApplication::screens())
            rects.push_back(s->geometry());
    if (!vm_pSystem)
        return;
    // The count drops to 0 first and rises only after each rectangle is written, so entries below
    // the count are filled ones.
    vm_pSystem->nMonitorCount = 0;
    int n = 0;
    for (const QRect &rc : rects)
    {
        if (n >= vs_nMaxMonitors)
            break;
        stDef_ShmRect &m = vm_pSystem->rcMonitor[n];
        m.left = LONG(rc.left());
        m.top = LONG(rc.top());
        // Right and bottom lie one past the last pixel. QRect::right() would give left + width -
        // 1: for a 1920 wide screen at 0 that is 1919, while 1920 is stored here.
        m.right = LONG(rc.left() + rc.width());
        m.bottom = LONG(rc.top() + rc.height());
        vm_pSystem->nMonitorCount = ++n;
    }
}

void CMainWnd::m_S_FillHeartBeat()
{
    if (!vm_pHeartBeat)
        return;
    vm_pHeartBeat->dwProcessId = DWORD(QCoreApplication::applicationPid());
    vm_pHeartBeat->dwTick = QxSys::GetTickCount();
    vm_pHeartBeat->dwTimeOut = DWORD(vs_nHeartBeatTimeOut);
    vm_pHeartBeat->dwAlive = DWORD(0);
    // The handle last: a reader that sees it sees the rest of the record.
    vm_pHeartBeat->hWnd = m_F_h_GetHwnd();
}

// False means that this console is not to run on: its endpoint could not be registered, or the
// start decision went against it. In the second case the endpoint and the heartbeat slot are
// already in use, and the destructor gives them back.
bool CMainWnd::m_F_b_Create(const QString &vl_sCmdLine)
{
    // 1. The window (hidden until the bring-up) and its endpoint.
    setGeometry(0, 0, 1020, 760);
    vm_pWnd = std::make_unique<QxMsg::Endpoint>(
        QString::fromUtf16(vs_szWndName), [this](const QxMsg::Message &m) { return m_F_n_OnMessage(m); }, this);
    if (!vm_pWnd->IsValid())
    {
        CSFunc::s_S_Debug("Velmorant Kiv: its window could not be registered");
        // Without an endpoint the destructor leaves the heartbeat slot untouched.
        vm_pWnd.reset();
        return false;
    }
    // 2. Heartbeat slot 0, alive only once the operator console is up.
    m_S_FillHeartBeat();
    hide();
    // 3. Who runs this console, and whether it stays.
    if (!m_F_b_StartDecision(vl_sCmdLine))
        return false;
    m_S_BringUp();
    return true;
}

// True only when a user is there and the program was not started just to log in. After a
// successful login an empty command line gives true, while "ManageSystemLogin" gives false,
// because that run has then done its work. The command line has to match exactly; extra arguments
// make it an ordinary start.
bool CMainWnd::m_F_b_StartDecision(const QString &vl_sCmdLine)
{
    const bool autoRun = vl_sCmdLine == QLatin1String("ManageSystemAutoLogin");
    const bool loginRun = autoRun || vl_sCmdLine == QLatin1String("ManageSystemLogin");
    if (!m_F_b_CheckLogin())
    {
        if (Headless())
        {
            CSFunc::s_S_Debug("Velmorant Kiv: no user is logged in and no display is there to ask for one; ending");
            return false;
        }
        if (autoRun)
        {
            // Reached when the automatic login left nobody logged in. The value 0 ends the run
            // without a question, 1 explains first and then offers the login, and other values go
            // straight to the login.
            const long autoLogin = SysInt(vm_pSystemXml, "AutoLogin", 0);
            if (autoLogin == 0)
                return false;
            if (autoLogin == 1)
                QMessageBox::information(this, Text(vm_pEnv, "AutoLogin", "AutoLogin"),
                                         Text(vm_pEnv, "AutoLogin_ChkUID_Error", "Please Check AutoLogin UID and PWD"));
        }
        if (!m_F_b_Login())
            return false;
    }
    return !loginRun;
}

void CMainWnd::m_S_BringUp()
{
    // 4. The operator console.
    if (vm_pHeartBeat)
        vm_pHeartBeat->dwAlive = DWORD(1);
    CSFunc::s_S_Debug("MainConsole PID=%d", int(QCoreApplication::applicationPid()));
    // The children come before the devices and the rights: the device reload renews the texts of
    // the bars, and m_S_RefreshRights shows or hides the tool panel made here.
    m_S_CreateChildWnd();
    m_S_ReloadDevice();
    m_S_RedisplayDivision();
    m_S_RefreshRights();
    // 5. Maximised on its screen (also where no window manager maximises it).
    if (QScreen *scr = screen())
        setGeometry(scr->availableGeometry());
    showMaximized();
    vm_bMaximised = true;
    // 6. Start minimised or in full screen as set.
    if (SysInt(vm_pSystemXml, "AutoMinimize", 0) == 1)
    {
        vm_bMinimised = true;
        showMinimized();
        if (vm_bHideWhenMini)
        {
            m_S_ShowTray(true);
            if (vm_pTray && vm_pTray->isVisible())
                hide();
        }
        // A minimised start only notes the wish for full screen; it is not applied here, unlike in
        // the branch below.
        if (SysInt(vm_pSystemXml, "AutoFullScreen", 0) == 1)
            vm_bFullScreenPending = true;
    }
    else if (SysInt(vm_pSystemXml, "AutoFullScreen", 0) == 1)
    {
        vm_bFullScreenPending = true;
        m_S_ApplyFullScreen();
    }
    // 7. The heartbeat copy.
    vm_pTimer1000->start();
    // 8. Playback programs and alarm reports on other screens.
    m_S_StartPlayback();
    m_S_OpenAlarmReports();
    // 9. Shown (a minimised window stays minimised).
    if (!(vm_bMinimised && vm_bHideWhenMini && vm_pTray && vm_pTray->isVisible()))
        setVisible(true);
}

// Starts the player for configured displays that ask for playback and exist in the monitor table.
// After a start it waits for the window handle in the system block to become a live window.
void CMainWnd::m_S_StartPlayback()
{
    if (!vm_pSystemXml || !vm_pSystem)
        return;
    const int displays = int(vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/Display"),
                                                              QStringLiteral("MonitorCount"), 0));
    const int found = std::clamp(int(vm_pSystem->nMonitorCount.Load()), 0, vs_nMaxMonitors);
    int wait = 0;
    for (int j = 0; j < std::min(displays, vs_nMaxMonitors); ++j)
    {
        const QString path = QStringLiteral("/root/Display/Display%1").arg(j);
        if (vm_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("Playback"), 0) <= 0 || j >= found)
            continue;
        // wait holds the 100 ms steps of the last start. A 5 means that the window came after half
        // a second, and later displays start nothing more; a 20 means that it never came, so the
        // next display tries again. It is 0 before the first start, or if the window was there at
        // once.
        if (wait != 0 && wait != 20)
            continue;
        const QString folder = vm_pEnv->m_F_s_GetApFolder();
        QxProcess::Start(folder + QStringLiteral("player"), {}, false, 0, folder);
        for (wait = 0; wait < 20; ++wait)
        {
            const HWND h = vm_pSystem->hConsoleWnd.Load();
            if (h && QxMsg::IsWindow(h))
                break;
            // This blocks the window's own thread, for at most 20 * 100 ms = 2 seconds per start.
            QThread::msleep(100);
        }
    }
}

// Can run more than once: the bars and the tool panel are made only the first time, while the
// microphone's recorder is replaced on each call.
void CMainWnd::m_S_CreateChildWnd()
{
    if (!vm_pMenuBar)
    {
        m_S_CreateTopBars();
        // The tool box's panel sets the splitter's drag mode.
        auto *panel = new CWndMiddleLeft(vm_pEnv, this, [this](int vl_nMode) { m_S_SetDragMode(vl_nMode); });
        panel->m_S_Create(vs_rcToolPanel);
        vm_pToolPanel = panel;
    }
    m_S_CreateDivManager();
    // The microphone's recorder (a previous one goes first).
    m_S_StopTwoWayAudio();
    // The old recorder is let go before the new one is built; a plain assignment would construct
    // the new one while the old still exists.
    vm_pCapture.reset();
    vm_pCapture = std::make_unique<CCaptureAduio>();
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookJoystickStart);
    m_S_OnPTZHook(ConsoleDialogs::vs_nHookPtzStart);
}

void CMainWnd::m_S_CreateTopBars()
{
    vm_pTopLeft = new CWndTopLeft(this, vm_pEnv);
    vm_pTopLeft->m_S_CreateWnd();
    vm_pTopLeft->setGeometry(vs_rcMenuBar);
    vm_pTopLeft->m_S_CheckPrivilege();
    vm_pTopLeft->m_S_ReloadLanguage();
    // The same widget under a second name: the layout code works with vm_pMenuBar, and
    // m_S_CreateChildWnd takes it as the sign that the bars exist.
    vm_pMenuBar = vm_pTopLeft;
    auto *top = new CWndTop(this);
    top->setGeometry(vs_rcTopBar);
    top->show();
    vm_pTopBar = top;
    vm_pTopRight = new CWndTopRight(this, vm_pEnv);
    vm_pTopRight->setGeometry(vs_rcStatusBars);
    vm_pTopRight->show();
    vm_pTopRight->m_S_ReloadLanguage();
    vm_pTopRight->m_S_StartStatus();
    vm_pStatusBars = vm_pTopRight;
}

QWidget *CMainWnd::m_F_p_MakeBar(const QString &vl_sName, QRgb vl_clr, const QRect &vl_rc)
{
    auto *w = new QWidget(this);
    w->setObjectName(vl_sName);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(vl_clr));
    w->setPalette(pal);
    // Without this a child widget would not paint the background colour set in its palette.
    w->setAutoFillBackground(true);
    w->setGeometry(vl_rc);
    w->show();
    return w;
}

// Opens at most one report, on the first display that is configured for it and was found. If
// creating it fails, the next such display gets its turn.
void CMainWnd::m_S_OpenAlarmReports()
{
    if (!vm_pSystemXml || !vm_pSystem)
        return;
    const int displays = int(vm_pSystemXml->m_F_n_GetValueInt(QStringLiteral("/root/Display"),
                                                              QStringLiteral("MonitorCount"), 0));
    // The count comes from shared memory, so it is held within the table; j then stays a valid
    // index for rcMonitor below.
    const int found = std::clamp(int(vm_pSystem->nMonitorCount.Load()), 0, vs_nMaxMonitors);
    for (int j = 0; j < std::min(displays, vs_nMaxMonitors); ++j)
    {
        const QString path = QStringLiteral("/root/Display/Display%1").arg(j);
        if (vm_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("AlarmEventReport"), 0) <= 0 || j >= found ||
            vm_pAlarmReport)
            continue;
        vm_pAlarmReport = new CDlgAlarmReport;
        if (!vm_pAlarmReport->m_F_b_Create(this, &vm_pAlarmReport, vm_pEnv))
        {
            delete vm_pAlarmReport;
            vm_pAlarmReport = nullptr;
            continue;
        }
        // Ten pixels in from the screen's corner: a display at left 1920, top 0 puts the report at
        // 1930, 10.
        vm_pAlarmReport->move(int(vm_pSystem->rcMonitor[j].left) + 10, int(vm_pSystem->rcMonitor[j].top) + 10);
    }
}

void CMainWnd::m_S_ToggleAlarmReport()
{
    if (vm_pAlarmReport)
    {
        // The pointer is not cleared here, only its address passed on; the next toggle opens a new
        // report once the pointer is null again.
        vm_pAlarmReport->m_S_Close(&vm_pAlarmReport);
        return;
    }
    vm_pAlarmReport = new CDlgAlarmReport;
    if (!vm_pAlarmReport->m_F_b_Create(this, &vm_pAlarmReport, vm_pEnv))
    {
        delete vm_pAlarmReport;
        vm_pAlarmReport = nullptr;
    }
}

void CMainWnd::m_S_RunLogViewer()
{
    CLogViewer_Sheet sheet(vm_pEnv, this);
    // The sheet lives on this stack while exec runs its own event loop. The pointer lets the exit
    // path end that loop, and it has to be cleared before the sheet goes out of scope.
    vm_pOpenSheet = &sheet;
    sheet.exec();
    vm_pOpenSheet = nullptr;
}

// Rebuilds the drivers from the configuration. The old ones are released in full before the first
// new one is made, so no slot keeps a driver from the previous settings.
void CMainWnd::m_S_ReloadDevice()
{
    // 1. The alarm report's rows refer to the blocks about to close: they go first.
    if (vm_pAlarmReport)
        vm_pAlarmReport->m_S_ResetForDeviceReload();
    // 2. Device blocks and driver objects of slots 0..64 are let go.
    for (int d = 0; d <= 64; ++d)
    {
        // Slot 64 is released as well, although the loop below fills only slots 0 to 63.
        vm_pEnv->m_F_n_CloseShmDevInfo(d, true);
        vm_pEnv->m_F_b_SetObjDevice(d, nullptr);
    }
    if (!vm_pDevChIndex)
        if (CShmDevChIndex *idx = vm_pEnv->m_F_p_GetShmDevChIndex(false))
            vm_pDevChIndex = idx->m_F_p_GetData();
    // 3. One driver per configured device.
    for (int d = 0; d < 64 && vm_pSystemXml; ++d)
    {
        // The number is padded to three digits: device 7 is read from /root/Device/D007. A missing
        // entry gives type -1.
        const QString path = QStringLiteral("/root/Device/D%1").arg(d, 3, 10, QLatin1Char('0'));
        const int type = int(vm_pSystemXml->m_F_n_GetValueInt(path, QStringLiteral("DevType"), -1));
        CDevice *dev = CDevice::s_F_p_CreateNew(type);
        if (!dev)
            continue;
        nsBase::stDef_DevInit init;
        init.nDevIndex = d;
        init.pSystemXml = vm_pSystemXml;
        // The cast makes the offset count bytes rather than whole blocks: device 2 starts at 66 +
        // 384 * 2 = 834. The numbers have to follow the layout of the shared block.
        init.pDevChIndex = vm_pDevChIndex ? reinterpret_cast<BYTE *>(vm_pDevChIndex) + 66 + 384 * d : nullptr;
        // The environment receives a driver only if its start returned more than 0; a failed one
        // is deleted here and its slot stays empty.
        if (dev->m_F_n_Init(init) > 0)
            vm_pEnv->m_F_b_SetObjDevice(d, dev);
        else
            CDevice::s_S_DeleteSelf(&dev);
    }
    // 5., 6. Tray data and hide-when-minimised.
    vm_bHideWhenMini = SysInt(vm_pSystemXml, "Hide_when_Mini", 0) == 1;
    if (vm_pTray)
        vm_pTray->setToolTip(windowTitle().left(128));
    // 7. The bars' texts in the language now set.
    if (vm_pTopLeft)
        vm_pTopLeft->m_S_ReloadLanguage();
    if (vm_pTopRight)
        vm_pTopRight->m_S_ReloadLanguage();
}

void CMainWnd::m_S_RefreshRights()
{
    // The tool box is shown while a user is logged in.
    const bool loggedIn = CConsoleAccount::s_F_s_UserName(vm_pSystem) != CConsoleAccount::s_F_s_Logout();
    // The panel is kept as a plain QWidget. One of another class has no tool box to switch, so it
    // is shown or hidden as a whole.
    if (auto *panel = qobject_cast<CWndMiddleLeft *>(vm_pToolPanel))
        loggedIn ? panel->m_S_ShowToolBox() : panel->m_S_HideToolBox();
    else if (vm_pToolPanel)
        vm_pToolPanel->setVisible(loggedIn);
    if (vm_pTopLeft)
        vm_pTopLeft->m_S_CheckPrivilege();
}

void CMainWnd::m_S_OnTimer1000()
{
    // The heartbeat moves only while the live area's video loop runs.
    const uint32_t tick = m_F_n_DrawTick();
    // Testing for a difference and not for a larger value keeps this working when the 32-bit
    // counter wraps to 0. If drawing stalls, the heartbeat stands still even though this timer
    // goes on.
    if (tick != vm_nCopiedDrawTick)
    {
        vm_nCopiedDrawTick = tick;
        if (vm_pHeartBeat)
            vm_pHeartBeat->dwTick = QxSys::GetTickCount();
    }
    if (vm_pSystem)
    {
        const uint64_t stamp = vm_pSystem->qwStampSystem.Load();
        if (stamp != vm_nSystemStamp)
        {
            // Noted before the reload, so that a tick arriving while the reload runs does not
            // start it again for the same stamp. A change made meanwhile carries a new stamp and
            // is picked up later.
            vm_nSystemStamp = stamp;
            // The configuration changed elsewhere.
            m_S_ReloadSystemConfig();
        }
    }
}

// Offers the login when request 2 is noted. Success clears the request; otherwise it stays and the
// login is offered again. The timer is restarted only while nobody is logged in.
void CMainWnd::m_S_OnTimer1002()
{
    if (vm_nShowRequest == 2 && m_F_b_Login())
        vm_nShowRequest = -1;
    const QString user = CConsoleAccount::s_F_s_UserName(vm_pSystem);
    if (user.isEmpty() || user == CConsoleAccount::s_F_s_Logout())
        vm_pTimer1002->start();
}

void CMainWnd::m_S_OnTimer1003()
{
    // Both sides of the splitter keep at least 300 pixels: in a window 1020 wide, positions 300 to
    // 720 are taken and others are ignored, leaving the last good layout.
    const int x = vm_ptSplit.x();
    if (x < 300 || width() - x < 300 || !vm_pToolPanel || !vm_pMenuBar || !vm_pTopBar)
        return;
    // The panel and the live area meet at x, but each starts 4 pixels below its own bar, since the
    // bars need not be equally high.
    vm_pToolPanel->setGeometry(0, vm_pMenuBar->height() + 4, x, height() - (vm_pMenuBar->height() + 4));
    if (QWidget *area = m_F_p_DivArea())
        area->setGeometry(x, vm_pTopBar->height() + 4, width() - x, height() - (vm_pTopBar->height() + 4));
    m_S_PlaceDivision();
    m_S_ApplyFullScreen();
}

void CMainWnd::m_S_LayoutChildren(int vl_nWidth, int vl_nHeight)
{
    if (!vm_pMenuBar || !vm_pTopBar || !vm_pStatusBars || !vm_pToolPanel)
        return;
    if (vl_nWidth == vm_rcLastClient.width() || vl_nHeight == vm_rcLastClient.height() || vl_nWidth == 0 ||
        vl_nHeight == 0)
        return;
    // QRect::right() is the last column inside the bar, hence the + 1: a bar at 0 that is 400 wide
    // gives 399, and the top bar starts at 400.
    const int right = vm_pMenuBar->geometry().right() + 1;
    vm_pTopBar->setGeometry(right, 0, std::max(0, vl_nWidth - right - vm_pStatusBars->width()), vm_pTopBar->height());
    vm_pStatusBars->move(vl_nWidth - vm_pStatusBars->width(), 0);
    int panel = vm_pToolPanel->width();
    // The live area keeps 300 pixels at the panel's expense: with a width of 1020, a panel of 800
    // shrinks to 720.
    if (vl_nWidth - panel < 300)
        panel = vl_nWidth - 300;
    const int top = vm_pMenuBar->height() + 4;
    vm_pToolPanel->setGeometry(0, top, panel, vl_nHeight - top);
    if (QWidget *area = m_F_p_DivArea())
    {
        const int areaTop = vm_pTopBar->height() + 4;
        area->setGeometry(panel, areaTop, vl_nWidth - panel, vl_nHeight - areaTop);
    }
    m_S_PlaceDivision();
    m_S_ApplyFullScreen();
    // Noted only once the children are placed; a call that came before they existed leaves the old
    // value.
    vm_rcLastClient = QRect(0, 0, vl_nWidth, vl_nHeight);
}

void CMainWnd::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    m_S_LayoutChildren(width(), height());
}

void CMainWnd::closeEvent(QCloseEvent *pl_pEvent)
{
    // A close from the window system takes the exit path.
    if (!vm_bExiting)
        m_S_SetWndState(emVal_Exit);
    pl_pEvent->accept();
}

void CMainWnd::changeEvent(QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::WindowStateChange)
    {
        // Minimised follows the window both ways, but maximised is only set here. That way a
        // window minimised from the maximised state still knows where m_S_RestoreRequest has to
        // return it.
        vm_bMinimised = isMinimized();
        if (isMaximized())
            vm_bMaximised = true;
    }
    QWidget::changeEvent(pl_pEvent);
}

void CMainWnd::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    // With the mouse grabbed, moves and the release still arrive when the pointer leaves the
    // window.
    grabMouse();
    vm_ptMouseDown = pl_pEvent->position().toPoint();
    if (vm_nDragMode == 2)
        vm_pTimer1003->start();
}

void CMainWnd::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() != Qt::LeftButton)
        return;
    releaseMouse();
    if (vm_nDragMode == 2)
        vm_pTimer1003->stop();
    // Each drag needs its mode set anew; the next press alone moves nothing.
    vm_nDragMode = -1;
}

void CMainWnd::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    if (!(pl_pEvent->buttons() & Qt::LeftButton))
        return;
    const QPoint pt = pl_pEvent->position().toPoint();
    // The frameless window is moved by hand. Positions are relative to the window: pressed at 50,
    // 10 and now at 60, 15, it moves by 10, 5, which brings the pointer back over the point first
    // pressed. A maximised window stays put.
    if (vm_nDragMode == 1 && vm_ptMouseDown != QPoint(-1, -1) && !isMaximized())
        move(pos() + (pt - vm_ptMouseDown));
    else if (vm_nDragMode == 2)
        vm_ptSplit = pt;
}

// Takes back this console's stream requests for all devices, channels and streams. The mask clears
// the two lowest bits: 0x0D becomes 0x0C. The bits are cleared with FetchAnd, not a separate load
// and store, so that a bit set by another viewer in between is not lost.
void CMainWnd::m_S_ClearViewerBits()
{
    if (!vm_pDevChIndex)
        if (CShmDevChIndex *idx = vm_pEnv->m_F_p_GetShmDevChIndex(false))
            vm_pDevChIndex = idx->m_F_p_GetData();
    if (!vm_pDevChIndex)
        return;
    // Only this program's bits go; other viewers keep theirs.
    for (int d = 0; d < 64; ++d)
        for (int c = 0; c < nsBase::QX_DEVCH_CHANNELS; ++c)
            for (int s = 0; s < nsBase::QX_DEVCH_STREAMS; ++s)
                vm_pDevChIndex->req[d][c][s].byViewer.FetchAnd(BYTE(~BYTE(0x03)));
}

// The icon is made at the first show and later only hidden. Where the system has no tray, vm_pTray
// may stay null, so callers look at the icon before they hide the window.
void CMainWnd::m_S_ShowTray(bool vl_bShow)
{
    if (!vl_bShow)
    {
        if (vm_pTray)
            vm_pTray->hide();
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!vm_pTray)
    {
        vm_pTray = new QSystemTrayIcon(this);
        // A tray shows no icon without a picture.
        vm_pTray->setIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon());
        vm_pTray->setToolTip(windowTitle().left(128));
        connect(vm_pTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::Context) && vm_pTopLeft)
            {
                const QPoint pt = QCursor::pos();
                // Packs the pointer position into one number, x in the low and y in the high 32
                // bits. Going through uint32_t first matters on screens left of the main one: an x
                // of -5 would otherwise spread its sign bits over y.
                vm_pTopLeft->m_S_ShowTrayMenu(int64_t(uint64_t(uint32_t(pt.x())) | (uint64_t(uint32_t(pt.y())) << 32)));
            }
        });
    }
    vm_pTray->show();
}

// Brings the window back as it was before it was minimised, maximised or normal, and to the front.
// emVal_Restore differs: it goes to the normal size.
void CMainWnd::m_S_RestoreRequest()
{
    vm_bMinimised = false;
    if (vm_bMaximised)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
    if (vm_bHideWhenMini)
        m_S_ShowTray(false);
}

// Carries out a change of window state together with the flags and the tray icon that belong to
// it. Exit takes effect once; later calls return at the guard.
void CMainWnd::m_S_SetWndState(int vl_nState)
{
    switch (vl_nState)
    {
    case emVal_Exit:
        if (vm_bExiting)
            return;
        vm_bExiting = true;
        if (vm_pLoginDlg)
            QMetaObject::invokeMethod(vm_pLoginDlg, "reject", Qt::QueuedConnection);
        // A running set-up or people-counting sheet ends with the window.
        if (auto *sheet = qobject_cast<QDialog *>(vm_pOpenSheet))
            QMetaObject::invokeMethod(sheet, "reject", Qt::QueuedConnection);
        hide();
        // The draw thread stops first: a pass after the clear would ask for the streams again.
        if (vm_pDivManager)
            vm_pDivManager->m_S_StopDrawThread();
        m_S_ClearViewerBits();
        if (vm_pHeartBeat)
            vm_pHeartBeat->dwAlive = DWORD(0);
        // Stopped before the live area goes, so that no tick reloads the configuration or offers a
        // login while the queued quit is waiting.
        vm_pTimer1000->stop();
        vm_pTimer1002->stop();
        m_S_DestroyDivManager();
        if (vm_bHideWhenMini)
            m_S_ShowTray(false);
        // The quit message goes with the window: a window already gone posts nothing.
        QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        break;
    case emVal_Minimise:
        vm_bMinimised = true;
        showMinimized();
        if (vm_bHideWhenMini)
        {
            m_S_ShowTray(true);
            // Without a tray there would be no way back to a hidden window.
            if (vm_pTray && vm_pTray->isVisible())
                hide();
        }
        break;
    case emVal_Maximise:
        vm_bMaximised = true;
        showMaximized();
        break;
    case emVal_Restore:
        vm_bMinimised = false;
        // A window hidden in the tray keeps its maximised mark for a later m_S_RestoreRequest; one
        // that is not hidden loses it.
        if (isVisible())
            vm_bMaximised = false;
        showNormal();
        if (vm_bHideWhenMini)
            m_S_ShowTray(false);
        break;
    default:
        break;
    }
}

// Answers messages sent to the endpoint. Close, system commands and unknown messages return 0;
// preview, focus and data messages return 1; configuration messages return what their handler
// gives.
LRESULT CMainWnd::m_F_n_OnMessage(const QxMsg::Message &vl_stMsg)
{
    switch (vl_stMsg.msg)
    {
    case QxMsg::WM_CLOSE:
        m_S_SetWndState(emVal_Exit);
        return 0;
    case QxMsg::WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and have to be masked
        // off before comparing: 0xF122 becomes 0xF120.
        if ((vl_stMsg.wParam & 0xFFF0) == vs_nScRestore)
            m_S_RestoreRequest();
        return 0;
    case vs_nMsgConfig:
        return m_F_n_OnConfigMessage(vl_stMsg.wParam);
    case vs_nMsgPreview:
    case vs_nMsgNotifyPreview:
        // Both preview messages share one handler; the last argument tells it which of the two
        // came.
        m_S_OnPreviewMessage(int(vl_stMsg.wParam), int(vl_stMsg.lParam), vl_stMsg.msg == vs_nMsgNotifyPreview);
        return 1;
    case vs_nMsgFocus:
        m_S_OnFocusMessage(int(vl_stMsg.wParam));
        return 1;
    case QxMsg::WM_COPYDATA:
        // The show request; only 2 (offer the login while logged out) does something.
        if (vl_stMsg.dwData < 3)
            vm_nShowRequest = int(vl_stMsg.dwData);
        return 1;
    default:
        return 0;
    }
}
