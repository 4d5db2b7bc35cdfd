/*
 * Runs one tile of the live wall: it follows the camera assigned to it, asks for the stream,
 * copies new pictures out of shared memory and passes them to the display. The window side stores
 * the wanted camera, stream and right; the run step compares them with the ones in use and
 * switches over by itself. Both sides share the tile's recursive lock for the channel, the zoom
 * rectangle and the fisheye record, and use atomics for single values. Mouse handlers change zoom
 * or fisheye view, and resetting the stamp of the last drawn picture makes the next step draw it
 * again.
 */
#include "console/liveview/CWndDivView_Live.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "console/liveview/CLivePeopleCount.h"
#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/LiveRights.h"
#include "global/env/CEnvObj.h"
#include "global/env/CPreDef_QX.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "base/media/CDewarp.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
    // Range test for the tables in shared memory: devices and channels 0..63, stream 0 or 1. An
    // empty tile with -1 fails it.
    bool InTable(int vl_nDev, int vl_nCh, int vl_nStream)
    {
        return vl_nDev >= 0 && vl_nDev <= 63 && vl_nCh >= 0 && vl_nCh <= 63 && vl_nStream >= 0 && vl_nStream <= 1;
    }

    // Frame rate and bitrate of a ring header: 32-bit values at header bytes 308 and 312.
    constexpr size_t kFrameRateAt = 308, kBitrateAt = 312;
    // Both offsets are fixed numbers, so the build stops if the header ever becomes too short for
    // them.
    static_assert(kBitrateAt + 4 <= sizeof(stDef_EncVideoInfo));
    // Reads the value atomically, because the header lies in shared memory and may be written
    // meanwhile. Relaxed order is enough for a figure that is just displayed.
    int32_t HeaderInt(const stDef_EncVideoInfo *pl_pHead, size_t vl_nAt)
    {
        const auto *p = reinterpret_cast<const std::atomic<int32_t> *>(reinterpret_cast<const char *>(pl_pHead) + vl_nAt);
        return p->load(std::memory_order_relaxed);
    }
}

namespace
{
    // The console's one event-log client.
    CDatabaseClient_Event &EventLog()
    {
        // Created on the first snapshot that is logged, then shared by all tiles.
        static CDatabaseClient_Event client(CPreDef_QX::vs_sPipeNameEvent.toString());
        return client;
    }
}

// -- display --

CWndDivDisplay_Live::CWndDivDisplay_Live(CEnvObj *pl_pEnv, CWndDivView_Live *pl_pView)
    : CWndDivDisplay_Base(pl_pView), vm_pEnv(pl_pEnv), vm_pLive(pl_pView)
{
}

CWndDivDisplay_Live::~CWndDivDisplay_Live() = default;

bool CWndDivDisplay_Live::m_F_b_Init(stDef_WndDivDisplayInit vl_init)
{
    return CWndDivDisplay_Base::m_F_b_Init(vl_init);
}

void CWndDivDisplay_Live::m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

void CWndDivDisplay_Live::m_S_SetChInfo(stDef_WndViewChInfo vl_info)
{
    CWndDivDisplay_Base::m_S_SetChInfo(vl_info);
}

// True when the device reports a fisheye mode above 1 for the stream this tile is using. It asks
// for the numbers in use, not the wanted ones, so during a change it still answers for the camera
// on screen.
bool CWndDivDisplay_Live::m_F_b_CheckFisheye()
{
    if (!vm_pEnv || !vm_pLive)
        return false;
    int nDev = -1, nStream = 0;
    vm_pLive->m_S_GetInUse(&nDev, nullptr, &nStream);
    if (nDev < 0 || nDev > 63 || nStream < 0 || nStream > 1)
        return false;
    CShmDev_QX *pDev = vm_pEnv->m_F_p_GetShmDevInfo(nDev, false);
    const nsBase::stDef_DeviceInfo *pInfo = pDev ? pDev->m_F_p_GetData() : nullptr;
    return pInfo && pInfo->fishEye.nFishEyeMode[nStream].Load() > 1;
}

// Called from the run step, so painting is queued to the thread of the widget. Just the pointer is
// kept: the picture must stay alive as long as it is set. The same pointer again does nothing,
// which saves repaints, and null is stored without a repaint.
void CWndDivDisplay_Live::m_S_PostImage(const QImage *pl_pImg)
{
    if (pl_pImg == vm_pStatus.load())
        return;
    vm_pStatus.store(pl_pImg);
    if (pl_pImg)
        QMetaObject::invokeMethod(this, [this] { m_S_OnPaint(); }, Qt::QueuedConnection);
}

// -- tile --

CWndDivView_Live::CWndDivView_Live(CEnvObj *pl_pEnv, QWidget *pl_pParent) : CWndDivView_Base(pl_pParent), vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CWndDivView_Live"));
    // The drag timer limits zoom dragging to about 33 updates a second, however often the mouse
    // reports.
    vm_tmDrag.setInterval(30);
    connect(&vm_tmDrag, &QTimer::timeout, this, [this] { m_S_OnDragTimer(); });
}

CWndDivView_Live::~CWndDivView_Live()
{
    m_S_DeleteHeaders();
    m_S_ReleaseBlocks();
}

CWndDivDisplay_Base *CWndDivView_Live::m_F_p_CreateDisplay()
{
    return new CWndDivDisplay_Live(vm_pEnv, this);
}

