/*
 * Shows one device's sub stream in a small window by polling shared memory from a timer. Each draw
 * pass reads the stream status, lets missing rights override it, and then either selects a status
 * picture for paintEvent or copies out the newest decoded picture and sends it through scaling and
 * dewarping to the renderer. The device, its remembered channel, the shared blocks, the dewarper
 * and the local fisheye record belong together, so m_S_SetViewDev replaces them as one. The mouse
 * handlers change only the local fisheye record, and the next draw pass shows the result.
 */
#include "emap/CWnd_CameraView.h"

#include "base/media/CDewarp.h"
#include "global/env/CAppEnv.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "gui/render/CDrawSurface.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace
{
    // Checks device and channel numbers alike; -1, the value for none, fails it.
    bool InRange(int v) { return v >= 0 && v <= 63; }
}

CWnd_CameraView::CWnd_CameraView(CEnvObj *pl_pEnv)
    : QWidget(nullptr), vm_pEnv(pl_pEnv ? pl_pEnv : &CAppEnv::vs_objEnv)
{
    setObjectName(QStringLiteral("CWnd_CameraView"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    // Without tracking, Qt sends move events only while a button is held, and the open hand cursor
    // would not appear on entry.
    setMouseTracking(true);
    // Only the interval is set here. m_S_Create starts the timer, so no draw pass runs before a
    // device has been chosen.
    vm_tmDraw.setInterval(vs_nDrawMs);
    connect(&vm_tmDraw, &QTimer::timeout, this, [this] { m_S_DrawView(); });
}

CWnd_CameraView::~CWnd_CameraView()
{
    vm_tmDraw.stop();
    // The request bit lives in shared memory and outlasts this object, so it has to be withdrawn
    // here. This comes before the release, while vm_nDevice and vm_nChannel still name the record
    // that holds it.
    if (InRange(vm_nDevice))
        m_S_SetViewerBit(vm_nDevice, false);
    m_S_Release();
    m_S_DestroyDewarp();
    if (vm_pSws)
        sws_freeContext(vm_pSws);
    vm_pSws = nullptr;
}

void CWnd_CameraView::m_S_Create(int vl_nDevice, QWidget *pl_pParent, const QString &vl_sTitle, int vl_nX, int vl_nY,
                                 CXmlObj *pl_pSystemXml)
{
    vm_pSystemXml = pl_pSystemXml;
    // setParent without flags would turn the popup into an embedded child, so the window flags are
    // passed along. Reparenting also hides a widget, which is why show() comes later.
    if (pl_pParent != parentWidget())
        setParent(pl_pParent, windowFlags());
    setWindowTitle(vl_sTitle);
    move(vl_nX, vl_nY);
    resize(vs_nWidth, vs_nHeight);
    vm_pEnv->m_S_PrepareImages();
    show();
    // The empty title keeps the caption set above.
    m_S_SetViewDev(vl_nDevice, QString());
    vm_tmDraw.start();
}

int CWnd_CameraView::m_F_n_Channel(int vl_nDevice) const
{
    // The remembered channel wins over the device's current one. If the enabled channel changes
    // from 0 to 1 while the device is shown, the bit is still cleared on channel 0, where it was
    // set.
    if (vm_nDevice == vl_nDevice && vm_nChannel >= 0)
        return vm_nChannel;
    CShmDev_QX *pDev = InRange(vl_nDevice) ? vm_pEnv->m_F_p_GetShmDevInfo(vl_nDevice, false) : nullptr;
    const nsBase::stDef_DeviceInfo *pInfo = pDev ? pDev->m_F_p_GetData() : nullptr;
    const int ch = pInfo ? pInfo->nEnabledCh.Load() : -1;
    return InRange(ch) ? ch : -1;
}

void CWnd_CameraView::m_S_SetViewerBit(int vl_nDevice, bool vl_bSet)
{
    const int ch = m_F_n_Channel(vl_nDevice);
    if (!InRange(vl_nDevice) || ch < 0)
        return;
    CShmDevChIndex *pIdx = vm_pEnv->m_F_p_GetShmDevChIndex(false);
    nsBase::stDef_StreamReq *pReq = pIdx && pIdx->m_F_p_GetData() ? pIdx->m_F_p_GetData()->m_F_p_GetRecord(vl_nDevice, ch, 1)
                                                                 : nullptr;
    if (!pReq)
        return;
    // Atomic OR and AND touch this one bit only (the AND mask is 0xFD), so the other bits of the
    // byte survive concurrent changes.
    if (vl_bSet)
        pReq->byViewer.FetchOr(vs_byViewerBit);
    else
        pReq->byViewer.FetchAnd(BYTE(~vs_byViewerBit));
}

void CWnd_CameraView::m_S_Release()
{
    if (vm_pEnc)
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
    if (vm_pDec)
        vm_pDec->m_S_DeleteSelf(&vm_pDec);
    // Time 0 stands for no picture, so the first picture of the next block differs from it and is
    // copied.
    vm_nPicTm = 0;
    vm_nPicH = 0;
    vm_bmi = BITMAPINFOHEADER{};
}

void CWnd_CameraView::m_S_DestroyDewarp()
{
    delete vm_pDewarp;
    vm_pDewarp = nullptr;
}

void CWnd_CameraView::m_S_SetViewDev(int vl_nDevice, const QString &vl_sTitle)
{
    // Choosing the same device again changes nothing, not even the title.
    if (vl_nDevice == vm_nDevice)
        return;
    // This must run before vm_nDevice and vm_nChannel are overwritten, because m_F_n_Channel
    // returns the remembered channel only for the current device.
    if (InRange(vm_nDevice))
        m_S_SetViewerBit(vm_nDevice, false);
    vm_nDevice = vl_nDevice;
    vm_nChannel = -1;
    vm_pDevInfo = nullptr;
    if (!vl_sTitle.isEmpty())
        setWindowTitle(vl_sTitle);
    m_S_Release();
    m_S_DestroyDewarp();
    vm_bFishTaken = false;
    if (!InRange(vl_nDevice))
        return;
    CShmDev_QX *pDev = vm_pEnv->m_F_p_GetShmDevInfo(vl_nDevice, false);
    if (!pDev || !pDev->m_F_p_GetData())
        return;
    vm_pDevInfo = pDev->m_F_p_GetData();
    const int ch = vm_pDevInfo->nEnabledCh.Load();
    // The device stays selected without a channel. Draw passes then open no block and the status
    // stays 0, or becomes 3 without rights.
    if (!InRange(ch))
        return;
    vm_nChannel = ch;
    vm_pEnc = vm_pEnv->m_F_p_NewShmEncVideo(vl_nDevice, ch, 1, false);
    m_S_SetViewerBit(vl_nDevice, true);
    // Mode 0 means no dewarping and no mouse control until a draw pass copies the device's own
    // record.
    std::memset(&vm_stFish, 0, sizeof vm_stFish);
}

bool CWnd_CameraView::m_F_b_Allowed(int vl_nDevice) const
{
    if (!InRange(vl_nDevice))
        return false;
    CShmSystem *pSys = vm_pEnv->m_F_p_GetShmSystem(false);
    const stDef_SystemInfo *p = pSys ? pSys->m_F_p_GetData() : nullptr;
    if (!p)
        return false;
    // Copied out first: the console may be writing them.
    char16_t szUser[sizeof p->szUserName / sizeof(char16_t)];
    char16_t szPreview[sizeof p->szPreview / sizeof(char16_t)];
    std::memcpy(szUser, p->szUserName, sizeof szUser);
    std::memcpy(szPreview, p->szPreview, sizeof szPreview);
    // An empty user name means that nobody is logged in.
    if (szUser[0] == u'\0')
        return false;
    // The scan is bounded because the copied text may lack a terminator. With rights "1101", nLen
    // is 4: device 1 is allowed, device 2 has '0' and is refused, and device 5 lies past the end
    // and is refused too.
    int nLen = 0;
    while (nLen < 64 && szPreview[nLen] != u'\0')
        ++nLen;
    return vl_nDevice < nLen && szPreview[vl_nDevice] == u'1';
}

void CWnd_CameraView::m_S_ShowStatus(int vl_nStatus)
{
    vm_pEnv->m_S_PrepareImages();
    const QImage *pImg = vl_nStatus == 0 ? vm_pEnv->m_F_p_GetBlackImage() : vm_pEnv->m_S_GetConnectStatusBmp(vl_nStatus);
    // Repainting only on a change avoids ten repaints a second while a status lasts. A null
    // picture always asks for a repaint.
    if (pImg != vm_pStatusImg || !pImg)
    {
        vm_pStatusImg = pImg;
        update();
    }
}

void CWnd_CameraView::m_S_DrawView()
{
    int nStatus = 0;
    // A ring that did not exist yet when the device was chosen (the stream starts later) is
    // looked for again on every pass.
    if (vm_nChannel >= 0 && (!vm_pEnc || !vm_pEnc->m_F_p_GetData()))
    {
        if (vm_pEnc)
            vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
        vm_pEnc = vm_pEnv->m_F_p_NewShmEncVideo(vm_nDevice, vm_nChannel, 1, false);
    }
    if (vm_pEnc && vm_pEnc->m_F_p_GetData())
        nStatus = vm_pEnc->m_F_p_GetData()->nStatus.Load();
    // Checked on every pass and after the stream status, so a right withdrawn during streaming
    // turns 2 into 3 and the pass ends before any picture is read.
    if (vm_nDevice >= 0 && vm_nDevice <= 63 && !m_F_b_Allowed(vm_nDevice))
        nStatus = vs_nStatusNoRight;
    // A picture block opened before the decoder made it stays empty: open it again.
    if (nStatus != 0 && vm_nChannel >= 0 && (!vm_pDec || !vm_pDec->m_F_p_GetReadData()))
    {
        if (vm_pDec)
            vm_pDec->m_S_DeleteSelf(&vm_pDec);
        vm_pDec = vm_pEnv->m_F_p_NewShmDecVideo(vm_nDevice, vm_nChannel, 1, false);
        // A block that is still empty is given back at once, and the next pass tries again.
        if (vm_pDec && !vm_pDec->m_F_p_GetReadData())
            vm_pDec->m_S_DeleteSelf(&vm_pDec);
    }
    const stDef_VideoDecInfo *pRec = vm_pDec ? vm_pDec->m_F_p_GetReadData() : nullptr;
    // The record is taken once per device, and only after a first picture time shows that the
    // block has been filled. Copying it on later passes would undo the user's panning and zooming.
    if (pRec && !vm_bFishTaken && pRec->nTm.Load() != 0)
    {
        std::memcpy(&vm_stFish, &pRec->stFishEye, sizeof vm_stFish);
        vm_bFishTaken = true;
    }
    vm_nStatus = nStatus;
    if (nStatus != vs_nStatusStreaming)
    {
        m_S_ShowStatus(nStatus);
        return;
    }
    // Streaming has begun but no picture is there yet, so the last status picture stays up.
    if (!pRec || pRec->nTm.Load() == 0)
        return;
    // A new picture is copied out whole (the decoder may be writing it).
    if (pRec->nTm.Load() != vm_nPicTm)
    {
        const size_t nArea = size_t(vm_pDec->m_F_n_GetPicAreaSize());
        // The buffer only grows. The valid length therefore comes from the header and is capped by
        // the buffer size in the draw call below.
        if (vm_vPicture.size() < nArea)
            vm_vPicture.resize(nArea);
        BITMAPINFOHEADER bmi{};
        uint64_t tm = 0;
        if (vm_pDec->m_F_n_ReadPicture(vm_vPicture.data(), int(vm_vPicture.size()), bmi, tm) != 1)
            return; // the writer kept changing it: the next pass tries again
        vm_bmi = bmi;
        vm_nPicTm = tm;
        vm_nPicH = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    }
    // The status picture is dropped only after a successful draw, so a failed one leaves it on
    // screen.
    if (m_F_b_DrawDecoded(vm_vPicture.data(), std::min<size_t>(vm_bmi.biSizeImage, vm_vPicture.size()), vm_bmi) &&
        vm_pStatusImg)
    {
        vm_pStatusImg = nullptr;
        update();
    }
}

bool CWnd_CameraView::m_F_b_Render(const BYTE *pl_pData, size_t vl_nLen, int vl_nW, int vl_nH)
{
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = vm_pSurface;
    info.vm_pPic = pl_pData;
    info.vm_bmi.biSize = sizeof(BITMAPINFOHEADER);
    info.vm_bmi.biWidth = vl_nW;
    info.vm_bmi.biHeight = vl_nH;
    info.vm_bmi.biPlanes = 1;
    info.vm_bmi.biBitCount = 12;
    info.vm_bmi.biCompression = CRender::vs_nFccYV12;
    // Twelve bits per pixel: a full brightness plane and two quarter-size colour planes. 640 x 480
    // gives 460800 bytes.
    info.vm_bmi.biSizeImage = DWORD(size_t(vl_nW) * vl_nH * 3 / 2);
    info.vm_rcSrc = CRect(0, 0, vl_nW, vl_nH);
    CShmSystem *pSys = vm_pEnv->m_F_p_GetShmSystem(false);
    info.vm_nRenderType = pSys && pSys->m_F_p_GetData() ? pSys->m_F_p_GetData()->byRenderType : 0;
    info.vm_bFill = true;
    info.vm_nPicLen = vl_nLen;
    if (!vm_render.m_F_b_DrawPicture(info))
        return false;
    vm_szLastDrawn = QSize(vl_nW, vl_nH);
    ++vm_nDrawn;
    return true;
}

bool CWnd_CameraView::m_F_b_DrawDecoded(const BYTE *pl_pData, size_t vl_nLen, const BITMAPINFOHEADER &vl_bmi)
{
    // Widened before negating, since the lowest 32-bit height has no positive counterpart. A
    // negative height marks a top-down bitmap.
    const int64_t w = vl_bmi.biWidth, h = vl_bmi.biHeight < 0 ? -int64_t(vl_bmi.biHeight) : int64_t(vl_bmi.biHeight);
    // What the header claims must be there.
    if (!pl_pData || w < 2 || h < 2 || (w & 1) || (h & 1) || w > CRender::vs_nMaxSide || h > CRender::vs_nMaxSide ||
        uint64_t(w) * uint64_t(h) * 3 / 2 > vl_nLen)
        return false;
    const size_t nPic = size_t(w) * size_t(h) * 3 / 2;
    vm_nPicH = int(h);
    // The camera dewarps itself: drawn as decoded.
    if (vm_pDevInfo && vm_pDevInfo->fishEye.nFishEyeMode[1].Load() >= 2)
        return m_F_b_Render(pl_pData, nPic, int(w), int(h));
    if (vm_stFish.vm_nMode >= 2 && (w > vs_nFishSide || h > vs_nFishSide))
    {
        // Large fisheye pictures are scaled to 1920 x 1920 first.
        if (!vm_pSws || vm_nScaleW != w || vm_nScaleH != h)
        {
            if (vm_pSws)
                sws_freeContext(vm_pSws);
            vm_pSws = sws_getContext(int(w), int(h), AV_PIX_FMT_YUV420P, vs_nFishSide, vs_nFishSide, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
            vm_vScaled.assign(vs_nScaledSize, 0);
            vm_nScaleW = int(w);
            vm_nScaleH = int(h);
        }
        if (!vm_pSws)
            return false;
        const size_t wh = size_t(w) * size_t(h);
        // Plane starts for the source: at 2560 x 2560 the brightness plane takes 6553600 bytes, so
        // the colour planes begin at 6553600 and 8192000. Both ends use the same plane order, so
        // the two colour planes are not swapped.
        const uint8_t *src[4] = {pl_pData, pl_pData + wh, pl_pData + wh * 5 / 4, nullptr};
        const int srcStride[4] = {int(w), int(w / 2), int(w / 2), 0};
        // The same layout at 1920 x 1920: 3686400 bytes of brightness, then 921600 for each colour
        // plane, ending at 5529600.
        uint8_t *dst[4] = {vm_vScaled.data(), vm_vScaled.data() + 3686400, vm_vScaled.data() + 4608000, nullptr};
        const int dstStride[4] = {vs_nFishSide, vs_nFishSide / 2, vs_nFishSide / 2, 0};
        sws_scale(vm_pSws, src, srcStride, 0, int(h), dst, dstStride);
        if (!vm_pDewarp)
        {
            vm_pDewarp = new CDewarp;
            if (!vm_pDewarp->m_F_b_Create(&vm_stFish, vs_nFishSide))
                m_S_DestroyDewarp();
        }
        if (vm_pDewarp && vm_pDewarp->m_F_n_Dewarping(&vm_stFish, vs_nFishSide, vm_vScaled.data(), vm_vScaled.size()) == 0)
            if (const unsigned char *pOut = vm_pDewarp->m_F_p_GetData(false))
                return m_F_b_Render(pOut, vs_nScaledSize, vs_nFishSide, vs_nFishSide);
        // Dewarping failed, so the scaled picture is drawn as it is and the next picture starts
        // with a new dewarper.
        m_S_DestroyDewarp();
        return m_F_b_Render(vm_vScaled.data(), vs_nScaledSize, vs_nFishSide, vs_nFishSide);
    }
    const BYTE *pOut = m_F_p_Dewarping(pl_pData, &vl_bmi, &vm_stFish, nPic);
    // Getting the input pointer back means that nothing was dewarped. Otherwise the side is the
    // picture height: 1920 x 1080 becomes 1080 x 1080, 1749600 bytes.
    if (pOut != pl_pData)
        return m_F_b_Render(pOut, size_t(h) * size_t(h) * 3 / 2, int(h), int(h)); // dewarped: square
    return m_F_b_Render(pl_pData, nPic, int(w), int(h));
}

const BYTE *CWnd_CameraView::m_F_p_Dewarping(const BYTE *pl_pData, const BITMAPINFOHEADER *pl_pHeader,
                                             stDef_FishEye *pl_pFish, size_t vl_nLen)
{
    if (pl_pData && pl_pHeader && pl_pFish && pl_pFish->vm_nMode >= 2)
    {
        const int side = pl_pHeader->biHeight < 0 ? -pl_pHeader->biHeight : pl_pHeader->biHeight;
        // The dewarper is kept from picture to picture; every path that returns the input discards
        // it first or has none left.
        if (!vm_pDewarp)
        {
            vm_pDewarp = new CDewarp;
            if (!vm_pDewarp->m_F_b_Create(pl_pFish, side))
            {
                m_S_DestroyDewarp();
                return pl_pData;
            }
        }
        if (vm_pDewarp->m_F_n_Dewarping(pl_pFish, side, pl_pData, vl_nLen) == 0)
            if (const unsigned char *pOut = vm_pDewarp->m_F_p_GetData(false))
                return pOut;
    }
    m_S_DestroyDewarp();
    return pl_pData;
}

void CWnd_CameraView::paintEvent(QPaintEvent *)
{
    if (!vm_pStatusImg)
        return; // the video surface shows through
    QPainter dc(this);
    dc.drawImage(rect(), *vm_pStatusImg);
}

void CWnd_CameraView::closeEvent(QCloseEvent *pl_pEvent)
{
    // Closing ends the request, so the decoder retires the job.
    vm_tmDraw.stop();
    // Device -1 clears the request bit and releases the blocks. A later m_S_Create can choose the
    // same device again, as it no longer equals vm_nDevice.
    m_S_SetViewDev(-1, QString());
    vm_pStatusImg = nullptr;
    QWidget::closeEvent(pl_pEvent);
}

bool CWnd_CameraView::m_F_b_ControlsOn() const
{
    // Both sides must agree: the camera does not dewarp by itself, and the local record asks for
    // dewarping. Without device information the camera counts as not dewarping.
    return (!vm_pDevInfo || vm_pDevInfo->fishEye.nFishEyeMode[1].Load() < 2) && vm_stFish.vm_nMode >= 2;
}

void CWnd_CameraView::mousePressEvent(QMouseEvent *pl_pEvent)
{
    if (m_F_b_ControlsOn() && pl_pEvent->button() == Qt::LeftButton)
    {
        setFocus();
        vm_ptDrag = pl_pEvent->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(pl_pEvent);
}

void CWnd_CameraView::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (m_F_b_ControlsOn())
    {
        if (pl_pEvent->button() == Qt::LeftButton)
        {
            // (-1, -1) means that no drag is running.
            vm_ptDrag = QPoint(-1, -1);
            setCursor(Qt::OpenHandCursor);
        }
        else if (pl_pEvent->button() == Qt::RightButton)
            CDewarp::s_S_CalculateMatrix(&vm_stFish, 0, 0, 0, 0);
    }
    QWidget::mouseReleaseEvent(pl_pEvent);
}

void CWnd_CameraView::wheelEvent(QWheelEvent *pl_pEvent)
{
    // Each wheel event zooms by a fixed 0.1 whatever its size: a delta of 120 gives 0.1, while
    // -120 and 0 give -0.1.
    if (m_F_b_ControlsOn() && vm_pDec)
        CDewarp::s_S_CalculateMatrix(&vm_stFish, vm_nPicH, 0, 0, pl_pEvent->angleDelta().y() < 1 ? -0.1f : 0.1f);
    QWidget::wheelEvent(pl_pEvent);
}

void CWnd_CameraView::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    const QPoint pt = pl_pEvent->position().toPoint();
    const bool bOn = m_F_b_ControlsOn();
    if (!vm_bTracked)
    {
        vm_bTracked = true;
        if (bOn)
            setCursor(Qt::OpenHandCursor);
    }
    if (bOn && vm_ptDrag != QPoint(-1, -1))
    {
        if (vm_pDec)
        {
            // Only the direction counts, not the distance. A move from (100, 50) to (130, 60)
            // gives sx -0.01 and sy 0.01, just as a move to (101, 51) would.
            const float sx = pt.x() == vm_ptDrag.x() ? 0.f : (pt.x() > vm_ptDrag.x() ? -0.01f : 0.01f);
            const float sy = pt.y() == vm_ptDrag.y() ? 0.f : (pt.y() < vm_ptDrag.y() ? -0.01f : 0.01f);
            if (sx != 0.f || sy != 0.f)
                CDewarp::s_S_CalculateMatrix(&vm_stFish, vm_nPicH, sx, sy, 0);
        }
        // The start point follows the pointer, so each event is measured from the one before.
        vm_ptDrag = pt;
    }
    QWidget::mouseMoveEvent(pl_pEvent);
}

void CWnd_CameraView::leaveEvent(QEvent *pl_pEvent)
{
    // The next move event then counts as a new entry and sets the open hand again.
    vm_bTracked = false;
    if (m_F_b_ControlsOn())
        setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(pl_pEvent);
}
