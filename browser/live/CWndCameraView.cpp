/*
 * Plays one camera's RTSP stream in a widget and shows a state picture whenever there is no video.
 * The client gets two shared places, a device block for the connection state and a decoder buffer
 * for the picture, and a worker polls both in m_F_n_Step. Starting sets up the buffer, then the
 * client, then the worker; stopping takes them down in the reverse order, because the worker uses
 * the other two through plain pointers. The last class creates the view on demand and forwards the
 * page's calls to it.
 */
#include "browser/live/CWndCameraView.h"

#include "browser/live/LiveStatusPictures.h"
#include "global/browser/CDecVideo_OCX.h"
#include "global/shm/stDef_DecVideo.h"
#include "gui/render/CDrawSurface.h"
#include "outside/Kvl_NVR/stDef_Ocx_Info.h"
#include "outside/Kvl_RtspClient/CRtspUrl.h"
#include "outside/Kvl_RtspClient_OCX/CRtspClient.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace
{
    // The block has to reach past the device data to the end of the browser state, which lies at a
    // fixed offset behind its start.
    constexpr size_t kBlockBytes = nsOcx::QX_OCX_STATE_OFFSET + sizeof(nsOcx::stDef_OcxDevState);
    constexpr int kFisheyeBytes = 620;
}

// Rounds the size up to whole 8-byte words, so 17 bytes would take (17 + 7) / 8 = 3 words. The
// trailing brackets zero the block, and the word type gives it 8-byte alignment.
CWndCameraView::CWndCameraView() : vm_pBlock(new uint64_t[(kBlockBytes + 7) / 8]())
{
    setObjectName(QStringLiteral("CameraView"));
}

CWndCameraView::~CWndCameraView()
{
    // The worker has to end before the client and the buffer are deleted, since its step uses
    // both.
    vm_thread.m_S_SetStopFlag();
    vm_thread.m_F_n_CloseThread(vs_nCloseMs);
    if (vm_pClient)
    {
        vm_pClient->m_S_Disconnect(false);
        delete vm_pClient;
        vm_pClient = nullptr;
    }
    if (vm_pDec)
    {
        vm_pDec->m_S_CloseMem();
        delete vm_pDec;
        vm_pDec = nullptr;
    }
}

nsBase::stDef_DeviceInfo *CWndCameraView::m_F_p_Block() const
{
    return reinterpret_cast<nsBase::stDef_DeviceInfo *>(vm_pBlock.get());
}

int CWndCameraView::m_F_n_BlockState() const
{
    return nsOcx::s_F_n_ConnState(m_F_p_Block());
}

// Null for a number outside 0 to 7 and also for state 2, which never gets a picture.
const QImage *CWndCameraView::m_F_p_StatusPicture(int vl_nState) const
{
    return vl_nState >= 0 && vl_nState < vs_nStates ? vm_pStatus[vl_nState].get() : nullptr;
}

bool CWndCameraView::m_F_b_Create(QWidget *pl_pCtrl)
{
    for (int s = 0; s < vs_nStates; ++s)
    {
        // State 2 is the one in which video is drawn, so it has no picture of its own.
        if (s == 2)
            continue;
        vm_pStatus[s].reset(nsLiveOcx::s_F_p_NewStatusPicture(s));
        if (!vm_pStatus[s] || vm_pStatus[s]->isNull())
            return false;
    }
    if (!pl_pCtrl)
        return false;
    setParent(pl_pCtrl);
    setWindowTitle(QStringLiteral("CameraView"));
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setGeometry(pl_pCtrl->rect());
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    show();
    m_S_DrawState(vm_nShown.load());
    return true;
}

// With port 554 and profile p1, vendor 0 gives an address ending in
// ":554/media.amp?streamprofile=p1", any other vendor one ending in ":554/p1". User and password
// are encoded so that characters such as "@" or ":" cannot split the address in the wrong place;
// the profile is inserted as given. A colon in the host marks it as IPv6, where brackets keep it
// apart from the port.
std::string CWndCameraView::s_F_s_BuildUrl(const QString &vl_sIP, int vl_nRtspPort, const QString &vl_sUID,
                                           const QString &vl_sPWD, const QString &vl_sProfile, int vl_nVendor)
{
    const std::string user = CRtspUrl::s_F_s_Encode(vl_sUID.toStdString());
    const std::string pass = CRtspUrl::s_F_s_Encode(vl_sPWD.toStdString());
    const std::string ip = vl_sIP.toStdString();
    const std::string host = ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
    const std::string profile = vl_sProfile.toStdString();
    const std::string path = vl_nVendor == 0 ? "media.amp?streamprofile=" + profile : profile;
    return "rtsp://" + user + ":" + pass + "@" + host + ":" + std::to_string(vl_nRtspPort) + "/" + path;
}

