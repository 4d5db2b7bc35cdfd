/*
 * Paints a flat button with a picture above its caption. m_S_SetPng decodes the files and keeps
 * converted copies in m_hNormal and m_hHot; enter and leave events flip m_bHover, and paintEvent
 * chooses between the two copies. The base class painting is not called, so being pressed,
 * disabled or focused does not change the look.
 */
#include "gui/buttons/CRimlessPngBtn.h"

#include "gui/picture/CImageDecode.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>

CRimlessPngBtn::CRimlessPngBtn(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
}

CRimlessPngBtn::~CRimlessPngBtn() = default;

void CRimlessPngBtn::m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const CRect &vl_rc, const QString &vl_sCaption,
                                DWORD vl_clrFace, DWORD vl_clrText)
{
    setParent(pl_pParent);
    m_nID = vl_nID;
    setText(vl_sCaption);
    setGeometry(vl_rc.ToQRect());
    // paintEvent draws this copy, so a later setText() alone does not change the visible caption.
    m_sCaption = vl_sCaption;
    setToolTip(vl_sCaption);
    m_clrFace = vl_clrFace;
    m_clrText = vl_clrText;
    show();
    update();
}

void CRimlessPngBtn::m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot)
{
    m_pImgNormal.reset();
    m_pImgHot.reset();
    // Emptied first, because the copies below are made only from pictures that loaded; a failed
    // load must not leave the former picture on show.
    m_hNormal = QImage();
    m_hHot = QImage();
    m_pImgNormal = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sNormal));
    if (!vl_sHot.isEmpty())
        m_pImgHot = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sHot));
    if (!m_pImgNormal->isNull())
        m_hNormal = m_pImgNormal->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (m_pImgHot && !m_pImgHot->isNull())
        m_hHot = m_pImgHot->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    update();
}

void CRimlessPngBtn::enterEvent(QEnterEvent *pl_pEvent)
{
    // Enter and leave are enough for the hover state, so this button needs no mouse tracking.
    m_bHover = true;
    update();
    QPushButton::enterEvent(pl_pEvent);
}

void CRimlessPngBtn::leaveEvent(QEvent *pl_pEvent)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(pl_pEvent);
}

void CRimlessPngBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect rc = rect();
    p.fillRect(rc, QxColor(m_clrFace));
    // The image (hot under the pointer) centred in the upper half, above the caption.
    const QImage &img = (m_bHover && !m_hHot.isNull()) ? m_hHot : m_hNormal;
    // A height of 80 puts the caption at 80 / 2 - 4 = 36, and a picture 24 high then starts at (36
    // - 24) / 2 = 6. A picture taller than 36 starts at 0 and reaches under the caption, which is
    // drawn after it.
    const int nCaptionTop = rc.height() / 2 - 4;
    if (!img.isNull())
        p.drawImage((rc.width() - img.width()) / 2, std::max(0, (nCaptionTop - img.height()) / 2), img);
    p.setPen(QxColor(m_clrText));
    p.drawText(QRect(0, nCaptionTop, rc.width(), rc.height() - nCaptionTop), Qt::AlignHCenter | Qt::AlignTop,
               m_sCaption);
}
