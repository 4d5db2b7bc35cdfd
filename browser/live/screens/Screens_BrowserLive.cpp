// States of the live control: cells in every state picture, title bars with and without
// overlap, a zoomed cell, the right-click menu, the channel selection and the countdown.
#include "browser/live/CDlg_SelViewCh.h"
#include "browser/live/CDlg_WaitDlg.h"
#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivManager_Live.h"
#include "browser/live/CWndDivView_Live.h"
#include "browser/live/LiveStatusPictures.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/browser/LangResource.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "gui/screens/QxScreens.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <cstring>

namespace BrowserLiveScreens
{
    using namespace nsLiveOcx;

    // A grid of one camera in a window that owns its environment.
    struct Holder : QWidget
    {
        CEnvObj env;
        std::unique_ptr<CWndDivManager_Live> mgr;
        CWndDivCtrl_Live *ctrl = nullptr;
        Holder(int w, int h, const QString &title = QString())
        {
            env.m_F_n_Init();
            gLib_F_b_GetLangXml(9008, env.m_F_p_GetLangXml());
            s_S_SetStatusPictures(&env);
            env.m_F_p_GetSystemXML()->m_F_b_LoadXML(QStringLiteral("<root>") + title +
                                                    QStringLiteral("<Device><D000 IP=\"10.0.0.1\"><C000 Enable=\"1\" "
                                                                   "Name=\"Front door\"/></D000></Device></root>"));
            bool want[64] = {true};
            env.m_F_n_InitShm(want);
            resize(w, h);
            mgr = std::make_unique<CWndDivManager_Live>(&env);
            mgr->m_F_b_Init({this, this, 1, 0, nullptr, 0});
            ctrl = mgr->m_F_p_MainLive();
            ctrl->m_S_SetPrivilege(QString(64, QLatin1Char('1')), QString(9, QLatin1Char('1')));
            ctrl->m_S_Place(CRect(0, 0, w, h));
            mgr->m_S_SetDisplayModeAndID(-1, 0, 0);
            show();
        }
        ~Holder() override
        {
            mgr->m_S_StopDraw();
            mgr.reset();
        }
        CWndDivView_Live *Cell() const { return ctrl->m_F_p_LiveView(0); }
        void State(int s) { nsOcx::s_S_SetConnState(env.m_F_p_GetShmDevInfo(0), s); }
        // A colour-bar picture as a connection writes it.
        void Picture(int w, int h)
        {
            auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(env.m_F_p_GetShmDecVideoData(0));
            rec->bmih.biWidth = w;
            rec->bmih.biHeight = h;
            BYTE *y = rec->m_F_p_Picture();
            static const BYTE bars[8] = {235, 210, 170, 145, 106, 81, 41, 16};
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    y[size_t(r) * w + c] = bars[c * 8 / w];
            std::memset(y + size_t(w) * h, 128, size_t(w) * h / 2);
            rec->nTm.Store(rec->nTm.Load() + 40);
            nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(env.m_F_p_GetShmDevInfo(0));
            nsOcx::s_S_Store(st->nFps, int32_t(25));
            nsOcx::s_S_Store(st->nBitrate, int32_t(2048));
        }
        template <typename F>
        bool Until(F f)
        {
            QElapsedTimer t;
            t.start();
            while (!f() && t.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            QApplication::processEvents();
            return f();
        }
    };

    std::unique_ptr<QWidget> StateCell(int s)
    {
        auto h = std::make_unique<Holder>(352, 280);
        h->State(s);
        if (!h->Until([&] { return h->Cell()->m_F_p_Display()->m_F_p_StatusImage() == h->env.m_S_GetConnectStatusBmp(s); }))
            return nullptr;
        return h;
    }

