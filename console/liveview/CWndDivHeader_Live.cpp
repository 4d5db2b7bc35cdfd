/*
 * Draws the two title bars of a live tile: camera name and recording letter at the top, stream
 * figures and people counts at the bottom. The setters compare new values with the stored ones and
 * mark the bar dirty when something differs. The next paint then renders the whole bar into a
 * pixmap, and later paints copy that pixmap, which keeps frequent repaints over video cheap. The
 * kind and the overlap mode are set by m_F_b_InitHeader and decide which content is drawn and
 * whether the background is transparent.
 */
#include "console/liveview/CWndDivHeader_Live.h"

#include "base/xml/CXmlObj.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace
{
    // Eight outline offsets and the text's own offset, left-aligned and right-aligned.
    constexpr QPoint kLeftOutline[8] = {{2, 0}, {3, 0}, {4, 0}, {2, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}};
    // The middle of its ring: the outline covers x 2..4 and y 0..2 except (3, 1) itself. The
    // right-aligned set does the same around (-4, 1).
    constexpr QPoint kLeftText{3, 1};
    constexpr QPoint kRightOutline[8] = {{-5, 0}, {-4, 0}, {-3, 0}, {-5, 1}, {-3, 1}, {-5, 2}, {-4, 2}, {-3, 2}};
    constexpr QPoint kRightText{-4, 1};

    // Draws the text eight times in the outline colour and once on top in its own. The order
    // matters, as a later outline pass would cover the text. This keeps it readable over a bright
    // picture.
    void Outlined(QPainter &vl_dc, const QRect &vl_rc, bool vl_bRight, const QString &vl_sText, QRgb vl_clr)
    {
        const int flags = (vl_bRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
        vl_dc.setPen(QColor::fromRgb(CWndDivHeader_Live::vs_clrOutline));
        for (const QPoint &o : vl_bRight ? kRightOutline : kLeftOutline)
            vl_dc.drawText(vl_rc.translated(o), flags, vl_sText);
        vl_dc.setPen(QColor::fromRgb(vl_clr));
        vl_dc.drawText(vl_rc.translated(vl_bRight ? kRightText : kLeftText), flags, vl_sText);
    }
}

CWndDivHeader_Live::CWndDivHeader_Live(CEnvObj *pl_pEnv) : vm_pEnv(pl_pEnv)
{
    setObjectName(QStringLiteral("CWndDivHeader_Live"));
}

CWndDivHeader_Live::~CWndDivHeader_Live() = default;

bool CWndDivHeader_Live::m_F_b_InitHeader(stDef_WndDivHeaderLiveInit vl_init)
{
    vm_nKind = vl_init.nKind;
    vm_bOverlap = vl_init.bOverlap != 0;
    // With overlap nothing is painted where the bar is black: the picture below shows.
    setAttribute(Qt::WA_NoSystemBackground, vm_bOverlap);
    setAttribute(Qt::WA_TranslucentBackground, vm_bOverlap);
    setAutoFillBackground(false);
    const bool ok = m_F_b_Init({vl_init.pView, uint32_t(vl_init.nIndex)});
    if (ok)
        raise();
    return ok;
}

// Clears the caller's pointer before the object goes. The bar must come from new, and no member
// may be touched after this call.
void CWndDivHeader_Live::m_S_DeleteSelf(CWndDivHeader_Base **pl_pSelf)
{
    if (pl_pSelf)
        *pl_pSelf = nullptr;
    delete this;
}

// The camera name is read here and kept, so a name changed in the document appears after the next
// call. Numbers outside 0..63 leave the name empty.
void CWndDivHeader_Live::m_S_SetChInfo(int vl_nDevice, int vl_nChannel)
{
    vm_sName.clear();
    if (vm_pEnv && vl_nDevice >= 0 && vl_nDevice <= 63 && vl_nChannel >= 0 && vl_nChannel <= 63)
        vm_sName = vm_pEnv->m_F_p_GetSystemXML()->m_F_s_GetValue(
            QString::asprintf("/root/Device/D%03d/C%03d", vl_nDevice, vl_nChannel), QStringLiteral("Name"));
    vm_bDirty = true;
    CWndDivHeader_Base::m_S_SetChInfo(vl_nDevice, vl_nChannel);
}

void CWndDivHeader_Live::m_S_Changed()
{
    vm_bDirty = true;
    update();
}

void CWndDivHeader_Live::resizeEvent(QResizeEvent *pl_pEvent)
{
    vm_bDirty = true;
    CWndDivHeader_Base::resizeEvent(pl_pEvent);
}

// Unchanged values return early, so regular title updates do not cause a new rendering.
void CWndDivHeader_Live::m_S_SetTop(bool vl_bName, int vl_nRecord)
{
    if (vl_bName == vm_bName && vl_nRecord == vm_nRecord)
        return;
    vm_bName = vl_bName;
    vm_nRecord = vl_nRecord;
    m_S_Changed();
}

void CWndDivHeader_Live::m_S_SetBottom(int vl_nFps, int vl_nBitrate, const stDef_PeopleCounts &vl_counts)
{
    if (vl_nFps == vm_nFps && vl_nBitrate == vm_nBitrate && vl_counts == vm_counts)
        return;
    vm_nFps = vl_nFps;
    vm_nBitrate = vl_nBitrate;
    vm_counts = vl_counts;
    m_S_Changed();
}

// A negative value hides its half. 25 and 1500 give "FPS:25   Bitrate:1500Kbps"; 5 and -1 give
// "FPS:05".
QString CWndDivHeader_Live::s_F_s_Figures(int vl_nFps, int vl_nBitrate)
{
    if (vl_nFps >= 0 && vl_nBitrate >= 0)
        return QString::asprintf("FPS:%02d   Bitrate:%04dKbps", vl_nFps, vl_nBitrate);
    if (vl_nFps >= 0)
        return QString::asprintf("FPS:%02d", vl_nFps);
    if (vl_nBitrate >= 0)
        return QString::asprintf("Bitrate:%04dKbps", vl_nBitrate);
    return QString();
}

QString CWndDivHeader_Live::s_F_s_RecordLetter(int vl_nIndicator)
{
    static const char *const kLetters[5] = {"", "R", "M", "D", "E"};
    return vl_nIndicator >= 1 && vl_nIndicator <= 4 ? QString::fromLatin1(kLetters[vl_nIndicator]) : QString();
}

// Event recording wins over the mode: while recording, type 2 gives 2 ("M"), but with the event
// flag set it gives 4 ("E").
int CWndDivHeader_Live::s_F_n_RecordIndicator(uint8_t vl_byRecordNow, uint8_t vl_byEventForced, uint8_t vl_byRecordType)
{
    if (!vl_byRecordNow)
        return 0;
    return vl_byEventForced ? 4 : int(vl_byRecordType);
}

// Follows the same conditions as m_S_Render without drawing. A change to what one of them shows
// has to be made in both.
QStringList CWndDivHeader_Live::m_F_sl_Pieces() const
{
    QStringList sl;
    if (vm_nDevice < 0 || vm_nChannel < 0)
        return sl;
    if (vm_nKind == 0)
    {
        if (vm_bName)
            sl << QString::asprintf("C%02d ", vm_nDevice + 1) + vm_sName;
        if (const QString s = s_F_s_RecordLetter(vm_nRecord); !s.isEmpty())
            sl << s;
        return sl;
    }
    if (const QString s = s_F_s_Figures(vm_nFps, vm_nBitrate); !s.isEmpty())
        sl << s;
    for (int i = 0; i < 2; ++i)
        if (vm_counts.bPresent[i])
            sl << QString::asprintf("   In[%d]:", i) << QString::number(vm_counts.nIn[i])
               << QString::asprintf(" Out[%d]:", i) << QString::number(vm_counts.nOut[i]);
    return sl;
}

void CWndDivHeader_Live::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    m_S_OnPaint(dc);
}

