/*
 * Shows one channel's playback picture in a cell and steers it by mouse. Each call of
 * m_F_n_VideoRun resolves a changed channel to its slot buffer, or compares the record's time with
 * vm_nDrawnTm, copies a new picture out and hands it to the display with the zoom rectangle and
 * fisheye state. The mouse handlers change zoom or fisheye under the view lock and then set
 * vm_nDrawnTm to 0, so the next step draws the current picture again even when playback delivers
 * no new one. Picture sizes travel back to the mouse side through atomics.
 */
#include "browser/player/CWndDivView_PB.h"

#include "browser/player/CWndDivCtrl_PB.h"
#include "browser/player/CWndDivHeader_PB.h"
#include "browser/player/PlayerFunc.h"

#include "base/media/CDewarp.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/stDef_DecVideo.h"
#include "gui/render/CRender.h"

#include <QCursor>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace nsPlayerOcx
{
    namespace
    {
        // The picture part of a playback record: the decoded-picture layout 8 bytes in.
        constexpr size_t kPicPart = 8;
        // PicPart only shifts a pointer, so the two records must keep these fields exactly 8 bytes
        // apart. If either layout changes, the build stops here instead of the cast reading the
        // wrong bytes.
        static_assert(offsetof(stDef_PlaybackDecInfo, nTm) == kPicPart + offsetof(stDef_VideoDecInfo, nTm));
        static_assert(offsetof(stDef_PlaybackDecInfo, bmih) == kPicPart + offsetof(stDef_VideoDecInfo, bmih));
        static_assert(offsetof(stDef_PlaybackDecInfo, byPicture) == kPicPart + offsetof(stDef_VideoDecInfo, byPicHead));

        stDef_VideoDecInfo *PicPart(stDef_PlaybackDecInfo *pl_p)
        {
            return reinterpret_cast<stDef_VideoDecInfo *>(reinterpret_cast<BYTE *>(pl_p) + kPicPart);
        }
    }

    // -- surface --

    CWndDivDisplay_PB::CWndDivDisplay_PB(CWndDivView_PB *pl_pView) : CWndDivDisplay_Base(pl_pView)
    {
        setObjectName(QStringLiteral("CWndDivDisplay_PB"));
    }

    void CWndDivDisplay_PB::m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    void CWndDivDisplay_PB::m_S_DrawImage(const QImage *pl_pImg)
    {
        // The draw step may hand over the same status picture on every pass. Comparing the pointer
        // drops the repeats, so a waiting cell does not queue a repaint each time.
        if (pl_pImg == vm_pStatus.load())
            return;
        vm_pStatus.store(pl_pImg);
        // The queued call runs in the thread this widget belongs to, and Qt drops it if the widget
        // is destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_S_OnPaint(); }, Qt::QueuedConnection);
    }

    // -- cell --

    CWndDivView_PB::CWndDivView_PB(CEnvObj *pl_pEnv, QWidget *pl_pParent) : CWndDivView_Base(pl_pParent), vm_pEnv(pl_pEnv)
    {
        setObjectName(QStringLiteral("CWndDivView_PB"));
        // Single shot, but m_S_OnPanTimer starts it again, so it keeps ticking until a release
        // while zoomed or a new channel stops it.
        vm_tmPan.setInterval(30);
        vm_tmPan.setSingleShot(true);
        connect(&vm_tmPan, &QTimer::timeout, this, [this] { m_S_OnPanTimer(); });
        vm_tmRedraw.setInterval(50);
        vm_tmRedraw.setSingleShot(true);
        connect(&vm_tmRedraw, &QTimer::timeout, this, [this] { update(); });
    }

    CWndDivView_PB::~CWndDivView_PB() = default;

    CWndDivHeader_Base *CWndDivView_PB::m_F_p_CreateHeader()
    {
        return new CWndDivHeader_PB();
    }

    CWndDivDisplay_Base *CWndDivView_PB::m_F_p_CreateDisplay()
    {
        return new CWndDivDisplay_PB(this);
    }

    bool CWndDivView_PB::m_F_b_Init(stDef_WndDivViewInit vl_init)
    {
        const bool ok = CWndDivView_Base::m_F_b_Init(vl_init);
        vm_nDrawnTm.store(0);
        return ok;
    }

    void CWndDivView_PB::m_S_DeleteSelf(CWndDivView_Base **pl_pSelf)
    {
        if (pl_pSelf)
            *pl_pSelf = nullptr;
        delete this;
    }

    void CWndDivView_PB::m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish)
    {
        vm_bMouseInside = false;
        vm_ptStart = vm_ptLast = vm_ptCur = QPoint(-1, -1);
        vm_tmPan.stop();
        {
            // Zoom and channel change under one lock, so the draw thread cannot combine the new
            // channel with the zoom of the old one.
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            vm_rcZoom = CRect();
            vm_rcZoomStart = CRect();
            CWndDivView_Base::m_S_SetChInfo(vl_info, pl_pFish);
        }
        m_S_SetCursorMode(emVal_Arrow);
    }

    CPlaybackDecVideo *CWndDivView_PB::m_F_p_FindBuffer(int vl_nChannel) const
    {
        const auto *ctrl = static_cast<const CWndDivCtrl_PB *>(vm_pCtrl);
        const int slot = ctrl ? ctrl->m_F_n_SlotOf(vl_nChannel) : -1;
        return slot >= 0 && vm_pEnv ? vm_pEnv->m_F_p_GetPlaybackDecVideo(unsigned(slot), false) : nullptr;
    }

    void CWndDivView_PB::m_S_DrawStatus(CPlaybackDecVideo *pl_pBuf)
    {
        if (vm_pDisplay && vm_pEnv)
            vm_pDisplay->m_S_DrawImage(vm_pEnv->m_S_GetConnectStatusBmp(pl_pBuf && pl_pBuf->m_F_b_IsPreviewError() ? 3 : 8));
    }

    int CWndDivView_PB::m_F_n_VideoRun()
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        const stDef_WndViewChInfo ch = vm_chInfo;
        // 1. Another camera in the cell: its slot's buffer, and a status picture until a picture comes.
        if (ch.nDevice != vm_lastCh.nDevice || ch.nChannel != vm_lastCh.nChannel)
        {
            // The slot lookup runs only when device or channel changes, and the pointer is then
            // kept. Going from channel 3 to 5, this step finds the buffer and puts up a status
            // picture; reading pictures starts with the next call.
            CPlaybackDecVideo *buf = m_F_p_FindBuffer(ch.nChannel);
            vm_pBuffer.store(buf);
            m_S_DrawStatus(buf);
            vm_bLostShown = buf && buf->m_F_b_IsPreviewError();
            vm_lastCh = ch;
            vm_bFishTaken = false;
            vm_nDrawnTm.store(0);
            return 0;
        }
        CPlaybackDecVideo *buf = vm_pBuffer.load();
        // 2. No buffer.
        if (!buf)
        {
            // Reached on each step while there is no buffer; the display ignores a status picture
            // it already has.
            m_S_DrawStatus(nullptr);
            return 0;
        }
        // A lost connection: its status picture until data arrives again, then the picture
        // of the buffer whatever its time.
        if (buf->m_F_b_IsPreviewError())
        {
            // The flag lets the status picture be drawn once per outage rather than on every step.
            if (!vm_bLostShown)
                m_S_DrawStatus(buf);
            vm_bLostShown = true;
            vm_nDrawnTm.store(0);
            return 0;
        }
        vm_bLostShown = false;
        // 3. A new picture only.
        stDef_PlaybackDecInfo *rec = buf->m_F_p_GetReadData();
        if (!rec)
            return 0;
        // The time serves as the picture's version: it is read before the copy and again after it.
        // A stored 0 differs from every real time, which is why resetting vm_nDrawnTm forces a
        // redraw.
        const uint64_t tm = rec->nTm.Load();
        if (tm == 0)
            m_S_DrawStatus(buf);
        if (tm == vm_nDrawnTm.load())
            return 0;
        vm_nDrawnTm.store(tm);
        stDef_VideoDecInfo *pic = PicPart(rec);
        // 4. The camera's fisheye settings come with its first picture; the steering that
        // follows is the cell's own.
        if (vm_pFish != vm_pFishSeen)
        {
            vm_pFishSeen = vm_pFish;
            vm_bFishTaken = false;
        }
        if (vm_pFish && !vm_bFishTaken)
        {
            std::memcpy(vm_pFish, &pic->stFishEye, sizeof(stDef_FishEye));
            vm_bFishTaken = true;
        }
        if (tm == 0)
            return 1;
        // 5. Copied out whole while the writer leaves it alone, then drawn.
        BITMAPINFOHEADER bmi;
        std::memcpy(&bmi, &rec->bmih, sizeof bmi);
        // A bitmap header may carry a negative height for top-down rows. Widening to 64 bits
        // before negating keeps even the smallest 32-bit value from overflowing.
        const int64_t w = bmi.biWidth, h = bmi.biHeight < 0 ? -int64_t(bmi.biHeight) : int64_t(bmi.biHeight);
        // Three bytes for every two pixels: 1920 x 1080 needs 3110400 bytes. Negative sides count
        // as 0, and the largest 32-bit sides still fit the unsigned 64-bit product.
        const uint64_t need = uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0)) * 3 / 2;
        // The size comes from the record, so it is checked against the buffer's limit before
        // anything is allocated or copied. vm_nDrawnTm already holds this time, so a rejected
        // picture is not tried again until the time changes or a reset occurs.
        if (w < 2 || h < 2 || w > CRender::vs_nMaxSide || h > CRender::vs_nMaxSide ||
            need > uint64_t(buf->m_F_n_GetMaxImageSize()))
            return 0;
        const size_t head = offsetof(stDef_VideoDecInfo, byPicHead);
        // The vector keeps its capacity between pictures, so it allocates again only for a picture
        // larger than those before.
        vm_vCopy.resize(head + size_t(need) + 8);
        auto *copy = reinterpret_cast<stDef_VideoDecInfo *>(vm_vCopy.data());
        std::memcpy(copy->m_F_p_Picture(), rec->byPicture, size_t(need));
        // If the time was 5000 before the copy and is 5040 now, the bytes may mix two pictures, so
        // the copy is discarded before it reaches the display.
        if (rec->nTm.Load() != tm)
        {
            vm_nDrawnTm.store(0); // overwritten meanwhile: the next step takes the next picture
            return 0;
        }
        copy->bmih = bmi;
        copy->nTm = tm;
        std::memcpy(&copy->stFishEye, &pic->stFishEye, sizeof copy->stFishEye);
        vm_nPicW.store(int(w));
        vm_nPicH.store(int(h));
        // The view lock is still held here, so the mouse handlers cannot alter the zoom or fisheye
        // state during this call.
        if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow())
            vm_pDisplay->m_S_DrawVideo(copy, size_t(need), vm_rcZoom, vm_pFish);
        vm_nDrawn.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }

    stDef_FishEye *CWndDivView_PB::m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight)
    {
        if (pl_pWidth)
            *pl_pWidth = vm_nPicW.load();
        if (pl_pHeight)
            *pl_pHeight = vm_nPicH.load();
        return vm_pFish;
    }

    void CWndDivView_PB::m_S_OnPaint(QPainter &vl_dc)
    {
        vl_dc.fillRect(rect(), Qt::black);
        if (width() < 3 || height() < 3)
            return;
        // Two nested one-pixel rectangles make a frame two pixels wide, the margin m_S_OnSize
        // leaves around the display. The extra -1 is needed because drawRect paints its right and
        // bottom lines one pixel beyond the given size.
        vl_dc.setPen(m_F_b_IsFocus() ? QColor(0, 255, 0) : QColor(128, 128, 128));
        vl_dc.setBrush(Qt::NoBrush);
        vl_dc.drawRect(rect().adjusted(0, 0, -1, -1));
        vl_dc.drawRect(rect().adjusted(1, 1, -2, -2));
        // The picture lies on the surface of its own, which keeps it over this paint: it is not
        // converted again (a repaint for every picture would double the work).
    }

    void CWndDivView_PB::m_S_PlaceHeader()
    {
        if (!vm_pHeader)
            return;
        vm_pHeader->setGeometry(2, 2, std::max(0, width() - 4), 18);
        vm_pHeader->raise();
    }

    void CWndDivView_PB::m_S_OnSize()
    {
        // A 640 x 480 cell gets a 636 x 476 display at (2, 2); the frame stays uncovered, and tiny
        // cells end at size 0 instead of a negative one.
        if (vm_pDisplay)
            vm_pDisplay->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
        m_S_PlaceHeader();
        vm_nDrawnTm.store(0);
    }

    void CWndDivView_PB::m_S_OnMove()
    {
        vm_nDrawnTm.store(0);
        m_S_PlaceHeader();
        CWndDivView_Base::m_S_OnMove();
    }

    CRect CWndDivView_PB::m_F_rc_GetZoom()
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        return vm_rcZoom;
    }

    bool CWndDivView_PB::m_F_b_Fish() const
    {
        return vm_pFish && vm_pFish->vm_nMode > 1;
    }

    void CWndDivView_PB::m_S_SetCursorMode(int vl_nMode)
    {
        vm_nCursor = vl_nMode;
        static constexpr Qt::CursorShape kShape[6] = {Qt::ArrowCursor,  Qt::ClosedHandCursor, Qt::CrossCursor,
                                                      Qt::SizeAllCursor, Qt::ClosedHandCursor, Qt::OpenHandCursor};
        // The table is indexed by emDef_Cursor, so its order must follow the enum; the clamp keeps
        // other values inside its six entries.
        setCursor(kShape[std::clamp(vl_nMode, 0, 5)]);
    }

    void CWndDivView_PB::m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt)
    {
        const QWidget *area = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
        if (m_F_p_Buffer() && area->rect().contains(vl_pt))
        {
            const int w = vm_nPicW.load(), h = vm_nPicH.load();
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            if (m_F_b_Fish())
            {
                // Only the wheel's direction counts: each event changes the fisheye zoom by 0.1,
                // however large the delta.
                CDewarp::s_S_CalculateMatrix(vm_pFish, h, 0.0f, 0.0f, vl_nDelta > 0 ? 0.1f : -0.1f);
                vm_nDrawnTm.store(0);
            }
            else if (w > 0 && h > 0)
            {
                if (vl_nDelta > 0)
                {
                    vm_rcZoom = PlayerFunc::s_F_rc_ZoomIn(vm_rcZoom, w, h, vl_pt, area->width(), area->height());
                    m_S_SetCursorMode(emVal_Zoomed);
                }
                else if (!vm_rcZoom.IsRectEmpty())
                {
                    vm_rcZoom = PlayerFunc::s_F_rc_ZoomOut(vm_rcZoom, w, h);
                    if (vm_rcZoom.IsRectEmpty())
                        m_S_SetCursorMode(emVal_Arrow);
                }
                vm_nDrawnTm.store(0);
            }
        }
        CWndDivView_Base::m_S_OnMouseWheel(vl_nDelta, vl_pt);
    }

    void CWndDivView_PB::m_S_OnLButtonDown(QPoint vl_pt)
    {
        const QWidget *area = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
        if (!m_F_rc_GetZoom().IsRectEmpty())
        {
            vm_ptStart = vm_ptLast = vm_ptCur = area->mapToGlobal(vl_pt);
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            // The rectangle at the press is the fixed base for the whole pan; vm_rcZoom itself
            // moves with each tick.
            vm_rcZoomStart = vm_rcZoom;
            vm_tmPan.start();
            m_S_SetCursorMode(emVal_Panning);
        }
        else if (m_F_b_Fish())
        {
            vm_ptLast = vl_pt;
            m_S_SetCursorMode(emVal_FishDrag);
        }
        CWndDivView_Base::m_S_OnLButtonDown(vl_pt);
    }

    void CWndDivView_PB::m_S_OnPanTimer()
    {
        if (vm_ptStart.x() >= 0 && vm_ptCur != vm_ptLast)
        {
            vm_ptLast = vm_ptCur;
            const QWidget *area = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            // Works from the zoom at the press and the whole distance since then, so rounding does
            // not add up from tick to tick. Mouse moves only record the position, which limits
            // this calculation to about one per 30 ms.
            vm_rcZoom = PlayerFunc::s_F_rc_Pan(vm_rcZoomStart, vm_ptStart, vm_ptCur, vm_nPicW.load(), vm_nPicH.load(),
                                               area->width(), area->height());
            vm_nDrawnTm.store(0);
        }
        vm_tmPan.start();
    }

    void CWndDivView_PB::m_S_OnLButtonUp()
    {
        if (!m_F_rc_GetZoom().IsRectEmpty())
        {
            vm_tmPan.stop();
            vm_ptStart = vm_ptLast = vm_ptCur = QPoint(-1, -1);
            m_S_SetCursorMode(emVal_Zoomed);
        }
        else if (m_F_b_Fish())
        {
            vm_ptLast = QPoint(-1, -1);
            m_S_SetCursorMode(emVal_Fish);
        }
        CWndDivView_Base::m_S_OnLButtonUp();
    }

    void CWndDivView_PB::m_S_OnLButtonDblClk()
    {
        if (!m_F_rc_GetZoom().IsRectEmpty())
            m_S_SetCursorMode(emVal_Arrow);
        CWndDivView_Base::m_S_OnLButtonDblClk();
    }

    void CWndDivView_PB::m_S_OnRButtonDown(QPoint vl_pt)
    {
        vm_bRButton = true;
        CWndDivView_Base::m_S_OnRButtonDown(vl_pt);
    }

    void CWndDivView_PB::m_S_OnRButtonUp(QPoint vl_pt)
    {
        vm_bRButton = false;
        // Tested before the base handles the release: a press point still set means that no cell
        // drag began.
        if (!vm_ptPress.isNull())
            m_S_SetCursorMode(emVal_Arrow);
        CWndDivView_Base::m_S_OnRButtonUp(vl_pt);
        vm_tmRedraw.start();
    }

    void CWndDivView_PB::m_S_OnMouseMove(QPoint vl_pt)
    {
        if (!vm_bMouseInside)
        {
            vm_bMouseInside = true;
            m_S_SetCursorMode(vm_pFish && vm_pFish->vm_nMode >= 1 ? emVal_Fish
                              : !m_F_rc_GetZoom().IsRectEmpty() ? emVal_Zoomed
                                                                : emVal_Arrow);
        }
        // A right-button drag of the base running: the cell is being moved.
        if (vm_bRButton && vm_ptPress.isNull())
        {
            // Clearing the flag makes this branch run once per drag, not on every move.
            vm_bRButton = false;
            m_S_SetCursorMode(emVal_RightDrag);
        }
        const QWidget *area = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
        if (vm_ptStart.x() >= 0)
        {
            vm_ptCur = area->mapToGlobal(vl_pt);
            vm_nDrawnTm.store(0);
        }
        else if (vm_ptLast.x() >= 0 && m_F_b_Fish())
        {
            // Only the direction since the last move counts, not the distance. Moving from (100,
            // 100) to (104, 97) gives -0.01 on both axes; an axis that did not move gives 0.
            const float sx = vl_pt.x() == vm_ptLast.x() ? 0.0f : vl_pt.x() > vm_ptLast.x() ? -0.01f : 0.01f;
            const float sy = vl_pt.y() == vm_ptLast.y() ? 0.0f : vl_pt.y() < vm_ptLast.y() ? -0.01f : 0.01f;
            if (sx != 0.0f || sy != 0.0f)
            {
                std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
                CDewarp::s_S_CalculateMatrix(vm_pFish, vm_nPicH.load(), sx, sy, 0.0f);
                vm_nDrawnTm.store(0);
            }
            vm_ptLast = vl_pt;
        }
        CWndDivView_Base::m_S_OnMouseMove(vl_pt);
    }

    void CWndDivView_PB::m_S_OnMouseLeave()
    {
        if (vm_bMouseInside)
        {
            vm_bMouseInside = false;
            if (vm_pCtrl)
            {
                // Moving to a neighbouring cell leaves the cursor alone, since that cell sets its
                // own on its first move. It returns to the arrow once the pointer is outside the
                // grid or within 5 pixels of its edge: an 800-pixel-wide grid at x = 0 counts 5 to
                // 794 as inside.
                const QRect inner = QRect(vm_pCtrl->mapToGlobal(QPoint(0, 0)), vm_pCtrl->size()).adjusted(5, 5, -5, -5);
                if (!inner.contains(QCursor::pos()))
                    m_S_SetCursorMode(emVal_Arrow);
            }
        }
        CWndDivView_Base::m_S_OnMouseLeave();
    }
}
