/*
 * Drives a playback window: it logs in to a recorder over HTTP, builds the picture grid and time
 * slider, starts playback of chosen cameras and reports time and state through signals. m_F_b_Init
 * comes first, since it creates the slider and grid and starts the timers. m_S_Playback then fills
 * one slot per camera and hands them to vm_playback, which the timers poll. Text commands, the
 * setup menu and the slider act on that same engine, and its state notices are queued to the
 * window's thread before they are emitted.
 */
#include "browser/player/CMainWnd_PB.h"

#include "browser/player/CDlg_WaitDlg.h"
#include "browser/player/CPptSheetSearch.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/PlayerFunc.h"
#include "browser/player/PlayerPictures.h"

#include "base/CMemManage.h"
#include "base/CSFunc.h"
#include "base/media/CDewarp.h"
#include "base/net/CHTTP.h"
#include "base/xml/CXmlObj.h"
#include "global/browser/LangResource.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_Base.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/stDef_DecVideo.h"

#include <QStringList>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QThread>

#include <cstring>

namespace nsPlayerOcx
{
    namespace
    {
        // The picture part of a playback record begins 8 bytes in with the channel's fisheye record.
        constexpr size_t kFishOffset = 8;
        // Stops the build if the two records no longer line up at this offset, as m_S_SetFishEye
        // would then write to the wrong place.
        static_assert(offsetof(stDef_PlaybackDecInfo, nTm) == kFishOffset + offsetof(stDef_VideoDecInfo, nTm));

        // Cuts to the buffer size less one and fills the rest with zeros, so the result is always
        // terminated: "abcdef" into 4 bytes gives "abc". The size counts bytes and must be at
        // least 1.
        void CopyNarrow(char *pl_szOut, size_t vl_nSize, const QString &vl_s)
        {
            const QByteArray b = vl_s.toUtf8();
            const size_t n = std::min(size_t(b.size()), vl_nSize - 1);
            std::memset(pl_szOut, 0, vl_nSize);
            std::memcpy(pl_szOut, b.constData(), n);
        }

        // The body decoded as UTF-8, the first "<root>" ... "</root>" only.
        QString RootPart(const QString &vl_s)
        {
            const qsizetype a = vl_s.indexOf(QLatin1String("<root>"));
            const qsizetype b = vl_s.indexOf(QLatin1String("</root>"));
            // Also covers a missing end tag, since its -1 lies below any valid start.
            if (a < 0 || b < a)
                return QString();
            // 7 is the length of the end tag, which belongs to the result: for "x<root></root>y"
            // the positions are 1 and 7, so 13 characters are taken.
            return vl_s.mid(a, b + 7 - a);
        }
    }

