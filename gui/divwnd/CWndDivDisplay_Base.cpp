/*
 * Brings decoded pictures onto a cell's surface and handles the widget's GUI side. m_S_DrawVideo
 * runs on a draw thread: it checks the picture header, drops a status picture, cuts, scales and
 * dewarps fisheye pictures, works out the target rectangle and calls the renderer. The scaler, its
 * buffers and the last-geometry values have no lock, so only one thread at a time may draw. The
 * status pointer and render type are atomic, and the dewarper is created and destroyed under the
 * view's lock. The text overlay is a separate widget that is refreshed on text changes, resizes
 * and repaints.
 */
#include "gui/divwnd/CWndDivDisplay_Base.h"

#include "gui/divwnd/CWndDivView_Base.h"
#include "gui/transparent/CTransparentWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

CWndDivDisplay_Base::CWndDivDisplay_Base(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    setObjectName(QStringLiteral("CWndDivDisplay_Base"));
    // Without tracking, Qt would report moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

CWndDivDisplay_Base::~CWndDivDisplay_Base()
{
    if (vm_pOsd)
        delete vm_pOsd.data();
    // This takes the view's lock, so vm_pView must still be alive, or null, when the display is
    // destroyed.
    m_F_b_DewarpClear();
    if (vm_pScaler)
        sws_freeContext(vm_pScaler);
}

// A repeated call renews only the view, render type and font. If no surface can be attached it
// returns false with vm_bCreated still unset, so a later call tries again.
bool CWndDivDisplay_Base::m_F_b_Init(stDef_WndDivDisplayInit vl_init)
{
    vm_pView = vl_init.pView;
    vm_nRenderType.store(vl_init.bRenderType);
    if (!vm_bCreated)
    {
        if (vm_pView && parentWidget() != vm_pView)
            setParent(vm_pView);
        setProperty(QX_WNDID_PROPERTY, QX_WNDID_DIVDISPLAY + int(vl_init.nIndex));
        vm_pSurface = CDrawSurface::s_F_p_Attach(this);
        if (!vm_pSurface)
            return false;
        show();
        vm_bCreated = true;
    }
    vm_fontOsd = QFont(QStringLiteral("Arial"));
    vm_fontOsd.setPixelSize(36);
    return true;
}

void CWndDivDisplay_Base::m_S_SetChInfo(stDef_WndViewChInfo vl_info)
{
    vm_chInfo = vl_info;
    // The dewarper was set up for the earlier channel; the next fisheye picture creates a new one.
    if (vm_pDewarp)
        m_F_b_DewarpClear();
    if (vm_pStatus.load())
        m_S_OnPaint();
}

void CWndDivDisplay_Base::m_S_DrawImage(const QImage *pl_pImg)
{
    // Compares pointers only: new content behind the same pointer causes no repaint.
    if (pl_pImg == vm_pStatus.load())
        return;
    vm_pStatus.store(pl_pImg);
    if (pl_pImg)
        m_S_OnPaint();
}

void CWndDivDisplay_Base::m_S_OnPaint()
{
    if (vm_pOsd)
        vm_pOsd->m_F_b_ShowText(vm_sOsdText, 255, 0, 0, true, &vm_fontOsd);
    update();
}

void CWndDivDisplay_Base::paintEvent(QPaintEvent *)
{
    // The surface's picture is painted beneath; a status picture covers it.
    const QImage *pImg = vm_pStatus.load();
    if (!pImg)
        return;
    QPainter dc(this);
    // Stretched to the whole widget without keeping the aspect ratio.
    dc.drawImage(rect(), *pImg);
    if (vm_pView)
        vm_pView->m_S_ForceDrawVidwo();
}

void CWndDivDisplay_Base::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    // The overlay is centred on this widget, so it has to follow each size change.
    m_S_Move();
}

