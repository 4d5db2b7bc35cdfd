#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QImage>
#include <QPushButton>

#include <memory>

// A button of the tool box's tab row: flat, fixed font, selected and unselected colours.
class CTabBtn : public QPushButton
{
    Q_OBJECT
public:
    static constexpr COLORREF vs_rgbBackground = RGB(45, 45, 45);
    static constexpr COLORREF vs_rgbIsClickedBackground = RGB(30, 30, 30);
    static constexpr COLORREF vs_rgbTextColor = RGB(255, 255, 255);
    static constexpr COLORREF vs_rgbTextHotColor = RGB(0, 145, 245);
    static constexpr COLORREF vs_rgbIsClickedTextColor = RGB(0, 145, 245);

    explicit CTabBtn(QWidget *pl_pParent = nullptr);
    ~CTabBtn() override;

    void m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const QString &vl_sCaption, const QString &vl_sTip,
                    const CRect &vl_rc, int vl_nSetup);
    void m_S_SetBtnString(const QString &vl_sCaption, const QString &vl_sTip);
    // 1 selected; the colours follow.
    void m_S_SetBtnClickStatus(int vl_nStatus);
    // Normal, hot, disabled and pressed image files; the normal one is always loaded, the
    // others only when their path is not empty.
    void m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot, const QString &vl_sDisable,
                    const QString &vl_sPress);

    DWORD m_F_n_ID() const { return m_nID; }
    int m_F_n_ClickStatus() const { return m_nClickStatus; }
    int m_F_n_Setup() const { return m_nSetup; }
    COLORREF m_F_clr_Face() const { return m_clrFace; }
    COLORREF m_F_clr_Text() const { return m_clrText; }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void enterEvent(QEnterEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    void m_S_ApplyColours();

    int m_nClickStatus = 0;
    int m_nSetup = 0;
    std::unique_ptr<QImage> m_pImgNormal;
    std::unique_ptr<QImage> m_pImgHot;
    std::unique_ptr<QImage> m_pImgDisable;
    std::unique_ptr<QImage> m_pImgPress;
    COLORREF m_clrFace = vs_rgbBackground;
    COLORREF m_clrText = vs_rgbTextColor;
    COLORREF m_clrTextHot = vs_rgbTextHotColor;
    bool m_bHot = false;
    DWORD m_nID = 0;
};
