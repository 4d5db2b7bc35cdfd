/*
 * Runs one cell of the live grid. m_F_n_VideoRun, the step of the draw thread, works out the
 * cell's state, copies a new picture out of the shared record and passes it to the surface with
 * the zoom rectangle and fisheye parameters. Zoom, pan and channel changes do not draw themselves:
 * they alter those values under the view lock, and a vm_nDrawnTm of 0 makes the next step take the
 * current picture again. State, figures and picture size come back as atomics, which the title
 * bars and mouse handlers read without the lock.
 */
#include "browser/live/CWndDivView_Live.h"

#include "browser/live/CWndDivCtrl_Live.h"
#include "browser/live/CWndDivHeader_Live.h"
#include "base/media/CDewarp.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/env/CEnvObj.h"
#include "global/shm/stDef_DecVideo.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace nsLiveOcx
{
    namespace
    {
        // The bytes of a record's I420 picture of w x h; 0 when the size is bogus or does not
        // fit the block.
        uint64_t PictureBytes(const BITMAPINFOHEADER &vl_bmi, const CDecVideo_OCX &vl_dec, int64_t &vl_w, int64_t &vl_h)
        {
            vl_w = vl_bmi.biWidth;
            // A bitmap stored top-down has a negative height. It is widened before the sign
            // changes, because negating the smallest 32-bit value would overflow.
            vl_h = vl_bmi.biHeight < 0 ? -int64_t(vl_bmi.biHeight) : int64_t(vl_bmi.biHeight);
            if (vl_w < 2 || vl_h < 2 || vl_w > CRender::vs_nMaxSide || vl_h > CRender::vs_nMaxSide)
                return 0;
            // I420 takes one byte of brightness per pixel and half a byte of colour: 1920 x 1080
            // needs 3110400 bytes. The side limits above come first and keep the product in
            // bounds.
            const uint64_t need = uint64_t(vl_w) * uint64_t(vl_h) * 3 / 2;
            return need > uint64_t(vl_dec.m_F_n_GetPictureSize()) ? 0 : need;
        }
    }

    // -- surface --

    CWndDivDisplay_Live::CWndDivDisplay_Live(CWndDivView_Live *pl_pView) : CWndDivDisplay_Base(pl_pView) {}

    void CWndDivDisplay_Live::m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    void CWndDivDisplay_Live::m_S_DrawImage(const QImage *pl_pImg)
    {
        // Called on the draw thread: stored now, painted on the window thread.
        if (pl_pImg == vm_pStatus.load())
            return;
        // Only the pointer is kept, so the image must stay valid after this call returns.
        vm_pStatus.store(pl_pImg);
        // With this object as context, Qt drops the queued call if the surface is destroyed before
        // it runs.
        QMetaObject::invokeMethod(this, [this] { m_S_OnPaint(); }, Qt::QueuedConnection);
    }

    // -- cell --

    CWndDivView_Live::CWndDivView_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent) : CWndDivView_Base(pl_pParent), vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("CWndDivView_Live"));
        // Mouse moves only note the position; this timer turns them into a new zoom rectangle, so
        // many moves within 30 ms cost one redraw.
        vm_tmPan.setInterval(30);
        connect(&vm_tmPan, &QTimer::timeout, this, [this] { m_S_OnPanTimer(); });
        vm_tmRedraw.setInterval(50);
        vm_tmRedraw.setSingleShot(true);
        connect(&vm_tmRedraw, &QTimer::timeout, this, [this] { update(); });
    }

    CWndDivView_Live::~CWndDivView_Live()
    {
        m_S_DeleteBars();
    }

    CWndDivDisplay_Base *CWndDivView_Live::m_F_p_CreateDisplay()
    {
        return new CWndDivDisplay_Live(this);
    }

    void CWndDivView_Live::m_S_DeleteSelf(CWndDivView_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    bool CWndDivView_Live::m_F_b_ReadAllowed(int vl_nDevice) const
    {
        if (vl_nDevice < 0 || vl_nDevice > 63)
            return true; // an empty cell shows picture 0, not 3
        // A missing or short preview text allows nothing.
        const auto *ctrl = qobject_cast<const CWndDivCtrl_Live *>(vm_pCtrl);
        const QString preview = ctrl ? ctrl->m_F_s_Preview() : QString();
        // One character per device: with "101" devices 0 and 2 are allowed, device 1 is not, and
        // device 3 lies past the end and is not either.
        return vl_nDevice < preview.size() && preview[vl_nDevice] == QLatin1Char('1');
    }

    void CWndDivView_Live::m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish)
    {
        // Both values come from the grid and are fetched before the view lock is taken, which then
        // covers only what the draw step reads.
        const bool large = vm_pCtrl && vm_pCtrl->m_F_n_GetQuad() > 1;
        const bool allowed = m_F_b_ReadAllowed(vl_info.nDevice);
        vm_tmPan.stop();
        // (-1, -1) marks that no drag is under way; a drag begun on the old channel must not go on
        // with the new one.
        vm_ptPanStart = vm_ptPanCur = vm_ptPanLast = vm_ptFish = QPoint(-1, -1);
        {
            // Channel, permission and empty zoom change under one lock, so the draw step cannot
            // apply the old camera's zoom to the new camera's picture.
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            vm_bLarge = large;
            vm_rcZoom = CRect();
            vm_rcPanStart = CRect();
            vm_bAllowed.store(allowed);
            CWndDivView_Base::m_S_SetChInfo(vl_info, pl_pFish);
        }
        if (vm_pTop)
            vm_pTop->m_S_SetChInfo(vl_info.nDevice, vl_info.nChannel);
        if (vm_pBottom)
            vm_pBottom->m_S_SetChInfo(vl_info.nDevice, vl_info.nChannel);
        unsetCursor();
    }

    void CWndDivView_Live::m_S_ForgetPicture()
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        // This matches no real channel, so the comparison at the start of the next m_F_n_VideoRun
        // fails and everything is taken anew.
        vm_lastCh = stDef_WndViewChInfo{-2, -2, 2};
        vm_bFishTaken = false;
        vm_nDrawnTm.store(0);
    }

    // Returns 1 when a new picture was taken and 0 in all other cases. The view lock is held
    // throughout, so channel, zoom and fisheye parameters cannot change halfway.
    int CWndDivView_Live::m_F_n_VideoRun()
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        const stDef_WndViewChInfo ch = vm_chInfo;
        const bool allowed = vm_bAllowed.load();
        // 1. A new channel (or layout size) starts again from "not known".
        if (!(ch == vm_lastCh) || vm_bLarge != vm_bLastLarge || (!allowed && vm_nLastState.load() != 3))
        {
            vm_lastCh = ch;
            vm_bLastLarge = vm_bLarge;
            // Without this, a new device in the same state as the old one would not count as a
            // change: 4 after 4 would never reach m_S_DrawImage below.
            vm_nLastState.store(vs_nStateUnknown);
            vm_nDrawnTm.store(0);
            vm_bFishTaken = false;
        }
        // 2. The state.
        const bool inRange = ch.nDevice >= 0 && ch.nDevice <= 63 && ch.nChannel >= 0 && ch.nChannel <= 63;
        nsBase::stDef_DeviceInfo *dev = inRange && vm_pEnv ? vm_pEnv->m_F_p_GetShmDevInfo(ch.nDevice) : nullptr;
        // The order matters: a missing permission wins over everything and gives 3, an empty cell
        // gives 0, and only then is the device asked.
        int state = !allowed ? 3 : !inRange ? 0 : nsOcx::s_F_n_ConnState(dev);
        if (state < 0 || state > 8)
            state = 0;
        CDecVideo_OCX *dec = state == 2 && vm_pEnv ? vm_pEnv->m_F_p_GetShmDecVideo(ch.nDevice) : nullptr;
        // 3. A changed state.
        if (state != vm_nLastState.load())
        {
            vm_nLastState.store(state);
            if (state != 2)
            {
                // Back to "nothing shown": figures of -1 vanish from the bottom bar, and a picture
                // size of 0 makes the wheel and pan handlers return early.
                vm_nDrawnTm.store(0);
                vm_nFps.store(-1);
                vm_nBitrate.store(-1);
                vm_bVideo.store(false);
                vm_nPicW.store(0);
                vm_nPicH.store(0);
                if (vm_pDisplay && vm_pEnv)
                    vm_pDisplay->m_S_DrawImage(vm_pEnv->m_S_GetConnectStatusBmp(state));
                return 0;
            }
            vm_bVideo.store(true);
        }
        // 4. The figures.
        nsOcx::stDef_OcxDevState *st = nsOcx::s_F_p_OcxState(dev);
        // Read before the check for a new picture, so the figures stay current even while the
        // picture stands still.
        vm_nFps.store(state == 2 && st ? nsOcx::s_F_Load(st->nFps) : -1);
        vm_nBitrate.store(state == 2 && st ? nsOcx::s_F_Load(st->nBitrate) : -1);
        if (state != 2 || !dec)
            return 0;
        // 5. Only a new picture is drawn: copied out whole while the writer leaves it alone.
        auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(dec->m_F_p_GetData());
        const uint64_t tm = rec->nTm.Load();
        // A time of 0 never gets past this line, so vm_nDrawnTm set to 0 differs from every time
        // that does. That is how other methods ask for a redraw.
        if (tm == vm_nDrawnTm.load() || tm == 0)
            return 0;
        // An odd number means the writer is at work. An even number that is the same before and
        // after the copy means the copy is whole.
        const uint32_t seq = rec->nSeq.Load();
        if (seq & 1u)
            return 0;
        BITMAPINFOHEADER bmi;
        // The header is copied once and only the copy is used, so the size that was checked is
        // also the size that is copied, even if the writer changes the record meanwhile.
        std::memcpy(&bmi, &rec->bmih, sizeof bmi);
        int64_t w = 0, h = 0;
        const uint64_t need = PictureBytes(bmi, *dec, w, h);
        if (!need)
        {
            vm_nDrawnTm.store(tm); // a bogus size is not drawn, and not tried again
            return 0;
        }
        const size_t head = offsetof(stDef_VideoDecInfo, byPicHead);
        // The buffer is kept between steps; memory is allocated again only when a picture needs
        // more than any before it.
        vm_vCopy.resize(head + size_t(need) + 8);
        auto *copy = reinterpret_cast<stDef_VideoDecInfo *>(vm_vCopy.data());
        std::memcpy(copy->m_F_p_Picture(), rec->m_F_p_Picture(), size_t(need));
        // With 6 read before the copy and 8 now, the bytes may mix two pictures. vm_nDrawnTm is
        // not yet set at this point, so the next step tries again.
        if (rec->nSeq.Load() != seq || rec->nTm.Load() != tm)
            return 0; // overwritten meanwhile: the next step takes the next picture
        vm_nDrawnTm.store(tm);
        copy->bmih = bmi;
        copy->nTm = tm;
        std::memcpy(&copy->stFishEye, &rec->stFishEye, sizeof copy->stFishEye);
        vm_nPicW.store(int(w));
        vm_nPicH.store(int(h));
        // The connection's fisheye parameters come with the first picture of a channel; later
        // changes (mouse, menu, page) are the cell's own and stay.
        if (vm_pFish != vm_pFishSeen)
        {
            vm_pFishSeen = vm_pFish; // another layout's record: taken again
            vm_bFishTaken = false;
        }
        if (vm_pFish && !vm_bFishTaken)
        {
            std::memcpy(vm_pFish, &rec->stFishEye, sizeof(stDef_FishEye));
            vm_bFishTaken = true;
        }
        // copy points into vm_vCopy, which the next step overwrites. The zoom is in picture
        // pixels, and an empty rectangle stands for the whole picture.
        if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow())
            vm_pDisplay->m_S_DrawVideo(copy, size_t(need), vm_rcZoom, vm_pFish);
        vm_nDrawn.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }

    // Fills the caller's buffer instead of vm_vCopy and leaves vm_nDrawnTm alone, so a snapshot
    // does not disturb the drawing. The returned size tells whether a copy was made.
    size_t CWndDivView_Live::m_F_n_CopyPicture(std::vector<unsigned char> &vl_vCopy) const
    {
        vl_vCopy.clear();
        const stDef_WndViewChInfo ch = vm_chInfo;
        if (!vm_pEnv || ch.nDevice < 0 || ch.nDevice > 63 || ch.nChannel < 0 || ch.nChannel > 63)
            return 0;
        CDecVideo_OCX *dec = vm_pEnv->m_F_p_GetShmDecVideo(ch.nDevice);
        if (!dec || !dec->m_F_p_GetData())
            return 0;
        const auto *rec = reinterpret_cast<const stDef_VideoDecInfo *>(dec->m_F_p_GetData());
        const size_t head = offsetof(stDef_VideoDecInfo, byPicHead);
        // A writer busy with the record gets a few chances to finish.
        for (int tries = 0; tries < 20; ++tries)
        {
            const uint32_t seq = rec->nSeq.Load();
            const uint64_t tm = rec->nTm.Load();
            if (seq & 1u)
            {
                // Only a busy writer is waited for, 1 ms at a time; a picture overwritten during
                // the copy is tried again at once. Both count towards the 20 tries.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (tm == 0)
                return 0;
            BITMAPINFOHEADER bmi;
            std::memcpy(&bmi, &rec->bmih, sizeof bmi);
            int64_t w = 0, h = 0;
            const uint64_t need = PictureBytes(bmi, *dec, w, h);
            if (!need)
                return 0;
            vl_vCopy.assign(head + size_t(need), 0);
            auto *copy = reinterpret_cast<stDef_VideoDecInfo *>(vl_vCopy.data());
            std::memcpy(copy->m_F_p_Picture(), rec->m_F_p_Picture(), size_t(need));
            if (rec->nSeq.Load() != seq || rec->nTm.Load() != tm)
                continue;
            copy->bmih = bmi;
            // Set from the size worked out here, not from the record: 640 x 480 gives 460800.
            copy->bmih.biSizeImage = DWORD(need);
            copy->nTm = tm;
            std::memcpy(&copy->stFishEye, &rec->stFishEye, sizeof copy->stFishEye);
            return vl_vCopy.size();
        }
        // The last try may have left a mixed picture in the buffer.
        vl_vCopy.clear();
        return 0;
    }

    // Hands out the cell's own fisheye record, not a copy, together with the size of the last
    // picture taken, which is 0 x 0 while no video runs. Either size pointer may be null.
    stDef_FishEye *CWndDivView_Live::m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight)
    {
        if (pl_pWidth)
            *pl_pWidth = vm_nPicW.load();
        if (pl_pHeight)
            *pl_pHeight = vm_nPicH.load();
        return vm_pFish;
    }

    int CWndDivView_Live::s_F_n_RecordCode(const nsBase::stDef_DeviceInfo *pl_pDev, bool vl_bShown, bool vl_bVideo)
    {
        // No code unless the cell is visible, shows video and its device is recording at this
        // moment.
        if (!pl_pDev || !vl_bShown || !vl_bVideo || !nsOcx::s_F_Load(pl_pDev->byRecordNow))
            return 0;
        const auto *st = nsOcx::s_F_p_OcxState(const_cast<nsBase::stDef_DeviceInfo *>(pl_pDev));
        // The second flag wins over the record type: type 2 gives 2 and the letter "M", but with
        // the flag set the result is 4 and "E".
        if (nsOcx::s_F_Load(st->bySecondFlag))
            return 4;
        const int mode = nsOcx::s_F_Load(pl_pDev->byRecordType);
        return mode >= 1 && mode <= 4 ? mode : 0;
    }

    void CWndDivView_Live::m_S_SetTitleOption(bool vl_bName, bool vl_bFps, bool vl_bBitrate)
    {
        stDef_WndViewChInfo ch;
        m_S_GetChInfo(&ch);
        const bool inRange = ch.nDevice >= 0 && ch.nDevice <= 63;
        const nsBase::stDef_DeviceInfo *dev = inRange && vm_pEnv ? vm_pEnv->m_F_p_GetShmDevInfo(ch.nDevice) : nullptr;
        if (vm_pTop)
        {
            vm_pTop->m_S_SetShowName(vl_bName);
            vm_pTop->m_S_SetRecordCode(s_F_n_RecordCode(dev, isVisible(), vm_bVideo.load()));
            vm_pTop->update();
        }
        if (vm_pBottom)
        {
            // -1 switches a figure off in the bar, the same value the cell uses when it has none.
            vm_pBottom->m_S_SetFigures(vl_bFps ? vm_nFps.load() : -1, vl_bBitrate ? vm_nBitrate.load() : -1);
            vm_pBottom->update();
        }
    }

    void CWndDivView_Live::m_S_DeleteBars()
    {
        // m_S_DeleteSelf clears the member before deleting, so this may run again, as it does in
        // the destructor, without deleting a bar twice.
        if (vm_pTop)
            vm_pTop->m_S_DeleteSelf(reinterpret_cast<CWndDivHeader_Base **>(&vm_pTop));
        if (vm_pBottom)
            vm_pBottom->m_S_DeleteSelf(reinterpret_cast<CWndDivHeader_Base **>(&vm_pBottom));
    }

    void CWndDivView_Live::m_S_ApplyTitleOverlap(bool vl_bOverlap)
    {
        m_S_DeleteBars();
        vm_bOverlap = vl_bOverlap;
        stDef_WndViewChInfo ch;
        m_S_GetChInfo(&ch);
        // A new bar starts with record code 0 and figures of -1, so the letter and the figures
        // stay away until the next m_S_SetTitleOption.
        vm_pTop = new CWndDivHeader_Live(vm_pEnv);
        vm_pBottom = new CWndDivHeader_Live(vm_pEnv);
        vm_pTop->m_F_b_InitHeader(this, 0, vl_bOverlap, 0);
        vm_pBottom->m_F_b_InitHeader(this, 0, vl_bOverlap, 1);
        vm_pTop->m_S_SetChInfo(ch.nDevice, ch.nChannel);
        vm_pBottom->m_S_SetChInfo(ch.nDevice, ch.nChannel);
        // The overlap also decides how much room the surface gets, so the whole cell is laid out
        // again, not just the bars.
        m_S_OnSize();
    }

    void CWndDivView_Live::m_S_PlaceBars()
    {
        // Leaves the 2-pixel frame free on both sides; a cell narrower than 4 pixels gives a width
        // of 0, not a negative one.
        const int w = std::max(0, width() - 4);
        if (vm_pTop)
            vm_pTop->setGeometry(2, 2, w, vs_nBarHeight);
        // 18 pixels of bar and 2 of frame: in a cell 240 high the bar covers rows 220 to 237.
        if (vm_pBottom)
            vm_pBottom->setGeometry(2, height() - 20, w, vs_nBarHeight);
        if (vm_bOverlap)
        {
            if (vm_pTop)
                vm_pTop->raise();
            if (vm_pBottom)
                vm_pBottom->raise();
        }
    }

    void CWndDivView_Live::m_S_OnSize()
    {
        // A resized surface starts empty: the current picture is drawn again.
        m_S_ForceDrawVidwo();
        // Overlapped bars lie on the surface, so only the frame is left free; otherwise each bar
        // takes 18 more. A cell 240 high gives a surface of 236 or 200.
        const int m = vm_bOverlap ? 2 : 20;
        if (vm_pDisplay)
            vm_pDisplay->setGeometry(2, m, std::max(0, width() - 4), std::max(0, height() - 2 * m));
        m_S_PlaceBars();
    }

    void CWndDivView_Live::m_S_OnMove()
    {
        CWndDivView_Base::m_S_OnMove();
        if (vm_bOverlap)
            m_S_PlaceBars();
    }

    void CWndDivView_Live::m_S_DrawFrame(QPainter &vl_dc)
    {
        vl_dc.setPen(QColor(m_F_b_IsFocus() ? QColor(0, 255, 0) : QColor(128, 128, 128)));
        vl_dc.setBrush(Qt::NoBrush);
        const QRect rc = rect();
        if (rc.width() < 3 || rc.height() < 3)
            return;
        // An outline drawn with a thin pen reaches one pixel past its rectangle, hence the -1. The
        // two outlines together make the 2-pixel frame that the layout leaves free.
        vl_dc.drawRect(rc.adjusted(0, 0, -1, -1));
        vl_dc.drawRect(rc.adjusted(1, 1, -2, -2));
    }

    void CWndDivView_Live::m_S_OnPaint(QPainter &vl_dc)
    {
        vl_dc.fillRect(rect(), Qt::black);
        m_S_DrawFrame(vl_dc);
    }

    CRect CWndDivView_Live::m_F_rc_GetZoom()
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        return vm_rcZoom;
    }

    void CWndDivView_Live::m_S_SetZoom(CRect vl_rc)
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        // An empty rectangle means no zoom.
        vm_rcZoom = vl_rc;
        vm_nDrawnTm.store(0);
    }

    // Moves the rectangle back into the picture without changing its size: on a width of 1920,
    // -30..1794 becomes 0..1824. One larger than the picture keeps its size and still sticks out,
    // which the zoom-out step relies on when it compares sizes afterwards.
    CRect CWndDivView_Live::s_F_rc_Clamp(CRect r, int w, int h)
    {
        if (r.left < 0)
            r.OffsetRect(-r.left, 0);
        if (r.right > w)
            r.OffsetRect(w - r.right, 0);
        if (r.top < 0)
            r.OffsetRect(0, -r.top);
        if (r.bottom > h)
            r.OffsetRect(0, h - r.bottom);
        return r;
    }

    CRect CWndDivView_Live::s_F_rc_ZoomStep(CRect r, int w, int h, bool vl_bIn, QPoint vl_pt, int cw, int ch)
    {
        if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
            return r;
        if (vl_bIn)
        {
            // No zoom yet: the first step starts from the whole picture.
            if (r.IsRectEmpty())
                r = CRect(0, 0, w, h);
            // Only while larger than a twentieth of the picture both ways.
            if (!(r.Width() > w / 20 && r.Height() > h / 20))
                return r;
            // The distance of the mouse from the middle of the cell, in picture pixels. For the
            // whole 1920 x 1080 picture in a 960 x 540 cell, a mouse at x 720 gives (720 - 480) *
            // 1920 / 960 = 480.
            const int dx = int(int64_t(vl_pt.x() - cw / 2) * r.Width() / cw);
            const int dy = int(int64_t(vl_pt.y() - ch / 2) * r.Height() / ch);
            const int oldW = r.Width();
            r.OffsetRect(dx, dy);
            // Each step takes a fortieth of the picture off every side, so 1920 x 1080 becomes
            // 1824 x 1026.
            r.left += w / 40;
            r.right -= w / 40;
            r.top += h / 40;
            r.bottom -= h / 40;
            const double f = r.Width() > 0 ? double(oldW) / r.Width() : 1.0;
            // Moving back by the distance at the new scale keeps the point under the mouse in
            // place. In the example 528..2352 goes back by about 456 to 72..1896, and x 720 still
            // shows picture column 1440.
            r.OffsetRect(-int(dx / f), -int(dy / f));
            return s_F_rc_Clamp(r, w, h);
        }
        if (r.IsRectEmpty())
            return r;
        // Grows by the amount a step in takes off, without regard to the mouse. 1824 x 1026
        // becomes 1920 x 1080 again, which covers the picture and is returned as the empty
        // rectangle.
        if (r.Height() < h || r.Width() < w)
        {
            r.top -= h / 40;
            r.bottom += h / 40;
            r.left -= w / 40;
            r.right += w / 40;
            r = s_F_rc_Clamp(r, w, h);
            if (r.Width() >= w && r.Height() >= h)
                return CRect();
            return r;
        }
        return CRect();
    }

    void CWndDivView_Live::m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt)
    {
        const int w = vm_nPicW.load(), h = vm_nPicH.load();
        stDef_FishEye *fish = vm_pFish;
        // A dewarped fisheye picture is zoomed through its matrix; the zoom rectangle is left
        // alone.
        if (fish && fish->vm_nMode > 0)
        {
            if (h > 0)
            {
                std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
                CDewarp::s_S_CalculateMatrix(fish, h, 0.0f, 0.0f, vl_nDelta > 0 ? 0.1f : -0.1f);
                vm_nDrawnTm.store(0);
            }
            return;
        }
        if (vm_nLastState.load() != 2 || w <= 0 || h <= 0)
            return;
        const QWidget *area = m_F_p_Area();
        // Taken before the old rectangle is read, so reading, stepping and storing it are one
        // action for the draw thread.
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        vm_rcZoom = s_F_rc_ZoomStep(vm_rcZoom, w, h, vl_nDelta > 0, vl_pt, area->width(), area->height());
        if (vm_rcZoom.IsRectEmpty())
            unsetCursor();
        else
            setCursor(Qt::CrossCursor);
        vm_nDrawnTm.store(0);
    }

    void CWndDivView_Live::m_S_OnLButtonDown(QPoint vl_pt)
    {
        stDef_FishEye *fish = vm_pFish;
        // From mode 2 on, dragging turns the dewarped view. Otherwise a drag pans, and only when
        // the picture is zoomed.
        if (fish && fish->vm_nMode >= 2)
        {
            vm_ptFish = vl_pt;
            setCursor(Qt::ClosedHandCursor);
        }
        else if (!m_F_rc_GetZoom().IsRectEmpty())
        {
            vm_ptPanStart = vm_ptPanCur = vm_ptPanLast = m_F_p_Area()->mapToGlobal(vl_pt);
            // The rectangle at the start of the drag stays fixed while m_S_OnPanTimer works out
            // each new position from it.
            vm_rcPanStart = m_F_rc_GetZoom();
            setCursor(Qt::SizeAllCursor);
            vm_tmPan.start();
        }
        CWndDivView_Base::m_S_OnLButtonDown(vl_pt);
    }

    void CWndDivView_Live::m_S_OnPanTimer()
    {
        if (vm_ptPanStart.x() < 0 || vm_ptPanCur == vm_ptPanLast)
            return;
        vm_ptPanLast = vm_ptPanCur;
        const QWidget *area = m_F_p_Area();
        const int cw = area->width(), ch = area->height(), w = vm_nPicW.load(), h = vm_nPicH.load();
        if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0)
            return;
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        // Starting from the first rectangle and the whole way moved keeps rounding errors from
        // adding up. With a rectangle 960 wide in a cell 480 wide, 50 pixels to the right move it
        // 100 picture pixels to the left.
        CRect r = vm_rcPanStart;
        // The picture follows the mouse.
        r.OffsetRect((vm_ptPanStart.x() - vm_ptPanCur.x()) * vm_rcPanStart.Width() / cw,
                     (vm_ptPanStart.y() - vm_ptPanCur.y()) * vm_rcPanStart.Height() / ch);
        vm_rcZoom = s_F_rc_Clamp(r, w, h);
        vm_nDrawnTm.store(0);
    }

    void CWndDivView_Live::m_S_OnLButtonUp()
    {
        // The running timer is the sign of a pan. The picture is still zoomed afterwards, so the
        // cross cursor comes back.
        if (vm_tmPan.isActive())
        {
            vm_tmPan.stop();
            vm_ptPanStart = QPoint(-1, -1);
            setCursor(Qt::CrossCursor);
        }
        if (vm_ptFish.x() >= 0)
        {
            vm_ptFish = QPoint(-1, -1);
            unsetCursor();
        }
        CWndDivView_Base::m_S_OnLButtonUp();
    }

    void CWndDivView_Live::m_S_OnMouseMove(QPoint vl_pt)
    {
        // The cursor is chosen on the first move after entering only; later moves would otherwise
        // undo the one set by a drag.
        if (!vm_bEntered)
        {
            vm_bEntered = true;
            stDef_FishEye *fish = vm_pFish;
            if (fish && fish->vm_nMode > 0)
                setCursor(Qt::OpenHandCursor);
            else if (!m_F_rc_GetZoom().IsRectEmpty())
                setCursor(Qt::CrossCursor);
            else
                unsetCursor();
        }
        if (vm_tmPan.isActive())
            vm_ptPanCur = m_F_p_Area()->mapToGlobal(vl_pt);
        stDef_FishEye *fish = vm_pFish;
        if (vm_ptFish.x() >= 0 && fish && fish->vm_nMode >= 2 && vm_nPicH.load() > 0)
        {
            const int dx = vl_pt.x() - vm_ptFish.x(), dy = vl_pt.y() - vm_ptFish.y();
            // Only the direction counts, not the distance: 3 or 30 pixels to the right both give a
            // pan of -0.01, so the number of move events sets the speed.
            const float pan = dx > 0 ? -0.01f : dx < 0 ? 0.01f : 0.0f;
            const float tilt = dy > 0 ? 0.01f : dy < 0 ? -0.01f : 0.0f;
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            CDewarp::s_S_CalculateMatrix(fish, vm_nPicH.load(), pan, tilt, 0.0f);
            // The next move is compared with this point, not with the start of the drag.
            vm_ptFish = vl_pt;
            vm_nDrawnTm.store(0);
        }
        CWndDivView_Base::m_S_OnMouseMove(vl_pt);
    }

    void CWndDivView_Live::m_S_OnLButtonDblClk()
    {
        if (!m_F_rc_GetZoom().IsRectEmpty())
            unsetCursor();
        CWndDivView_Base::m_S_OnLButtonDblClk();
    }

    void CWndDivView_Live::m_S_OnRButtonUp(QPoint vl_pt)
    {
        CWndDivView_Base::m_S_OnRButtonUp(vl_pt);
        // Starting the single-shot timer again puts the repaint off, so several clicks within 50
        // ms lead to one repaint.
        vm_tmRedraw.start();
    }

    void CWndDivView_Live::m_S_OnMouseLeave()
    {
        vm_bEntered = false;
        if (!vm_pCtrl)
            return;
        // Moving on to a neighbouring cell keeps the cursor, since that cell picks its own on its
        // first move. It is reset only when the mouse is outside the grid or within 5 pixels of
        // its edge.
        const QRect inner = QRect(vm_pCtrl->mapToGlobal(QPoint(0, 0)), vm_pCtrl->size()).adjusted(5, 5, -5, -5);
        if (!inner.contains(QCursor::pos()))
            unsetCursor();
    }
}
