// States of the playback control: grids of 1, 4 and 16 cells with titles, the status pictures,
// "No Video", a zoomed cell, the right-click menu, the slider's tooltip and the countdown.
#include "browser/player/CDlg_WaitDlg.h"
#include "browser/player/CMySliderCtrl.h"
#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivManager_PB.h"
#include "browser/player/CWndDivView_PB.h"
#include "browser/player/PlayerPictures.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/stDef_DecVideo.h"
#include "gui/screens/QxScreens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

namespace BrowserPlayerScreens
{
    using namespace nsPlayerOcx;

    // A player grid over 16 slots of channels 0..15, each with a picture of its own colour.
    struct Holder : QWidget
    {
        // The manager gets the address of this and of the slot table, so both are declared before
        // it and outlive it.
        CEnvObj env;
        // The channel of each slot, -1 for none.
        std::atomic<int> slotCh[16];
        std::unique_ptr<CWndDivManager_PB> mgr;
        CWndDivCtrl_PB *ctrl = nullptr;
        Holder(int w, int h, int layout, int channels)
        {
            s_S_SetPlayerPictures(&env);
            for (int i = 0; i < 16; ++i)
            {
                slotCh[i].store(i < channels ? i : -1);
                // All 16 buffers are asked for here, those of slots without a channel too: Picture
                // and Status fetch them later with false and use the pointer unchecked.
                env.m_F_p_GetPlaybackDecVideo(unsigned(i), true);
            }
            resize(w, h);
            mgr = std::make_unique<CWndDivManager_PB>(&env, slotCh);
            stDef_WndDivManagerInit init;
            init.pMainWnd = this;
            init.pParent = this;
            init.bRenderType = 1;
            mgr->m_F_b_Init(init);
            ctrl = mgr->m_F_p_MainPB();
            ctrl->m_S_Place(CRect(0, 0, w, h));
            // The screens below pass layout 0 for one cell, 1 for four and 4 for sixteen.
            mgr->m_S_SetQuad(-1, layout);
            for (int i = 0; i < channels; ++i)
                Picture(i, 320, 240);
            show();
        }
        // Drawing is stopped and the manager destroyed while the widget, the slot table and the
        // picture buffers still exist.
        ~Holder() override
        {
            mgr->m_S_StopDraw();
            mgr.reset();
        }
        // A picture with bars whose colour turns with the slot.
        void Picture(int slot, int w, int h)
        {
            // The picture is planar with quarter-size colour planes: w*h bytes of brightness, then
            // two planes of w*h/4. At 320x240 they begin at 0, 76800 and 96000.
            auto *rec = env.m_F_p_GetPlaybackDecVideo(unsigned(slot), false)->m_F_p_GetWriteData();
            rec->bmih.biWidth = w;
            rec->bmih.biHeight = h;
            BYTE *y = rec->byPicture;
            // Eight vertical bars: c * 8 / w runs from 0 to 7, so the brightness climbs from 40 to
            // 215 in steps of 25.
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    y[size_t(r) * w + c] = BYTE(40 + (c * 8 / w) * 25);
            // The slot number serves as an angle, which keeps both colour values within 38..218.
            // Slot 0 gives 128 and 218, slot 1 gives 185 and 196.
            const double a = slot * 0.7;
            std::memset(y + size_t(w) * h, int(128 + 90 * std::sin(a)), size_t(w) * h / 4);
            std::memset(y + size_t(w) * h * 5 / 4, int(128 + 90 * std::cos(a)), size_t(w) * h / 4);
            // Stored after the size and the pixels, so a reader that goes by the time finds them
            // filled in. The value is never 0 here; Status stores 0 to take the picture away
            // again.
            rec->nTm.Store(1000 + uint64_t(slot));
        }
        // Runs the event loop until f holds or five seconds have passed, then handles what is
        // still queued and asks f once more for the result. A condition that never holds makes it
        // a plain wait of five seconds, which the screens use to let the window settle.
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
        // Waits until each of the first cells has drawn at least once; false when the five seconds
        // run out first.
        bool AllDrawn(int cells)
        {
            return Until([&] {
                for (int i = 0; i < cells; ++i)
                    if (ctrl->m_F_p_View(i)->m_F_n_DrawnCount() == 0)
                        return false;
                return true;
            });
        }
    };

    // Only cells that have a channel are waited for: with 3 channels in 4 cells the last one gets
    // no picture, and waiting for it would use up the whole time. The grid is returned even if a
    // cell did not draw in time.
    std::unique_ptr<QWidget> Grid(int layout, int channels, int cells)
    {
        auto h = std::make_unique<Holder>(640, 480, layout, channels);
        h->AllDrawn(std::min(channels, cells));
        h->Until([] { return false; });
        return h;
    }

    std::unique_ptr<QWidget> Status()
    {
        // Cell 0 a picture, cell 1 the recorder failed (3), cells 2 and 3 no camera (8), cell 1's
        // "No Video".
        auto h = std::make_unique<Holder>(640, 480, 1, 2);
        // The constructor has given slot 1 a picture with time 1001. Clearing the time and setting
        // the two marks turns it into a failed channel, and the wait then ends when the cell shows
        // its text.
        auto *buf = h->env.m_F_p_GetPlaybackDecVideo(1, false);
        buf->m_F_p_GetWriteData()->nTm.Store(0);
        buf->m_S_SetPreviewError(true);
        buf->m_F_p_GetWriteData()->byNotCurrent = 1;
        h->Until([&] { return h->ctrl->m_F_p_View(1)->m_F_p_Display()->m_F_s_OsdText() == QStringLiteral("No Video"); });
        h->Until([] { return false; });
        return h;
    }

