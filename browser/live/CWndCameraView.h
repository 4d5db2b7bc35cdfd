#pragma once

#include "base/CStdThread.h"
#include "gui/render/CRender.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

class CDecVideo_OCX;
class CDrawSurface;
class CRtspClient;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// The setting pages' stream view: one camera read straight over RTSP (not through the
// recorder) and drawn by a 10 ms worker: a picture only when its time changed, a state
// picture only when the connection state changed.
class CWndCameraView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nCtrlID = 0xFFFE;
    static constexpr int vs_nStepMs = 10;
    static constexpr int vs_nCloseMs = 1000;
    static constexpr int vs_nStates = 8;

    CWndCameraView();
    ~CWndCameraView() override;

    // Makes the state pictures and the window over the control's client area; false (and
    // nothing shown) when a picture cannot be had.
    bool m_F_b_Create(QWidget *pl_pCtrl);
    void m_S_StreamStart(const QString &vl_sIP, int vl_nHttpPort, int vl_nRtspPort, const QString &vl_sUID,
                         const QString &vl_sPWD, int vl_nStreamType, const QString &vl_sProfile, int vl_nVendor);
    // Stops the worker, the client and the buffer; with picture the closed picture is shown.
    void m_S_StreamStop(bool vl_bPicture);

    // The camera's address: IPv6 in brackets, the stream-profile form for vendor 0, the
    // credentials percent-encoded.
    static std::string s_F_s_BuildUrl(const QString &vl_sIP, int vl_nRtspPort, const QString &vl_sUID,
                                      const QString &vl_sPWD, const QString &vl_sProfile, int vl_nVendor);

    int m_F_n_ShownState() const { return vm_nShown.load(); }
    int m_F_n_BlockState() const;
    // How many pictures and state pictures the worker drew (tests and diagnostics).
    uint64_t m_F_n_PicturesDrawn() const { return vm_nPicDrawn.load(); }
    uint64_t m_F_n_StatesDrawn() const { return vm_nStateDrawn.load(); }
    // The states whose pictures were drawn last, oldest first (at most 16).
    std::vector<int> m_F_v_StatesDrawn() const;
    const QImage *m_F_p_StatusPicture(int vl_nState) const;
    // The state picture last drawn (null while a picture shows).
    const QImage *m_F_p_ShownPicture() const { return vm_pShownPic.load(); }
    bool m_F_b_Streaming() const { return vm_pClient != nullptr; }
    // Draws a state's picture over the whole window (nothing for a state without one).
    void m_S_DrawState(int vl_nState);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;

private:
    static unsigned long s_F_n_Step(void *pl_pArg);
    unsigned long m_F_n_Step();

    std::unique_ptr<QImage> vm_pStatus[vs_nStates];
    CRtspClient *vm_pClient = nullptr;
    CDecVideo_OCX *vm_pDec = nullptr;
    std::unique_ptr<uint64_t[]> vm_pBlock; // a device block with the browser state tail
    CStdThread vm_thread;
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    std::atomic<int> vm_nShown{5};
    std::atomic<uint64_t> vm_nLastTm{0};
    std::atomic<const QImage *> vm_pShownPic{nullptr};
    std::atomic<uint64_t> vm_nPicDrawn{0};
    std::atomic<uint64_t> vm_nStateDrawn{0};
    std::vector<uint8_t> vm_vCopy;
    mutable std::mutex vm_csHistory;
    std::vector<int> vm_vHistory;

    nsBase::stDef_DeviceInfo *m_F_p_Block() const;
};

// The live control's set-up stream view: what the camera setting pages call on the control.
class CLiveSettingView
{
public:
    CLiveSettingView() = default;
    ~CLiveSettingView();
    CLiveSettingView(const CLiveSettingView &) = delete;
    CLiveSettingView &operator=(const CLiveSettingView &) = delete;

    // pl_pCtrl: the control's window; without one the control makes its own of the size.
    void m_S_Init_Setting(int vl_nWidth, int vl_nHeight, QWidget *pl_pCtrl = nullptr);
    void m_S_StreamStart_Setting(const QString &vl_sIP, int vl_nHttpPort, int vl_nRtspPort, const QString &vl_sUID,
                                 const QString &vl_sPWD, int vl_nStreamType, const QString &vl_sProfile, int vl_nVendor);
    void m_S_StreamStop_Setting();

    CWndCameraView *m_F_p_View() const { return vm_pView; }
    QWidget *m_F_p_Window() const { return vm_pWnd; }

private:
    std::unique_ptr<QWidget> vm_pOwnWnd;
    QWidget *vm_pWnd = nullptr;
    // A child of the control's window once made, so it can go with that window first.
    QPointer<CWndCameraView> vm_pView;
};
