#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"
#include "gui/picture/CPicture.h"

#include <QPointer>
#include <QSlider>

#include <cstdint>
#include <functional>
#include <memory>

// A slider painted from pictures: a background stretched over the control, a thumb picture
// centred on the slider's own thumb and, once m_S_SetColor is called, the channel split at
// the load position into a loaded and a rest colour. Range, position, keyboard and thumb
// dragging stay QSlider's. Presses, releases and drags are told to the notify receiver.
class CGSlider : public QSlider
{
    Q_OBJECT
public:
    // The notification (WM_USER + 11) and its codes.
    static constexpr UINT vs_nMsgNotify = 1035;
    static constexpr WPARAM vs_nPress = 0;
    static constexpr WPARAM vs_nRelease = 1;
    static constexpr WPARAM vs_nDrag = 2;
    static constexpr uint32_t vs_nDragGap = 10; // ms between drag notifications

    explicit CGSlider(QWidget *pl_pParent = nullptr);
    explicit CGSlider(Qt::Orientation vl_orient, QWidget *pl_pParent = nullptr);
    ~CGSlider() override;

    // The receiver of sig_Notify; null: no notifications.
    void m_S_SetMsgHWND(QObject *pl_pWnd);
    // Position in range units; the channel is repainted only when the pixel offset changes.
    void m_S_SetLoadPosition(int vl_nPos);
    void m_S_SetColor(DWORD vl_clrRest, DWORD vl_clrLoaded);
    void m_S_SetBkImg(const QString &vl_sPath);
    void m_S_SetBkImg(UINT vl_nResID);
    void m_S_SetThumbImg(const QString &vl_sPath);
    void m_S_SetThumbImg(UINT vl_nResID);
    void m_S_SetBkTransparent(bool vl_bTransparent, COLORREF vl_clrKey);
    void m_S_SetThumbTransparent(bool vl_bTransparent, COLORREF vl_clrKey);

    // The slider's channel and thumb rectangles in client coordinates.
    CRect m_F_rc_Channel() const;
    CRect m_F_rc_Thumb() const;
    int m_F_n_LoadPosition() const { return m_nLoadPos; }
    // Where a thumb picture of that size is drawn: centred on the slider's thumb.
    static CRect s_F_rc_ThumbArea(const CRect &vl_rcThumb, int vl_nPicW, int vl_nPicH);
    // Load position in pixels for a channel width and range; 0 for an empty range.
    static int s_F_n_LoadPixels(int vl_nChannelW, int vl_nPos, int vl_nMin, int vl_nMax);

    // The clock of the drag pacing (ms); the system tick count by default.
    std::function<uint32_t()> vm_fnTick;

signals:
    // Message vs_nMsgNotify with the code (press, release, drag) and the slider.
    void sig_Notify(UINT vl_nMsg, WPARAM vl_nCode, CGSlider *pl_pSlider);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;

private:
    void m_S_DrawFace(QPainter *pl_pDC);
    void m_S_Notify(WPARAM vl_nCode);
    static void s_S_Load(std::unique_ptr<CPicture> &vl_pic, const QString &vl_sPath);
    static void s_S_Load(std::unique_ptr<CPicture> &vl_pic, UINT vl_nResID);

    std::unique_ptr<CPicture> m_pBk;
    std::unique_ptr<CPicture> m_pThumb;
    QPointer<QObject> m_pMsgWnd;
    uint32_t m_nLastNotify = 0;
    int m_nLoadPos = 0;
    COLORREF m_clrBkKey = 0xFFFFFF;
    COLORREF m_clrThumbKey = 0xFFFFFF;
    COLORREF m_clrLoaded = RGB(255, 0, 0);
    COLORREF m_clrRest = RGB(0, 255, 0);
    bool m_bBkTransparent = false;
    bool m_bThumbTransparent = false;
    bool m_bPressed = false;
    bool m_bColorOn = false;
};