namespace
{
    // The picture's usable size: even sides, all three planes inside the readable bytes.
    bool DivPicSize(const BITMAPINFOHEADER &vl_bmi, size_t vl_nLen, int &pl_nW, int &pl_nH)
    {
        // A negative height in a bitmap header marks top-down rows; only the size matters here.
        int nW = int(vl_bmi.biWidth), nH = int(vl_bmi.biHeight);
        if (nH < 0)
            nH = -nH;
        // The colour planes have half the width and height, so odd sides are rounded down: 1921 x
        // 1081 becomes 1920 x 1080.
        nW &= ~1;
        nH &= ~1;
        if (nW <= 0 || nH <= 0 || nW > CRender::vs_nMaxSide || nH > CRender::vs_nMaxSide)
            return false;
        // One full plane plus two quarter planes make 3/2 bytes per pixel: 1920 x 1080 needs
        // 3110400 bytes. The outputs are written only when all checks pass.
        if (size_t(nW) * size_t(nH) * 3 / 2 > vl_nLen)
            return false;
        pl_nW = nW;
        pl_nH = nH;
        return true;
    }
}

void CWndDivDisplay_Base::m_S_DrawVideo(const stDef_VideoDecInfo *pl_pInfo, size_t vl_nPicLen, CRect vl_rcSrc,
                                        const stDef_FishEye *pl_pFish)
{
    if (!pl_pInfo || !vm_pSurface)
        return;
    // Another process writes the block: read the header once and check it against the mapping.
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, &pl_pInfo->bmih, sizeof bmi);
    int nW = 0, nH = 0;
    if (!DivPicSize(bmi, vl_nPicLen, nW, nH))
        return;
    // The checked sizes replace those from the block, so later steps and the renderer work with
    // the same numbers that were tested.
    bmi.biWidth = nW;
    bmi.biHeight = nH;
    bmi.biSizeImage = DWORD(size_t(nW) * nH * 3 / 2);
    bmi.biCompression = QX_FOURCC_YV12;
    const unsigned char *pSrc = pl_pInfo->m_F_p_Picture();
    size_t nLen = size_t(nW) * nH * 3 / 2;

    // 1. A status picture gives way to video.
    const CRect rcClient = vm_pSurface->m_F_rc_GetClient();
    // The exchange lets just one picture see the status image go, and that picture also clears the
    // surface. The repaint is queued because widgets may be updated only on the GUI thread.
    const bool bDropped = vm_pStatus.exchange(nullptr) != nullptr;
    if (bDropped)
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);

    const unsigned char *pPic = pSrc;
    stDef_FishEye stFish{};
    // Working on one copy keeps the mode tested below equal to the mode used for dewarping.
    if (pl_pFish)
        std::memcpy(&stFish, pl_pFish, sizeof stFish);
    // The plain path is taken without a fisheye record, with a mode below 2, or when an override
    // of m_F_b_CheckFisheye returns true.
    if (!pl_pFish || stFish.vm_nMode < 2 || m_F_b_CheckFisheye())
    {
        // 2. Plain path; a dewarp renderer of an earlier mode goes.
        if (vm_pDewarp)
            m_F_b_DewarpClear();
        if (vl_rcSrc.IsRectEmpty())
            vl_rcSrc = CRect(0, 0, nW, nH);
    }
    else
    {
        // 3. Fisheye: buffers per picture size.
        const int nSide = nW == nH ? nW : std::min(nW, nH);
        // Rebuilt only when the picture size changes. 3840 x 2160 has side 2160 and needs both a
        // square buffer and a scaler; 1920 x 1080 needs only the square buffer; 1920 x 1920 needs
        // neither.
        if (nW != vm_nPicW || nH != vm_nPicH)
        {
            if (vm_pScaler)
                sws_freeContext(vm_pScaler);
            vm_pScaler = nullptr;
            // Emptiness is also the signal that a step is not needed, since the cut and the
            // scaling below test for it.
            vm_vSquare.clear();
            vm_vSquare.shrink_to_fit();
            vm_vScaled.clear();
            vm_vScaled.shrink_to_fit();
            vm_nPicW = nW;
            vm_nPicH = nH;
            // If this returns null, vm_vScaled stays empty and the square is dewarped at its full
            // size.
            if (nSide > vs_nMaxFishSide)
                vm_pScaler = sws_getContext(nSide, nSide, AV_PIX_FMT_YUV420P, vs_nMaxFishSide, vs_nMaxFishSide,
                                            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (nW != nH)
                vm_vSquare.resize(size_t(nSide) * nSide * 3 / 2);
            if (vm_pScaler)
                vm_vScaled.resize(vs_nScaledSize);
        }
        // 4. Centred square cut.
        const unsigned char *pSquare = pSrc;
        if (!vm_vSquare.empty())
        {
            int nX = 0, nY = 0;
            // For 1920 x 1080 the side is 1080 and nX is 420, so row r of the square starts at
            // byte r * 1920 + 420.
            if (nW > nH)
                nX = int(float(nW - nH) * 0.5f);
            else
                nY = int(float(nH - nW) * 0.5f);
            unsigned char *pDst = vm_vSquare.data();
            const size_t nSrcY = size_t(nW) * nH, nDstY = size_t(nSide) * nSide;
            for (int r = 0; r < nSide; ++r)
                std::memcpy(pDst + size_t(r) * nSide, pSrc + size_t(r + nY) * nW + nX, size_t(nSide));
            // Both colour planes are cut the same way at half scale: an nX of 420 becomes 210 in a
            // plane 960 wide. Their order therefore does not matter and is kept.
            for (int p = 0; p < 2; ++p)
            {
                const unsigned char *pS = pSrc + nSrcY + p * (nSrcY / 4);
                unsigned char *pD = pDst + nDstY + p * (nDstY / 4);
                for (int r = 0; r < nSide / 2; ++r)
                    std::memcpy(pD + size_t(r) * (nSide / 2), pS + size_t((r * 2 + nY) / 2) * (nW / 2) + (nX / 2),
                                size_t(nSide / 2));
            }
            pSquare = pDst;
        }
        int nDrawSide = nSide;
        const unsigned char *pDewarpSrc = pSquare;
        if (vm_pScaler && !vm_vScaled.empty())
        {
            // 6. Scale the square down to 1920 x 1920.
            const int nHalf = int(float(nSide) * 0.5f);
            const uint8_t *srcPlanes[3] = {pSquare, pSquare + size_t(nSide) * nSide,
                                           pSquare + size_t(nSide) * nSide * 5 / 4};
            const int srcStrides[3] = {nSide, nHalf, nHalf};
            uint8_t *pD = vm_vScaled.data();
            // The first plane takes 1920 * 1920 = 3686400 bytes and the second 960 * 960 = 921600,
            // which puts the third at 4608000. Source and target keep the same plane order, so
            // YV12 data can go through a YUV420P scaler.
            uint8_t *dstPlanes[3] = {pD, pD + 3686400, pD + 4608000};
            const int dstStrides[3] = {1920, 960, 960};
            sws_scale(vm_pScaler, srcPlanes, srcStrides, 0, nSide, dstPlanes, dstStrides);
            pDewarpSrc = pD;
            nDrawSide = vs_nMaxFishSide;
        }
        if (vl_rcSrc.IsRectEmpty())
            vl_rcSrc = CRect(0, 0, nDrawSide, nDrawSide);
        // From here on, length and header describe the square picture, no longer the decoded one.
        nLen = size_t(nDrawSide) * nDrawSide * 3 / 2;
        bmi.biWidth = nDrawSide;
        bmi.biHeight = nDrawSide;
        bmi.biSizeImage = DWORD(nLen);
        pPic = m_F_p_Dewarping(pDewarpSrc, nLen, &stFish, nDrawSide);
    }

    // 7. Geometry.
    uint8_t nFit = 1;
    {
        // The fit flag is read under the view's lock, which is released again before any drawing.
        std::unique_lock<std::recursive_mutex> lk;
        if (vm_pView)
            lk = std::unique_lock<std::recursive_mutex>(vm_pView->m_F_cs_Lock());
        nFit = vm_chInfo.bFitWindow;
    }
    bool bClear = bDropped;
    // The target is worked out again only when source, client area or fit flag changed;
    // vm_nLastFit starts at -1, so the first picture always gets here. A non-zero flag stretches
    // the picture over the whole client area.
    if (!(vl_rcSrc == vm_rcLastSrc) || !(rcClient == vm_rcLastClient) || int(nFit) != vm_nLastFit)
    {
        vm_rcLastSrc = vl_rcSrc;
        vm_rcLastClient = rcClient;
        vm_nLastFit = nFit;
        vm_rcTarget = rcClient;
        if (nFit == 0)
        {
            // The picture may now cover only part of the client area, so old pixels beside it are
            // blacked out once.
            vm_render.m_F_n_CalShowRect(vl_rcSrc, vm_rcTarget);
            bClear = true;
        }
    }
    if (bClear)
    {
        // The inner block ends this access before the renderer draws to the same surface.
        CDrawSurface::CAccess acc(*vm_pSurface);
        if (QImage *pImg = acc.m_F_p_Image())
            pImg->fill(Qt::black);
    }

    // 8. Draw.
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = vm_pSurface;
    info.vm_pPic = pPic;
    info.vm_bmi = bmi;
    info.vm_rcSrc = vl_rcSrc;
    info.vm_nRenderType = vm_nRenderType.load();
    info.vm_rcShow = vm_rcTarget;
    info.vm_bFill = true;
    info.vm_nPicLen = nLen;
    vm_bmiLast = bmi;
    vm_render.m_F_b_DrawPicture(info);
}

