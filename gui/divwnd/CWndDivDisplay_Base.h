#pragma once

#include "base/media/CDewarp.h"
#include "global/shm/stDef_DecVideo.h"
#include "gui/divwnd/stDef_WndViewChInfo.h"
#include "gui/render/CRender.h"
#include "gui/transparent/CTransparentWnd.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class CWndDivView_Base;
struct SwsContext;

struct stDef_WndDivDisplayInit
{
    CWndDivView_Base *pView = nullptr;
    uint32_t nIndex = 0; // cell number
    uint8_t bRenderType = 0;
};

// The drawing surface of a cell: draws decoded YV12 pictures (fisheye pictures cut to a
// square, scaled to at most 1920 x 1920 and dewarped) from a draw thread into its surface,
// shows a status picture in place of video, carries a red text overlay and forwards the
// mouse to its view.
class CWndDivDisplay_Base : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMaxFishSide = 1920;
    static constexpr int vs_nScaledSize = 1920 * 1920 * 3 / 2;

    explicit CWndDivDisplay_Base(QWidget *pl_pParent = nullptr);
    ~CWndDivDisplay_Base() override;

    virtual bool m_F_b_Init(stDef_WndDivDisplayInit vl_init);
    virtual void m_S_DeleteSelf(CWndDivDisplay_Base **pl_pSelf) = 0;
    virtual void m_S_SetChInfo(stDef_WndViewChInfo vl_info);
    // The picture shown in place of video (not owned; null: none).
    virtual void m_S_DrawImage(const QImage *pl_pImg);
    // Draw thread: the picture record of a decoded-picture block, vl_nPicLen bytes readable
    // from its picture start (the mapping's picture area).
    virtual void m_S_DrawVideo(const stDef_VideoDecInfo *pl_pInfo, size_t vl_nPicLen, CRect vl_rcSrc,
                               const stDef_FishEye *pl_pFish);
    virtual void m_S_OnPaint();
    virtual bool m_F_b_CheckFisheye() { return false; }

    void m_S_SetOsdString(const QString &vl_sText, bool vl_bFlag);
    void m_S_HideOsd();
    void m_S_Move();
    void m_S_SetRenderType(uint8_t vl_nType) { vm_nRenderType.store(vl_nType); }

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    bool m_F_b_HasOsd() const { return vm_pOsd != nullptr; }
    CTransparentWnd *m_F_p_Osd() const { return vm_pOsd; }
    const QString &m_F_s_OsdText() const { return vm_sOsdText; }
    const QImage *m_F_p_StatusImage() const { return vm_pStatus.load(); }
    stDef_WndViewChInfo m_F_st_ChInfo() const { return vm_chInfo; }
    // What the last m_S_DrawVideo handed the renderer (draw thread's values).
    BITMAPINFOHEADER m_F_bmi_LastDrawn() const { return vm_bmiLast; }
    const std::vector<unsigned char> &m_F_v_Square() const { return vm_vSquare; }
    bool m_F_b_HasScaler() const { return vm_pScaler != nullptr; }
    bool m_F_b_HasDewarp() const { return vm_pDewarp != nullptr; }

protected:
    const unsigned char *m_F_p_Dewarping(const unsigned char *pl_pPic, size_t vl_nLen, const stDef_FishEye *pl_pFish,
                                         int vl_nSide);
    int m_F_b_DewarpClear();

    void paintEvent(QPaintEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void wheelEvent(QWheelEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

    CWndDivView_Base *vm_pView = nullptr;
    stDef_WndViewChInfo vm_chInfo;
    std::atomic<const QImage *> vm_pStatus{nullptr};
    CRender vm_render;
    bool vm_bTracked = false;
    std::atomic<uint8_t> vm_nRenderType{0};
    QPointer<CTransparentWnd> vm_pOsd;
    QString vm_sOsdText;
    QFont vm_fontOsd;
    uint8_t vm_bOsdFlag = 1;
    CRect vm_rcTarget, vm_rcLastClient, vm_rcLastSrc;
    int vm_nLastFit = -1;
    CDewarp *vm_pDewarp = nullptr;
    SwsContext *vm_pScaler = nullptr;
    std::vector<unsigned char> vm_vSquare, vm_vScaled;
    int vm_nPicW = 0, vm_nPicH = 0;
    std::shared_ptr<CDrawSurface> vm_pSurface;
    bool vm_bCreated = false;
    BITMAPINFOHEADER vm_bmiLast{};
};
