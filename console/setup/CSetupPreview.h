#pragma once

// The set-up preview of device slot 64: one camera driver initialised for setting on the
// working node D064, its set-up stream, the viewer byte of slot 64's main stream, and a
// thread that draws the decoded picture every 30 ms into a surface the GUI thread paints,
// or the connection-status picture while the stream does not run. The camera page uses it,
// and so do the other set-up pages that show the camera being edited.

#include "gui/render/CRender.h"

#include <QWidget>

#include <atomic>
#include <memory>

class CDevice;
class CDrawSurface;
class CEnvObj;
class CShmDecVideo_QX;
class CShmEncVideo_QX;
class CStdThread;
class CXmlObj;
class QImage;

class CSetupPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nSlot = 64;
    static constexpr int vs_nStatusStopped = 5;
    static constexpr int vs_nStatusStreaming = 2;
    static constexpr int vs_nPeriodMs = 30;
    static constexpr int vs_nJoinMs = 1000;

    // A child window of the parent; the parent places it.
    CSetupPreview(CEnvObj *pl_pEnv, QWidget *pl_pParent);
    ~CSetupPreview() override;

    // Releases the driver and makes one for the type, initialised for setting on D064 of
    // the document and slot 64, with the parent window as its parent. False (and no driver)
    // for a type outside 0-3.
    bool m_F_b_NewDriver(int vl_nType, CXmlObj *pl_pDoc) { return m_F_b_NewDriver(vl_nType, pl_pDoc, vs_nSlot); }
    // The same for the device node vl_nSetting of the document (still delivering to slot 64).
    bool m_F_b_NewDriver(int vl_nType, CXmlObj *pl_pDoc, int vl_nSetting);
    void m_S_ReleaseDriver();
    CDevice *m_F_p_Driver() const { return vm_pDriver; }

    // Starts the set-up stream (kind 1) of the driver; when it starts, asks the decoder
    // for it through the viewer byte and starts the draw thread. True when started.
    bool m_F_b_Start();
    // The stream keeper: the driver's start of kind 0 (reconnects a dropped stream).
    void m_S_Keep();
    // Stops the draw thread (joined within 1000 ms), clears the viewer byte, releases the
    // ring views and stops the driver's set-up stream.
    void m_S_Stop();
    bool m_F_b_Started() const { return vm_bStarted; }

    // One pass of the draw thread; true when a decoded picture was drawn.
    bool m_F_b_DrawPreview();
    // Makes a connection-status picture current (-1: none).
    void m_S_SetStatusImage(int vl_nStatus);
    int m_F_n_StatusImage() const { return vm_nStatusImage.load(); }
    int m_F_n_LastStatus() const { return vm_nLastStatus; }
    // Pictures drawn since the last start.
    int m_F_n_Drawn() const { return vm_nDrawn.load(); }
    // The viewer byte of slot 64, channel 0, main stream (-1 without the table).
    int m_F_n_ViewerByte() const;

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    static unsigned long s_F_n_PreviewThreadProc(void *pl_pArg);
    void m_S_SetViewer(unsigned char vl_byValue);
    void m_S_ReleaseViews();

    CEnvObj *vm_pEnv = nullptr;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    std::unique_ptr<CStdThread> vm_pThread;
    CDevice *vm_pDriver = nullptr;
    CRender vm_render;
    CShmEncVideo_QX *vm_pEnc = nullptr;
    CShmDecVideo_QX *vm_pDec = nullptr;
    std::vector<unsigned char> vm_vPicture;
    bool vm_bStarted = false;
    int vm_nLastStatus = -1;
    std::atomic<int> vm_nStatusImage{vs_nStatusStopped};
    std::atomic<int> vm_nDrawn{0};
};
