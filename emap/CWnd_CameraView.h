#pragma once

#include "base/media/stDef_FishEye.h"
#include "gui/render/CRender.h"
#include "platform/WinTypes.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CDewarp;
class CDrawSurface;
class CEnvObj;
class CShmDecVideo_QX;
class CShmEncVideo_QX;
class CXmlObj;
class QImage;
struct SwsContext;
namespace nsBase
{
    struct stDef_DeviceInfo;
}

// The small live preview of one camera: a 320 x 240 captioned popup that shows the device's
// sub stream as the decoder service decodes it into shared memory, or a status picture. It
// asks for the stream with bit 1 (value 2) of the sub stream's viewer-request byte while it
// shows the device, and never decodes itself. Fisheye pictures are dewarped; the mouse
// pans (drag), zooms (wheel) and resets (right click) the dewarped view.
//
// Rights fail closed: a device is shown only to a logged-in user whose preview rights (as
// the console wrote them into the system block) have '1' at the device's place.
class CWnd_CameraView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nTimerDraw = 3000;
    static constexpr int vs_nDrawMs = 100;
    static constexpr int vs_nWidth = 320, vs_nHeight = 240;
    static constexpr int vs_nFishSide = 1920;
    static constexpr size_t vs_nScaledSize = size_t(vs_nFishSide) * vs_nFishSide * 3 / 2; // 5529600
    static constexpr BYTE vs_byViewerBit = 0x02;
    static constexpr int vs_nStatusStreaming = 2, vs_nStatusNoRight = 3;

    explicit CWnd_CameraView(CEnvObj *pl_pEnv = nullptr);
    ~CWnd_CameraView() override;

    void m_S_Create(int vl_nDevice, QWidget *pl_pParent, const QString &vl_sTitle, int vl_nX, int vl_nY,
                    CXmlObj *pl_pSystemXml);
    void m_S_SetViewDev(int vl_nDevice, const QString &vl_sTitle);
    // One draw pass (the 100 ms timer).
    void m_S_DrawView();
    // The picture to draw for a fisheye record: dewarped when the record asks for it and
    // dewarping works, else the data unchanged.
    const BYTE *m_F_p_Dewarping(const BYTE *pl_pData, const BITMAPINFOHEADER *pl_pHeader, stDef_FishEye *pl_pFish,
                                size_t vl_nLen);
    // Draws one decoded YV12 picture of the previewed device as a draw pass does (drawn as
    // decoded when the camera dewarps itself, else scaled and dewarped as needed).
    bool m_F_b_DrawDecoded(const BYTE *pl_pData, size_t vl_nLen, const BITMAPINFOHEADER &vl_bmi);

    int m_F_n_GetDevice() const { return vm_nDevice; }
    // Status of the last draw pass; the status picture it showed (null for video).
    int m_F_n_GetStatus() const { return vm_nStatus; }
    const QImage *m_F_p_StatusImage() const { return vm_pStatusImg; }
    uint64_t m_F_n_DrawnCount() const { return vm_nDrawn; }
    stDef_FishEye *m_F_p_FishEye() { return &vm_stFish; }
    // Whether the mouse controls the dewarped view now.
    bool m_F_b_ControlsOn() const;
    // Whether the logged-in user may see the device now.
    bool m_F_b_Allowed(int vl_nDevice) const;
    bool m_F_b_DecodedOpen() const { return vm_pDec != nullptr; }
    // Shows the status picture of a status (0 the black picture), as a draw pass does.
    void m_S_ShowStatus(int vl_nStatus);
    // Size of the picture last handed to the renderer, and the source size the scaler was
    // made for (empty while none was needed).
    QSize m_F_sz_LastDrawn() const { return vm_szLastDrawn; }
    QSize m_F_sz_ScaledFrom() const { return QSize(vm_nScaleW, vm_nScaleH); }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void closeEvent(QCloseEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    void m_S_SetViewerBit(int vl_nDevice, bool vl_bSet);
    int m_F_n_Channel(int vl_nDevice) const;
    void m_S_Release();
    void m_S_DestroyDewarp();
    bool m_F_b_Render(const BYTE *pl_pData, size_t vl_nLen, int vl_nW, int vl_nH);
    bool vm_bFishTaken = false;

    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pSystemXml = nullptr;
    CRender vm_render;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    int vm_nDevice = -1;
    int vm_nChannel = -1;
    CShmEncVideo_QX *vm_pEnc = nullptr;
    CShmDecVideo_QX *vm_pDec = nullptr;
    nsBase::stDef_DeviceInfo *vm_pDevInfo = nullptr;
    CDewarp *vm_pDewarp = nullptr;
    stDef_FishEye vm_stFish{};
    QPoint vm_ptDrag{-1, -1};
    bool vm_bTracked = false;
    std::vector<BYTE> vm_vScaled;
    int vm_nScaleW = 0, vm_nScaleH = 0;
    SwsContext *vm_pSws = nullptr;
    std::vector<BYTE> vm_vPicture; // the picture copied out of the block
    BITMAPINFOHEADER vm_bmi{};
    uint64_t vm_nPicTm = 0;
    int vm_nPicH = 0;
    int vm_nStatus = 0;
    const QImage *vm_pStatusImg = nullptr;
    uint64_t vm_nDrawn = 0;
    QSize vm_szLastDrawn;
    QTimer vm_tmDraw;
};