void CWndDivView_Live::m_S_DeleteSelf(CWndDivView_Base **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

// An empty tile counts as allowed, so it shows the "no camera" state and not the one for a missing
// right.
bool CWndDivView_Live::m_F_b_ReadAllowed(int vl_nDevice)
{
    if (vl_nDevice < 0 || vl_nDevice > 63)
        return true;
    CShmSystem *pSys = vm_pEnv ? vm_pEnv->m_F_p_GetShmSystem(false) : nullptr;
    return LiveRights::s_F_b_CanPreview(pSys ? pSys->m_F_p_GetData() : nullptr, vl_nDevice);
}

// Assigns a camera from the window side. No block is opened here: the wanted values are stored and
// the next run step makes the change. Zoom and a running drag belong to the old picture and are
// dropped.
void CWndDivView_Live::m_S_SetChInfo(stDef_WndViewChInfo vl_info, stDef_FishEye *pl_pFish)
{
    // A device or channel outside 0..63 names no camera: an empty tile.
    if (vl_info.nDevice < -1 || vl_info.nDevice > 63 || vl_info.nChannel < -1 || vl_info.nChannel > 63)
        vl_info = stDef_WndViewChInfo{};
    // More than one cell uses the sub stream (1), a single large tile the main stream (0).
    vm_nWantStream.store(vm_pCtrl && vm_pCtrl->m_F_n_GetQuad() > 1 ? 1 : 0);
    vm_bEntered = false;
    // A negative x means that no drag is running; the mouse handlers test for it.
    vm_ptDragStart = vm_ptLast = vm_ptCur = QPoint(-1, -1);
    vm_tmDrag.stop();
    {
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        // An empty rectangle stands for the whole picture without zoom.
        vm_rcZoom = CRect();
        vm_rcDragStart = CRect();
    }
    for (CWndDivHeader_Live *p : {vm_pTop, vm_pBottom})
        if (p)
            p->m_S_SetChInfo(vl_info.nDevice, vl_info.nChannel);
    // The right and the cell change together for the run step.
    const bool bAllowed = m_F_b_ReadAllowed(vl_info.nDevice);
    QString sMac;
    if (vm_pEnv && vl_info.nDevice >= 0 && vl_info.nDevice <= 63)
        sMac = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(QString::asprintf("/root/Device/D%03d", vl_info.nDevice),
                                                              QStringLiteral("MAC"));
    const QString sDb = vm_pEnv ? vm_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("PeopleCount.db") : QString();
    // Taken after the document and the right have been read, so the run step is not held up by
    // those lookups.
    std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
    vm_bAllowed.store(bAllowed);
    // The run step reads both strings in m_S_ReadPeopleCount under this same lock.
    vm_sMac = sMac;
    vm_sCountDb = sDb;
    CWndDivView_Base::m_S_SetChInfo(vl_info, pl_pFish);
}

void CWndDivView_Live::m_S_GetInUse(int *pl_pDevice, int *pl_pChannel, int *pl_pStream) const
{
    if (pl_pDevice)
        *pl_pDevice = vm_nDevice.load();
    if (pl_pChannel)
        *pl_pChannel = vm_nChannel.load();
    if (pl_pStream)
        *pl_pStream = vm_nStream.load();
}

// Withdraws the live request for the stream in use. The bit is shared by all tiles: if another one
// shows the same stream, its next step sets the bit again. The atomic AND leaves the bits of other
// viewers alone.
void CWndDivView_Live::m_S_ClearViewerBit()
{
    const int d = vm_nDevice.load(), c = vm_nChannel.load(), s = vm_nStream.load();
    if (!InTable(d, c, s) || !vm_pEnv)
        return;
    if (CShmDevChIndex *pIdx = vm_pEnv->m_F_p_GetShmDevChIndex(false))
        if (nsBase::stDef_StreamReq *pReq = pIdx->m_F_p_GetData()->m_F_p_GetRecord(d, c, s))
            pReq->byViewer.FetchAnd(BYTE(~nsBase::QX_VIEWER_LIVE_TILE));
}

// Gives back the ring and picture blocks. The zeroed size also switches off zooming and dragging
// until a new picture has arrived. The run step takes a null pointer as the sign to open a block
// again.
void CWndDivView_Live::m_S_ReleaseBlocks()
{
    if (vm_pEnc)
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
    if (vm_pDec)
        vm_pDec->m_S_DeleteSelf(&vm_pDec);
    vm_nPicW.store(0);
    vm_nPicH.store(0);
}

// Does nothing until the display has its window; the picture for the state belongs to the
// environment and is passed on as a pointer.
void CWndDivView_Live::m_S_DrawStatus(int vl_nState)
{
    auto *pDisplay = static_cast<CWndDivDisplay_Live *>(vm_pDisplay);
    if (!pDisplay || !pDisplay->m_F_b_IsWindow() || !vm_pEnv)
        return;
    pDisplay->m_S_PostImage(vm_pEnv->m_S_GetConnectStatusBmp(vl_nState));
}

// One step of the draw thread, returning 1 when a new picture was taken and 0 otherwise. It adopts
// a changed assignment, determines the stream's state, shows a status picture when that state
// changes, and draws while streaming. The lock is held throughout, so window code that needs it
// waits for the end of the step.
int CWndDivView_Live::m_F_n_VideoRun()
{
    std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
    const stDef_WndViewChInfo want = vm_chInfo;
    const int nWantStream = vm_nWantStream.load();
    const bool bAllowed = vm_bAllowed.load();

    // 1. Change check.
    if (want.nDevice != vm_nDevice.load() || want.nChannel != vm_nChannel.load() || nWantStream != vm_nStream.load() ||
        (!bAllowed && vm_nState.load() != vs_nStateNoRight))
    {
        // Must come before the new numbers are stored, since it clears the bit of the stream named
        // by the old ones.
        m_S_ClearViewerBit();
        vm_nDevice.store(want.nDevice);
        vm_nChannel.store(want.nChannel);
        vm_bFit = want.bFitWindow;
        vm_nStream.store(nWantStream);
        // A value of its own that makes the comparison below see a change. Otherwise two cameras
        // in the same state, say both without a ring, would not get the status drawn anew.
        vm_nState.store(vs_nStateChanged);
        m_S_ReleaseBlocks();
        // The first picture of the new camera may fill the fisheye record again.
        vm_bFishTaken = false;
    }
    const int d = vm_nDevice.load(), c = vm_nChannel.load(), s = vm_nStream.load();

    // 2./3. The stream's state.
    int nNew = bAllowed ? vs_nStateNone : vs_nStateNoRight;
    // A left-out tile still follows changes above, but returns before it would set the viewer bit
    // and ask for a stream nobody sees.
    if (vm_bLeftOut.load())
        return 0;
    if (InTable(d, c, s) && bAllowed)
    {
        if (CShmDevChIndex *pIdx = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevChIndex(false) : nullptr)
            if (nsBase::stDef_StreamReq *pReq = pIdx->m_F_p_GetData()->m_F_p_GetRecord(d, c, s))
                pReq->byViewer.FetchOr(nsBase::QX_VIEWER_LIVE_TILE);
        // Opened on demand and kept. While there is no ring yet, the attempt is repeated in each
        // step, so the tile starts by itself once the stream exists.
        if (!vm_pEnc && vm_pEnv)
            vm_pEnc = vm_pEnv->m_F_p_NewShmEncVideo(d, c, s, false);
        if (!vm_pEnc || !vm_pEnc->m_F_p_GetData())
        {
            if (vm_pEnc)
                vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
            nNew = vs_nStateNoRing;
        }
        else
        {
            // The status in the ring is used directly as the tile's state, so its values share one
            // numbering with the vs_nState constants.
            nNew = vm_pEnc->m_F_p_GetData()->nStatus.Load();
            if (!vm_pDec && vm_pEnv)
            {
                // The picture block may appear later than the ring. If it cannot be read it is
                // given back and tried again in the next step; until then the tile counts as
                // streaming without drawing.
                vm_pDec = vm_pEnv->m_F_p_NewShmDecVideo(d, c, s, false);
                if (vm_pDec && !vm_pDec->m_F_p_GetReadData())
                    vm_pDec->m_S_DeleteSelf(&vm_pDec);
            }
        }
    }

    // 4. State change.
    auto refresh = [this] {
        // -1 means "not known", and the title bar leaves such a figure out.
        const stDef_EncVideoInfo *pHead = vm_pEnc ? vm_pEnc->m_F_p_GetData() : nullptr;
        vm_nFrameRate.store(pHead ? HeaderInt(pHead, kFrameRateAt) : -1);
        vm_nBitrate.store(pHead ? HeaderInt(pHead, kBitrateAt) : -1);
        m_S_ReadPeopleCount();
    };
    // Without a change of state no status picture is posted, but the figures are kept current
    // while streaming.
    if (nNew == vm_nState.load())
    {
        if (nNew == vs_nStateStreaming)
            refresh();
        else
        {
            vm_nFrameRate.store(-1);
            vm_nBitrate.store(-1);
        }
    }
    else
    {
        vm_nState.store(nNew);
        if (nNew != vs_nStateStreaming)
        {
            // Forgets the last picture, so that the same one is drawn again when the stream
            // returns and replaces the status picture.
            vm_nDrawnTm.store(0);
            vm_nFrameRate.store(-1);
            vm_nBitrate.store(-1);
            vm_bStreaming.store(false);
            m_S_DrawStatus(nNew);
            return 0;
        }
        vm_bStreaming.store(true);
        refresh();
    }

    // 5. Only a streaming tile with a picture block draws.
    if (nNew != vs_nStateStreaming || !vm_pDec)
        return 0;
    const stDef_VideoDecInfo *pRec = vm_pDec->m_F_p_GetReadData();
    if (!pRec)
        return 0;

    // 7. Only a new picture is drawn.
    const uint64_t nTm = pRec->nTm.Load();
    // The stamp tells whether the picture is new. Zoom and drag handlers set vm_nDrawnTm to 0 to
    // have the same picture drawn once more.
    if (nTm == vm_nDrawnTm.load())
        return 0;
    // The picture and its record are copied out whole (the decoder may be writing); the
    // copy never reads past the block's picture area.
    const size_t nArea = size_t(vm_pDec->m_F_n_GetPicAreaSize());
    const size_t nHead = offsetof(stDef_VideoDecInfo, byPicHead);
    // The buffer grows and is not shrunk, so steady video needs no allocation per picture. The
    // minimum makes room for the record in front of the pixels.
    if (vm_vPicture.size() < nHead + 8)
        vm_vPicture.resize(nHead + 8);
    auto *pCopy = reinterpret_cast<stDef_VideoDecInfo *>(vm_vPicture.data());
    BITMAPINFOHEADER bmi{};
    uint64_t nCopyTm = 0;
    {
        // Size the buffer by what the record says, bounded by the mapping.
        BITMAPINFOHEADER peek;
        std::memcpy(&peek, &pRec->bmih, sizeof peek);
        // The smaller value counts: a record claiming 3,110,400 bytes in an area of 2,000,000 gets
        // a buffer for 2,000,000.
        const size_t nWant = std::min(size_t(peek.biSizeImage), nArea);
        if (vm_vPicture.size() < nHead + nWant + 8)
        {
            vm_vPicture.resize(nHead + nWant + 8);
            // Growing may move the buffer, which would leave the earlier pointer dangling.
            pCopy = reinterpret_cast<stDef_VideoDecInfo *>(vm_vPicture.data());
        }
    }
    const int nCap = int(vm_vPicture.size() - nHead);
    if (vm_pDec->m_F_n_ReadPicture(pCopy->m_F_p_Picture(), nCap, bmi, nCopyTm) != 1)
        return 0; // the writer kept changing it: the next step tries again
    // Stores the stamp seen before the copy. If a newer picture came in between, the next step
    // finds a different stamp and draws again, so a picture is at worst drawn twice and not
    // missed. A picture refused below is not tried again until the stamp changes.
    vm_nDrawnTm.store(nTm);
    // The pixels were copied separately from the format and time stamp, so both are put into the
    // record here to match them.
    std::memcpy(&pCopy->bmih, &bmi, sizeof bmi);
    pCopy->nTm = nCopyTm;
    // A record that claims more than was there is not drawn.
    const int64_t nW = bmi.biWidth, nH = bmi.biHeight < 0 ? -int64_t(bmi.biHeight) : int64_t(bmi.biHeight);
    // The picture needs one and a half bytes per pixel with both sides rounded down to even: 1920
    // x 1080 takes 3,110,400 bytes. A negative height, the mark of a top-down bitmap, was made
    // positive in 64 bits, where even the smallest value fits.
    if (nW < 2 || nH < 2 || nW > CRender::vs_nMaxSide || nH > CRender::vs_nMaxSide ||
        uint64_t(nW & ~1) * uint64_t(nH & ~1) * 3 / 2 > uint64_t(bmi.biSizeImage))
        return 0;
    vm_nPicW.store(int(nW));
    vm_nPicH.store(int(nH));
    // The fisheye settings come from the stream once after each camera change. Copying them with
    // every picture would undo what the user turns with the mouse.
    if (!vm_bFishTaken && vm_pFish)
    {
        std::memcpy(vm_pFish, &pRec->stFishEye, sizeof(stDef_FishEye));
        vm_bFishTaken = true;
    }
    if (vm_pDisplay && vm_pDisplay->m_F_b_IsWindow())
        vm_pDisplay->m_S_DrawVideo(pCopy, size_t(bmi.biSizeImage), vm_rcZoom, vm_pFish);
    vm_nDrawnCount.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// The size is 0 x 0 while no picture block is open. The returned record is the live one, not a
// copy.
stDef_FishEye *CWndDivView_Live::m_F_p_GetFishEye(int *pl_pWidth, int *pl_pHeight)
{
    const bool bOpen = vm_pDec != nullptr;
    if (pl_pWidth)
        *pl_pWidth = bOpen ? vm_nPicW.load() : 0;
    if (pl_pHeight)
        *pl_pHeight = bOpen ? vm_nPicH.load() : 0;
    return vm_pFish;
}

void CWndDivView_Live::m_S_DrawFrame(QPainter &vl_dc)
{
    const QColor clr(m_F_b_IsFocus() ? vs_clrFocus : vs_clrFrame);
    vl_dc.setPen(clr);
    vl_dc.setBrush(Qt::NoBrush);
    const QRect rc = rect();
    if (rc.width() < 1 || rc.height() < 1)
        return;
    // drawRect covers one pixel more than the rectangle's width and height, hence the -1. In a
    // tile 100 wide the two outlines run from 0 to 99 and from 1 to 98, giving a frame of two
    // pixels.
    vl_dc.drawRect(rc.adjusted(0, 0, -1, -1));
    if (rc.width() > 2 && rc.height() > 2)
        vl_dc.drawRect(rc.adjusted(1, 1, -2, -2));
}

void CWndDivView_Live::m_S_OnPaint(QPainter &vl_dc)
{
    vl_dc.fillRect(rect(), Qt::black);
    m_S_DrawFrame(vl_dc);
}

void CWndDivView_Live::m_S_MoveChildren()
{
    // Without overlap 20 pixels stay free above and below: 2 for the frame and 18 for the bar. A
    // tile of 400 x 300 then has a picture area of 396 x 260, with overlap 396 x 296. The lower
    // bound of 0 covers tiles smaller than their margins.
    const int m = vm_bOverlap ? 2 : 20;
    if (vm_pDisplay)
        vm_pDisplay->setGeometry(2, m, std::max(0, width() - 4), std::max(0, height() - 2 * m));
    m_S_MoveHeaders();
}

void CWndDivView_Live::m_S_OnSize()
{
    m_S_MoveChildren();
}

// -- title bars --

void CWndDivView_Live::m_S_DeleteHeaders()
{
    for (CWndDivHeader_Live **pp : {&vm_pTop, &vm_pBottom})
        if (*pp)
        {
            // The member is cleared before the bar is deleted, and the copy has the base type
            // because m_S_DeleteSelf takes a pointer to a base pointer.
            CWndDivHeader_Base *p = *pp;
            *pp = nullptr;
            p->m_S_DeleteSelf(&p);
        }
}

// Replaces both bars, since the overlap mode is fixed when a bar is initialised. The current
// camera is given to the new bars straight away; otherwise they would stay blank until the next
// channel change.
void CWndDivView_Live::m_S_CreateHeaders(bool vl_bOverlap)
{
    const bool bWasOverlap = vm_bOverlap;
    vm_bOverlap = vl_bOverlap;
    m_S_DeleteHeaders();
    stDef_WndViewChInfo info;
    m_S_GetChInfo(&info);
    for (int kind : {0, 1})
    {
        auto *p = new CWndDivHeader_Live(vm_pEnv);
        // A bar that fails to start is deleted and its member stays null, which the other methods
        // test for.
        if (!p->m_F_b_InitHeader({this, vm_nIndex < 0 ? 0 : vm_nIndex, uint8_t(vl_bOverlap ? 1 : 0), kind}))
        {
            delete p;
            continue;
        }
        p->m_S_SetChInfo(info.nDevice, info.nChannel);
        (kind == 0 ? vm_pTop : vm_pBottom) = p;
    }
    // If overlap was on and stays on, the picture area is unchanged and moving the bars is enough.
    // Otherwise the margins may differ and the display has to move too.
    if (bWasOverlap && vl_bOverlap)
        m_S_MoveHeaders();
    else
        m_S_MoveChildren();
}

void CWndDivView_Live::m_S_MoveHeaders()
{
    // The second corner of a QRect belongs to it, hence the subtracted pixel. In a tile of 400 x
    // 300 the top bar goes from (2, 2) to (397, 19) and the bottom bar from (2, 280) to (397,
    // 297), each 396 x 18.
    const int w = width(), h = height();
    if (vm_pTop)
        vm_pTop->setGeometry(QRect(QPoint(2, 2), QPoint(w - 2, 20) - QPoint(1, 1)));
    if (vm_pBottom)
        vm_pBottom->setGeometry(QRect(QPoint(2, h - 20), QPoint(w - 2, h - 2) - QPoint(1, 1)));
    // Over the picture when they overlap it.
    for (CWndDivHeader_Live *p : {vm_pTop, vm_pBottom})
        if (p)
            p->raise();
}

// Brings the latest values of the run step into the bars. A figure that is switched off is passed
// as -1. The bars compare for themselves, so calling this often costs little.
void CWndDivView_Live::m_S_UpdateTitle(bool vl_bName, bool vl_bFps, bool vl_bBitrate)
{
    if (vm_pTop && vm_pTop->m_F_b_IsWindow())
    {
        int nRecord = 0;
        const int d = vm_nDevice.load();
        // The recording letter appears just while pictures arrive; a tile with a status picture
        // shows none.
        if (vm_pEnv && d >= 0 && d <= 63 && vm_bStreaming.load())
            if (CShmDev_QX *pDev = vm_pEnv->m_F_p_GetShmDevInfo(d, false))
                if (const nsBase::stDef_DeviceInfo *pInfo = pDev->m_F_p_GetData())
                    nRecord = CWndDivHeader_Live::s_F_n_RecordIndicator(pInfo->byRecordNow, pInfo->byEventForced,
                                                                       pInfo->byRecordType);
        vm_pTop->m_S_SetTop(vl_bName, nRecord);
    }
    if (vm_pBottom && vm_pBottom->m_F_b_IsWindow())
        vm_pBottom->m_S_SetBottom(vl_bFps ? vm_nFrameRate.load() : -1, vl_bBitrate ? vm_nBitrate.load() : -1,
                                  m_F_st_Counts());
}

void CWndDivView_Live::m_S_ReadPeopleCount()
{
    // Under the tile's lock (run step); the cache answers at once.
    const stDef_PeopleCounts counts =
        vm_sMac.isEmpty() ? stDef_PeopleCounts{} : CLivePeopleCount::s_F_o_Instance().m_F_st_Get(vm_sCountDb, vm_sMac);
    // The counts have a small lock of their own, so the title update need not wait for a whole run
    // step. The lookup above is done before it is taken.
    std::lock_guard lk(vm_mtxCounts);
    vm_counts = counts;
}

stDef_PeopleCounts CWndDivView_Live::m_F_st_Counts() const
{
    std::lock_guard lk(vm_mtxCounts);
    return vm_counts;
}

void CWndDivView_Live::m_S_OnMove()
{
    CWndDivView_Base::m_S_OnMove();
}

void CWndDivView_Live::hideEvent(QHideEvent *pl_pEvent)
{
    CWndDivView_Base::hideEvent(pl_pEvent);
}

void CWndDivView_Live::setVisible(bool vl_bVisible)
{
    // A tile the wall leaves out (hidden itself) stops asking for its stream. A window that
    // is minimised or hidden as a whole hides its tiles only with it: those go on.
    if (!vl_bVisible)
    {
        // Under the step's lock: a step that already counted this tile cannot ask again.
        std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
        // The flag is set before the bit is cleared, both under the lock, and the base is called
        // after the lock is released. On showing, the flag falls last and the next step asks for
        // the stream again.
        vm_bLeftOut.store(true);
        m_S_ClearViewerBit();
    }
    CWndDivView_Base::setVisible(vl_bVisible);
    if (vl_bVisible)
        vm_bLeftOut.store(false);
}

void CWndDivView_Live::showEvent(QShowEvent *pl_pEvent)
{
    CWndDivView_Base::showEvent(pl_pEvent);
    // Bars over the picture have to be raised again after the tile becomes visible.
    if (vm_bOverlap)
        m_S_MoveHeaders();
}

// -- mouse: digital zoom and fisheye control --

void CWndDivView_Live::m_S_ZoomClamp(int vl_nW, int vl_nH)
{
    // Pushes the zoom rectangle back into the picture by moving it, which keeps its size. With a
    // width of 1920, -30..900 becomes 0..930 and 1000..1950 becomes 970..1920. The callers hold
    // the tile's lock.
    CRect &r = vm_rcZoom;
    if (r.left < 0)
    {
        r.right -= r.left;
        r.left = 0;
    }
    if (r.right > vl_nW)
    {
        r.left = vl_nW + r.left - r.right;
        r.right = vl_nW;
    }
    if (r.top < 0)
    {
        r.bottom -= r.top;
        r.top = 0;
    }
    if (r.bottom > vl_nH)
    {
        r.top = vl_nH + r.top - r.bottom;
        r.bottom = vl_nH;
    }
}

// The wheel zooms the dewarped view when a fisheye mode is set, otherwise the section of the
// picture that is shown. The fisheye view is saved with the division after a delay; the digital
// zoom is not saved and ends with the next channel change.
void CWndDivView_Live::m_S_OnMouseWheel(short vl_nDelta, QPoint vl_pt)
{
    const int w = vm_nPicW.load(), h = vm_nPicH.load();
    stDef_FishEye *pFish = vm_pFish;
    if (pFish && pFish->vm_nMode > 0)
    {
        // The matrix is calculated from the picture height, so nothing turns before the first
        // picture has come.
        if (h > 0)
        {
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            CDewarp::s_S_CalculateMatrix(pFish, h, 0.0f, 0.0f, vl_nDelta > 0 ? 0.1f : -0.1f);
        }
        if (auto *pCtrl = qobject_cast<CWndDivCtrl_Live *>(vm_pCtrl))
            pCtrl->m_S_StartDeferredSave();
        return;
    }
    if (!vm_bEntered || vm_nState.load() != vs_nStateStreaming || !vm_pDec || w <= 0 || h <= 0)
        return;
    std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
    if (vl_nDelta > 0)
    {
        // The first notch starts from the whole picture and then shrinks it in the same call.
        if (vm_rcZoom.IsRectEmpty())
        {
            vm_rcZoom = CRect(0, 0, w, h);
            setCursor(Qt::SizeAllCursor);
        }
        // Stops at a twentieth of the picture. At 1920 x 1080 a notch takes 96 x 54 pixels away,
        // so after 19 notches 96 x 54 are left and further ones do nothing.
        if (vm_rcZoom.Height() <= h / 20 || vm_rcZoom.Width() <= w / 20)
            return;
        const QWidget *pArea = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
        const double cw = pArea->width(), ch = pArea->height();
        const double rw = vm_rcZoom.Width(), rh = vm_rcZoom.Height();
        if (cw <= 0 || ch <= 0)
            return;
        // Distance of the pointer from the middle of the display, in picture pixels. With a
        // display 960 wide showing 1920 pixels, a pointer at 720 gives (720 - 480) / 0.5 = 480.
        const int dx = int((vl_pt.x() - cw / 2) / (cw / rw));
        const int dy = int((vl_pt.y() - ch / 2) / (ch / rh));
        const int nOldW = vm_rcZoom.Width();
        vm_rcZoom.OffsetRect(dx, dy);
        vm_rcZoom.left += w / 40;
        vm_rcZoom.right -= w / 40;
        vm_rcZoom.top += h / 40;
        vm_rcZoom.bottom -= h / 40;
        // Moving back by a little less than the way there keeps the point under the pointer in
        // place. In that example 0..1920 moves to 480..2400, shrinks to 528..2352 and goes back by
        // 480 / (1920 / 1824) = 456 to 72..1896. The pointer is on picture column 1440 before and
        // after.
        const double e = vm_rcZoom.Width() > 0 ? double(nOldW) / vm_rcZoom.Width() : 1.0;
        vm_rcZoom.OffsetRect(-int(dx / e), -int(dy / e));
        m_S_ZoomClamp(w, h);
    }
    else if (!vm_rcZoom.IsRectEmpty())
    {
        // Grows by the same amount as a notch inward, so the whole picture is reached exactly. One
        // more notch there ends the zoom and gives the normal cursor back.
        if (vm_rcZoom.Height() < h || vm_rcZoom.Width() < w)
        {
            vm_rcZoom.top -= h / 40;
            vm_rcZoom.bottom += h / 40;
            vm_rcZoom.left -= w / 40;
            vm_rcZoom.right += w / 40;
            m_S_ZoomClamp(w, h);
        }
        else
        {
            vm_rcZoom = CRect();
            unsetCursor();
        }
    }
    // Lets the run step draw the current picture with the new section, even when the camera
    // delivers nothing new.
    vm_nDrawnTm.store(0);
}

void CWndDivView_Live::m_S_OnLButtonDown(QPoint vl_pt)
{
    stDef_FishEye *pFish = vm_pFish;
    // Two kinds of drag share vm_ptLast. A fisheye drag sets just that point; a zoom drag also
    // sets vm_ptDragStart, and the handlers tell them apart by its x.
    if (pFish && pFish->vm_nMode > 1)
    {
        vm_ptLast = vl_pt;
        setCursor(Qt::ClosedHandCursor);
    }
    else if (!vm_rcZoom.IsRectEmpty() && vm_pDisplay)
    {
        // Start and current point are both kept in screen coordinates, so their difference is the
        // way the mouse went.
        vm_ptDragStart = vm_ptCur = vm_pDisplay->mapToGlobal(vl_pt);
        vm_rcDragStart = vm_rcZoom;
        vm_tmDrag.start();
        setCursor(Qt::ClosedHandCursor);
    }
    CWndDivView_Base::m_S_OnLButtonDown(vl_pt);
}

// Moves the zoomed section after the mouse. The move handler just notes the position, and this
// timer applies the latest one, so several moves between two ticks cost one redraw.
void CWndDivView_Live::m_S_OnDragTimer()
{
    if (vm_ptDragStart.x() < 0 || vm_ptCur == vm_ptLast)
        return;
    vm_ptLast = vm_ptCur;
    const QWidget *pArea = vm_pDisplay ? static_cast<QWidget *>(vm_pDisplay) : this;
    const int cw = pArea->width(), ch = pArea->height();
    const int w = vm_nPicW.load(), h = vm_nPicH.load();
    if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0)
        return;
    std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
    // Each tick starts from the rectangle at the press and uses the whole distance, so rounding
    // errors do not add up.
    vm_rcZoom = vm_rcDragStart;
    // The section moves against the mouse, as if the picture were held. With 480 picture pixels on
    // a display 960 wide, dragging 100 to the right moves it by -100 * 480 / 960 = -50.
    vm_rcZoom.OffsetRect((vm_ptDragStart.x() - vm_ptCur.x()) * vm_rcDragStart.Width() / cw,
                         (vm_ptDragStart.y() - vm_ptCur.y()) * vm_rcDragStart.Height() / ch);
    m_S_ZoomClamp(w, h);
    vm_nDrawnTm.store(0);
}

void CWndDivView_Live::m_S_OnLButtonUp()
{
    stDef_FishEye *pFish = vm_pFish;
    // Just a fisheye drag that really began is ended and saved here; the negative drag start rules
    // out a zoom drag.
    if (pFish && pFish->vm_nMode > 1 && vm_ptLast.x() >= 0 && vm_ptDragStart.x() < 0)
    {
        vm_ptLast = QPoint(-1, -1);
        setCursor(Qt::OpenHandCursor);
        if (auto *pCtrl = qobject_cast<CWndDivCtrl_Live *>(vm_pCtrl))
            pCtrl->m_S_StartDeferredSave();
    }
    else if (!vm_rcZoom.IsRectEmpty())
    {
        // The zoom itself stays; the points go back to "no drag" and the cursor shows that the
        // section can be moved again.
        vm_tmDrag.stop();
        vm_ptDragStart = vm_ptLast = vm_ptCur = QPoint(-1, -1);
        setCursor(Qt::SizeAllCursor);
    }
    CWndDivView_Base::m_S_OnLButtonUp();
}

void CWndDivView_Live::m_S_OnLButtonDblClk()
{
    if (!vm_rcZoom.IsRectEmpty())
        unsetCursor();
    CWndDivView_Base::m_S_OnLButtonDblClk();
}

void CWndDivView_Live::m_S_OnRButtonDown(QPoint vl_pt)
{
    vm_bRPressed = true;
    CWndDivView_Base::m_S_OnRButtonDown(vl_pt);
}

void CWndDivView_Live::m_S_OnRButtonUp(QPoint vl_pt)
{
    // Read before the base handler runs, since that handler may change the press point. A null
    // point at release is taken as a finished drag, whose cursor is then removed.
    const bool bDragged = vm_ptPress.isNull();
    vm_bRPressed = false;
    if (bDragged)
        unsetCursor();
    CWndDivView_Base::m_S_OnRButtonUp(vl_pt);
}

void CWndDivView_Live::m_S_OnMouseMove(QPoint vl_pt)
{
    stDef_FishEye *pFish = vm_pFish;
    // The first move after entering picks the cursor for what the left button would do in this
    // tile.
    if (!vm_bEntered)
    {
        vm_bEntered = true;
        if (pFish && pFish->vm_nMode > 0)
            setCursor(Qt::OpenHandCursor);
        else if (!vm_rcZoom.IsRectEmpty())
            setCursor(Qt::SizeAllCursor);
        else
            unsetCursor();
    }
    if (vm_ptDragStart.x() >= 0 && vm_pDisplay)
        vm_ptCur = vm_pDisplay->mapToGlobal(vl_pt);
    if (pFish && pFish->vm_nMode > 1 && vm_ptLast.x() >= 0 && vm_ptDragStart.x() < 0)
    {
        // Just the direction counts, not the distance: any move to the right pans by -0.01, any
        // move to the left by 0.01, so the speed follows the number of mouse reports.
        const float fPan = vl_pt.x() == vm_ptLast.x() ? 0.0f : (vl_pt.x() > vm_ptLast.x() ? -0.01f : 0.01f);
        const float fTilt = vl_pt.y() == vm_ptLast.y() ? 0.0f : (vl_pt.y() > vm_ptLast.y() ? 0.01f : -0.01f);
        const int h = vm_nPicH.load();
        if (h > 0)
        {
            // The run step hands the same record to the display, so it must not change in the
            // middle of a drawing.
            std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
            CDewarp::s_S_CalculateMatrix(pFish, h, fPan, fTilt, 0.0f);
        }
        vm_ptLast = vl_pt;
    }
    CWndDivView_Base::m_S_OnMouseMove(vl_pt);
    // Checked after the base has handled the move. A null press point while the right button is
    // down means that a drag has begun, and clearing the flag sets the cursor once.
    if (vm_bRPressed && vm_ptPress.isNull())
    {
        setCursor(Qt::DragMoveCursor);
        vm_bRPressed = false;
    }
}

void CWndDivView_Live::m_S_OnMouseLeave()
{
    if (vm_bEntered && vm_pCtrl)
    {
        // Moving on to another tile of the wall keeps the cursor, as that tile sets its own on the
        // first move. It is reset near the edge, with 5 pixels of margin, or outside.
        const QRect rcCtrl(vm_pCtrl->mapToGlobal(QPoint(0, 0)), vm_pCtrl->size());
        if (!rcCtrl.adjusted(5, 5, -5, -5).contains(QCursor::pos()))
            unsetCursor();
    }
    vm_bEntered = false;
}

// -- alarm text --

void CWndDivView_Live::m_S_UpdateAlarmOsd()
{
    if (!isVisible() || !vm_pDisplay || !vm_pEnv)
        return;
    const int d = vm_nDevice.load(), c = vm_nChannel.load();
    int nFound = -1;
    const nsBase::stDef_DeviceInfo *pInfo = nullptr;
    if (d >= 0 && d <= 63 && c >= 0 && c <= 63 && vm_nState.load() == vs_nStateStreaming)
    {
        CShmDev_QX *pDev = vm_pEnv->m_F_p_GetShmDevInfo(d, false);
        pInfo = pDev ? pDev->m_F_p_GetData() : nullptr;
        // The lowest index with a running display count wins: if 0 and 13 are both active, the
        // text for 0 appears. 17 and 18 are left out and have no entry in the text table either.
        if (pInfo)
            for (int i = 0; i < 20 && nFound < 0; ++i)
                if (i != 17 && i != 18 && pInfo->chInfo[c].nDisplayCount[i].Load() > 0)
                    nFound = i;
    }
    const bool bFull = vm_pCtrl && vm_pCtrl->m_F_b_IsFullScreen();
    if (nFound < 0)
    {
        // An empty text removes the line of an alarm that has ended.
        vm_pDisplay->m_S_SetOsdString(QString(), bFull);
        return;
    }
    const QString sText = m_F_s_AlarmText(nFound);
    vm_pDisplay->m_S_SetOsdString(sText, bFull);
}

// Builds the text for one alarm index, which must be the index used in nDisplayCount. The
// translated name comes first; digital inputs, lost disks, external inputs and HTTP events then
// add to it or replace it. An unknown index or one without a key gives an empty text.
QString CWndDivView_Live::m_F_s_AlarmText(int vl_nIndex)
{
    struct stDef_AlarmKey
    {
        const char *szKey, *szEnglish;
    };
    static constexpr stDef_AlarmKey kKeys[20] = {
        {"Motion_Alarm", "Motion Alarm"},        {"DI_Alarm", "DI Alarm"},
        {"DI_Alarm", "DI Alarm"},                {"DI_Alarm", "DI Alarm"},
        {"DI_Alarm", "DI Alarm"},                {"HDD_Err_Alarm", "HDD Error Alarm"},
        {"Disconnect_Alarm", "Disconnect Alarm"}, {"Schedule_Trigger", "Schedule Trigger"},
        {"PIR_Alarm", "PIR Alarm"},              {"CameraTamper", "Camera Tamper"},
        {"AudioDetection", "Audio Detection"},   {"SMART_Event", "HDD S.M.A.R.T"},
        {"IVS", "Intelligent Video Analysis"},   {"Face_Detection", "Face Detection"},
        {"Object_Detection", "Object Detection"}, {"Cross_Line", "Cross Line"},
        {"External_DI_Alarm", "External Device Digital Input Alarm"},
        {nullptr, nullptr},                      {nullptr, nullptr},
        {"HttpNotifyEvent", "Http Notify Event"}};
    if (vl_nIndex < 0 || vl_nIndex >= 20 || !kKeys[vl_nIndex].szKey || !vm_pEnv)
        return QString();
    QString sText;
    vm_pEnv->m_F_n_LoadString(QString::fromLatin1(kKeys[vl_nIndex].szKey), sText,
                               QString::fromLatin1(kKeys[vl_nIndex].szEnglish));
    const int d = vm_nDevice.load(), c = vm_nChannel.load();
    CShmDev_QX *pDev = d >= 0 && d <= 63 ? vm_pEnv->m_F_p_GetShmDevInfo(d, false) : nullptr;
    const nsBase::stDef_DeviceInfo *pInfo = pDev ? pDev->m_F_p_GetData() : nullptr;
    // Indexes 1 to 4 share one name and are numbered from 0, so index 3 reads "DI Alarm_2" with
    // the default text.
    if (vl_nIndex >= 1 && vl_nIndex <= 4)
        sText += QString::asprintf("_%d", vl_nIndex - 1);
    else if (vl_nIndex == 5)
    {
        // The first lost disk: a path with a total size of 0, cut before its first "\".
        CShmSystem *pShm = vm_pEnv->m_F_p_GetShmSystem(false);
        const stDef_SystemInfo *pSys = pShm ? pShm->m_F_p_GetData() : nullptr;
        for (int i = 0; pSys && i < 26; ++i)
        {
            // The length is counted within the array, so a path that fills it completely is not
            // read beyond its end.
            const stDef_DiskInfo &disk = pSys->disk[i];
            qsizetype nLen = 0; // the text may lack its zero
            while (nLen < qsizetype(std::size(disk.szPath)) && disk.szPath[nLen])
                ++nLen;
            const QString sPath = QString::fromUtf16(disk.szPath, nLen);
            if (sPath.isEmpty() || disk.qwTotalMB.Load() != 0)
                continue;
            const qsizetype nCut = sPath.indexOf(QLatin1Char('\\'));
            // A lost disk with the path "D:\Rec" gives "HDD Error Alarm:D:"; a path without a
            // backslash is added whole.
            sText += QLatin1Char(':') + (nCut >= 0 ? sPath.left(nCut) : sPath);
            break;
        }
    }
    else if (vl_nIndex == 16 && pInfo)
    {
        // The input's own name from "iobox.xml", when it has one.
        const int nModule = pInfo->nDisplayDev.Load(), nInput = pInfo->nDisplayInput.Load();
        // Keeps the numbers to the three digits of the keys: module 2, input 5 is read from
        // /root/IOBox/I002 as DI005. A name found there replaces the general text.
        if (nModule >= 0 && nModule <= 999 && nInput >= 0 && nInput <= 999)
        {
            const QString sName = vm_pEnv->m_F_p_GetExternalIOXML()->m_F_s_GetValue(
                QString::asprintf("/root/IOBox/I%03d", nModule), QString::asprintf("DI%03d", nInput));
            if (!sName.isEmpty())
                sText = sName;
        }
    }
    else if (vl_nIndex == 19 && pInfo && c >= 0 && c <= 63)
    {
        // The HTTP-notify event's name from "event.xml".
        const nsBase::stDef_DevChInfo &ch = pInfo->chInfo[c];
        const int nDev = ch.nNotifyDev.Load(), nCh = ch.nNotifyCh.Load(), nEvent = ch.nNotifyEvent.Load();
        if (nDev >= 0 && nDev <= 999 && nCh >= 0 && nCh <= 999)
        {
            CXmlObj *pEvent = vm_pEnv->m_F_p_GetEventXML();
            const QString sPath = QString::asprintf("/root/D%03d/C%03d", nDev, nCh);
            // The count comes from a file, so it is limited to 0..1000 before it controls the
            // loop.
            const int nSets = int(std::clamp<LONG>(pEvent->m_F_n_GetValueInt(sPath, QStringLiteral("SetCount"), 0), 0, 1000));
            for (int i = 0; i < nSets; ++i)
            {
                const QString sSet = sPath + QString::asprintf("/Set%03d", i);
                if (pEvent->m_F_n_GetValueInt(sSet, QStringLiteral("HttpNotifyEventID"), -1) != nEvent)
                    continue;
                const QString sName = pEvent->m_F_s_GetValue(sSet, QStringLiteral("HttpNotifyEventName"));
                if (!sName.isEmpty())
                    sText = sName;
                // The first set with the event's id ends the search, even when its name is empty;
                // the general text then stays.
                break;
            }
        }
    }
    return sText;
}

// Logs the snapshot and copies the current picture into the caller's buffer. The result is the
// number of valid bytes, or 0 with an empty buffer. The event is logged for any tile with a
// camera, even if no picture can be copied.
size_t CWndDivView_Live::m_F_n_LogSnapshot(std::vector<unsigned char> &vl_vCopy)
{
    vl_vCopy.clear();
    // Keeps the run step from releasing the picture block during the copy.
    std::lock_guard<std::recursive_mutex> lk(m_F_cs_Lock());
    const int d = vm_chInfo.nDevice, c = vm_chInfo.nChannel;
    if (d < 0 || c < 0)
        return 0;
    CDatabaseClient_Event::stDef_Log log;
    log.u64StartTime = CSFunc::s_F_n_GetCurTm();
    log.u64EndTime = log.u64StartTime + 1000;
    log.nEventType = 18;
    // Device 4 gives "C004"; the clamp keeps the number to three digits.
    std::snprintf(log.szSource, sizeof log.szSource, "C%03d", std::clamp(d, 0, 999));
    log.nInput = -1;
    log.u8DevKind = 0;
    log.u16DevNum = uint16_t(d);
    log.u8EventNum = uint8_t(d);
    EventLog().m_F_n_AddRecord(log);

    // A copy: the draw thread may let the block go while the dialog reads the picture.
    if (!vm_pDec || !vm_pDec->m_F_p_GetReadData() || d != vm_nDevice.load() || c != vm_nChannel.load())
        return 0;
    const stDef_VideoDecInfo *pRec = vm_pDec->m_F_p_GetReadData();
    const size_t nHead = offsetof(stDef_VideoDecInfo, byPicHead);
    const size_t nArea = size_t(vm_pDec->m_F_n_GetPicAreaSize());
    // Sized by the whole picture area, not by the size the record claims, so the read below fits
    // whatever the writer stores meanwhile.
    vl_vCopy.resize(nHead + nArea + 8);
    // Takes over the whole record head, including the fisheye data. Format and time stamp are
    // replaced further down by those that belong to the copied pixels.
    std::memcpy(vl_vCopy.data(), pRec, nHead);
    auto *pCopy = reinterpret_cast<stDef_VideoDecInfo *>(vl_vCopy.data());
    BITMAPINFOHEADER bmi{};
    uint64_t nTm = 0;
    if (vm_pDec->m_F_n_ReadPicture(pCopy->m_F_p_Picture(), int(nArea), bmi, nTm) != 1)
    {
        vl_vCopy.clear();
        return 0;
    }
    std::memcpy(&pCopy->bmih, &bmi, sizeof bmi);
    pCopy->nTm = nTm;
    // The buffer itself is longer; the size is cut to the area in case the record claims more.
    return nHead + std::min(size_t(bmi.biSizeImage), nArea);
}
