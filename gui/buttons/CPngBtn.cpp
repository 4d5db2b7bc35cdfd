/*
 * Draws a push button from pictures and a caption in two stages. Both m_S_SetPng overloads load
 * source pictures into m_pImgNormal and its siblings; m_S_HandAll then passes them through
 * m_S_SetImage into m_imgFace, from which paintEvent draws. Mouse moves and leaves switch the
 * highlight and the face colour that paintEvent reads. In main-button mode a press or release
 * swaps what m_imgFace holds and leaves the sources alone, so the leave can hand the full set over
 * again.
 */
#include "gui/buttons/CPngBtn.h"

#include "base/CSFunc.h"
#include "gui/picture/CImageDecode.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace
{
// Pixels over transparent black, as the face draws them.
QImage ForFace(const QImage *img)
{
    // A null result marks the slot as having no picture; paintEvent tests for exactly that.
    if (img == nullptr || img->isNull())
        return QImage();
    return img->convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The face of a disabled button without a picture of its own: the normal picture in grey,
// half transparent.
QImage Greyed(const QImage &img)
{
    // Straight alpha lets the loop halve the alpha without rescaling the colours, which
    // premultiplied pixels would need.
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
    {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
        {
            // Squeezes the grey range to 64..191: black gives 0 / 2 + 64 = 64, white 255 / 2 + 64
            // = 191. An opaque pixel ends with alpha 127.
            const int g = qGray(line[x]) / 2 + 64;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

CPngBtn::CPngBtn(QWidget *pl_pParent) : QPushButton(pl_pParent)
{
    // The highlight starts in mouseMoveEvent, and without tracking Qt sends moves only while a
    // mouse button is held.
    setMouseTracking(true);
}

CPngBtn::~CPngBtn() = default;

// Resets the face and caption colours, so m_S_SetFaceColor and m_S_SetTextColor have to be called
// after this to have an effect.
void CPngBtn::m_S_Create(QWidget *pl_pParent, DWORD vl_nID, const CRect &vl_rc, const QString &vl_sText,
                         const QString &, bool vl_bMainBtn)
{
    setParent(pl_pParent);
    m_nID = vl_nID;
    setText(vl_sText);
    setGeometry(vl_rc.ToQRect());
    m_nMainBtn = vl_bMainBtn ? 1 : 0;
    setToolTip(vl_sText);
    m_S_SetFaceColor(RGB(30, 30, 30));
    m_clrText = RGB(254, 254, 254);
    m_clrTextHot = RGB(80, 80, 80);
    // Changing the parent hides a widget, so it has to be shown again.
    show();
}

// Drops the sources only; m_imgFace keeps its own pictures until the next m_S_HandAll.
void CPngBtn::m_S_ClearImages()
{
    m_pImgNormal.reset();
    m_pImgHot.reset();
    m_pImgDisable.reset();
    m_pImgPress.reset();
}

void CPngBtn::m_S_SetPng(const QString &vl_sNormal, const QString &vl_sHot, const QString &vl_sDisable,
                         const QString &vl_sPress)
{
    m_S_ClearImages();
    // An unreadable file still gives an image, in a failed (null) state.
    m_pImgNormal = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sNormal));
    if (!vl_sHot.isEmpty())
        m_pImgHot = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sHot));
    if (!vl_sDisable.isEmpty())
        m_pImgDisable = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sDisable));
    if (!vl_sPress.isEmpty())
        m_pImgPress = std::make_unique<QImage>(CImageDecode::s_F_img_DecodeFile(vl_sPress));
    m_S_HandAll();
}

