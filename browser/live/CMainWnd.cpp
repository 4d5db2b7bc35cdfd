/*
 * Runs the live view's main window: it logs in to the recorder, builds the division view, and
 * exchanges commands and display updates with the hosting page through signals. Start-up fetches
 * the privileges first, because menus and panels test single characters of them, and only then
 * starts the timers and the status worker. The worker parses the recorder's stream into vm_status
 * and the device blocks, and the timers on the window's thread read those and tell the page.
 * Settings are exported or imported on a second thread while a modal dialog waits. Both threads
 * use this object, so they are closed before it goes.
 */
#include "browser/live/CMainWnd.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/media/CDewarp.h"
#include "base/xml/CXmlObj.h"
#include "browser/live/CDlgLogViewer_Sheet.h"
#include "browser/live/CDlg_WaitDlg.h"
#include "browser/live/CLiveRelay.h"
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/LiveStatusPictures.h"
#include "global/browser/LangResource.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/divwnd/CWndDivView_Base.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <vector>

namespace nsLiveOcx
{
    namespace
    {
        // The index is the offset from emVal_CmdDivision and also the layout number given to
        // m_S_SetQuad: offset 4 appears in the menu as "16 Division" by default.
        constexpr int vs_nLayoutCells[9] = {1, 4, 6, 9, 16, 25, 32, 49, 64};
        // Shares its index with vs_szToolName: entry t is the XML attribute that stores where tool
        // t stands, and the other table has the name sent to the page.
        const char *const vs_szToolAttr[4] = {"DivisionGroup", "PTZControl", "DigitalInput", "DigitalOutput"};
        const char *const vs_szToolName[4] = {"Division", "PTZ", "DI", "DO"};
        const QString vs_sToolList = QStringLiteral("/root/ToolBox/ToolList");

        // Links one character position of a camera's CamCapability text to the page objects it
        // switches.
        struct stDef_PtzObjects
        {
            int nChar;
            std::vector<const char *> objects;
        };
        // The highest position used here is 22, which is why m_S_UpdatePTZPanel demands more than
        // 22 characters before it indexes the capability text. A row with a higher position needs
        // that check raised as well.
        const std::vector<stDef_PtzObjects> &PtzObjects()
        {
            static const std::vector<stDef_PtzObjects> t = {
                {0, {"PTZLeftBtn", "PTZRightBtn", "PTZUpLeftBtn", "PTZUpRightBtn", "PTZDownLeftBtn", "PTZDownRightBtn", "PTZHomeBtn"}},
                {1, {"PTZUpBtn", "PTZDownBtn"}},
                {2, {"PTZZoomInBtn", "PTZZoomOutBtn"}},
                {3, {"PTZIrisUpBtn", "PTZIrisDownBtn", "PTZIrisAutoBtn"}},
                {4, {"PTZFocusUpBtn", "PTZFocusDownBtn", "PTZFocusAutoBtn"}},
                {5, {"SpeedSlider", "SpeedValueText"}},
                {7, {"cmbPresetPoint"}},
                {8, {"PTZTourGoBtn", "PTZTourStopBtn", "cmbTour"}},
                {9, {"PTZNavigationGoBtn", "PTZNavigationStopBtn"}},
                {22, {"cmbFishEyesWnd"}},
            };
            return t;
        }

        // A privilege character: true only for '1'; a missing character forbids.
        bool Allowed(const QString &vl_sPriv, int vl_nChar)
        {
            return vl_nChar < vl_sPriv.size() && vl_sPriv[vl_nChar] == QLatin1Char('1');
        }

        // Pads to three digits to match the device keys in the system XML: 7 becomes "D007".
        QString Dev(int i) { return QStringLiteral("D%1").arg(i, 3, 10, QLatin1Char('0')); }
    }

    // Nothing is shown or fetched yet; m_F_b_InitWnd does that. The view flags start at 1, so each
    // channel counts as viewable until a selection says otherwise. The talk object gets a callback
    // instead of a device number, because the focused cell can change between two of its calls.
    CMainWnd::CMainWnd(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QWidget(pl_pParent), CLiveConnect(pl_pEnv)
    {
        setObjectName(QStringLiteral("QXKiv_Live"));
        setWindowTitle(QStringLiteral("QXKiv_Live"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#QXKiv_Live { background: black; }"));
        std::fill(std::begin(vm_byViewCh), std::end(vm_byViewCh), uint8_t(1));
        vm_pTalk = std::make_unique<CLiveTalk>(vm_pEnv, [this] { return m_F_n_FocusDevice(); });
        if (vm_pEnv)
        {
            vm_pEnv->vm_bySound = 1;
            // The zone is stored in the environment because m_S_OnTimerDate converts the
            // recorder's time stamps with it.
            TIME_ZONE_INFORMATION zone{};
            CEnvObj::s_S_ReadSystemTimeZone(zone);
            vm_pEnv->m_S_SetTimeZoneInfo(&zone);
        }
        // These two timers are single-shot and re-armed after their handler has run, so the
        // interval counts from the end of the work. vm_tmIO is an ordinary repeating timer.
        vm_tmDate.setSingleShot(true);
        vm_tmStatus.setSingleShot(true);
        connect(&vm_tmDate, &QTimer::timeout, this, [this] {
            m_S_OnTimerDate();
            vm_tmDate.start(vs_nDateMs);
        });
        connect(&vm_tmStatus, &QTimer::timeout, this, [this] {
            m_S_OnTimerStatus();
            vm_tmStatus.start(vs_nStatusMs);
        });
        connect(&vm_tmIO, &QTimer::timeout, this, &CMainWnd::m_S_OnTimerIO);
    }

    // The order matters: the timers stop first, then the status worker and the transfer thread,
    // which both hold a pointer to this window. The manager goes last, after its drawing has been
    // stopped.
    CMainWnd::~CMainWnd()
    {
        vm_tmDate.stop();
        vm_tmStatus.stop();
        vm_tmIO.stop();
        m_S_StopStatus();
        vm_thTransfer.m_F_n_CloseThread(10000);
        if (vm_pManager)
        {
            vm_pManager->m_S_StopDraw();
            vm_pManager.reset();
        }
    }

    QTimer &CMainWnd::m_F_r_Timer(int vl_nID)
    {
        // Any identifier other than the date and status ones yields the input/output timer.
        return vl_nID == vs_nTimerDate ? vm_tmDate : vl_nID == vs_nTimerStatus ? vm_tmStatus : vm_tmIO;
    }

    // Without an environment there is no language table, so the default text is returned as it is.
    QString CMainWnd::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
    {
        QString s;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(vl_sKey, s, vl_sDefault);
        else
            s = vl_sDefault;
        return s;
    }

    CXmlObj *CMainWnd::m_F_p_Xml() const
    {
        return vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
    }

    // ---- start --------------------------------------------------------------------------

    bool CMainWnd::m_F_b_InitWnd()
    {
        // Setting the size and showing the window can raise resize events before the manager
        // exists, which resizeEvent has to tolerate.
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        if (vm_pEnv)
            s_S_SetStatusPictures(vm_pEnv);

        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool login = m_F_b_GetLoginInfo();
        // Restored before the failure box opens, so the user does not answer it under a wait
        // cursor.
        QApplication::restoreOverrideCursor();
        if (!login)
        {
            const QString text = m_F_s_LoginFailText();
            bool ok = false;
            // A host can supply its own question through vm_fnAskRefresh; otherwise a message box
            // asks. Either way a failed login returns false before the manager, the timers and the
            // status worker are started, and the page is asked to refresh only after a yes.
            if (vm_fnAskRefresh)
                ok = vm_fnAskRefresh(text);
            else
            {
                std::unique_ptr<QMessageBox> box(m_F_p_LoginFailBox());
                ok = box->exec() == QMessageBox::Ok;
            }
            if (ok)
                emit Event_Refresh();
            return false;
        }

        if (CXmlObj *xml = m_F_p_Xml(); xml && vm_pEnv)
        {
            const QString lang = xml->m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("CurrentLanguage"),
                                                     QStringLiteral("lang_english.xml"));
            gLib_F_b_GetLangXml(unsigned(gLib_F_n_XmlNameToID(lang)), vm_pEnv->m_F_p_GetLangXml());
        }
        m_S_LoadToolList();
        m_S_SelectViewChannel(false);

        // An existing manager is kept, so only the first successful call creates one.
        if (!vm_pManager)
            vm_pManager = std::make_unique<CWndDivManager_Live>(vm_pEnv);
        vm_pManager->m_F_b_Init({this, this, 1, 0, nullptr, 0});
        // The login ran before the manager existed, so m_S_SetPrivileges had no control to pass
        // the texts to on a first start; they are handed over here.
        if (CWndDivCtrl_Live *ctrl = vm_pManager->m_F_p_MainLive())
            ctrl->m_S_SetPrivilege(vm_sPreview, vm_sPrivilege);
        connect(vm_pManager.get(), &CWndDivManager_Live::sigFocus, this, &CMainWnd::m_S_OnFocus);
        // The control's signal gives the code first and the text second, while
        // m_S_SendWebSocketCmd takes them the other way round, hence the lambda.
        if (CWndDivCtrl_Live *ctrl = vm_pManager->m_F_p_MainLive())
            connect(ctrl, &CWndDivCtrl_Live::sigWebSocketCmd, this,
                    [this](int code, const QString &text) { m_S_SendWebSocketCmd(text, code); });
        vm_pManager->m_S_SetDisplayModeAndID(-1, 0, 0);
        vm_pManager->m_S_FullScreen(-1, false, CRect());
        if (CWndDivCtrl_Live *ctrl = vm_pManager->m_F_p_MainLive())
            ctrl->m_S_Place(CRect(0, 0, width(), height()));

        vm_tmDate.start(vs_nDateMs);
        vm_tmStatus.start(vs_nStatusMs);
        vm_tmIO.start(vs_nIOMs);
        m_S_SetToolTitles();
        // Started near the end because the worker needs the user and password bytes that the login
        // stored.
        m_S_StartStatus();
        return true;
    }

    QString CMainWnd::m_F_s_LoginFailText() const
    {
        // A text of one character or none counts as missing from the language table, and the
        // built-in English sentence is used instead.
        QString text = m_F_s_Lang(QStringLiteral("GetLoginInfo_Error"), QString());
        if (text.size() <= 1)
            text = QStringLiteral("Can't Get Setting Value! Please Refresh!");
        return text;
    }

    // The box has this window as its parent, yet the caller may delete it earlier, as
    // m_F_b_InitWnd does through a unique_ptr; Qt then removes it from the parent's children.
    QMessageBox *CMainWnd::m_F_p_LoginFailBox()
    {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), m_F_s_LoginFailText(),
                                    QMessageBox::Ok | QMessageBox::Cancel, this);
        return box;
    }

