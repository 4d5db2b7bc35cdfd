// States of the console's live tiles: every status picture of the skin, the frame of a tile
// with the focus (green) and without (grey), over video and over a status picture; both kinds
// of title bar with counts, every alarm text, a zoomed picture and the view menu with and
// without the division-control right.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "global/shm/CShmSystem.h"
#include "gui/screens/QxScreens.h"
#include "base/xml/CXmlObj.h"

#include <QApplication>
#include <QMenu>

#include <cstring>
#include <vector>

namespace ScreensConsole
{
CEnvObj *Env(const QString &vl_sFixtures);
}

namespace ScreensLive
{
// A live area on a window of its own, its draw thread stopped: the screens set what the run
// step would leave.
class LiveHost : public QWidget
{
public:
    explicit LiveHost(QSize vl_sz, CEnvObj *pl_pEnv = nullptr) : vm_pEnv(pl_pEnv ? pl_pEnv : &vm_env)
    {
        resize(vl_sz);
        // Camera names for the title bars (in memory only).
        for (int d = 0; d < 4; ++d)
            vm_pEnv->m_F_p_GetSystemXML()->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d/C000", d),
                                                          QStringLiteral("Name"),
                                                          QString::fromLatin1(kNames[d]));
        vm_pMgr = new CWndDivManager_Live(vm_pEnv);
        const CRect mon(0, 0, 1920, 1080);
        vm_pMgr->m_F_b_Init({this, this, 1, 1, &mon, 0});
        vm_pMgr->m_S_StopDrawThread();
        vm_pMgr->m_S_PlaceMain(rect());
    }
    ~LiveHost() override { delete vm_pMgr; }

    static constexpr const char *kNames[4] = {"Entrance", "Lobby", "Yard", "Garage"};

    // Shows cells 0..n-1 of a layout with devices 0..n-1.
    void Show(int vl_nLayout, int vl_nCells, bool vl_bOverlap = true)
    {
        std::vector<stDef_WndViewChInfo> recs(64);
        for (int i = 0; i < vl_nCells; ++i)
            recs[size_t(i)] = {i, 0, 1};
        vm_pMgr->m_S_SetQuadData(-1, vl_nLayout, recs.data());
        vm_pMgr->m_S_SetQuad(-1, vl_nLayout);
        for (int i = 0; i < 64; ++i)
            if (CWndDivView_Live *v = Ctrl()->m_F_p_GetLiveView(i))
                v->m_S_CreateHeaders(vl_bOverlap);
    }
    CWndDivCtrl_Live *Ctrl() const { return vm_pMgr->m_F_p_MainLive(); }
    CWndDivView_Live *View(int i) const { return Ctrl()->m_F_p_GetLiveView(i); }
    void Status(int vl_nCell, int vl_nState)
    {
        View(vl_nCell)->m_F_p_Display()->m_S_DrawImage(vm_pEnv->m_S_GetConnectStatusBmp(vl_nState));
    }
    // A test card: a colour gradient with a light box.
    void Video(int vl_nCell, int vl_nHue, CRect vl_rcZoom = CRect())
    {
        // The picture surface takes the tile's size once it is shown.
        if (!window()->isVisible())
            window()->show();
        QApplication::processEvents();
        constexpr int w = 320, h = 180;
        std::vector<unsigned char> blk(sizeof(stDef_VideoDecInfo) - 8 + size_t(w) * h * 3 / 2);
        auto *info = reinterpret_cast<stDef_VideoDecInfo *>(blk.data());
        QX_SetYV12Header(info->bmih);
        info->bmih.biWidth = w;
        info->bmih.biHeight = h;
        info->bmih.biSizeImage = DWORD(w * h * 3 / 2);
        unsigned char *y = info->m_F_p_Picture();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[r * w + c] = uint8_t((r > 60 && r < 120 && c > 110 && c < 210) ? 235 : 40 + c * 150 / w);
        std::memset(y + w * h, uint8_t(vl_nHue), size_t(w * h / 4));
        std::memset(y + w * h * 5 / 4, uint8_t(255 - vl_nHue), size_t(w * h / 4));
        View(vl_nCell)->m_F_p_Display()->m_S_DrawVideo(info, size_t(w * h * 3 / 2), vl_rcZoom, nullptr);
    }
    CWndDivManager_Live *Mgr() const { return vm_pMgr; }

