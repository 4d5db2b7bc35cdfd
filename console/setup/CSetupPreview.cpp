/*
 * Drives one camera stream for slot 64 and turns its decoded pictures into widget output. A driver
 * made by m_F_b_NewDriver is needed before m_F_b_Start can succeed. The start raises the viewer
 * byte and launches a thread whose passes read the stream status and decoded pictures from shared
 * memory and hand them to the drawing surface. That thread reaches the GUI side through the atomic
 * status picture number, which paintEvent reads, while the shared-memory views belong to the
 * thread until m_S_Stop has joined it.
 */
#include "console/setup/CSetupPreview.h"

#include "base/CStdThread.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmSystem.h"
#include "gui/render/CDrawSurface.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>

#include <chrono>

namespace SetupPreviewText
{
    uint64_t NowMs()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    }

    nsBase::stDef_StreamStart StartRecord()
    {
        // Value-initialised, so fields not set here are zero; the time is taken anew on each call.
        nsBase::stDef_StreamStart s{};
        s.nStream = 0;
        s.nCurTime = NowMs();
        return s;
    }
}

CSetupPreview::CSetupPreview(CEnvObj *pl_pEnv, QWidget *pl_pParent)
    : QWidget(pl_pParent), vm_pEnv(pl_pEnv), vm_pThread(std::make_unique<CStdThread>())
{
    // Qt then does not erase the background before paintEvent, which paints nothing at all while
    // the status number is negative.
    setAttribute(Qt::WA_OpaquePaintEvent);
    vm_pSurface = CDrawSurface::s_F_p_Attach(this);
    if (vm_pEnv)
        vm_pEnv->m_S_PrepareImages();
}

CSetupPreview::~CSetupPreview()
{
    // The stop comes first because it still sends the stream stop through the driver that the next
    // line deletes.
    m_S_Stop();
    m_S_ReleaseDriver();
}

bool CSetupPreview::m_F_b_NewDriver(int vl_nType, CXmlObj *pl_pDoc, int vl_nSetting)
{
    m_S_ReleaseDriver();
    if (vl_nType < 0 || vl_nType > 3)
        return false;
    vm_pDriver = CDevice::s_F_p_CreateNew(vl_nType);
    if (!vm_pDriver)
        return false;
    nsBase::stDef_DevInit_For_Setting init;
    // The two indices differ in purpose: nSetting picks the device node in the document, while
    // nDevIndex and the record pointer below stay on slot 64.
    init.nSetting = vl_nSetting;
    init.nDevIndex = vs_nSlot;
    init.pSystemXml = pl_pDoc;
    CShmDevChIndex *idx = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevChIndex(false) : nullptr;
    // The offset is in bytes, hence the cast to BYTE * before adding. Without the table the driver
    // gets a null pointer.
    init.pDevChIndex = idx && idx->m_F_p_GetData()
                           ? reinterpret_cast<BYTE *>(idx->m_F_p_GetData()) +
                                 nsBase::stDef_DevChIndex::s_F_n_RecordOffset(vs_nSlot, 0, 0)
                           : nullptr;
    vm_pDriver->m_F_b_Init(init);
    vm_pDriver->m_S_SetParentWnd(parentWidget());
    return true;
}

void CSetupPreview::m_S_ReleaseDriver()
{
    if (vm_pDriver)
        CDevice::s_S_DeleteSelf(&vm_pDriver);
}

int CSetupPreview::m_F_n_ViewerByte() const
{
    CShmDevChIndex *idx = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevChIndex(false) : nullptr;
    nsBase::stDef_DevChIndex *p = idx ? idx->m_F_p_GetData() : nullptr;
    return p ? int(p->m_F_p_GetRecord(vs_nSlot, 0, 0)->byViewer.Load()) : -1;
}

void CSetupPreview::m_S_SetViewer(unsigned char vl_byValue)
{
    CShmDevChIndex *idx = vm_pEnv ? vm_pEnv->m_F_p_GetShmDevChIndex(false) : nullptr;
    if (nsBase::stDef_DevChIndex *p = idx ? idx->m_F_p_GetData() : nullptr)
        p->m_F_p_GetRecord(vs_nSlot, 0, 0)->byViewer.Store(vl_byValue);
}

bool CSetupPreview::m_F_b_Start()
{
    // The viewer byte and the thread follow only a successful start, so a failed one leaves
    // nothing running to undo.
    vm_bStarted = vm_pDriver && vm_pDriver->m_F_b_StreamStart(0, SetupPreviewText::StartRecord(), 1);
    if (!vm_bStarted)
        return false;
    // Reset before the thread exists, since its passes increment the counter.
    vm_nDrawn = 0;
    m_S_SetViewer(1);
    vm_pThread->m_F_n_CreaetThread(&CSetupPreview::s_F_n_PreviewThreadProc, this);
    return true;
}

// Leaves vm_bStarted, the viewer byte and the draw thread as they are; without a driver it does
// nothing.
void CSetupPreview::m_S_Keep()
{
    if (vm_pDriver)
        vm_pDriver->m_F_b_StreamStart(0, SetupPreviewText::StartRecord(), 0);
}

void CSetupPreview::m_S_Stop()
{
    vm_pThread->m_S_SetStopFlag();
    // Cleared on every stop: a request left behind would keep the decoder busy.
    m_S_SetViewer(0);
    vm_pThread->m_F_n_CloseThread(vs_nJoinMs);
    // Has to follow the join: a draw pass uses both view pointers without a lock.
    m_S_ReleaseViews();
    if (vm_pDriver)
    {
        nsBase::stDef_StreamStop s{};
        s.nStream = 0;
        s.nCurTime = SetupPreviewText::NowMs();
        vm_pDriver->m_F_b_StreamStop(0, s);
    }
    vm_bStarted = false;
}