void CWndCameraView::m_S_StreamStart(const QString &vl_sIP, int vl_nHttpPort, int vl_nRtspPort, const QString &vl_sUID,
                                     const QString &vl_sPWD, int vl_nStreamType, const QString &vl_sProfile,
                                     int vl_nVendor)
{
    // A running stream is ended first, so a second start replaces the client, buffer and worker
    // instead of adding to them.
    m_S_StreamStop(true);
    // The block says connecting while the shown state is 5; the worker's first step compares the
    // two and draws the picture for a difference.
    nsOcx::s_S_SetConnState(m_F_p_Block(), nsOcx::emVal_StateConnecting);
    vm_nShown = 5;
    vm_nLastTm = 0;
    vm_pDec = new CDecVideo_OCX;
    // Without the buffer neither client nor worker is started, and the closed picture stays on
    // view.
    if (!vm_pDec->m_F_n_Init(0, 0))
    {
        delete vm_pDec;
        vm_pDec = nullptr;
        return;
    }
    auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(vm_pDec->m_F_p_GetData());
    std::memset(rec, 0, kFisheyeBytes);
    rec->bmih = BITMAPINFOHEADER{};
    QX_SetYV12Header(rec->bmih);

    CRtspClient::stDef_RtspConnectInfo info;
    info.sURL = s_F_s_BuildUrl(vl_sIP, vl_nRtspPort, vl_sUID, vl_sPWD, vl_sProfile, vl_nVendor);
    info.nReserved1 = -1;
    info.nHttpPort = vl_nHttpPort;
    info.nStreamType = vl_nStreamType;
    info.nTimeOut1 = 5000;
    info.nTimeOut2 = 10000;
    info.nBufferSize = 4144;
    // The client keeps working with this buffer and this block, so it must be disconnected and
    // deleted before the buffer is.
    info.pDecVideo = vm_pDec;
    info.pDevice = m_F_p_Block();
    vm_pClient = new (std::nothrow) CRtspClient;
    if (!vm_pClient)
    {
        vm_pDec->m_S_CloseMem();
        delete vm_pDec;
        vm_pDec = nullptr;
        return;
    }
    vm_pClient->m_S_Connect(info);
    // Started last, when the client and the buffer that a step reads are both in place.
    vm_thread.m_F_n_CreaetThread(&CWndCameraView::s_F_n_Step, this);
}

// Can be called when nothing runs: the pointers are null after the first stop and those parts are
// skipped.
void CWndCameraView::m_S_StreamStop(bool vl_bPicture)
{
    vm_thread.m_S_SetStopFlag();
    vm_thread.m_F_n_CloseThread(vs_nCloseMs);
    if (vm_pClient)
    {
        vm_pClient->m_S_Disconnect(false);
        delete vm_pClient;
        vm_pClient = nullptr;
    }
    if (vm_pDec)
    {
        vm_pDec->m_S_CloseMem();
        delete vm_pDec;
        vm_pDec = nullptr;
    }
    if (vl_bPicture)
    {
        // Set after the worker was told to end, so that its steps do not replace the closed
        // picture.
        vm_nShown = 5;
        m_S_DrawState(5);
    }
}

unsigned long CWndCameraView::s_F_n_Step(void *pl_pArg)
{
    return static_cast<CWndCameraView *>(pl_pArg)->m_F_n_Step();
}

void CWndCameraView::m_S_DrawState(int vl_nState)
{
    const QImage *pic = m_F_p_StatusPicture(vl_nState);
    if (!pic || !vm_pSurface)
        return;
    {
        // The inner block ends the access to the surface before the history lock is taken, so the
        // two are not held together.
        CDrawSurface::CAccess access(*vm_pSurface);
        QImage *img = access.m_F_p_Image();
        if (!img)
            return;
        QPainter dc(img);
        dc.setRenderHint(QPainter::SmoothPixmapTransform);
        dc.drawImage(img->rect(), *pic);
    }
    vm_pShownPic = pic;
    vm_nStateDrawn.fetch_add(1);
    std::lock_guard<std::mutex> lock(vm_csHistory);
    // At 16 entries the oldest is dropped before the new one is added, which keeps the list at 16.
    if (vm_vHistory.size() >= 16)
        vm_vHistory.erase(vm_vHistory.begin());
    vm_vHistory.push_back(vl_nState);
}

std::vector<int> CWndCameraView::m_F_v_StatesDrawn() const
{
    std::lock_guard<std::mutex> lock(vm_csHistory);
    return vm_vHistory;
}