    // Both bars as the 900 ms refresh leaves them: name, letter, figures and counts.
    void Titles(int vl_nCell, int vl_nRecord)
    {
        CWndDivView_Live *v = View(vl_nCell);
        stDef_PeopleCounts counts;
        counts.bPresent[0] = counts.bPresent[1] = 1;
        counts.nIn[0] = 128, counts.nOut[0] = 97, counts.nIn[1] = 12, counts.nOut[1] = 3;
        v->m_F_p_TopBar()->m_S_SetTop(true, vl_nRecord);
        v->m_F_p_BottomBar()->m_S_SetBottom(25, 2048, counts);
    }
    CEnvObj *Env() const { return vm_pEnv; }

private:
    CEnvObj vm_env;
    CEnvObj *vm_pEnv = nullptr;
    CWndDivManager_Live *vm_pMgr = nullptr;
};

// The view menu of a wall, shown beside it: the user holds right 8 or not.
class MenuHost : public QWidget
{
public:
    MenuHost(const QString &vl_sFixtures, bool vl_bRight)
    {
        CEnvObj *env = ScreensConsole::Env(vl_sFixtures);
        if (CShmSystem *shm = env->m_F_p_GetShmSystem(true))
        {
            const std::u16string priv = vl_bRight ? u"1111111111111" : u"1111111101111", all(64, u'1');
            std::memset(shm->m_F_p_GetData()->szPrivilege, 0, sizeof shm->m_F_p_GetData()->szPrivilege);
            std::memcpy(shm->m_F_p_GetData()->szPrivilege, priv.data(), priv.size() * 2);
            std::memcpy(shm->m_F_p_GetData()->szPreview, all.data(), all.size() * 2);
        }
        for (int d = 0; d < 4; ++d)
            env->m_F_p_GetSystemXML()->m_F_b_SetValue(QString::asprintf("/root/Device/D%03d/C000", d),
                                                      QStringLiteral("Enable"), LONG(1));
        vm_pHost = new LiveHost(QSize(324, 244), env);
        vm_pHost->setParent(this);
        vm_pHost->Mgr()->m_S_SetDisplayModeAndID(-1, 0, 0);
        vm_pHost->Show(0, 1);
        vm_pHost->Video(0, 120);
        vm_pHost->View(0)->m_S_OnRButtonDown(QPoint(5, 5));
        QMenu *menu = vm_pHost->Ctrl()->m_F_p_BuildMenu();
        menu->setParent(this, Qt::Widget);
        const QSize szMenu = menu->sizeHint();
        menu->setGeometry(330, 0, szMenu.width(), szMenu.height());
        resize(330 + szMenu.width(), std::max(244, szMenu.height()));
        vm_pHost->show();
        menu->show();
        // The first sub-menu open beside it.
        if (QMenu *sub = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr)
        {
            sub->setParent(this, Qt::Widget);
            const QSize szSub = sub->sizeHint();
            sub->setGeometry(330 + szMenu.width(), 0, szSub.width(), szSub.height());
            resize(width() + szSub.width(), std::max(height(), szSub.height()));
            sub->show();
        }
    }

private:
    LiveHost *vm_pHost = nullptr;
};

