// States of the console's live tiles: every status picture of the skin, and the frame of a
// tile with the focus (green) and without (grey), over video and over a status picture.
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "gui/screens/QxScreens.h"

#include <cstring>
#include <vector>

namespace ScreensLive
{
// A live area on a window of its own, its draw thread stopped: the screens set what the run
// step would leave.
class LiveHost : public QWidget
{
public:
    explicit LiveHost(QSize vl_sz)
    {
        resize(vl_sz);
        vm_pMgr = new CWndDivManager_Live(&vm_env);
        const CRect mon(0, 0, 1920, 1080);
        vm_pMgr->m_F_b_Init({this, this, 1, 1, &mon, 0});
        vm_pMgr->m_S_StopDrawThread();
        vm_pMgr->m_S_PlaceMain(rect());
    }
    ~LiveHost() override { delete vm_pMgr; }

    // Shows cells 0..n-1 of a layout with devices 0..n-1.
    void Show(int vl_nLayout, int vl_nCells)
    {
        std::vector<stDef_WndViewChInfo> recs(64);
        for (int i = 0; i < vl_nCells; ++i)
            recs[size_t(i)] = {i, 0, 1};
        vm_pMgr->m_S_SetQuadData(-1, vl_nLayout, recs.data());
        vm_pMgr->m_S_SetQuad(-1, vl_nLayout);
        for (int i = 0; i < 64; ++i)
            if (CWndDivView_Live *v = Ctrl()->m_F_p_GetLiveView(i))
                v->m_S_SetOverlap(true);
    }
    CWndDivCtrl_Live *Ctrl() const { return vm_pMgr->m_F_p_MainLive(); }
    CWndDivView_Live *View(int i) const { return Ctrl()->m_F_p_GetLiveView(i); }
    void Status(int vl_nCell, int vl_nState)
    {
        View(vl_nCell)->m_F_p_Display()->m_S_DrawImage(vm_env.m_S_GetConnectStatusBmp(vl_nState));
    }
    // A test card: a colour gradient with a light box.
    void Video(int vl_nCell, int vl_nHue)
    {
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
        View(vl_nCell)->m_F_p_Display()->m_S_DrawVideo(info, size_t(w * h * 3 / 2), CRect(), nullptr);
    }
    CWndDivManager_Live *Mgr() const { return vm_pMgr; }

private:
    CEnvObj vm_env;
    CWndDivManager_Live *vm_pMgr = nullptr;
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
    return true;
}();
}