// One pass of the worker: let the client check its connection, follow a state change, then draw a
// picture if a new one is ready. Each path returns the 10 ms step.
unsigned long CWndCameraView::m_F_n_Step()
{
    if (vm_pClient)
        vm_pClient->m_F_b_CheckConnect();
    const int state = nsOcx::s_F_n_ConnState(m_F_p_Block());
    if (state != vm_nShown.load())
    {
        vm_nShown = state;
        // On a change to state 2 nothing is drawn, so the previous state picture stays until the
        // first video picture arrives.
        if (state != 2)
        {
            // Forgets the last picture time, so that after a reconnect even a picture with the
            // same time is drawn again.
            vm_nLastTm = 0;
            m_S_DrawState(state);
        }
    }
    if (vm_nShown.load() != 2 || !vm_pDec || !vm_pSurface)
        return vs_nStepMs;
    // A new picture only, copied out whole while the client leaves it alone.
    auto *rec = reinterpret_cast<stDef_VideoDecInfo *>(vm_pDec->m_F_p_GetData());
    const uint64_t tm = rec->nTm.Load();
    if (tm == 0 || tm == vm_nLastTm.load())
        return vs_nStepMs;
    const uint32_t seq = rec->nSeq.Load();
    // An odd sequence number means the picture is being written. The last time is left unchanged,
    // so the next step tries again.
    if (seq & 1u)
        return vs_nStepMs;
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, &rec->bmih, sizeof bmi);
    // A negative height is a row order, not a size: -1080 becomes 1080. Widening to 64 bits before
    // negating avoids overflow at the smallest 32-bit value.
    const int64_t w = bmi.biWidth, h = bmi.biHeight < 0 ? -int64_t(bmi.biHeight) : int64_t(bmi.biHeight);
    // YV12 takes 1.5 bytes per pixel, so 1920 x 1080 needs 3,110,400 bytes. Negative sides count
    // as 0 before the unsigned conversion, which would otherwise make them huge.
    const uint64_t need = uint64_t(std::max<int64_t>(w, 0)) * uint64_t(std::max<int64_t>(h, 0)) * 3 / 2;
    if (w < 2 || h < 2 || w > CRender::vs_nMaxSide || h > CRender::vs_nMaxSide ||
        need > uint64_t(vm_pDec->m_F_n_GetPictureSize()))
    {
        // Remembers the time of a picture with an impossible size, so it is skipped until another
        // one arrives.
        vm_nLastTm = tm;
        return vs_nStepMs;
    }
    vm_vCopy.resize(size_t(need));
    std::memcpy(vm_vCopy.data(), rec->m_F_p_Picture(), size_t(need));
    // If either value moved during the copy, the bytes may mix two pictures. The copy is dropped
    // and, as the last time is not yet updated, retried on the next step.
    if (rec->nSeq.Load() != seq || rec->nTm.Load() != tm)
        return vs_nStepMs;
    vm_nLastTm = tm;
    CRender::stDef_DrawInfo di;
    di.vm_pWnd = vm_pSurface;
    di.vm_pPic = vm_vCopy.data();
    di.vm_nPicLen = vm_vCopy.size();
    di.vm_bmi = bmi;
    di.vm_rcSrc = CRect(0, 0, int(w), int(h));
    di.vm_bFill = true;
    if (vm_render.m_F_b_DrawPicture(di))
    {
        // Cleared only after a successful draw, so m_F_p_ShownPicture keeps naming the state
        // picture until video has covered it.
        vm_pShownPic = nullptr;
        vm_nPicDrawn.fetch_add(1);
    }
    return vs_nStepMs;
}

void CWndCameraView::paintEvent(QPaintEvent *)
{
    // The surface paints the drawn client area; without one the state picture is drawn here.
    if (vm_pSurface)
        return;
    const int state = vm_nShown.load();
    if (const QImage *pic = state != 2 ? m_F_p_StatusPicture(state) : nullptr)
    {
        QPainter dc(this);
        dc.drawImage(rect(), *pic);
    }
}

// -- the control's set-up methods --

CLiveSettingView::~CLiveSettingView()
{
    // The view may already be gone with its parent window, in which case the pointer is null here.
    if (vm_pView)
    {
        vm_pView->m_S_StreamStop(false);
        delete vm_pView;
        vm_pView = nullptr;
    }
}

// The first call fixes the parent window and later calls keep it; width and height count only when
// no control window is given.
void CLiveSettingView::m_S_Init_Setting(int vl_nWidth, int vl_nHeight, QWidget *pl_pCtrl)
{
    if (!vm_pWnd)
    {
        if (pl_pCtrl)
            vm_pWnd = pl_pCtrl;
        else
        {
            vm_pOwnWnd = std::make_unique<QWidget>();
            vm_pOwnWnd->setGeometry(0, 0, vl_nWidth, vl_nHeight);
            vm_pWnd = vm_pOwnWnd.get();
        }
    }
    if (vm_pView)
        return;
    vm_pView = new CWndCameraView;
    if (!vm_pView->m_F_b_Create(vm_pWnd))
    {
        // After a failed creation the pointer is null again, so start and stop do nothing and a
        // later call can try anew.
        delete vm_pView;
        vm_pView = nullptr;
    }
}

void CLiveSettingView::m_S_StreamStart_Setting(const QString &vl_sIP, int vl_nHttpPort, int vl_nRtspPort,
                                               const QString &vl_sUID, const QString &vl_sPWD, int vl_nStreamType,
                                               const QString &vl_sProfile, int vl_nVendor)
{
    if (vm_pView)
        vm_pView->m_S_StreamStart(vl_sIP, vl_nHttpPort, vl_nRtspPort, vl_sUID, vl_sPWD, vl_nStreamType, vl_sProfile,
                                  vl_nVendor);
}

void CLiveSettingView::m_S_StreamStop_Setting()
{
    if (vm_pView)
        vm_pView->m_S_StreamStop(true);
}