// Returns the dewarped picture, or the input picture when anything fails, so a picture is still
// drawn. The dewarper is created at the first picture that needs it.
const unsigned char *CWndDivDisplay_Base::m_F_p_Dewarping(const unsigned char *pl_pPic, size_t vl_nLen,
                                                          const stDef_FishEye *pl_pFish, int vl_nSide)
{
    std::unique_lock<std::recursive_mutex> lk;
    if (vm_pView)
        lk = std::unique_lock<std::recursive_mutex>(vm_pView->m_F_cs_Lock());
    if (pl_pPic && pl_pFish && pl_pFish->vm_nMode >= 2)
    {
        if (!vm_pDewarp)
        {
            vm_pDewarp = new CDewarp;
            // A failed creation sets vm_pDewarp back to null, which makes the next test skip the
            // dewarping.
            if (!vm_pDewarp->m_F_b_Create(pl_pFish, vl_nSide))
                m_F_b_DewarpClear();
        }
        if (vm_pDewarp && vm_pDewarp->m_F_n_Dewarping(pl_pFish, vl_nSide, pl_pPic, vl_nLen) == 0)
            if (const unsigned char *pOut = vm_pDewarp->m_F_p_GetData(false))
                return pOut;
    }
    // Reached only without a result; dropping the dewarper makes the next picture start with a
    // fresh one.
    if (vm_pDewarp)
        m_F_b_DewarpClear();
    return pl_pPic;
}

