/*
 * Draws a tab button entirely by itself: a filled face, then an optional image and the caption,
 * centred as one group. The click status and the setup value together choose the stored colours,
 * while hovering is tracked apart and only affects the image and the text colour at paint time.
 * The base class still handles clicks, but its own painting is replaced, so its checked or pressed
 * look does not appear.
 */
#include "gui/toolbox/CTabBtn.h"

#include "gui/picture/CImageDecode.h"

#include <QPainter>

CTabBtn::CTabBtn(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
}

CTabBtn::~CTabBtn() = default;

void CTabBtn::m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const QString &vl_sCaption, const QString &vl_sTip,
                         const CRect &vl_rc, int vl_nSetup)
{
    setParent(pl_pParent);
    m_nID = vl_nID;
    setText(vl_sCaption);
    setGeometry(vl_rc.ToQRect());
    setFlat(true);
    m_nSetup = vl_nSetup;
    setToolTip(vl_sTip);
    m_clrFace = vs_rgbBackground;
    m_clrText = vs_rgbTextColor;
    m_clrTextHot = vs_rgbTextHotColor;
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    setFont(font);
    // Changing the parent hides a widget in Qt, so it has to be shown again here.
    show();
    update();
}

void CTabBtn::m_S_SetBtnString(const QString &vl_sCaption, const QString &vl_sTip)
{
    setText(vl_sCaption);
    setToolTip(vl_sTip);
}

void CTabBtn::m_S_SetBtnClickStatus(int vl_nStatus)
{
    m_nClickStatus = vl_nStatus;
    m_S_ApplyColours();
}

void CTabBtn::m_S_ApplyColours()
{
    // A button with a nonzero setup value keeps the unselected colours whatever its status.
    const bool bSelected = m_nClickStatus == 1 && m_nSetup == 0;
    m_clrText = bSelected ? vs_rgbIsClickedTextColor : vs_rgbTextColor;
    m_clrFace = bSelected ? vs_rgbIsClickedBackground : vs_rgbBackground;
    update();
}

void CTabBtn::m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot, const QString &vl_sDisable,
                         const QString &vl_sPress)
{
    auto load = [](const QString &path) { return std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(path)); };
    m_pImgNormal = load(vl_sNormal);
    // An empty path also drops an image loaded by an earlier call.
    m_pImgHot = vl_sHot.isEmpty() ? nullptr : load(vl_sHot);
    m_pImgDisable = vl_sDisable.isEmpty() ? nullptr : load(vl_sDisable);
    m_pImgPress = vl_sPress.isEmpty() ? nullptr : load(vl_sPress); // loaded, never shown
    update();
}

void CTabBtn::enterEvent(QEnterEvent *pl_pEvent)
{
    m_bHot = true;
    update();
    QPushButton::enterEvent(pl_pEvent);
}

void CTabBtn::leaveEvent(QEvent *pl_pEvent)
{
    m_bHot = false;
    update();
    QPushButton::leaveEvent(pl_pEvent);
}

void CTabBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QxColor(m_clrFace));
    const QImage *pImg = m_pImgNormal.get();
    // A state image that is absent or null falls back to the normal one.
    if (!isEnabled() && m_pImgDisable && !m_pImgDisable->isNull())
        pImg = m_pImgDisable.get();
    else if (isEnabled() && m_bHot && m_pImgHot && !m_pImgHot->isNull())
        pImg = m_pImgHot.get();
    const QString sText = text();
    const int nTextW = sText.isEmpty() ? 0 : fontMetrics().horizontalAdvance(sText);
    const int nImgW = (pImg != nullptr && !pImg->isNull()) ? pImg->width() : 0;
    const int nGap = (nImgW > 0 && nTextW > 0) ? 4 : 0;
    // Image, gap and text are centred together: in 100 pixels, a 16-pixel image, the gap of 4 and
    // 40 pixels of text start at 20, and the text at 40.
    int nX = (width() - (nImgW + nGap + nTextW)) / 2;
    if (nImgW > 0)
    {
        p.drawImage(nX, (height() - pImg->height()) / 2, *pImg);
        nX += nImgW + nGap;
    }
    if (nTextW > 0)
    {
        // Hover text has the same colour as selected text, so while hovering only the face tells
        // the two apart.
        p.setPen(QxColor(m_bHot ? m_clrTextHot : m_clrText));
        p.drawText(QRect(nX, 0, nTextW, height()), Qt::AlignLeft | Qt::AlignVCenter, sText);
    }
}