void CPngBtn::m_S_SetPng(const QString &vl_sModule, const QString &vl_sResType, DWORD vl_nNormal, DWORD vl_nHot,
                         DWORD vl_nDisable, DWORD vl_nPress)
{
    m_S_ClearImages();
    auto fromRc = [&](DWORD id) -> std::unique_ptr<QImage> {
        QImage img = s_F_p_GetBmpFromRC(vl_sModule, id, vl_sResType);
        // A failed load becomes a null pointer here, so the test of m_pImgNormal below needs no
        // isNull().
        return img.isNull() ? nullptr : std::make_unique<QImage>(std::move(img));
    };
    m_pImgNormal = fromRc(vl_nNormal);
    m_pImgHot = fromRc(vl_nHot);
    m_pImgDisable = fromRc(vl_nDisable);
    m_pImgPress = fromRc(vl_nPress);
    if (!m_pImgNormal) // without the normal picture the button has none
        m_S_ClearImages();
    m_S_HandAll();
}

QImage CPngBtn::s_F_p_GetBmpFromRC(const QString &vl_sModule, DWORD vl_nID, const QString &vl_sResType)
{
    return CSFunc::s_F_p_GetBmpFromRC(vl_sModule, vl_nID, vl_sResType);
}

void CPngBtn::m_S_SetHotColor(DWORD vl_clrNormal, DWORD vl_clrHot)
{
    // Lets mouseMoveEvent run its hover handling even when there is no hot picture.
    m_nHotColor = 1;
    m_clrNormal = vl_clrNormal;
    m_clrHot = vl_clrHot;
}

void CPngBtn::m_S_SetMainBtnType()
{
    m_nMainBtn = 1;
}

// States are 0 normal, 1 hot, 2 disabled and 3 pressed; other numbers give false before the array
// is indexed. It looks at the sources, so a press or release does not change the answer.
bool CPngBtn::m_F_b_HasImage(int vl_nState) const
{
    const std::unique_ptr<QImage> *imgs[4] = {&m_pImgNormal, &m_pImgHot, &m_pImgDisable, &m_pImgPress};
    return vl_nState >= 0 && vl_nState < 4 && *imgs[vl_nState] && !(*imgs[vl_nState])->isNull();
}

// Replaces all three slots at once: a null argument empties its slot instead of keeping the former
// picture.
void CPngBtn::m_S_SetImage(const QImage *pl_pNormal, const QImage *pl_pHot, const QImage *pl_pDisabled)
{
    m_imgFace[0] = ForFace(pl_pNormal);
    m_imgFace[1] = ForFace(pl_pHot);
    m_imgFace[2] = ForFace(pl_pDisabled);
    update();
}

// The pressed picture is left out because it has no slot of its own; mousePressEvent puts it in
// the normal one.
void CPngBtn::m_S_HandAll()
{
    m_S_SetImage(m_pImgNormal.get(), m_pImgHot.get(), m_pImgDisable.get());
}

void CPngBtn::m_S_SetFaceColor(COLORREF vl_clr)
{
    m_clrFace = vl_clr;
    update();
}

void CPngBtn::m_S_SetTextColor(COLORREF vl_clrText, COLORREF vl_clrTextHot)
{
    m_clrText = vl_clrText;
    m_clrTextHot = vl_clrTextHot;
    update();
}

void CPngBtn::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // With neither hover colours nor a hot picture the highlight stays off, so the caption does
    // not take m_clrTextHot either.
    if (m_nHotColor == 0 && !m_pImgHot)
        return;
    if (m_nTracking == 0)
        m_nTracking = 1; // the leave is reported from now on
    if (m_nHotColor == 1)
        m_S_SetFaceColor(m_clrHot);
    // While a mouse button is held, moves also arrive from outside the button, hence the rectangle
    // test. The flag limits this repaint to the first move inside.
    if (!m_bHighlight && rect().contains(pl_pEvent->position().toPoint()))
    {
        m_bHighlight = true;
        update();
    }
    QPushButton::mouseMoveEvent(pl_pEvent);
}