    CMainWnd_PB::CMainWnd_PB(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("QXKiv_RPB"));
        // A plain QWidget subclass needs this attribute before it paints a style sheet background.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#QXKiv_RPB { background: black; }"));
        // -1 marks an empty slot throughout this class.
        for (auto &ch : vm_nSlotCh)
            ch.store(-1);
        if (vm_pEnv)
        {
            // 2 is the value for playback sound on, 0 for mute; m_S_AudioMute and the setup menu
            // use the same two.
            vm_pEnv->vm_bySound = 2;
            TIME_ZONE_INFORMATION zone{};
            CEnvObj::s_S_ReadSystemTimeZone(zone);
            vm_pEnv->m_S_SetTimeZoneInfo(&zone);
        }
        // Languages that cannot be loaded or have no name are left out, so a menu entry is tied to
        // its language by list position, not by this id.
        for (int id : {9008, 9009, 9010})
        {
            CLangXML lang;
            if (!gLib_F_b_GetLangXml(unsigned(id), &lang))
                continue;
            const QString name = lang.m_F_s_GetLanguageName();
            if (!name.isEmpty())
                vm_lstLang.push_back({id, name});
        }
        vm_playback.m_S_SetSysInfo(vm_pEnv, nullptr);
        for (int i = 0; i < vs_nSlots; ++i)
        {
            vm_camInfo[i].m_F_n_Init(i);
            vm_camText[i].m_F_n_Init(i);
            if (vm_pEnv)
                vm_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(i), true);
        }
        vm_audio.m_F_n_Init();

        // Single-shot timers that repeat are restarted at the end of their handlers, so slow
        // handlers cannot pile up. The text timer is not set so and repeats by itself.
        vm_tmSlider.setSingleShot(true);
        vm_tmState.setSingleShot(true);
        vm_tmLayout.setSingleShot(true);
        vm_tmSelect.setSingleShot(true);
        connect(&vm_tmSlider, &QTimer::timeout, this, [this] { m_S_OnSliderTimer(); });
        connect(&vm_tmText, &QTimer::timeout, this, [this] { m_S_OnTextTimer(); });
        connect(&vm_tmState, &QTimer::timeout, this, [this] { m_S_OnStateTimer(); });
        connect(&vm_tmLayout, &QTimer::timeout, this, [this] {
            if (vm_pManager)
                vm_pManager->m_S_OnMove();
        });
        connect(&vm_tmSelect, &QTimer::timeout, this, [this] { m_S_OnSelectTimer(); });
        vm_fnJobSheet = &CPptSheetSearch::s_F_b_Run;
    }

    CMainWnd_PB::~CMainWnd_PB()
    {
        // The timers stop first, so that no handler reaches the grid or engine while they are
        // taken down.
        vm_tmSlider.stop();
        vm_tmText.stop();
        vm_tmState.stop();
        vm_tmLayout.stop();
        vm_tmSelect.stop();
        vm_playback.m_S_SetControl(CPlayback::PLAYBACK_PAUSE, nullptr);
        // The draw thread goes before the pictures it reads.
        delete vm_pManager;
        vm_pManager = nullptr;
        vm_playback.m_S_DelChild();
    }

    QTimer &CMainWnd_PB::m_F_r_Timer(int vl_nId)
    {
        switch (vl_nId)
        {
        case emVal_TimerSlider: return vm_tmSlider;
        case emVal_TimerText: return vm_tmText;
        case emVal_TimerState: return vm_tmState;
        case emVal_TimerLayout: return vm_tmLayout;
        // An id other than the four above yields the select timer, so the returned reference is
        // always valid.
        default: return vm_tmSelect;
        }
    }

    // Only stores the address; it is used by the next HTTP request and copied into the camera
    // records by the next m_S_Playback.
    void CMainWnd_PB::m_S_SetRecorder(const QString &vl_sHost, int vl_nHttpPort)
    {
        vm_sHost = vl_sHost;
        vm_nPort = vl_nHttpPort;
    }

    void CMainWnd_PB::m_S_SetCredentials(const QString &vl_sUser, const QString &vl_sPass)
    {
        vm_sUser = vl_sUser;
        vm_sPass = vl_sPass;
    }

    // Null until m_F_b_Init has made the grid manager, so callers test the result.
    CWndDivCtrl_PB *CMainWnd_PB::m_F_p_MainCtrl() const
    {
        return vm_pManager ? vm_pManager->m_F_p_MainPB() : nullptr;
    }

    int CMainWnd_PB::m_F_n_SlotChannel(int vl_nSlot) const
    {
        // An index out of range reads the same as an empty slot.
        return vl_nSlot >= 0 && vl_nSlot < vs_nSlots ? vm_nSlotCh[vl_nSlot].load() : -1;
    }

    // The channel number is the position in the rights string: "1100" allows channels 0 and 1. A
    // channel beyond its end, or any channel before a login, is refused.
    bool CMainWnd_PB::m_F_b_PlaybackAllowed(int vl_nChannel) const
    {
        const QString &p = vm_sPrivilege[2];
        return vl_nChannel >= 0 && vl_nChannel < p.size() && p[vl_nChannel] == QLatin1Char('1');
    }

    QString CMainWnd_PB::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
    {
        QString t = vl_sDefault;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(vl_sKey, t, vl_sDefault);
        return t;
    }

    // Passes on the result of the HTTP call. Callers take a negative value as failure, while
    // m_F_b_SyncSystem accepts 0 as an empty answer. The body is filled only for a positive
    // result.
    long CMainWnd_PB::m_F_n_Get(const QString &vl_sPath, int vl_nTimeOutMs, QByteArray &vl_body) const
    {
        vl_body.clear();
        CHTTP http;
        CMemManage mem;
        const QByteArray host = vm_sHost.toUtf8(), user = vm_sUser.toUtf8(), pass = vm_sPass.toUtf8(),
                         path = vl_sPath.toUtf8();
        const long n = http.m_F_n_HTTPGetDataDirect(host.constData(), user.constData(), pass.constData(), vm_nPort,
                                                    path.constData(), &mem, vl_nTimeOutMs);
        // Copies no more than the buffer really holds, even if the reported count is larger; the
        // QByteArray is a copy and outlives mem.
        if (n > 0 && mem.m_F_p_GetMemPoint())
            vl_body = QByteArray(reinterpret_cast<const char *>(mem.m_F_p_GetMemPoint()),
                                 qsizetype(std::min<uint64_t>(uint64_t(n), mem.m_F_n_GetMemSize())));
        return n;
    }

    bool CMainWnd_PB::m_F_b_ReadLoginAnswer(const QByteArray &vl_body)
    {
        CXmlObj doc;
        // On an empty or unreadable body the rights read earlier stay as they were.
        if (vl_body.isEmpty() || !doc.m_F_b_LoadXML(QString::fromUtf8(vl_body)))
            return false;
        const QString root = QStringLiteral("/XML/root");
        // The name and password of the login stay; the answer gives the rights.
        vm_sPrivilege[0] = doc.m_F_s_GetValue(root, QStringLiteral("User_Privilege"));
        vm_sPrivilege[1] = doc.m_F_s_GetValue(root, QStringLiteral("Preview_Privilege"));
        vm_sPrivilege[2] = doc.m_F_s_GetValue(root, QStringLiteral("Playback_Privilege"));
        return true;
    }

    // Tries twice, blocking the calling thread for a second in between. vm_bLoginRefused tells a
    // refusal (an answer came, but not the login document) from no answer, and reflects the last
    // try.
    bool CMainWnd_PB::m_F_b_GetLoginInfo()
    {
        vm_bLoginRefused = false;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (attempt > 0)
            {
                // Without integration the user may give other credentials before the second try.
                if (!vm_bIntegration && vm_fnCredentials)
                {
                    // The callback edits copies, so the stored credentials change only when it
                    // returns true.
                    QString user = vm_sUser, pass = vm_sPass;
                    if (vm_fnCredentials(user, pass))
                        m_S_SetCredentials(user, pass);
                }
                QThread::msleep(1000);
            }
            QByteArray body;
            const long n = m_F_n_Get(QStringLiteral("cgi-bin/logininfo.cgi"), 5000, body);
            if (n > 0 && m_F_b_ReadLoginAnswer(body))
            {
                vm_bLoginRefused = false;
                return true;
            }
            // An answer that is not the login document ("NULL") refuses the credentials.
            vm_bLoginRefused = n > 0;
        }
        return false;
    }

    bool CMainWnd_PB::m_F_b_SyncSystem()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QByteArray body;
        const long n = m_F_n_Get(QStringLiteral("cgi-bin/SyncSetting.cgi?action=SystemXML"), 20000, body);
        // Override cursors are stacked, so this must come before any return to match the call
        // above.
        QApplication::restoreOverrideCursor();
        if (n < 0 || !vm_pEnv)
            return false;
        // An empty answer is replaced by an empty root element, so it loads as a document without
        // settings.
        QString text = QString::fromUtf8(body);
        if (text.isEmpty())
            text = QStringLiteral("<root/>");
        return vm_pEnv->m_F_p_GetSystemXML()->m_F_b_LoadXML(text);
    }

    void CMainWnd_PB::m_S_LoadLanguage()
    {
        if (!vm_pEnv)
            return;
        QByteArray body;
        // If the request fails, the system document loaded before stays and the language is picked
        // from that.
        if (m_F_n_Get(QStringLiteral("cgi-bin/SyncSetting.cgi?action=SystemXML"), 20000, body) >= 0)
        {
            QString text = QString::fromUtf8(body);
            if (text.isEmpty())
                text = QStringLiteral("<root/>");
            vm_pEnv->m_F_p_GetSystemXML()->m_F_b_LoadXML(text);
        }
        // Falls back to English when the system document names no language; the file name is then
        // mapped to a resource id.
        const QString name = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(
            QStringLiteral("/root/System"), QStringLiteral("CurrentLanguage"), QStringLiteral("lang_english.xml"));
        gLib_F_b_GetLangXml(unsigned(gLib_F_n_XmlNameToID(name)), vm_pEnv->m_F_p_GetLangXml());
    }

    void CMainWnd_PB::m_S_ReadSystemInfo()
    {
        if (!vm_pEnv)
            return;
        QByteArray body;
        if (m_F_n_Get(QStringLiteral("cgi-bin/param.cgi?action=systeminfo"), 20000, body) <= 0)
            return;
        CXmlObj doc;
        // Keeps just the root element, so text around it in the answer does not reach the parser.
        const QString part = RootPart(QString::fromUtf8(body));
        if (part.isEmpty() || !doc.m_F_b_LoadXML(part))
            return;
        const QString local = QStringLiteral("/root/Local");
        bool ok = false;
        const qint64 qorv = doc.m_F_s_GetValue(local, QStringLiteral("QORV")).toLongLong(&ok);
        // Sets the id only when the attribute is a number. It is parsed as signed and then cast,
        // so -1 becomes the largest 64-bit value.
        if (ok)
            vm_pEnv->m_S_SetQorvID(uint64_t(qorv));
        vm_pEnv->m_S_SetHostName(doc.m_F_s_GetValue(local, QStringLiteral("DeviceTitle")));
    }

    // Returns false before any slider, grid or timer of a first call is made, if login or settings
    // fail. A later call can try again and reuses the slider and manager that exist.
    bool CMainWnd_PB::m_F_b_Init(QWidget *pl_pControl, bool vl_bIntegration, const QString &vl_sUser,
                                 const QString &vl_sPass)
    {
        vm_bIntegration = vl_bIntegration;
        vm_pControl = pl_pControl;
        // Without integration the credentials set earlier through m_S_SetCredentials stay in use.
        if (vl_bIntegration)
            m_S_SetCredentials(vl_sUser, vl_sPass);
        const int w = pl_pControl ? pl_pControl->width() : width();
        const int h = pl_pControl ? pl_pControl->height() : height();
        // A second window of the same control takes the place of the first.
        if (pl_pControl)
        {
            for (CMainWnd_PB *other : pl_pControl->findChildren<CMainWnd_PB *>(QString(), Qt::FindDirectChildrenOnly))
                if (other != this)
                {
                    // Hidden at once but deleted from the event loop, as the other window may
                    // still be inside a handler.
                    other->hide();
                    other->deleteLater();
                }
            setParent(pl_pControl);
        }
        setProperty("qxWndId", vs_nWndId);
        setGeometry(0, 0, w, h);
        show();

        // The settings are requested only after a successful login.
        if (!m_F_b_GetLoginInfo() || !m_F_b_SyncSystem())
        {
            if (!vl_bIntegration)
            {
                // Opened without blocking: the call returns false straight away, and Event_Refresh
                // follows later if the user presses OK. The box deletes itself when closed.
                auto *box = new QMessageBox(QMessageBox::NoIcon, QString(),
                                            m_F_s_Lang(QStringLiteral("GetLoginInfo_Error"),
                                                       QStringLiteral("Can't Get Setting Value! Please Refresh!")),
                                            QMessageBox::Ok | QMessageBox::Cancel, this);
                box->setObjectName(QStringLiteral("GetLoginInfo_Error"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                connect(box, &QMessageBox::finished, this, [this](int r) {
                    if (r == QMessageBox::Ok)
                        emit Event_Refresh();
                });
                box->open();
            }
            return false;
        }

        if (!vm_pSlider)
        {
            vm_pSlider = new CMySliderCtrl(this);
            vm_pSlider->setRange(0, vs_nSliderRange);
            vm_pSlider->setProperty("qxWndId", CMySliderCtrl::vs_nId);
            vm_pSlider->m_S_SetToolTipText([this](int pos, QString &text) { return m_F_b_SliderToolTip(pos, text); });
            connect(vm_pSlider, &CMySliderCtrl::sigNotify, this, &CMainWnd_PB::m_S_OnSliderNotify);
        }
        vm_pSlider->setGeometry(0, h - vs_nSliderHeight, w, vs_nSliderHeight);
        vm_pSlider->show();
        // Gives the engine the slider's own range, so positions can pass between them without
        // conversion.
        vm_playback.m_S_SetMaxSlider(vs_nSliderRange);
        s_S_SetPlayerPictures(vm_pEnv);

        if (!vm_pManager)
            vm_pManager = new CWndDivManager_PB(vm_pEnv, vm_nSlotCh);
        stDef_WndDivManagerInit init;
        init.pMainWnd = this;
        init.pParent = this;
        init.bRenderType = 1;
        vm_pManager->m_F_b_Init(init);
        vm_pManager->m_S_SetDisplayModeAndID(-1, 0, 0);
        if (CWndDivCtrl_PB *ctrl = m_F_p_MainCtrl())
            ctrl->m_S_Place(CRect(0, 0, w, h - vs_nSliderHeight));
        stDef_WndViewChInfo empty[64];
        // Clears the cells of every layout from 0 to 8, so none shows cameras from before.
        for (int l = 0; l <= 8; ++l)
            vm_pManager->m_S_SetQuadData(-1, l, empty);
        vm_pManager->m_S_SetQuad(-1, 0);

        // Started only now, when the slider and grid the handlers use are in place.
        vm_tmSlider.start(400);
        vm_tmText.start(900);
        vm_tmState.start(300);

        m_S_LoadLanguage();
        m_S_ReadSystemInfo();
        for (int i = 0; i < 8; ++i)
            emit Event_SetSpeedCmb(PlayerFunc::s_F_s_SpeedLabel(i));
        // Only outside integration does the window offer a camera selection by itself, one second
        // later.
        if (!vl_bIntegration)
            vm_tmSelect.start(1000);
        vm_bInit = true;
        return true;
    }

    void CMainWnd_PB::resizeEvent(QResizeEvent *pl_pEvent)
    {
        QWidget::resizeEvent(pl_pEvent);
        m_S_OnSize(pl_pEvent->size().width(), pl_pEvent->size().height());
    }

    // Can run before m_F_b_Init has built anything, because resizing or showing the window already
    // sends a resize event; hence the null tests. The slider keeps the bottom strip and the grid
    // gets the rest.
    void CMainWnd_PB::m_S_OnSize(int vl_nCX, int vl_nCY)
    {
        if (CWndDivCtrl_PB *ctrl = m_F_p_MainCtrl())
            ctrl->m_S_Place(CRect(0, 0, vl_nCX, vl_nCY - vs_nSliderHeight));
        if (vm_pManager)
            vm_pManager->m_S_OnMove();
        if (vm_pSlider)
            vm_pSlider->setGeometry(0, vl_nCY - vs_nSliderHeight, vl_nCX, vs_nSliderHeight);
    }

    // Prepares the fisheye record of one slot before playback starts; it does nothing when the
    // slot has no buffer to write to.
    void CMainWnd_PB::m_S_SetFishEye(int vl_nSlot, int vl_nChannel)
    {
        CPlaybackDecVideo *buf = vm_pEnv ? vm_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(vl_nSlot), false) : nullptr;
        if (!buf || !buf->m_F_p_GetWriteData())
            return;
        auto *fish = reinterpret_cast<stDef_FishEye *>(reinterpret_cast<BYTE *>(buf->m_F_p_GetWriteData()) + kFishOffset);
        // Wipes the view left by the slot's previous camera, so a camera without the capability
        // ends up with mode 0.
        std::memset(fish, 0, sizeof *fish);
        // Channel 5 is looked up under /root/Device/D005/C000.
        const QString cap = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(
            QString::asprintf("/root/Device/D%03d/C000", vl_nChannel), QStringLiteral("CamCapability"));
        // The 23rd character decides; a shorter text counts as no. Mode 5 is the single-window
        // "1R" of CDlgEPTZ, and window 0 is its ALL entry.
        if (cap.size() >= 23 && cap[22] == QLatin1Char('1'))
        {
            fish->vm_nMode = 5;
            fish->vm_nSelWnd = 0;
            CDewarp::s_S_CalculateMatrix(fish, 0, 0, 0, 0);
        }
    }

    void CMainWnd_PB::m_S_Playback(const QString &vl_sCams, uint64_t vl_nStart, uint64_t vl_nEnd, bool vl_bLowBitrate)
    {
        // An empty camera list or a zero time is ignored, and whatever plays now goes on.
        if (vl_sCams.isEmpty() || vl_nStart == 0 || vl_nEnd == 0)
            return;
        int chs[vs_nSlots];
        // Spreads the parsed channels over the slots; a negative entry means the slot is unused.
        const int count = PlayerFunc::s_F_n_TakeSlots(PlayerFunc::s_F_a_ParseChannels(vl_sCams), chs);
        // Cameras the login may not play are still asked for (the recorder answers for its
        // own rights); the user is told which and why.
        QStringList refused;
        // Names are shown counting from one, so channel 0 appears as C001.
        for (int k = 0; k < vs_nSlots; ++k)
            if (chs[k] >= 0 && !m_F_b_PlaybackAllowed(chs[k]))
                refused << QStringLiteral("C%1").arg(chs[k] + 1, 3, 10, QLatin1Char('0'));
        vm_sRefusal = refused.isEmpty() ? QString()
                                        : tr("Playback of %1 refused: the user \"%2\" has no playback right for %3.")
                                              .arg(refused.join(QStringLiteral(", ")), vm_sUser,
                                                   refused.size() == 1 ? tr("it") : tr("them"));
        // Sent even when empty, so the listener also learns that nothing was refused. The text is
        // kept for later play commands.
        m_S_Notice(vm_sRefusal);
        stDef_WndViewChInfo cells[64];
        CPlayback::stDef_SetPlayInfo req;
        for (int k = 0; k < vs_nSlots; ++k)
        {
            // Stored for unused slots too, which clears cameras left from the previous playback.
            vm_nSlotCh[k].store(chs[k]);
            if (chs[k] < 0)
                continue;
            cells[k] = {0, chs[k], 1};
            // Each camera record carries its own copy of address, port and login, so later changes
            // to the window's fields do not reach a request already made.
            CPlaybackBufCamInfo::stDef_Info *info = vm_camInfo[k].m_F_p_GetData();
            if (info)
            {
                info->nChannel = chs[k];
                info->bySubStream = vl_bLowBitrate ? 1 : 0;
                CopyNarrow(info->szUser, sizeof info->szUser, vm_sUser);
                CopyNarrow(info->szPass, sizeof info->szPass, vm_sPass);
                CopyNarrow(info->szAddress, sizeof info->szAddress, vm_sHost);
                info->nPort = vm_nPort;
            }
            req.pCamInfo[k] = info;
            req.pCamText[k] = vm_camText[k].m_F_p_GetData();
            m_S_SetFishEye(k, chs[k]);
        }
        req.nChannelCount = count;
        req.pAudio = vm_audio.m_F_p_GetData();
        req.nStartTime = vl_nStart;
        req.nEndTime = vl_nEnd;
        // The static callback gets this window as its context and must stay valid as long as the
        // engine may report.
        vm_playback.m_S_SetPlayInfo(req, this, &CMainWnd_PB::s_S_OnStateNotify);
        if (vm_pManager)
        {
            // Every layout gets the same cells, so a later div command can switch without loading
            // them again.
            for (int l = 0; l <= 8; ++l)
                vm_pManager->m_S_SetQuadData(-1, l, cells);
            // Picks the layout by camera count, capped at the largest one the grid offers.
            vm_pManager->m_S_SetQuad(-1, std::min(PlayerFunc::s_F_n_LayoutFor(count), CWndDivCtrl_PB::vs_nMaxLayout));
        }
        vm_tmLayout.start(50);
    }

    void CMainWnd_PB::m_S_PlaybackBySheet()
    {
        if (!vm_fnSelect)
            return;
        // The window may be destroyed while the selection callback runs; the guarded pointer is
        // then null and no member is touched.
        QPointer<CMainWnd_PB> self(this);
        stDef_Selection sel;
        if (!vm_fnSelect(this, sel) || !self)
            return;
        if (sel.nStart == 0 || sel.nEnd == 0 || sel.sChannels.isEmpty())
            return;
        m_S_Playback(sel.sChannels, sel.nStart, sel.nEnd, sel.bLowBitrate);
    }

    // Bridges the engine's plain function pointer to the object; it only queues the notice.
    void CMainWnd_PB::s_S_OnStateNotify(void *pl_pCtx, int vl_nKind, int vl_nState)
    {
        if (auto *self = static_cast<CMainWnd_PB *>(pl_pCtx))
            self->m_S_PostState(vl_nKind, vl_nState);
    }

    void CMainWnd_PB::s_S_OnSequentialSearch(void *pl_pWnd, int vl_nKind, void *pl_pDlg, int)
    {
        auto *self = static_cast<CMainWnd_PB *>(pl_pWnd);
        // Any kind other than 0 is ignored.
        if (self && vl_nKind == 0)
            self->vm_playback.m_S_GetSequentialSeachGOP(pl_pDlg, self->vm_pSeqFishEye);
    }

    // Loads the library on first need and keeps it. Calls set beforehand through
    // m_S_SetSearchCalls take its place, and null is returned if loading fails, so the next call
    // tries again.
    ISearchCalls *CMainWnd_PB::m_F_p_SearchCalls()
    {
        // The player links the library, so it is found by its name among the loaded ones.
        if (!vm_pSearch && vm_searchLib.m_F_b_Load("libKvl_SmartSearch_Browser.so"))
            m_S_SetSearchCalls(&vm_searchLib);
        return vm_pSearch;
    }

    void CMainWnd_PB::m_S_SetSearchCalls(ISearchCalls *pl_pCalls)
    {
        vm_pSearch = pl_pCalls;
        // The engine gets the same pointer, so both must be changed together through this method.
        vm_playback.m_S_SetSearchCalls(pl_pCalls);
    }

    void CMainWnd_PB::m_S_PostState(int vl_nKind, int vl_nState)
    {
        // Message 2048: fired on the window's thread, whoever posts it.
        QMetaObject::invokeMethod(this, [this, vl_nKind, vl_nState] { emit Event_State(vl_nKind, vl_nState); },
                                  Qt::QueuedConnection);
    }

    void CMainWnd_PB::m_S_OnSliderTimer()
    {
        // Left alone while the user drags, or the handle would jump back to the play position; the
        // timer is restarted either way.
        if (vm_pSlider && !vm_pSlider->m_F_b_Dragging())
            vm_pSlider->setValue(vm_playback.m_F_n_GetSliderPos());
        vm_tmSlider.start(400);
    }

    // Publishes the current texts on every tick, changed or not. With integration three plain
    // events are sent and the labelled texts are skipped.
    void CMainWnd_PB::m_S_OnTextTimer()
    {
        const int state = vm_playback.m_F_n_GetCurState();
        const uint64_t play = vm_playback.m_F_n_GetPlayTime();
        const QString label = PlayerFunc::s_F_s_SpeedLabel(vm_nSpeed);
        if (vm_bIntegration)
        {
            // Indexed by the engine state: 0 plays backwards, 1 forwards, 2 is paused and 3
            // stopped. Other values show dashes.
            static const char *const kState[4] = {"PlayR", "Play", "Pause", "Stop"};
            emit Event_PlaybackTime(QString::number(qulonglong(play)));
            emit Event_PlaybackState(state >= 0 && state <= 3 ? QString::fromLatin1(kState[state]) : QStringLiteral("---"));
            // A speed is shown only while playing in either direction.
            emit Event_PlaybackSpeed(state == 0 || state == 1 ? label : QStringLiteral("- X"));
            return;
        }
        const QString white = QStringLiteral("#FFFFFF");
        const void *zone = vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
        emit Event_ChangeText(QStringLiteral("CurDate"), m_F_s_Lang(QStringLiteral("CurrentTime"), QStringLiteral("Current Time")),
                              white, 1);
        emit Event_ChangeText(QStringLiteral("CurDate_stat"),
                              PlayerFunc::s_F_s_FormatTime(uint64_t(QDateTime::currentMSecsSinceEpoch()), zone), white, 1);
        emit Event_ChangeText(QStringLiteral("PBDate"), m_F_s_Lang(QStringLiteral("PlaybackTime"), QString()), white, 1);
        emit Event_ChangeText(QStringLiteral("PBDate_stat"), PlayerFunc::s_F_s_FormatTime(play, zone), white, 1);
        // Stays empty for a state outside 0 to 3.
        QString stat;
        if (state == 0)
            stat = QStringLiteral("%1 %2").arg(m_F_s_Lang(QStringLiteral("PlayR"), QString()), label);
        else if (state == 1)
            stat = QStringLiteral("%1 %2").arg(m_F_s_Lang(QStringLiteral("Play"), QString()), label);
        else if (state == 2)
            stat = m_F_s_Lang(QStringLiteral("Pause"), QString());
        else if (state == 3)
            stat = m_F_s_Lang(QStringLiteral("Stop"), QString());
        emit Event_ChangeText(QStringLiteral("Play_stat"), stat, white, 1);
        emit Event_ChangeText(QStringLiteral("ShowCameraText"), m_F_s_Lang(QStringLiteral("ShowPlaybackCamera"), QString()),
                              white, 1);
        emit Event_ChangeText(QStringLiteral("ShowCameraNumber"),
                              m_F_p_MainCtrl() ? m_F_p_MainCtrl()->m_S_GetCameraText() : QString(), white, 1);
    }

    void CMainWnd_PB::m_S_OnStateTimer()
    {
        const int state = vm_playback.m_F_n_GetCurState();
        // Reports a change once. An unknown state is remembered too but not reported.
        if (state != vm_nLastState)
        {
            vm_nLastState = state;
            if (state >= 0 && state <= 3)
            {
                // Maps states 0, 1, 2 and 3 to the notice codes 6, 5, 7 and 8. The text event is
                // coarser: both directions are "play", paused and stopped are both "pause".
                static constexpr int kCode[4] = {6, 5, 7, 8};
                emit Event_PlayStatChange(state <= 1 ? QStringLiteral("play") : QStringLiteral("pause"));
                m_S_PostState(1, kCode[state]);
            }
        }
        vm_tmState.start(300);
    }

    // Asks whether to choose cameras; if nobody answers within 3000 ms, that counts as OK and the
    // selection opens.
    void CMainWnd_PB::m_S_OnSelectTimer()
    {
        CDlg_WaitDlg dlg(vm_pEnv, this);
        dlg.vm_sTitle = m_F_s_Lang(QStringLiteral("Playback"), QString());
        dlg.vm_sMessage = m_F_s_Lang(QStringLiteral("ShowPlaybackSelect"), QString());
        dlg.vm_nTimeOut = 3000;
        dlg.vm_nMode = 3;
        // exec runs its own event loop, in which the window can be destroyed, so it is checked
        // before the selection starts.
        QPointer<CMainWnd_PB> self(this);
        if (dlg.exec() == QDialog::Accepted && self)
            m_S_PlaybackBySheet();
    }

    // Commands are matched without regard to case. An unknown one does nothing, and the result is
    // 0 in every case.
    int CMainWnd_PB::m_F_n_Exec_Cmd(const QString &vl_sCmd, int vl_nParam)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString cmd = vl_sCmd.toLower();
        double factor = PlayerFunc::s_F_d_SpeedFactor(vm_nSpeed);
        // The position is the layout number, so "div06" selects layout 2.
        static const char *const kDiv[5] = {"div01", "div04", "div06", "div09", "div16"};
        bool done = false;
        for (int l = 0; l < 5 && !done; ++l)
            if (cmd == QLatin1String(kDiv[l]))
            {
                if (vm_pManager)
                    vm_pManager->m_S_SetQuad(-1, l);
                done = true;
            }
        // The empty branch skips the chain below once a layout command was handled.
        if (done)
            ;
        else if (cmd == QLatin1String("setup"))
            m_S_ShowSetupMenu();
        else if (cmd == QLatin1String("snapshot"))
            m_S_SnapshotAll();
        else if (cmd == QLatin1String("pre"))
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_PRE, nullptr);
        else if (cmd == QLatin1String("playr"))
        {
            // The notice only informs; the command still goes to the engine, since other loaded
            // cameras may be allowed to play.
            m_S_Notice(m_F_s_PlayRefusal());
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_BACK, &factor);
        }
        else if (cmd == QLatin1String("pause"))
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_PAUSE, nullptr);
        else if (cmd == QLatin1String("play"))
        {
            m_S_Notice(m_F_s_PlayRefusal());
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_PLAY, &factor);
        }
        else if (cmd == QLatin1String("next"))
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_NEXT, nullptr);
        else if (cmd == QLatin1String("fullsrc"))
        {
            if (vm_pManager)
                vm_pManager->m_S_FullScreen(-1, vl_nParam != 0, CRect());
        }
        else if (cmd == QLatin1String("speed"))
        {
            // Only the eight speeds of the table; any other value changes nothing.
            if (vl_nParam >= 0 && vl_nParam <= 7)
                vm_nSpeed = vl_nParam;
        }
        QApplication::restoreOverrideCursor();
        return 0;
    }

    void CMainWnd_PB::m_S_Notice(const QString &vl_sText)
    {
        if (vm_fnNotice)
            vm_fnNotice(QStringLiteral("playback"), vl_sText);
    }

    // One loaded camera is enough to return the refusal kept by m_S_Playback, which is empty when
    // every camera was allowed.
    QString CMainWnd_PB::m_F_s_PlayRefusal() const
    {
        for (int k = 0; k < vs_nSlots; ++k)
            if (vm_nSlotCh[k].load() >= 0)
                return vm_sRefusal;
        return tr("Play refused: no camera is loaded; load the cameras to play first.");
    }

    void CMainWnd_PB::m_S_AudioMute(bool vl_bMute)
    {
        if (vm_pEnv)
            vm_pEnv->vm_bySound = vl_bMute ? 0 : 2;
    }

    void CMainWnd_PB::m_S_OnSliderNotify(int vl_nId, int vl_nCode)
    {
        // Reacts to the release only, so dragging does not seek at every step.
        if (vl_nId != CMySliderCtrl::vs_nId || vl_nCode != CMySliderCtrl::emVal_Released || !vm_pSlider)
            return;
        const int state = vm_playback.m_F_n_GetCurState();
        const int pos = vm_pSlider->value();
        // While playing, it pauses, moves and resumes in the same direction; otherwise only the
        // position changes, so a paused picture stays paused.
        if (state == CPlayback::PLAYBACK_PLAY || state == CPlayback::PLAYBACK_BACK)
        {
            double factor = PlayerFunc::s_F_d_SpeedFactor(vm_nSpeed);
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_PAUSE, nullptr);
            vm_playback.m_S_SetSliderPos(pos);
            vm_playback.m_S_SetControl(CPlayback::PLAYBACK_CONTROL(state), &factor);
        }
        else
            vm_playback.m_S_SetSliderPos(pos);
    }

    bool CMainWnd_PB::m_F_b_SliderToolTip(int vl_nPos, QString &vl_sText) const
    {
        const uint64_t t = vm_playback.m_F_n_GetTmFormSliderPos(vl_nPos);
        // Time 0 means the position has no time to show, and false suppresses the tip.
        if (t == 0)
            return false;
        vl_sText = PlayerFunc::s_F_s_FormatTime(t, vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr).left(80);
        return true;
    }

    // The caller should delete the menu after use; until then it is also a child of the window.
    QMenu *CMainWnd_PB::m_F_p_BuildSetupMenu()
    {
        auto *menu = new QMenu(this);
        // Returns the action so that the entries below can set an icon on it; the id travels in
        // its data.
        auto add = [](QMenu *m, const QString &text, int id, bool checkable, bool checked) {
            QAction *a = m->addAction(text);
            a->setData(id);
            a->setCheckable(checkable);
            a->setChecked(checked);
            return a;
        };
        const int sound = vm_pEnv ? vm_pEnv->vm_bySound.load() : 2;
        QMenu *audio = menu->addMenu(s_F_ic_MenuPicture(202), m_F_s_Lang(QStringLiteral("Audio"), QStringLiteral("Audio")));
        add(audio, m_F_s_Lang(QStringLiteral("Mute"), QStringLiteral("Mute")), emVal_CmdMute, true, sound == 0);
        add(audio, m_F_s_Lang(QStringLiteral("PlaybackAudio"), QStringLiteral("PlaybackAudio")), emVal_CmdPlaybackAudio, true,
            sound == 2);
        QMenu *lang = menu->addMenu(s_F_ic_MenuPicture(207), m_F_s_Lang(QStringLiteral("Language"), QStringLiteral("Language")));
        QString current;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(QStringLiteral("LanguageName"), current, QString());
        // The list position is added to the command base, and m_S_OnCommand subtracts it again.
        for (int i = 0; i < vm_lstLang.size(); ++i)
            add(lang, vm_lstLang[i].sName, emVal_CmdLanguage + i, true, vm_lstLang[i].sName == current);
        add(menu, m_F_s_Lang(QStringLiteral("Playback"), QStringLiteral("Playback")), emVal_CmdPlayback, false, false)
            ->setIcon(s_F_ic_MenuPicture(209));
        add(menu, m_F_s_Lang(QStringLiteral("ConvertToAvi"), QStringLiteral("Convert To Avi")), emVal_CmdConvert, false, false)
            ->setIcon(s_F_ic_MenuPicture(206));
        add(menu, m_F_s_Lang(QStringLiteral("Backup"), QStringLiteral("Backup")), emVal_CmdBackup, false, false)
            ->setIcon(s_F_ic_MenuPicture(203));
        return menu;
    }

    void CMainWnd_PB::m_S_ShowSetupMenu()
    {
        QMenu *menu = m_F_p_BuildSetupMenu();
        QAction *chosen = menu->exec(QCursor::pos());
        // Read before the menu is deleted, as the action belongs to it. 0 means the menu was
        // dismissed; a command runs only after the menu is gone.
        const int id = chosen ? chosen->data().toInt() : 0;
        delete menu;
        if (id)
            m_S_OnCommand(id);
    }

    void CMainWnd_PB::m_S_OnCommand(int vl_nId)
    {
        if (vl_nId == emVal_CmdPlayback)
            m_S_PlaybackBySheet();
        else if (vl_nId == emVal_CmdConvert)
            m_S_ConvertToAviBySheet();
        else if (vl_nId == emVal_CmdBackup)
            m_S_BackupBySheet();
        else if (vl_nId == emVal_CmdMute)
            m_S_AudioMute(true);
        else if (vl_nId == emVal_CmdPlaybackAudio)
            m_S_AudioMute(false);
        else if (vl_nId >= emVal_CmdLanguage && vl_nId < emVal_CmdLast)
        {
            const int i = vl_nId - emVal_CmdLanguage;
            // The id range may be wider than the list, so the position is checked. Texts read from
            // now on use the new language; without integration the text timer shows them at its
            // next tick.
            if (i < vm_lstLang.size() && vm_pEnv)
                gLib_F_b_GetLangXml(unsigned(vm_lstLang[i].nID), vm_pEnv->m_F_p_GetLangXml());
        }
    }
}