    // Fails only when the answer does not load as XML. The user text is cut to 13 characters,
    // positions 0 to 12, and the two channel texts to 64. A text that turns out too short is no
    // error here, since Allowed treats a missing character as forbidden.
    bool CMainWnd::m_F_b_ApplyLoginInfo(const QByteArray &vl_answer)
    {
        CXmlObj xml;
        if (!xml.m_F_b_LoadXML(QString::fromLocal8Bit(vl_answer)))
            return false;
        const QString root = QStringLiteral("/XML/root");
        // The password is never taken from the answer: the control keeps the host's.
        m_S_SetPrivileges(xml.m_F_s_GetValue(root, QStringLiteral("User_Privilege")).left(13),
                          xml.m_F_s_GetValue(root, QStringLiteral("Preview_Privilege")).left(64),
                          xml.m_F_s_GetValue(root, QStringLiteral("Playback_Privilege")).left(64));
        return true;
    }

    // Keeps the three texts for the menus and panels and passes two of them on to the live control
    // if it already exists. Before that the texts just wait in the members.
    void CMainWnd::m_S_SetPrivileges(const QString &vl_sUser, const QString &vl_sPreview, const QString &vl_sPlayback)
    {
        vm_sPrivilege = vl_sUser;
        vm_sPreview = vl_sPreview;
        vm_sPlayback = vl_sPlayback;
        if (vm_pManager && vm_pManager->m_F_p_MainLive())
            vm_pManager->m_F_p_MainLive()->m_S_SetPrivilege(vm_sPreview, vm_sPrivilege);
    }