void CWndDivHeader_Live::m_S_OnPaint(QPainter &vl_dc)
{
    if (vm_bDirty || vm_pixBar.size() != size())
        m_S_Render();
    vl_dc.drawPixmap(0, 0, vm_pixBar);
}

void CWndDivHeader_Live::m_S_Render()
{
    // Drawn into a memory picture, copied in one step.
    vm_bDirty = false;
    QPixmap &mem = vm_pixBar;
    mem = QPixmap(size());
    mem.fill(vm_bOverlap ? QColor(Qt::transparent) : QColor::fromRgb(vs_clrStrip));
    // A bar of zero size yields a null pixmap, on which no painter can work.
    if (vm_nDevice >= 0 && vm_nChannel >= 0 && !mem.isNull())
    {
        QPainter dc(&mem);
        dc.setFont(font());
        const QRect rc = mem.rect();
        if (vm_nKind == 0)
        {
            // The right 21 pixels stay free, so a long name is cut off before it reaches the
            // recording letter.
            if (vm_bName)
                Outlined(dc, rc.adjusted(0, 0, -21, 0), false, QString::asprintf("C%02d ", vm_nDevice + 1) + vm_sName,
                         vs_clrText);
            if (const QString s = s_F_s_RecordLetter(vm_nRecord); !s.isEmpty())
                Outlined(dc, rc, true, s, vs_clrRecord);
        }
        else
        {
            QRect rcText = rc.adjusted(0, 0, -7, 0);
            const QFontMetrics fm(dc.font());
            auto piece = [&](const QString &s, QRgb clr) {
                Outlined(dc, rcText, false, s, clr);
                // The next piece starts where this one ends: after a piece 40 pixels wide the left
                // edge moves 40 pixels on. That lets neighbouring pieces have different colours on
                // one line.
                rcText.setLeft(rcText.left() + fm.horizontalAdvance(s));
            };
            if (const QString s = s_F_s_Figures(vm_nFps, vm_nBitrate); !s.isEmpty())
                piece(s, vs_clrText);
            for (int i = 0; i < 2; ++i)
            {
                if (!vm_counts.bPresent[i])
                    continue;
                piece(QString::asprintf("   In[%d]:", i), 0xFFFFFFFF);
                piece(QString::number(vm_counts.nIn[i]), vs_clrIn);
                piece(QString::asprintf(" Out[%d]:", i), 0xFFFFFFFF);
                piece(QString::number(vm_counts.nOut[i]), vs_clrOut);
            }
        }
    }
}