    std::unique_ptr<QWidget> VideoCell(bool overlap, bool zoom)
    {
        auto h = std::make_unique<Holder>(480, 320);
        h->ctrl->m_S_SetTitleOptions(overlap, true, true, true);
        h->State(2);
        h->Picture(640, 360);
        auto *d = h->env.m_F_p_GetShmDevInfo(0);
        d->byRecordNow = 1;
        d->byRecordType = 1;
        if (!h->Until([&] { return h->Cell()->m_F_n_PicWidth() == 640 && h->Cell()->m_F_n_GetFps() == 25; }))
            return nullptr;
        if (zoom)
        {
            CRect r;
            for (int i = 0; i < 8; ++i)
                r = CWndDivView_Live::s_F_rc_ZoomStep(r, 640, 360, true, QPoint(100, 80), 476, 280);
            h->Cell()->m_S_SetZoom(r);
            h->Picture(640, 360);
        }
        h->ctrl->m_S_OnTitleTimer();
        h->Until([] { return false; }); // a moment for the draw thread and the paints
        return h;
    }

    std::unique_ptr<QWidget> Menu()
    {
        Holder h(480, 320);
        h.ctrl->m_S_SetClickedCell(0);
        QMenu *m = h.ctrl->m_F_p_BuildMenu();
        m->setParent(nullptr, m->windowFlags());
        std::unique_ptr<QWidget> out(m);
        m->popup(QPoint(0, 0));
        QApplication::processEvents();
        return out;
    }

    std::unique_ptr<QWidget> Selection()
    {
        static CEnvObj env;
        static const bool loaded = gLib_F_b_GetLangXml(9008, env.m_F_p_GetLangXml());
        (void)loaded;
        static uint8_t sel[64] = {1, 0, 1}, low[64] = {};
        env.m_F_p_GetSystemXML()->m_F_b_LoadXML(QStringLiteral(
            "<root><Device><D000 IP=\"10.0.0.1\" Name=\"Front door\"/><D001 IP=\"10.0.0.2\" Name=\"Yard\"/>"
            "<D002 IP=\"10.0.0.3\" Name=\"Hall\"/><D005 IP=\"10.0.0.6\" Name=\"Garage\"/></Device></root>"));
        auto dlg = std::make_unique<CDlg_SelViewCh>(&env);
        dlg->vm_pSelect = sel;
        dlg->vm_pLowBitrate = low;
        dlg->m_S_InitDialog();
        dlg->show();
        return dlg;
    }

    std::unique_ptr<QWidget> Countdown()
    {
        auto dlg = std::make_unique<CDlg_WaitDlg>(nullptr);
        dlg->vm_sTitle = QStringLiteral("Select view channels");
        dlg->vm_sMessage = QStringLiteral("Press OK to change the cameras to view.");
        dlg->vm_nTimeOut = 3000;
        dlg->vm_nMode = 3;
        dlg->m_S_Start();
        dlg->show();
        return dlg;
    }

    const bool g_bAdded = [] {
        for (int s : {0, 1, 3, 4, 5, 6, 7})
            QxScreens::Add(QStringLiteral("LiveCell"), QStringLiteral("state%1").arg(s),
                           [s](const QString &) { return StateCell(s); });
        QxScreens::Add(QStringLiteral("LiveCell"), QStringLiteral("bars"),
                       [](const QString &) { return VideoCell(false, false); });
        QxScreens::Add(QStringLiteral("LiveCell"), QStringLiteral("bars-overlap"),
                       [](const QString &) { return VideoCell(true, false); });
        QxScreens::Add(QStringLiteral("LiveCell"), QStringLiteral("zoomed"),
                       [](const QString &) { return VideoCell(true, true); });
        QxScreens::Add(QStringLiteral("LiveGrid"), QStringLiteral("menu"), [](const QString &) { return Menu(); });
        QxScreens::Add(QStringLiteral("CDlg_SelViewCh"), QStringLiteral("default"),
                       [](const QString &) { return Selection(); });
        QxScreens::Add(QStringLiteral("CDlg_WaitDlg"), QStringLiteral("countdown"),
                       [](const QString &) { return Countdown(); });
        return true;
    }();
}