int CWndDivDisplay_Base::m_F_b_DewarpClear()
{
    // m_F_p_Dewarping calls this while holding the same lock, which works because the mutex is
    // recursive.
    std::unique_lock<std::recursive_mutex> lk;
    if (vm_pView)
        lk = std::unique_lock<std::recursive_mutex>(vm_pView->m_F_cs_Lock());
    if (vm_pDewarp)
    {
        vm_pDewarp->m_S_Destroy();
        delete vm_pDewarp;
        vm_pDewarp = nullptr;
    }
    return 1;
}

void CWndDivDisplay_Base::m_S_SetOsdString(const QString &vl_sText, bool vl_bFlag)
{
    // A changed flag means a new overlay. Clearing the text matters: with "ABC" shown, a call with
    // "ABC" and the other flag would otherwise return early and leave the new overlay blank.
    if (uint8_t(vl_bFlag) != vm_bOsdFlag)
    {
        if (vm_pOsd)
            delete vm_pOsd.data();
        vm_sOsdText.clear();
    }
    // Also true right after the delete above, as QPointer becomes null with its object.
    if (!vm_pOsd)
    {
        vm_bOsdFlag = uint8_t(vl_bFlag);
        vm_pOsd = new CTransparentWnd;
        vm_pOsd->m_F_b_Init(0, 0, 0, 0, this);
    }
    if (vl_sText == vm_sOsdText)
        return;
    vm_sOsdText = vl_sText;
    if (vm_pOsd)
    {
        vm_pOsd->m_S_SyncMoveCenter();
        vm_pOsd->m_F_b_ShowText(vm_sOsdText, 255, 0, 0, true, &vm_fontOsd);
    }
}