    // Zooms the way a user does, with eight wheel notches at one spot a third of the way in, so
    // the enlarged part lies off the centre.
    std::unique_ptr<QWidget> Zoomed()
    {
        auto h = std::make_unique<Holder>(480, 360, 0, 1);
        h->AllDrawn(1);
        QWidget *disp = h->ctrl->m_F_p_View(0)->m_F_p_Display();
        const QPointF at(disp->width() / 3.0, disp->height() / 3.0);
        for (int i = 0; i < 8; ++i)
        {
            // 120 is one notch of a wheel in Qt's units. The event can live on the stack because
            // sendEvent delivers it before returning.
            QWheelEvent e(at, disp->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(disp, &e);
        }
        h->Until([] { return false; });
        return h;
    }

    // The grid is local and is gone when this returns; only the menu is handed out.
    std::unique_ptr<QWidget> Menu()
    {
        Holder h(480, 320, 1, 2);
        h.ctrl->m_S_SetFocusCell(0);
        QMenu *m = h.ctrl->m_F_p_BuildMenu();
        // Detached from any parent, since a child would be deleted together with the grid. The
        // flags are passed along because setParent without them would reset them and the menu
        // would lose its popup window type.
        m->setParent(nullptr, m->windowFlags());
        std::unique_ptr<QWidget> out(m);
        m->popup(QPoint(0, 0));
        QApplication::processEvents();
        return out;
    }

    // The slider with its tooltip drawn where the tooltip shows, over the thumb.
    std::unique_ptr<QWidget> SliderTip()
    {
        auto w = std::make_unique<QWidget>();
        w->resize(480, 60);
        w->setStyleSheet(QStringLiteral("background: black;"));
        auto *s = new CMySliderCtrl(w.get());
        s->setRange(0, 2000);
        s->setGeometry(0, 30, 480, 30);
        s->setValue(1300);
        s->m_S_SetToolTipText([](int, QString &t) {
            t = QStringLiteral("2025/03/10 12:07:48");
            return true;
        });
        // The option is filled by hand to ask the style where the thumb is, so range and value
        // must repeat those set on the slider above.
        QStyleOptionSlider o;
        o.initFrom(s);
        o.orientation = Qt::Horizontal;
        o.minimum = 0;
        o.maximum = 2000;
        o.sliderPosition = o.sliderValue = 1300;
        const QRect handle = s->style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, s);
        // A label stands in for the tooltip, which would otherwise be a window of its own and not
        // part of this widget. It takes its text from the slider, and so from the callback above.
        auto *tip = new QLabel(s->m_F_s_ToolTip(), w.get());
        tip->setStyleSheet(QStringLiteral("background: #ffffdc; color: black; border: 1px solid #767676; padding: 1px 3px;"));
        tip->adjustSize();
        // The slider begins at x = 0 of the parent, so the thumb's x can be used unchanged; max
        // keeps a wide label from starting left of the edge.
        tip->move(std::max(0, handle.center().x() - tip->width() / 2), 4);
        w->show();
        return w;
    }

    // The texts, the time and the mode are put in before m_S_Start, and the dialog is shown only
    // after it.
    std::unique_ptr<QWidget> Countdown()
    {
        auto dlg = std::make_unique<CDlg_WaitDlg>(nullptr);
        dlg->vm_sTitle = QStringLiteral("Playback");
        dlg->vm_sMessage = QStringLiteral("Choose the cameras and the time to play.");
        dlg->vm_nTimeOut = 3000;
        dlg->vm_nMode = 3;
        dlg->m_S_Start();
        dlg->show();
        return dlg;
    }

    // The initializer runs the registration as the program's globals are set up; the value itself
    // carries nothing. Adding a screen builds no widget, that happens when its function is called.
    const bool g_bAdded = [] {
        QxScreens::Add(QStringLiteral("PlayerGrid"), QStringLiteral("1cell"), [](const QString &) { return Grid(0, 1, 1); });
        QxScreens::Add(QStringLiteral("PlayerGrid"), QStringLiteral("4cells"), [](const QString &) { return Grid(1, 3, 4); });
        QxScreens::Add(QStringLiteral("PlayerGrid"), QStringLiteral("16cells"), [](const QString &) { return Grid(4, 16, 16); });
        QxScreens::Add(QStringLiteral("PlayerGrid"), QStringLiteral("status-novideo"), [](const QString &) { return Status(); });
        QxScreens::Add(QStringLiteral("PlayerCell"), QStringLiteral("zoomed"), [](const QString &) { return Zoomed(); });
        QxScreens::Add(QStringLiteral("PlayerGrid"), QStringLiteral("menu"), [](const QString &) { return Menu(); });
        QxScreens::Add(QStringLiteral("CMySliderCtrl"), QStringLiteral("tooltip"), [](const QString &) { return SliderTip(); });
        QxScreens::Add(QStringLiteral("PlayerWaitDlg"), QStringLiteral("countdown"), [](const QString &) { return Countdown(); });
        return true;
    }();
}