    // Takes the login from the host's callback or, without one, from the stored members, then asks
    // the recorder for the privileges. A callback that returns false ends the attempt before any
    // request is made.
    bool CMainWnd::m_F_b_GetLoginInfo()
    {
        if (!vm_pEnv)
            return false;
        QString user, password;
        if (vm_fnLogin && !vm_fnLogin(user, password))
            return false;
        if (!vm_fnLogin)
        {
            user = vm_sUser;
            password = vm_sPassword;
        }
        vm_sUser = user.left(63);
        vm_sPassword = password.left(63);
        // Kept as members in local 8-bit form, since the status connection is set up later from
        // the same user and password bytes.
        vm_baHost = vm_pEnv->m_F_s_GetHostName().toLocal8Bit();
        vm_baUser = vm_sUser.toLocal8Bit();
        vm_baPassword = vm_sPassword.toLocal8Bit();
        // Two tries, each with a new connection object and buffer. An answer that arrives but
        // cannot be parsed also uses up a try.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            CHTTP http;
            CMemManage out;
            const long n = http.m_F_n_HTTPGetDataDirect(vm_baHost.constData(), vm_baUser.constData(), vm_baPassword.constData(),
                                                        vm_nHttpPort, "cgi-bin/logininfo.cgi", &out, 3000);
            if (n > 0 && out.m_F_p_GetMemPoint())
            {
                // At most 10239 bytes of the answer are looked at; a longer one is cut there
                // before parsing.
                const QByteArray answer(out.m_F_p_GetStrCHAR(), int(std::min<long>(n, 10239)));
                if (m_F_b_ApplyLoginInfo(answer))
                    return true;
            }
        }
        return false;
    }

    // ---- relay and page commands ----------------------------------------------------------

    void CMainWnd::m_S_SendWebSocketCmd(const QString &vl_sText, int vl_nCode)
    {
        emit Event_WebSocketCmd(vl_sText, vl_nCode);
    }

    // A negative number means the text names no group to remove, and nothing changes. Otherwise
    // the node is deleted from the XML first, such as G005 for group 5, and the page's tree is
    // rebuilt from what remains.
    void CMainWnd::m_S_RemoveGroup(const QString &vl_sText)
    {
        const int group = CLiveRelay::s_F_n_RemovedGroup(vl_sText);
        if (group < 0)
            return;
        if (CXmlObj *xml = m_F_p_Xml())
            xml->m_F_b_RemoveNods(QStringLiteral("/root/Group"), QStringLiteral("G%1").arg(group, 3, 10, QLatin1Char('0')));
        m_S_LoadGroupTree();
    }

    // The group is written to the XML by the live control, so the tree is reloaded from there
    // afterwards; without a control only the reload happens.
    void CMainWnd::m_S_AddGroup()
    {
        if (vm_pManager && vm_pManager->m_F_p_MainLive())
            vm_pManager->m_F_p_MainLive()->m_S_AddGroupToXml();
        m_S_LoadGroupTree();
    }

    // Reports whatever device the focused cell holds, or -1 without a focused cell. It does not
    // test the device range or the view flag; m_F_b_FocusDevice adds both.
    int CMainWnd::m_F_n_FocusDevice() const
    {
        if (!vm_pManager || !vm_pManager->m_F_p_GetFocusViewWnd())
            return -1;
        stDef_WndViewChInfo info;
        vm_pManager->m_F_p_GetFocusViewWnd()->m_S_GetChInfo(&info);
        return info.nDevice;
    }

    bool CMainWnd::m_F_b_FocusDevice(int &vl_nDev) const
    {
        vl_nDev = m_F_n_FocusDevice();
        // The range is tested before the index, so -1 or a too large number never reaches
        // vm_byViewCh.
        return vl_nDev >= 0 && vl_nDev < vs_nDevices && vm_byViewCh[vl_nDev];
    }

    // A fisheye picture is turned locally: the step changes the dewarp matrix and nothing is sent.
    // Any other case becomes a relay command for the recorder.
    void CMainWnd::m_S_Ptz(int vl_nCode, int vl_nParam)
    {
        int dev = -1;
        if (!m_F_b_FocusDevice(dev))
            return;
        float pan = 0, tilt = 0, zoom = 0;
        if (vm_bFishEye && CLiveRelay::s_F_b_FishStep(vl_nCode, vl_nParam, pan, tilt, zoom))
        {
            int w = 0, h = 0;
            // The manager and the focused cell can be used without a test here, because
            // m_F_b_FocusDevice succeeds only when both exist.
            stDef_FishEye *fish = vm_pManager->m_F_p_GetFocusViewWnd()->m_F_p_GetFishEye(&w, &h);
            if (fish)
                CDewarp::s_S_CalculateMatrix(fish, h, pan, tilt, zoom);
            return;
        }
        m_S_SendWebSocketCmd(CLiveRelay::s_F_s_DevCmd(dev, vl_nCode, CLiveRelay::s_F_n_PtzValue(vl_nCode, vl_nParam)),
                             CLiveRelay::emVal_Ptz);
    }

    // Dispatches the page's commands by name, ignoring case. Names that match no branch do
    // nothing, and each path restores the wait cursor exactly once.
    void CMainWnd::m_S_ExecuteCmd(const QString &vl_sCmd, int vl_nParam)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString cmd = vl_sCmd.toLower();
        if (cmd == QLatin1String("fullscreen"))
        {
            if (vm_pManager)
                vm_pManager->m_S_FullScreen(-1, false, CRect());
        }
        else if (cmd == QLatin1String("divisionbtn") || cmd == QLatin1String("setupbtn") || cmd == QLatin1String("monitorbtn") ||
                 cmd == QLatin1String("audiobtn") || cmd == QLatin1String("optionbtn"))
        {
            // The menu blocks until the user chooses, so the cursor is restored first; returning
            // here avoids the second restore at the end.
            QApplication::restoreOverrideCursor();
            m_S_ShowMenu(cmd);
            return;
        }
        else if (const int code = CLiveRelay::s_F_n_PtzCode(cmd); code >= 0)
            m_S_Ptz(code, vl_nParam);
        else if (cmd == QLatin1String("cmbtour") || cmd == QLatin1String("cmbpresetpoint"))
        {
            int dev = -1;
            if (m_F_b_FocusDevice(dev))
            {
                // A negative parameter asks for the list to fill the combo box. A value from 0 up
                // calls a preset, but for the tour box it sends nothing.
                if (vl_nParam < 0)
                    m_S_SendWebSocketCmd(CLiveRelay::s_F_s_Dev(dev), cmd == QLatin1String("cmbtour") ? CLiveRelay::emVal_TourList
                                                                                                  : CLiveRelay::emVal_PresetList);
                else if (cmd == QLatin1String("cmbpresetpoint"))
                    m_S_SendWebSocketCmd(CLiveRelay::s_F_s_DevCmd(dev, CLiveRelay::vs_nPresetCode, vl_nParam), CLiveRelay::emVal_Ptz);
            }
        }
        else if (cmd == QLatin1String("cmbfisheyemode"))
            m_S_ApplyFishEyeMode(vl_nParam);
        else if (cmd == QLatin1String("cmbfisheyeswnd"))
        {
            if (vm_pManager && vm_pManager->m_F_p_GetFocusViewWnd())
                if (stDef_FishEye *fish = vm_pManager->m_F_p_GetFocusViewWnd()->m_F_p_GetFishEye(nullptr, nullptr))
                {
                    // vs_nFishViews is read only for modes 0 to 9; any other mode counts as 0
                    // views. Selection 0 stands for all views, so a mode with 4 views accepts 0 to
                    // 4.
                    const int views = fish->vm_nMode >= 0 && fish->vm_nMode < 10 ? CWndDivCtrl_Live::vs_nFishViews[fish->vm_nMode] : 0;
                    if (vl_nParam >= 0 && vl_nParam <= views)
                        fish->vm_nSelWnd = vl_nParam;
                }
        }
        else if (cmd == QLatin1String("title"))
        {
            if (vm_pManager)
                vm_pManager->m_S_SetTitleShow(vl_nParam != 0);
        }
        QApplication::restoreOverrideCursor();
    }

    // ---- menus ----------------------------------------------------------------------------

    QMenu *CMainWnd::m_F_p_BuildMenu(const QString &vl_sButton)
    {
        // The menu belongs to the caller, which must delete it; this window is its parent only as
        // a fallback. An unknown button name gives null.
        auto *menu = new QMenu(this);
        // The command number travels in the action's data, from where m_S_ShowMenu passes it to
        // m_S_OnCommand.
        auto item = [&](int id, const QString &text, bool enabled = true) {
            QAction *a = menu->addAction(text);
            a->setData(id);
            a->setEnabled(enabled);
            return a;
        };
        const QString b = vl_sButton.toLower();
        if (b == QLatin1String("divisionbtn"))
        {
            // Division and cell commands need privilege character 8; a missing text forbids all.
            const bool ok = Allowed(vm_sPrivilege, 8);
            const QString division = m_F_s_Lang(QStringLiteral("Division"), QStringLiteral("Division"));
            for (int i = 0; i < 9; ++i)
                item(emVal_CmdDivision + i, QStringLiteral("%1 %2").arg(vs_nLayoutCells[i]).arg(division), ok);
            menu->addSeparator();
            item(emVal_CmdFullScreen, m_F_s_Lang(QStringLiteral("FullScreen"), QStringLiteral("Full Screen")), ok);
        }
        else if (b == QLatin1String("setupbtn"))
        {
            item(emVal_CmdSystemSetting, m_F_s_Lang(QStringLiteral("System_Setting"), QStringLiteral("System Setting")));
            menu->addSeparator();
            item(emVal_CmdLogViewer, m_F_s_Lang(QStringLiteral("Log_Viewer"), QStringLiteral("Log Viewer")));
            menu->addSeparator();
            item(emVal_CmdExport, m_F_s_Lang(QStringLiteral("Export_Setting"), QStringLiteral("Export Setting")));
            item(emVal_CmdImport, m_F_s_Lang(QStringLiteral("Import_Setting"), QStringLiteral("Import Setting")));
        }
        else if (b == QLatin1String("monitorbtn"))
        {
            QAction *sch = item(emVal_CmdSchedule, m_F_s_Lang(QStringLiteral("ScheduleMonitoring"), QStringLiteral("Schedule Monitoring")),
                                Allowed(vm_sPrivilege, 3));
            sch->setCheckable(true);
            // The tick shows what the status worker last read from the recorder. It is taken when
            // the menu is built and does not follow later changes while the menu is open.
            sch->setChecked(vm_status.bySchedule.load() != 0);
            QAction *alarm = item(emVal_CmdAlarm, m_F_s_Lang(QStringLiteral("AlarmMonitoring"), QStringLiteral("Alarm Monitoring")),
                                  Allowed(vm_sPrivilege, 4));
            alarm->setCheckable(true);
            alarm->setChecked(vm_status.byAlarm.load() != 0);
            menu->addSeparator();
            item(emVal_CmdEventReport, m_F_s_Lang(QStringLiteral("AlarmEventReport"), QStringLiteral("Alarm Event Report")));
        }
        else if (b == QLatin1String("audiobtn"))
        {
            // The entry names what a click will do, so "Mute" is offered while the sound is on.
            // Without an environment the sound counts as off.
            const bool on = vm_pEnv && vm_pEnv->vm_bySound.load() == 1;
            item(emVal_CmdMute, on ? m_F_s_Lang(QStringLiteral("Mute"), QStringLiteral("Mute"))
                                   : m_F_s_Lang(QStringLiteral("CancelMute"), QStringLiteral("Cancel Mute")));
            QAction *talk = item(emVal_CmdTalk, m_F_s_Lang(QStringLiteral("TwoWayAudio"), QStringLiteral("Two Way Audio")));
            talk->setCheckable(true);
            // The tick follows the talk device and not the open capture, which can stay open for a
            // moment after talk has ended.
            talk->setChecked(vm_pTalk->m_F_n_TalkDevice() >= 0);
        }
        else if (b == QLatin1String("optionbtn"))
            item(emVal_CmdSelViewCh, m_F_s_Lang(QStringLiteral("SelViewCH_Title"), QStringLiteral("Select View Channel")));
        else
        {
            delete menu;
            return nullptr;
        }
        return menu;
    }

    void CMainWnd::m_S_ShowMenu(const QString &vl_sButton)
    {
        std::unique_ptr<QMenu> menu(m_F_p_BuildMenu(vl_sButton));
        if (!menu)
            return;
        // exec returns null when the menu is closed without a choice. The action belongs to the
        // menu, so its number is read while the unique_ptr still holds the menu.
        if (QAction *a = menu->exec(QCursor::pos()); a && a->isEnabled())
            m_S_OnCommand(a->data().toInt());
    }

    // Tests the division privilege again instead of relying on the greyed menu entries, so a
    // number that arrives by another way meets the same rule.
    void CMainWnd::m_S_OnCommand(int vl_nId)
    {
        if (vl_nId >= emVal_CmdDivision && vl_nId < emVal_CmdDivision + 9)
        {
            if (vm_pManager && Allowed(vm_sPrivilege, 8))
                vm_pManager->m_S_SetQuad(-1, vl_nId - emVal_CmdDivision);
            return;
        }
        switch (vl_nId)
        {
        case emVal_CmdFullScreen:
            if (vm_pManager && Allowed(vm_sPrivilege, 8))
                vm_pManager->m_S_FullScreen(-1, true, CRect());
            break;
        case emVal_CmdSystemSetting:
            // Talk ends before the page is told to leave the live view, so the microphone does not
            // stay on behind the setting page.
            m_S_StopTalk();
            emit Event_CallSettingPage(QStringLiteral("SystemSetting"));
            break;
        case emVal_CmdLogViewer: m_S_RunLogViewer(); break;
        case emVal_CmdExport: m_S_ExportSetting(); break;
        case emVal_CmdImport: m_S_ImportSetting(); break;
        case emVal_CmdMute: m_S_ToggleSound(); break;
        case emVal_CmdTalk: m_S_ToggleTalk(); break;
        case emVal_CmdSelViewCh: m_S_SelectViewChannel(true); break;
        default: break; // 1034, 1035, 1036 have no handler
        }
    }

    // Sound switch: filled in with the control's talk and sound.
    void CMainWnd::m_S_ToggleSound() { vm_pTalk->m_S_ToggleSound(); }
    void CMainWnd::m_S_ToggleTalk() { vm_pTalk->m_S_ToggleTalk(); }
    void CMainWnd::m_S_StopTalk() { vm_pTalk->m_S_StopTalk(); }

    // The log viewer asks the recorder this window logged in to, with the same login.
    void CMainWnd::m_S_RunLogViewer()
    {
        stDef_LogServer server;
        server.sHost = QString::fromLocal8Bit(vm_baHost);
        server.sUser = vm_sUser;
        server.sPassword = vm_sPassword;
        server.nHttpPort = vm_nHttpPort;
        CDlgLogViewer_Sheet sheet(vm_pEnv, server, this);
        sheet.exec();
    }

    void CMainWnd::m_S_ResetDivision()
    {
        if (vm_pManager)
            vm_pManager->m_S_SetDisplayModeAndID(-1, 0, 0);
    }

    // Does nothing before the manager exists, as in the first resize during start-up. Later the
    // manager and the live control get the same new rectangle, and the manager is told of the move
    // last.
    void CMainWnd::resizeEvent(QResizeEvent *pl_pEvent)
    {
        QWidget::resizeEvent(pl_pEvent);
        if (!vm_pManager)
            return;
        const CRect rc(0, 0, width(), height());
        vm_pManager->m_S_FullScreen(-1, false, rc);
        if (CWndDivCtrl_Live *ctrl = vm_pManager->m_F_p_MainLive())
            ctrl->m_S_Place(rc);
        vm_pManager->m_S_OnMove();
    }

    // Talk is tied to the cell it began in, so a focus change ends it before the panel switches to
    // the new device.
    void CMainWnd::m_S_OnFocus(int vl_nDevice, int vl_nChannel)
    {
        Q_UNUSED(vl_nChannel);
        m_S_StopTalk();
        m_S_UpdatePTZPanel(vl_nDevice);
    }

    // ---- panels ---------------------------------------------------------------------------

    void CMainWnd::m_S_LoadToolList()
    {
        // Rebuilds the page's tool box from the four stored attributes. Their first character is
        // the page and their last the slot, so "21" puts a tool on page 2, slot 1.
        CXmlObj *xml = m_F_p_Xml();
        QString value[4];
        for (int t = 0; t < 4; ++t)
            value[t] = xml ? xml->m_F_s_GetValue(vs_sToolList, QString::fromLatin1(vs_szToolAttr[t])) : QString();
        QString pageSlots[2][4];
        for (int t = 0; t < 4; ++t)
        {
            const QString &v = value[t];
            // A tool with an empty value or another page number is placed on neither page.
            if (v.isEmpty() || (v[0] != QLatin1Char('1') && v[0] != QLatin1Char('2')))
                continue;
            const int slot = v.back().digitValue();
            // Two tools with the same page and slot collide, and the later one in table order
            // wins.
            if (slot >= 0 && slot <= 3)
                pageSlots[v[0] == QLatin1Char('1') ? 0 : 1][slot] = QString::fromLatin1(vs_szToolName[t]);
        }
        // Sent in slot order, so the page receives the tools of each page in the order in which
        // they are to stand.
        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 4; ++s)
                if (!pageSlots[p][s].isEmpty())
                    emit Event_SetToolPage(p + 1, pageSlots[p][s]);
        // Defaults apply to empty attributes only: the division tree is shown unless it is turned
        // off, while the two input/output trees need a stored positive value.
        auto number = [&](int t, int def) { return value[t].isEmpty() ? def : value[t].toInt(); };
        if (number(0, 1) > 0)
        {
            emit Event_CreateRootNode(QStringLiteral("jstree_DivisionGroup"), QStringLiteral("Root_Division"),
                                      QStringLiteral("Division Group"), QStringLiteral("#"));
            m_S_LoadGroupTree();
        }
        if (number(2, 0) > 0)
        {
            emit Event_CreateRootNode(QStringLiteral("jstree_DI"), QStringLiteral("Root_DI"), QStringLiteral("Device"), QStringLiteral("#"));
            m_S_LoadDITree();
        }
        if (number(3, 0) > 0)
        {
            emit Event_CreateRootNode(QStringLiteral("jstree_DO"), QStringLiteral("Root_DO"), QStringLiteral("Device"), QStringLiteral("#"));
            m_S_LoadDOTree();
        }
        // Only the first four title rows belong to the tools placed above.
        m_S_SetToolTitles(4);
    }

    // Expects the fields "DigitalInput:", "DigitalOutput:", "PTZControl:" and "DivisionGroup:" in
    // exactly this order, joined by "&". Each matching field is stored as it is met, and the first
    // mismatch ends the loop. The tool box is reloaded only after all four have matched; extra
    // fields are ignored.
    void CMainWnd::m_S_SaveToolList(const QString &vl_sText)
    {
        static const char *const order[4] = {"DigitalInput", "DigitalOutput", "PTZControl", "DivisionGroup"};
        const QStringList fields = vl_sText.split(QLatin1Char('&'));
        CXmlObj *xml = m_F_p_Xml();
        int matched = 0;
        for (; matched < 4 && matched < fields.size(); ++matched)
        {
            const QString prefix = QString::fromLatin1(order[matched]) + QLatin1Char(':');
            if (!fields[matched].startsWith(prefix))
                break;
            if (xml)
                xml->m_F_b_SetValue(vs_sToolList, QString::fromLatin1(order[matched]), fields[matched].mid(prefix.size()));
        }
        if (matched < 4)
            return;
        m_S_LoadToolList();
        if (vm_pManager)
            vm_pManager->m_S_SetFocusViewWnd(vm_pManager->m_F_p_GetFocusViewWnd());
    }

    void CMainWnd::m_S_LoadGroupTree()
    {
        const QString tree = QStringLiteral("jstree_DivisionGroup"), root = QStringLiteral("Root_Division");
        // The old nodes are removed first, even when there is no XML, so that a reload does not
        // add the groups a second time.
        emit Event_DeleteAllChileNode(tree, root);
        CXmlObj *xml = m_F_p_Xml();
        if (!xml)
            return;
        QStringList keys;
        xml->m_F_n_GetChildKey(QStringLiteral("/root/Group"), keys);
        for (const QString &k : keys)
        {
            const QString path = QStringLiteral("/root/Group/") + k;
            // The last three characters of the key are the group's number: G012 gives 12, the same
            // number that m_S_RemoveGroup turns back into the key.
            emit Event_InitTree(tree, root, xml->m_F_s_GetValue(path, QStringLiteral("Name")),
                                int(xml->m_F_n_GetValueInt(path, QStringLiteral("DivType"), 8)), k.right(3).toInt());
        }
    }

    // Fills either the input or the output tree: cameras first, then the external modules. The two
    // trees differ in their names, the key that holds the count, and the extra action node under
    // each output.
    void CMainWnd::m_S_LoadIOTree(bool vl_bOut)
    {
        CXmlObj *xml = m_F_p_Xml();
        if (!xml || !vm_pEnv)
            return;
        const QString tree = vl_bOut ? QStringLiteral("jstree_DO") : QStringLiteral("jstree_DI");
        const QString root = vl_bOut ? QStringLiteral("Root_DO") : QStringLiteral("Root_DI");
        const QString numKey = vl_bOut ? QStringLiteral("DONum") : QStringLiteral("DINum");
        const QString open = m_F_s_Lang(QStringLiteral("Open"), QStringLiteral("Open"));
        const QString action = m_F_s_Lang(QStringLiteral("Set_To_Close"), QStringLiteral("Set to Close"));
        const QString camName = vl_bOut ? m_F_s_Lang(QStringLiteral("DO"), QStringLiteral("Digital Output"))
                                        : m_F_s_Lang(QStringLiteral("DI"), QStringLiteral("Digital Input"));
        // Adds the leaves of one camera. They start with the "Open" text, which m_S_OnTimerIO
        // changes once a state differs from the one it last showed. At most 1024 are added,
        // whatever the XML says.
        auto leaves = [&](const QString &parent, const QString &name, int count) {
            for (int j = 0; j < count && j < 1024; ++j)
            {
                emit Event_InitTree(tree, parent, QStringLiteral("%1[%2]_%3").arg(name).arg(j).arg(open), 2, j);
                if (vl_bOut)
                    emit Event_InitTree(tree, parent, action, 3, j);
            }
        };
        // Counts the camera nodes added so far and supplies their numbers, so devices without
        // children leave no gap.
        int k = 0;
        for (int i = 0; i < vs_nDevices; ++i)
        {
            const QString dev = QStringLiteral("/root/Device/") + Dev(i);
            QStringList children;
            if (xml->m_F_n_GetChildKey(dev, children) <= 0)
                continue;
            for (int c = 0; c < children.size(); ++c)
            {
                // Every child reads channel 0: its name starts with a letter.
                const QString ch = dev + QStringLiteral("/C000");
                emit Event_InitTree(tree, root, QStringLiteral("Camera ") + xml->m_F_s_GetValue(ch, QStringLiteral("Name")), 1, k);
                leaves(QStringLiteral("Camera Ch%1").arg(k), camName, int(xml->m_F_n_GetValueInt(ch, numKey, 0)));
                ++k;
            }
        }
        CXmlObj *io = vm_pEnv->m_F_p_GetExternalIOXML();
        for (int m = 0; m < vs_nModules; ++m)
        {
            const QString box = QStringLiteral("/root/IOBox/I%1").arg(m, 3, 10, QLatin1Char('0'));
            // Besides steering this loop, the flag tells m_S_OnTimerIO which modules to report, so
            // modules absent from the external XML are skipped there too.
            vm_bModule[m] = io && !io->m_F_s_GetValue(box, QStringLiteral("Protocol")).isEmpty();
            if (!vm_bModule[m])
                continue;
            // Modules are numbered after the cameras and keep their own gaps: with 4 cameras,
            // module 2 becomes "ExternalIO Ch6". m_S_OnTimerIO addresses the nodes by the same
            // pattern, so its device count has to agree with k.
            const int c = k + m;
            emit Event_InitTree(tree, root, QStringLiteral("ExternalIO ") + io->m_F_s_GetValue(box, QStringLiteral("Name")), 1, c);
            const int count = int(io->m_F_n_GetValueInt(box, numKey, 0));
            for (int j = 0; j < count && j < 1024; ++j)
            {
                // Each point can have its own name under a key such as "DI003"; without one the
                // general input or output name is used.
                const QString name = io->m_F_s_GetValue(box, QStringLiteral("%1%2").arg(QLatin1String(vl_bOut ? "DO" : "DI")).arg(j, 3, 10, QLatin1Char('0')), camName);
                emit Event_InitTree(tree, QStringLiteral("ExternalIO Ch%1").arg(c), QStringLiteral("%1[%2]_%3").arg(name).arg(j).arg(open), 2, j);
                if (vl_bOut)
                    emit Event_InitTree(tree, QStringLiteral("ExternalIO Ch%1").arg(c), action, 3, j);
            }
        }
    }

    // Sends the first vl_nRows titles, at most the nine in the table. The order of the rows is
    // part of the contract: m_S_LoadToolList passes 4 to reach just the tool titles.
    void CMainWnd::m_S_SetToolTitles(int vl_nRows)
    {
        struct stDef_Title
        {
            const char *szObj, *szKey, *szDefault, *szColour;
        };
        static const stDef_Title rows[9] = {
            {"DivisionGroup_Title", "Division_Group", "Division Group", "#FFFFFE"},
            {"PTZControl_Title", "PTZControl", "PTZ Control", "#FFFFFE"},
            {"DigitalInput_Title", "DI", "Digital Input", "#FFFFFE"},
            {"DigitalOutput_Title", "DO", "Digital Output", "#FFFFFE"},
            {"ToolBoxSettingHeaderTitle_label", "ToolBox_Setting", "ToolBox Setting", "#FFFFFE"},
            {"ToolPage1_btn", "Primary", "Primary", "#000000"},
            {"ToolPage2_btn", "Secondary", "Secondary", "#000000"},
            {"ToolSetting_btn", "Setup", "Setup", "#000000"},
            {"remove_string", "Delete", "Delete", "#000000"},
        };
        for (int i = 0; i < vl_nRows && i < 9; ++i)
            emit Event_ChangeText(QString::fromLatin1(rows[i].szObj),
                                  m_F_s_Lang(QString::fromLatin1(rows[i].szKey), QString::fromLatin1(rows[i].szDefault)),
                                  QString::fromLatin1(rows[i].szColour), 1);
    }

    void CMainWnd::m_S_UpdatePTZPanel(int vl_nDevice)
    {
        // Without privilege character 9, or with a device number over 64, one signal with an empty
        // object name and state 0 goes out in place of the separate buttons.
        if (!Allowed(vm_sPrivilege, 9) || vl_nDevice > 64)
        {
            emit Event_SetPtzButton(QString(), 0);
            return;
        }
        CXmlObj *xml = m_F_p_Xml();
        const QString cap = xml && vl_nDevice >= 0
                                ? xml->m_F_s_GetValue(QStringLiteral("/root/Device/") + Dev(vl_nDevice) + QStringLiteral("/C000"),
                                                      QStringLiteral("CamCapability"))
                                : QString();
        // Also the way out for a negative device or a missing XML, which both leave the text
        // empty. The panel and vm_bFishEye then stay as the previous device left them.
        if (cap.size() <= 22)
            return;
        auto on = [&](int i) { return cap[i] == QLatin1Char('1'); };
        // Remembered beyond this call, because m_S_Ptz uses it to decide between turning the
        // picture and sending a command.
        vm_bFishEye = on(22);
        emit Event_IsFishEye(vm_bFishEye ? 1 : 0);
        for (const stDef_PtzObjects &row : PtzObjects())
        {
            // A fisheye camera gets the direction, zoom and speed controls even if its own
            // capability text denies them, since m_S_Ptz can carry those steps out on the picture.
            const bool fishShows = vm_bFishEye && (row.nChar <= 2 || row.nChar == 5);
            for (const char *obj : row.objects)
                emit Event_SetPtzButton(QString::fromLatin1(obj), on(row.nChar) || fishShows ? 1 : 0);
        }
        // The tour box and the fisheye mode box are shown alternately, and the tour wins when a
        // camera has both. With neither, the mode box is not touched here.
        if (on(8))
        {
            emit Event_SetPtzButton(QStringLiteral("cmbTour"), 1);
            emit Event_SetPtzButton(QStringLiteral("cmbFisheyeMode"), 0);
        }
        else if (vm_bFishEye)
        {
            emit Event_SetPtzButton(QStringLiteral("cmbTour"), 0);
            emit Event_SetPtzButton(QStringLiteral("cmbFisheyeMode"), 1);
        }
        // Both lists are sent empty, as their entries belong to one camera. m_S_ExecuteCmd
        // requests a new list when a box reports a negative parameter.
        emit Event_FillCombo(QStringLiteral("cmbTour"), QString(), 0);
        emit Event_FillCombo(QStringLiteral("cmbPresetPoint"), QString(), 0);
        if (vm_bFishEye)
        {
            stDef_FishEye *fish = vm_pManager && vm_pManager->m_F_p_GetFocusViewWnd()
                                      ? vm_pManager->m_F_p_GetFocusViewWnd()->m_F_p_GetFishEye(nullptr, nullptr)
                                      : nullptr;
            emit Event_FillCombo(QStringLiteral("cmbFisheyeMode"), QStringLiteral("1O,1O3R,1O5R,1O8R,1R,4R,9R,1P,2P"), 0);
            // The box lists modes 1 to 9, so its index is the mode minus 1. Mode 0 and a missing
            // fisheye both give -1, which matches no entry.
            emit Event_SelectCmbIndex(QStringLiteral("cmbFisheyeMode"), fish ? fish->vm_nMode - 1 : -1);
            emit Event_FillCombo(QStringLiteral("cmbFishEyesWnd"), m_F_s_GetFishEyeViewList(), 0);
            emit Event_SelectCmbIndex(QStringLiteral("cmbFishEyesWnd"), fish ? fish->vm_nSelWnd : 0);
        }
    }

    // Entry positions equal vm_nSelWnd: 0 is ALL and 1 up are the single views. A mode with 4
    // views gives "ALL,1,2,3,4," with the closing comma, and a mode outside 0 to 9 gives "ALL,"
    // alone.
    QString CMainWnd::s_F_s_ViewList(int vl_nMode)
    {
        QString s = QStringLiteral("ALL,");
        const int views = vl_nMode >= 0 && vl_nMode < 10 ? CWndDivCtrl_Live::vs_nFishViews[vl_nMode] : 0;
        for (int i = 1; i <= views; ++i)
            s += QString::number(i) + QLatin1Char(',');
        return s;
    }

    QString CMainWnd::m_F_s_GetFishEyeViewList()
    {
        stDef_FishEye *fish = vm_pManager && vm_pManager->m_F_p_GetFocusViewWnd()
                                  ? vm_pManager->m_F_p_GetFocusViewWnd()->m_F_p_GetFishEye(nullptr, nullptr)
                                  : nullptr;
        return s_F_s_ViewList(fish ? fish->vm_nMode : 0);
    }

    void CMainWnd::m_S_ApplyFishEyeMode(int vl_nMode)
    {
        if (vl_nMode < 0 || vl_nMode > 9 || !vm_pManager || !vm_pManager->m_F_p_GetFocusViewWnd())
            return;
        int w = 0, h = 0;
        stDef_FishEye *fish = vm_pManager->m_F_p_GetFocusViewWnd()->m_F_p_GetFishEye(&w, &h);
        if (!fish)
            return;
        // The mode is set before the matrix is calculated, and the zero steps leave pan, tilt and
        // zoom without a change of their own. The selection goes back to 0 because the old view
        // number may not exist in the new mode.
        fish->vm_nMode = vl_nMode;
        fish->vm_nSelWnd = 0;
        CDewarp::s_S_CalculateMatrix(fish, h, 0, 0, 0);
        emit Event_FillCombo(QStringLiteral("cmbFishEyesWnd"), s_F_s_ViewList(vl_nMode), 0);
        emit Event_SelectCmbIndex(QStringLiteral("cmbFishEyesWnd"), 0);
    }

    // ---- timers ---------------------------------------------------------------------------

    void CMainWnd::m_S_OnTimerDate()
    {
        const QString white = QStringLiteral("#FFFFFE");
        int dev = -1, ch = -1;
        if (vm_pEnv)
            vm_pEnv->m_S_GettFocus(dev, ch);
        // The time shown is that of the focused device's decoded picture, not the PC's clock. No
        // environment, a device out of range or a missing block all lead to time 0 and the dashes.
        const auto *rec = vm_pEnv && dev >= 0 && dev < vs_nDevices
                              ? reinterpret_cast<const stDef_VideoDecInfo *>(vm_pEnv->m_F_p_GetShmDecVideoData(dev))
                              : nullptr;
        const uint64_t tm = rec ? uint64_t(rec->nTm) : 0;
        if (tm == 0)
        {
            emit Event_ChangeText(QStringLiteral("Date_stat"), QStringLiteral("----/--/--"), white, 0);
            emit Event_ChangeText(QStringLiteral("Time_stat"), QStringLiteral("--:--:--"), white, 0);
            emit Event_ChangeText(QStringLiteral("Week_stat"), QStringLiteral("--------"), white, 0);
            return;
        }
        SYSTEMTIME st{};
        // The environment can be used without a test here: a time other than 0 was read through
        // it.
        CSFunc::s_S_ChangeTimeType(tm, st, vm_pEnv->m_F_p_GetTimeZoneInfo());
        emit Event_ChangeText(QStringLiteral("Date_stat"), QString::asprintf("%04d/%02d/%02d", st.wYear, st.wMonth, st.wDay), white, 0);
        emit Event_ChangeText(QStringLiteral("Time_stat"), QString::asprintf("%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond), white, 0);
        // The weekday text comes from the keys Week0 to Week6, where SYSTEMTIME counts Sunday as
        // 0. There is no default, so an untranslated day gives an empty text.
        emit Event_ChangeText(QStringLiteral("Week_stat"), m_F_s_Lang(QStringLiteral("Week%1").arg(st.wDayOfWeek), QString()), white, 0);
    }

    void CMainWnd::m_S_OnTimerStatus()
    {
        // Each flag is loaded once, so the text and the colour of one message cannot disagree when
        // the worker writes in between.
        const bool alarm = vm_status.byAlarm.load() != 0, schedule = vm_status.bySchedule.load() != 0;
        emit Event_ChangeText(QStringLiteral("Alarm_stat"),
                              alarm ? m_F_s_Lang(QStringLiteral("AlarmMonitoring"), QStringLiteral("Alarm Monitioring")) : QString(),
                              alarm ? QStringLiteral("#FFFF00") : QStringLiteral("#FFFFFE"), 0);
        emit Event_ChangeText(QStringLiteral("Schedule_stat"),
                              schedule ? m_F_s_Lang(QStringLiteral("ScheduleMonitoring"), QStringLiteral("Schedule Monitioring")) : QString(),
                              schedule ? QStringLiteral("#FFFF00") : QStringLiteral("#FFFFFE"), 0);
        QString text, colour;
        // When false comes back, no message is sent and the page keeps the line it has.
        if (CLiveStatus::s_F_b_FreeSpaceText(m_F_s_Lang(QStringLiteral("FreeSpace"), QStringLiteral("Free Space")),
                                             vm_status.fFree.load(), vm_status.fReserve.load(), vm_status.fTotal.load(), text, colour))
            emit Event_ChangeText(QStringLiteral("FreeSpace_stat"), text, colour, 0);
        emit Event_ChangeText(QStringLiteral("TotalBitrate_stat"), QStringLiteral("%1 Kbps").arg(vm_status.nBitrate.load()),
                              QStringLiteral("#00FF00"), 0);
    }

    void CMainWnd::m_S_OnTimerIO()
    {
        CXmlObj *xml = m_F_p_Xml();
        // Counts the devices with a configured port. The external modules' nodes are numbered
        // after them, as m_S_LoadIOTree does with its camera count.
        int n = 0;
        for (int i = 0; xml && i < vs_nDevices; ++i)
            if (xml->m_F_n_GetValueInt(QStringLiteral("/root/Device/") + Dev(i), QStringLiteral("HttpPort"), 0) > 0)
                ++n;
        const QString closeText = m_F_s_Lang(QStringLiteral("Close"), QStringLiteral("Close"));
        const QString openText = m_F_s_Lang(QStringLiteral("Open"), QStringLiteral("Open"));
        const QString toOpen = m_F_s_Lang(QStringLiteral("Set_To_Open"), QStringLiteral("Set to Open"));
        const QString toClose = m_F_s_Lang(QStringLiteral("Set_To_Close"), QStringLiteral("Set to Close"));
        CXmlObj *io = vm_pEnv ? vm_pEnv->m_F_p_GetExternalIOXML() : nullptr;
        const QString diName = m_F_s_Lang(QStringLiteral("DI"), QStringLiteral("Digital Input"));
        const QString doName = m_F_s_Lang(QStringLiteral("DO"), QStringLiteral("Digital Output"));
        for (int out = 0; out < 2; ++out)
        {
            const QString tree = out ? QStringLiteral("jstree_DO") : QStringLiteral("jstree_DI");
            for (int m = 0; m < vs_nModules; ++m)
            {
                if (!vm_bModule[m])
                    continue;
                const QString box = QStringLiteral("/root/IOBox/I%1").arg(m, 3, 10, QLatin1Char('0'));
                for (int i = 0; i < 16; ++i)
                {
                    const int st = (out ? vm_status.nModuleDO : vm_status.nModuleDI)[m][i].load();
                    int &shown = (out ? vm_nModuleDOShown : vm_nModuleDIShown)[m][i];
                    // The last state sent is kept per point, so the page hears only of changes
                    // instead of every point at each tick.
                    if (st == shown)
                        continue;
                    shown = st;
                    const QString name = io ? io->m_F_s_GetValue(box, QStringLiteral("%1%2").arg(QLatin1String(out ? "DO" : "DI")).arg(i, 3, 10, QLatin1Char('0')),
                                                                 out ? doName : diName)
                                            : (out ? doName : diName);
                    // A closed point has state 1. For an output the second message sets the action
                    // node to the opposite: a closed output offers "Set to Open".
                    emit Event_ChangeNodeText(tree, QStringLiteral("ExternalIO Ch%1").arg(m + n),
                                              QStringLiteral("%1[%2]_%3").arg(name).arg(i).arg(st ? closeText : openText), i, st);
                    if (out)
                        emit Event_ChangeNodeText(tree, QStringLiteral("ExternalIO Ch%1_DO%2").arg(m + n).arg(i), st ? toOpen : toClose, 0, st);
                }
            }
            for (int r = 0; vm_pEnv && r < vs_nDevices; ++r)
            {
                // A hidden channel is skipped before its remembered state is touched, so a change
                // made meanwhile is still reported once the channel is viewable again.
                if (!vm_byViewCh[r])
                    continue;
                nsBase::stDef_DeviceInfo *dev = vm_pEnv->m_F_p_GetShmDevInfo(r);
                if (!dev)
                    continue;
                // Five points per camera, the same number that CLiveStatus writes into these
                // bytes.
                for (int k = 0; k < 5; ++k)
                {
                    // Reduced to 0 or 1, so that two different non-zero values do not count as a
                    // change.
                    const uint8_t st = nsOcx::s_F_Load(dev->chInfo[0].byEvent[(out ? nsBase::QX_EV_DO0 : nsBase::QX_EV_DI0) + k]) ? 1 : 0;
                    uint8_t &shown = (out ? vm_byCamDO : vm_byCamDI)[r][k];
                    if (st == shown)
                        continue;
                    shown = st;
                    emit Event_ChangeNodeText(tree, QStringLiteral("Camera Ch%1").arg(r),
                                              QStringLiteral("%1[%2]_%3").arg(out ? doName : diName).arg(k).arg(st ? closeText : openText), k, st);
                    if (out)
                        emit Event_ChangeNodeText(tree, QStringLiteral("Camera Ch%1_DO%2").arg(r).arg(k), st ? toOpen : toClose, k, st);
                }
            }
        }
    }

    // ---- status worker ----------------------------------------------------------------------

    void CMainWnd::m_S_StartStatus()
    {
        // An earlier worker has to end before the connection it reads from is released and set up
        // again. The thread is created last, when host, user and password are in place.
        m_S_StopStatus();
        vm_httpStatus.m_S_Release();
        vm_baHost = vm_pEnv ? vm_pEnv->m_F_s_GetHostName().toLocal8Bit() : QByteArray();
        vm_httpStatus.m_S_Init(vm_baHost.constData(), vm_baUser.constData(), vm_baPassword.constData(), vm_nHttpPort);
        vm_thStatus.m_F_n_CreaetThread(&CMainWnd::s_F_n_StatusThreadProc, this);
    }

    void CMainWnd::m_S_StopStatus()
    {
        // Cooperative: the pass in progress ends within its connect and read time-outs (1000 ms
        // each), so the wait is long enough that no pass outlives the window.
        vm_thStatus.m_S_SetStopFlag();
        if (vm_thStatus.m_F_b_IsCreate())
            vm_thStatus.m_F_n_CloseThread(vs_nStatusCloseMs);
        // Only after the worker has been closed, since it reads through this connection.
        vm_httpStatus.m_S_Release();
    }

    unsigned long CMainWnd::s_F_n_StatusThreadProc(void *pl_pWnd)
    {
        static_cast<CMainWnd *>(pl_pWnd)->m_S_ReadStatus();
        return vs_nStatusPassMs;
    }

    // Runs on the status worker's thread. It touches no widget and sends no signal; it only fills
    // the shared figures, which the timers pick up.
    void CMainWnd::m_S_ReadStatus()
    {
        char buf[vs_nStatusBuf] = {};
        // A failed read closes the connection itself; the next pass connects again. A pass
        // with no complete line keeps it: the push comes about once a second.
        const long n = vm_httpStatus.m_F_n_ContiniousStreamRead("cgi-bin/GetStatus.cgi?type=all&device=all", buf,
                                                               vs_nStatusBuf, 1000, vs_nStatusIdleSec);
        // Nothing new was read, so the figures of the last good pass stay in force.
        if (n <= 0)
            return;
        // The text ends at the first zero byte, and the search stops one short of the buffer's
        // size, so even a full buffer gives a bounded length.
        CLiveStatus::s_S_Parse(QByteArray(buf, int(qstrnlen(buf, vs_nStatusBuf - 1))), vm_status, vm_pEnv);
    }

    // ---- settings transfer --------------------------------------------------------------------

    QString CMainWnd::s_F_s_ExportName()
    {
        // The clock is read once, so date and time cannot fall on different sides of midnight.
        // Fixed widths from the year down to the milliseconds make the names sort by time.
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        return QString::asprintf("System_%04d%02d%02d%02d%02d%02d%03d.pck", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                 t.second(), t.msec());
    }

    long CMainWnd::m_F_n_ExportTo(const QString &vl_sPath)
    {
        // Uses a connection of its own, so the status stream in vm_httpStatus is not disturbed by
        // the transfer.
        CHTTP http;
        CMemManage out;
        const QByteArray host = vm_pEnv ? vm_pEnv->m_F_s_GetHostName().toLocal8Bit() : QByteArray();
        const QByteArray user = vm_sUser.toLocal8Bit(), password = vm_sPassword.toLocal8Bit();
        const long n = http.m_F_n_HTTPGetDataDirect(host.constData(), user.constData(), password.constData(), vm_nHttpPort,
                                                    "cgi-bin/Backup.cgi?action=ExportSetting", &out, 3000);
        if (n <= 0 || !out.m_F_p_GetMemPoint())
            return -1;
        // Written whole or not at all.
        QSaveFile f(vl_sPath);
        // A failed open, a short write or a failed commit returns -1 and leaves a file already at
        // that path as it was. On success the result is the number of bytes written.
        if (!f.open(QIODevice::WriteOnly) || f.write(out.m_F_p_GetStrCHAR(), n) != n || !f.commit())
            return -1;
        return n;
    }

    // Reads the whole file into memory and posts it, with its size in the request path. The result
    // is the size of the file read, and -1 tells only that it could not be opened.
    long CMainWnd::m_F_n_ImportFrom(const QString &vl_sPath)
    {
        QFile f(vl_sPath);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray body = f.readAll();
        const QByteArray host = vm_pEnv ? vm_pEnv->m_F_s_GetHostName().toLocal8Bit() : QByteArray();
        const QByteArray user = vm_sUser.toLocal8Bit(), password = vm_sPassword.toLocal8Bit();
        const QByteArray path = QByteArray("cgi-bin/Backup.cgi?action=ImportSetting&Size=") + QByteArray::number(body.size());
        char answer[1024] = {};
        CHTTP http;
        http.m_F_n_HTTPPostDataDirect(host.constData(), user.constData(), password.constData(), vm_nHttpPort, path.constData(),
                                      body.constData(), int(body.size()), answer, int(sizeof answer), 3000);
        return body.size();
    }

    // Body of the transfer thread. It takes its orders from vm_bTransferExport and
    // vm_sTransferPath, which m_S_RunWorker sets before the thread exists.
    unsigned long CMainWnd::s_F_n_TransferProc(void *pl_pWnd)
    {
        auto *w = static_cast<CMainWnd *>(pl_pWnd);
        if (w->vm_bTransferExport)
            w->m_F_n_ExportTo(w->vm_sTransferPath);
        else
            w->m_F_n_ImportFrom(w->vm_sTransferPath);
        // Written last, because the wait dialog watches this flag and the work must be over by
        // then.
        nsOcx::s_S_Store(w->vm_byTransferDone, uint8_t(1));
        return 0;
    }

    // Asks for the file, starts the thread and waits in a modal dialog, so the call returns only
    // when the transfer has ended or the dialog has been left.
    void CMainWnd::m_S_RunWorker(bool vl_bExport)
    {
        const QString proposed = vl_bExport ? s_F_s_ExportName() : QString();
        QString path;
        if (vm_fnAskFile)
            path = vm_fnAskFile(vl_bExport, proposed);
        else if (vl_bExport)
            path = QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("PCK Files (*.pck)"));
        else
            path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("PCK Files (*.pck)"));
        // An empty path means the user cancelled. A transfer thread that still exists also ends
        // the call, since both would share the same path and flags.
        if (path.isEmpty() || vm_thTransfer.m_F_b_IsCreate())
            return;
        // The suffix is added only when the path has no dot anywhere: "backup" becomes
        // "backup.pck", while "backup.bin" is kept.
        if (vl_bExport && !path.endsWith(QLatin1String(".pck"), Qt::CaseInsensitive) && !path.contains(QLatin1Char('.')))
            path += QStringLiteral(".pck");
        vm_sTransferPath = path;
        vm_bTransferExport = vl_bExport;
        // Cleared before the thread starts; a 1 left from the previous transfer would tell the
        // dialog that this one is already done.
        vm_byTransferDone = 0;
        vm_thTransfer.m_F_n_CreaetThreadByCount(1, &CMainWnd::s_F_n_TransferProc, this);
        CDlg_WaitDlg dlg(vm_pEnv, this);
        dlg.vm_pDone = &vm_byTransferDone;
        dlg.vm_nTimeOut = 60000;
        dlg.vm_nMode = 4;
        dlg.exec();
        // Closing the thread here also clears the way for the next transfer, which is refused
        // while the thread still exists.
        vm_thTransfer.m_F_n_CloseThread(10000);
    }

    void CMainWnd::m_S_ExportSetting() { m_S_RunWorker(true); }
    void CMainWnd::m_S_ImportSetting() { m_S_RunWorker(false); }
}
