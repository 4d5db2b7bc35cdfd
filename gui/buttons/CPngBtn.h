#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QImage>
#include <QPushButton>

#include <memory>

// Push button whose faces are PNG images: normal, hot (pointer over it), disabled and, in
// main-button mode, pressed. Optional hover face colours. A click is the clicked() signal.
class CPngBtn : public QPushButton
{
    Q_OBJECT
public:
    // Caption of a disabled button.
    static constexpr COLORREF vs_clrTextDisabled = RGB(128, 128, 128);

    explicit CPngBtn(QWidget *pl_pParent = nullptr);
    ~CPngBtn() override;

    // Caption and tool tip vl_sText; vl_sText2 is not used.
    void m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const CRect &vl_rc, const QString &vl_sText,
                    const QString &vl_sText2, bool vl_bMainBtn);
    // Image files; an empty path means no image for that state (the normal one is always
    // loaded). An unreadable file gives no image for its state.
    void m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot, const QString &vl_sDisable,
                    const QString &vl_sPress);
    // The same from the resources of a module (see CSFunc::s_F_img_GetImgFromRC).
    void m_S_SetPng(const QString &vl_sModule, const QString &vl_sResType, DWORD vl_nNormal, DWORD vl_nHot,
                    DWORD vl_nDisable, DWORD vl_nPress);
    // Face colours away from and under the pointer; no repaint until the pointer moves.
    void m_S_SetHotColor(DWORD vl_clrNormal, DWORD vl_clrHot);
    void m_S_SetMainBtnType();
    // Face colour now (as the base button's face setter) and the caption's colours away from
    // and under the pointer.
    void m_S_SetFaceColor(COLORREF vl_clr);
    void m_S_SetTextColor(COLORREF vl_clrText, COLORREF vl_clrTextHot);
    static QImage s_F_p_GetBmpFromRC(const QString &vl_sModule, DWORD vl_nID, const QString &vl_sResType);

    DWORD m_F_n_ID() const { return m_nID; }
    COLORREF m_F_clr_Face() const { return m_clrFace; }
    bool m_F_b_HasImage(int vl_nState) const;

protected:
    void mouseMoveEvent(QMouseEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;

public:
    // The width of the picture, the gap and the caption as painted side by side.
    int m_F_n_ContentWidth() const;

private:
    // Hands images to the face painter: normal, hot and disabled (any may be null).
    void m_S_SetImage(const QImage *pl_pNormal, const QImage *pl_pHot, const QImage *pl_pDisabled);
    void m_S_HandAll();
    void m_S_ClearImages();

    std::unique_ptr<QImage> m_pImgNormal;
    std::unique_ptr<QImage> m_pImgHot;
    std::unique_ptr<QImage> m_pImgDisable;
    std::unique_ptr<QImage> m_pImgPress;
    int m_nTracking = 0;
    int m_nHotColor = 0;
    int m_nMainBtn = 0;
    int m_nRestore = 0;
    COLORREF m_clrNormal = RGB(30, 30, 30);
    COLORREF m_clrHot = 0;

    // What the face shows.
    QImage m_imgFace[3]; // normal, hot, disabled as handed over; null when none
    COLORREF m_clrFace = RGB(30, 30, 30);
    COLORREF m_clrText = RGB(254, 254, 254);
    COLORREF m_clrTextHot = RGB(80, 80, 80);
    bool m_bHighlight = false;
    DWORD m_nID = 0;
};