const bool vs_bRegistered = [] {
    // One tile per status picture (state 2, streaming, has none).
    for (int st = 0; st < 8; ++st)
    {
        const QString sFile = CPreDef_QX::s_sConnectStatImgFileName[st].toString();
        if (sFile.isEmpty())
            continue;
        const QString sName = QStringLiteral("state%1-").arg(st) + sFile.left(sFile.size() - 4);
        QxScreens::Add(QStringLiteral("LiveTile"), sName, [st](const QString &) -> std::unique_ptr<QWidget> {
            auto host = std::make_unique<LiveHost>(QSize(324, 244));
            host->Show(0, 1);
            host->Status(0, st);
            host->show();
            return host;
        });
    }
    // The frames: focused tile green, the others grey.
    QxScreens::Add(QStringLiteral("LiveTile"), QStringLiteral("frames-green-focus-grey-others"),
                   [](const QString &) -> std::unique_ptr<QWidget> {
                       auto host = std::make_unique<LiveHost>(QSize(640, 360));
                       host->Show(1, 3);
                       host->Video(0, 90);
                       host->Video(1, 200);
                       host->Status(2, 5);
                       host->Status(3, 0);
                       host->Mgr()->m_S_SetFocusViewWnd(host->View(0));
                       host->show();
                       return host;
                   });
    QxScreens::Add(QStringLiteral("LiveTile"), QStringLiteral("frame-green"), [](const QString &) -> std::unique_ptr<QWidget> {
        auto host = std::make_unique<LiveHost>(QSize(324, 184));
        host->Show(0, 1);
        host->Video(0, 120);
        host->Mgr()->m_S_SetFocusViewWnd(host->View(0));
        host->show();
        return host;
    });
    QxScreens::Add(QStringLiteral("LiveTile"), QStringLiteral("frame-grey"), [](const QString &) -> std::unique_ptr<QWidget> {
        auto host = std::make_unique<LiveHost>(QSize(324, 184));
        host->Show(0, 1);
        host->Video(0, 120);
        host->Mgr()->m_S_SetFocusViewWnd(nullptr);
        host->show();
        return host;
    });
    // Title bars: steel-blue strips, and see-through bars over the picture, with counts.
    for (bool overlap : {false, true})
        QxScreens::Add(QStringLiteral("LiveTitles"), overlap ? QStringLiteral("overlap-bars-with-counts")
                                                             : QStringLiteral("strip-bars-with-counts"),
                       [overlap](const QString &) -> std::unique_ptr<QWidget> {
                           auto host = std::make_unique<LiveHost>(QSize(644, 404));
                           host->Show(1, 4, overlap);
                           for (int c = 0; c < 4; ++c)
                           {
                               host->Video(c, 40 + 50 * c);
                               host->Titles(c, c + 1); // R, M, D, E
                           }
                           host->show();
                           return host;
                       });
    // Every alarm text (17 and 18 are never shown).
    for (int i = 0; i < 20; ++i)
    {
        if (i == 17 || i == 18)
            continue;
        QxScreens::Add(QStringLiteral("LiveAlarmText"), QStringLiteral("alarm%1").arg(i, 2, 10, QLatin1Char('0')),
                       [i](const QString &) -> std::unique_ptr<QWidget> {
                           auto host = std::make_unique<LiveHost>(QSize(324, 184));
                           host->Show(0, 1);
                           host->Video(0, 120);
                           host->show();
                           QString text = host->View(0)->m_F_s_AlarmText(i);
                           if (i == 5)
                               text += QStringLiteral(":D:");
                           host->View(0)->m_F_p_Display()->m_S_SetOsdString(text, false);
                           return host;
                       });
    }
    // A zoomed picture: the light box of the test card fills the tile.
    QxScreens::Add(QStringLiteral("LiveTile"), QStringLiteral("zoomed"), [](const QString &) -> std::unique_ptr<QWidget> {
        auto host = std::make_unique<LiveHost>(QSize(324, 184));
        host->Show(0, 1);
        host->Video(0, 120, CRect(96, 54, 224, 126));
        host->show();
        return host;
    });
    for (bool right : {true, false})
        QxScreens::Add(QStringLiteral("LiveViewMenu"), right ? QStringLiteral("with-right-8") : QStringLiteral("without-right-8"),
                       [right](const QString &f) -> std::unique_ptr<QWidget> {
                           auto host = std::make_unique<MenuHost>(f, right);
                           host->show();
                           return host;
                       });
    return true;
}();
}