void CSetupPreview::m_S_ReleaseViews()
{
    if (vm_pEnc)
        vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
    if (vm_pDec)
        vm_pDec->m_S_DeleteSelf(&vm_pDec);
    // Makes the first pass after a restart count as a status change. If the status was 5 before
    // and is 5 again, 5 differs from -1 and its picture is requested again.
    vm_nLastStatus = -1;
}

unsigned long CSetupPreview::s_F_n_PreviewThreadProc(void *pl_pArg)
{
    static_cast<CSetupPreview *>(pl_pArg)->m_F_b_DrawPreview();
    return vs_nPeriodMs;
}

void CSetupPreview::m_S_SetStatusImage(int vl_nStatus)
{
    // The draw thread calls this too, and a widget may only be updated from the GUI thread, so the
    // update is queued. The exchange lets repeated calls with the same number, such as -1 after
    // each drawn picture, pass without a repaint.
    if (vm_nStatusImage.exchange(vl_nStatus) != vl_nStatus)
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

bool CSetupPreview::m_F_b_DrawPreview()
{
    if (!vm_pEnv)
        return false;
    int status = vs_nStatusStopped;
    // Views are opened lazily: one without data is deleted and tried again on the next pass. The
    // decoder view is sought only once the encoder view has data.
    if (!vm_pEnc || !vm_pEnc->m_F_p_GetData())
    {
        if (vm_pEnc)
            vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
        vm_pEnc = vm_pEnv->m_F_p_NewShmEncVideo(vs_nSlot, 0, 0, false);
        if (vm_pEnc && !vm_pEnc->m_F_p_GetData())
            vm_pEnc->m_S_DeleteSelf(&vm_pEnc);
    }
    if (vm_pEnc && vm_pEnc->m_F_p_GetData())
    {
        status = int(vm_pEnc->m_F_p_GetData()->nStatus.Load());
        if (!vm_pDec || !vm_pDec->m_F_p_GetReadData())
        {
            if (vm_pDec)
                vm_pDec->m_S_DeleteSelf(&vm_pDec);
            vm_pDec = vm_pEnv->m_F_p_NewShmDecVideo(vs_nSlot, 0, 0, false);
            if (vm_pDec && !vm_pDec->m_F_p_GetReadData())
                vm_pDec->m_S_DeleteSelf(&vm_pDec);
        }
    }
    if (status != vm_nLastStatus)
    {
        vm_nLastStatus = status;
        // Streaming alone does not remove the old picture. Going from 5 to 2 keeps picture 5 up
        // until the first frame has been drawn, which then sets -1.
        if (status != vs_nStatusStreaming)
            m_S_SetStatusImage(status);
    }
    const auto *rec = vm_pDec ? vm_pDec->m_F_p_GetReadData() : nullptr;
    if (status != vs_nStatusStreaming || !rec || rec->nTm.Load() == 0)
        return false;
    const size_t area = size_t(vm_pDec->m_F_n_GetPicAreaSize());
    // The buffer only grows, so passes at the same size reuse it.
    if (vm_vPicture.size() < area)
        vm_vPicture.resize(area);
    BITMAPINFOHEADER bmi{};
    uint64_t tm = 0;
    if (vm_pDec->m_F_n_ReadPicture(vm_vPicture.data(), int(vm_vPicture.size()), bmi, tm) != 1)
        return false;
    // A negative biHeight marks a top-down bitmap. Widening to 64 bits first keeps the negation
    // from overflowing at the smallest 32-bit value.
    const int64_t w = bmi.biWidth, h = bmi.biHeight < 0 ? -int64_t(bmi.biHeight) : int64_t(bmi.biHeight);
    // The picture takes 3/2 bytes per pixel, so 640 x 480 needs 460800 bytes. The side limits are
    // tested before the product is formed.
    if (w < 2 || h < 2 || w > CRender::vs_nMaxSide || h > CRender::vs_nMaxSide ||
        uint64_t(w) * uint64_t(h) * 3 / 2 > vm_vPicture.size())
        return false;
    CRender::stDef_DrawInfo info;
    info.vm_pWnd = vm_pSurface;
    info.vm_pPic = vm_vPicture.data();
    info.vm_bmi = bmi;
    info.vm_bmi.biHeight = int32_t(h);
    info.vm_rcSrc = CRect(0, 0, int(w), int(h));
    CShmSystem *sys = vm_pEnv->m_F_p_GetShmSystem(false);
    info.vm_nRenderType = sys && sys->m_F_p_GetData() ? sys->m_F_p_GetData()->byRenderType : 0;
    info.vm_bFill = true;
    info.vm_nPicLen = size_t(w) * size_t(h) * 3 / 2;
    if (!vm_render.m_F_b_DrawPicture(info))
        return false;
    // The video shows: no status picture over it.
    m_S_SetStatusImage(-1);
    ++vm_nDrawn;
    return true;
}

void CSetupPreview::paintEvent(QPaintEvent *)
{
    // The surface has painted the video under this; a status picture covers it.
    const int s = vm_nStatusImage.load();
    const QImage *img = s >= 0 && vm_pEnv ? vm_pEnv->m_S_GetConnectStatusBmp(s) : nullptr;
    QPainter p(this);
    if (img && !img->isNull())
        p.drawImage(rect(), *img);
    else if (s >= 0)
        p.fillRect(rect(), Qt::black);
}