void CWndDivDisplay_Base::m_S_HideOsd()
{
    // The test avoids creating an overlay just to show nothing in it.
    if (vm_pOsd)
        m_S_SetOsdString(QString(), false);
}

void CWndDivDisplay_Base::m_S_Move()
{
    if (!vm_pOsd)
        return;
    vm_pOsd->m_S_SyncMoveCenter();
    vm_pOsd->m_F_b_ShowText(vm_sOsdText, 255, 0, 0, true, &vm_fontOsd);
}

void CWndDivDisplay_Base::mousePressEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    if (pl_pEvent->button() == Qt::LeftButton || pl_pEvent->button() == Qt::RightButton)
        setFocus(Qt::MouseFocusReason);
    // Focus is taken even without a view, but clicks are forwarded only once the view has its
    // window.
    if (!vm_pView || !vm_pView->m_F_b_IsWindow())
        return;
    if (pl_pEvent->button() == Qt::LeftButton)
        vm_pView->m_S_OnLButtonDown(pt);
    else if (pl_pEvent->button() == Qt::RightButton)
        vm_pView->m_S_OnRButtonDown(pt);
}

void CWndDivDisplay_Base::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (!vm_pView || !vm_pView->m_F_b_IsWindow())
        return;
    if (pl_pEvent->button() == Qt::LeftButton)
        vm_pView->m_S_OnLButtonUp();
    else if (pl_pEvent->button() == Qt::RightButton)
        vm_pView->m_S_OnRButtonUp(pl_pEvent->position().toPoint());
}

void CWndDivDisplay_Base::mouseDoubleClickEvent(QMouseEvent *pl_pEvent)
{
    if (pl_pEvent->button() == Qt::LeftButton && vm_pView && vm_pView->m_F_b_IsWindow())
        vm_pView->m_S_OnLButtonDblClk();
}

void CWndDivDisplay_Base::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    vm_bTracked = true;
    if (vm_pView && vm_pView->m_F_b_IsWindow())
        vm_pView->m_S_OnMouseMove(pl_pEvent->position().toPoint());
}

void CWndDivDisplay_Base::wheelEvent(QWheelEvent *pl_pEvent)
{
    // Qt counts wheel rotation in eighths of a degree, so one notch of a common mouse arrives as
    // 120 or -120.
    if (vm_pView && vm_pView->m_F_b_IsWindow())
        vm_pView->m_S_OnMouseWheel(short(pl_pEvent->angleDelta().y()), pl_pEvent->position().toPoint());
}

void CWndDivDisplay_Base::leaveEvent(QEvent *)
{
    vm_bTracked = false;
    if (vm_pView && vm_pView->m_F_b_IsWindow())
        vm_pView->m_S_OnMouseLeave();
}
