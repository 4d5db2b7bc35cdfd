#pragma once

#include "base/CRect.h"
#include "gui/core/QxColor.h"

#include <QImage>
#include <QPushButton>

#include <memory>

// Flat button that paints its own face colour and caption, with a normal and a hot image.
class CRimlessPngBtn : public QPushButton
{
    Q_OBJECT
public:
    explicit CRimlessPngBtn(QWidget *pl_pParent = nullptr);
    ~CRimlessPngBtn() override;

    void m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const CRect &vl_rc, const QString &vl_sCaption,
                    DWORD vl_clrFace, DWORD vl_clrText);
    // The hot image only when its path is not empty.
    void m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot);

    bool m_F_b_HasNormal() const { return !m_hNormal.isNull(); }
    bool m_F_b_HasHot() const { return !m_hHot.isNull(); }

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void enterEvent(QEnterEvent *pl_pEvent) override;
    void leaveEvent(QEvent *pl_pEvent) override;

private:
    std::unique_ptr<QImage> m_pImgNormal;
    std::unique_ptr<QImage> m_pImgHot;
    COLORREF m_clrFace = RGB(30, 30, 30);
    COLORREF m_clrText = RGB(254, 254, 254);
    QString m_sCaption;
    QImage m_hNormal; // the pixels drawn; null when there is no image
    QImage m_hHot;
    bool m_bHover = false;
    DWORD m_nID = 0;
};