void CPngBtn::leaveEvent(QEvent *pl_pEvent)
{
    m_bHighlight = false;
    if (m_nTracking != 0)
    {
        m_nTracking = 0;
        // mouseReleaseEvent left the disabled slot empty; the full set goes back once, and
        // m_nRestore is cleared so that later leaves skip it.
        if (m_nMainBtn == 1 && m_nRestore == 1)
        {
            m_nRestore = 0;
            m_S_HandAll();
        }
        m_S_SetFaceColor(m_clrNormal);
    }
    update();
    QPushButton::leaveEvent(pl_pEvent);
}

void CPngBtn::mousePressEvent(QMouseEvent *pl_pEvent)
{
    // The pressed picture takes the normal slot and the hot slot is emptied. paintEvent then falls
    // back to slot 0 even though the button is highlighted.
    if (m_nMainBtn == 1 && pl_pEvent->button() == Qt::LeftButton && m_pImgPress)
        m_S_SetImage(m_pImgPress.get(), nullptr, nullptr);
    QPushButton::mousePressEvent(pl_pEvent);
}

void CPngBtn::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    if (m_nMainBtn == 1 && pl_pEvent->button() == Qt::LeftButton)
    {
        // Ends the pressed look. Until the pointer leaves, the disabled slot is empty, so a button
        // disabled in between is drawn from the greyed normal picture.
        m_S_SetImage(m_pImgNormal.get(), m_pImgHot.get(), nullptr);
        m_nRestore = 1;
    }
    // The base class emits clicked() from here, so the pictures and m_nRestore are already up to
    // date when its handlers run.
    QPushButton::mouseReleaseEvent(pl_pEvent);
}

// Measures the normal slot whatever the state. A 16 pixel picture and a 40 pixel caption give 16 +
// 40 + 4 = 60; with either one missing the gap goes too.
int CPngBtn::m_F_n_ContentWidth() const
{
    const int nTextW = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    const int nImgW = m_imgFace[0].isNull() ? 0 : m_imgFace[0].width();
    return nImgW + nTextW + ((nImgW > 0 && nTextW > 0) ? 4 : 0);
}

void CPngBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QxColor(m_clrFace));
    const bool bEnabled = isEnabled();
    const QImage *pImg = &m_imgFace[0];
    // Declared outside the branches because pImg may point to it until the picture is drawn.
    QImage imgGrey;
    // The disabled state is tested first, so a disabled button ignores the highlight. A missing
    // hot picture falls back to the normal one.
    if (!bEnabled && !m_imgFace[2].isNull())
        pImg = &m_imgFace[2];
    else if (!bEnabled && !m_imgFace[0].isNull())
        pImg = &(imgGrey = Greyed(m_imgFace[0]));
    else if (bEnabled && m_bHighlight && !m_imgFace[1].isNull())
        pImg = &m_imgFace[1];
    // Image and caption side by side, centred together.
    const QString sText = text();
    const int nTextW = sText.isEmpty() ? 0 : fontMetrics().horizontalAdvance(sText);
    const int nImgW = pImg->isNull() ? 0 : pImg->width();
    const int nGap = (nImgW > 0 && nTextW > 0) ? 4 : 0;
    // For a width of 100, a 16 pixel picture and a 40 pixel caption, nX is (100 - 60) / 2 = 20 and
    // the caption starts at 20 + 16 + 4 = 40. Content wider than the button gives a negative start
    // and is cut at both ends.
    int nX = (width() - (nImgW + nGap + nTextW)) / 2;
    if (nImgW > 0)
    {
        p.drawImage(nX, (height() - pImg->height()) / 2, *pImg);
        nX += nImgW + nGap;
    }
    if (nTextW > 0)
    {
        if (!bEnabled)
            p.setPen(QxColor(vs_clrTextDisabled));
        else
            p.setPen(QxColor(m_bHighlight ? m_clrTextHot : m_clrText));
        p.drawText(QRect(nX, 0, nTextW, height()), Qt::AlignLeft | Qt::AlignVCenter, sText);
    }
    if (hasFocus())
    {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}
