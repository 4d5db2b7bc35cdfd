/*
 * Paints a list's header bar from a vector of column records and runs the check boxes that sit in
 * it. A record's place in the vector must equal its column number, because most lookups go by
 * position while painting goes by the stored number. Check boxes are real child widgets, created
 * by the first paint that finds their section visible. A click flips the state in the record and
 * then posts sig_CheckAll. The text fitting, margin and box drawing helpers are static so that
 * list rows can look the same as the header.
 */
#include "gui/list/CHeaderCtrlEx.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{
// Grey levels of the enabled tick, rows 1 to 9 (rows 0 and 10 are white).
constexpr unsigned char vs_tick[9][11] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xDF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAF, 0x00, 0x0F, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x0F, 0x00, 0x7F, 0xFF},
    {0xFF, 0xFF, 0x7F, 0xCF, 0xFF, 0xFF, 0x4F, 0x00, 0x2F, 0xFF, 0xFF},
    {0xFF, 0x9F, 0x00, 0x0F, 0xCF, 0xAF, 0x00, 0x00, 0xCF, 0xFF, 0xFF},
    {0xFF, 0xEF, 0x2F, 0x00, 0x00, 0x0F, 0x00, 0x7F, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xEF, 0x3F, 0x00, 0x00, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0x5F, 0x00, 0xCF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

QImage MakeTick(bool vl_bEnabled)
{
    QImage img(11, 11, QImage::Format_RGB32);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
        {
            int g = y >= 1 && y <= 9 ? vs_tick[y - 1][x] : 0xFF;
            if (!vl_bEnabled) // 0..255 onto 112..230
                g = 112 + g * (230 - 112) / 255;
            // The integer scaling keeps the ends exact when disabled: 0 becomes 112, 255 becomes
            // 230, and 127 becomes 112 + 58 = 170.
            img.setPixel(x, y, qRgb(g, g, g));
        }
    return img;
}

constexpr QRgb vs_clrBar = qRgb(240, 240, 240);
constexpr QRgb vs_clrLine = qRgb(170, 170, 170);
} // namespace

// ---- CButtonExHeader ----

CButtonExHeader::CButtonExHeader(QWidget *pl_pParent) : QAbstractButton(pl_pParent)
{
}

CButtonExHeader::~CButtonExHeader() = default;

void CButtonExHeader::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    dc.setClipRect(QRect(0, 0, std::min(13, width()), height()));
    CHeaderCtrlEx::s_S_DrawCheckBox(&dc, QPoint(0, 0), m_bChecked, isEnabled());
}

void CButtonExHeader::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    // The test must come before the base call, which ends the pressed state and emits clicked().
    // Toggling first also means that receivers of clicked() already see the new state. A release
    // outside the button changes nothing.
    if (pl_pEvent->button() == Qt::LeftButton && isDown() && hitButton(pl_pEvent->position().toPoint()))
    {
        m_bChecked = !m_bChecked;
        update();
    }
    QAbstractButton::mouseReleaseEvent(pl_pEvent);
}

// ---- CHeaderCtrlEx ----

CHeaderCtrlEx::CHeaderCtrlEx(QWidget *pl_pParent) : QHeaderView(Qt::Horizontal, pl_pParent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

CHeaderCtrlEx::~CHeaderCtrlEx()
{
    // The boxes are children of this widget; deleting them here detaches them from it, so the base
    // destructor does not meet them again.
    m_S_DeleteAllColumn();
}

void CHeaderCtrlEx::m_S_SetHeaderColumnData(stDef_HeaderColumnData vl_data)
{
    vl_data.vm_pCheckBox = nullptr; // the window is made by the first paint
    // Records are only appended, so callers must add columns in ascending order without gaps for
    // position and vm_nColumn to agree.
    m_records.push_back(std::move(vl_data));
    viewport()->update();
}

const CHeaderCtrlEx::stDef_HeaderColumnData *CHeaderCtrlEx::m_F_p_Record(int vl_nColumn) const
{
    if (vl_nColumn < 0 || vl_nColumn >= int(m_records.size()))
        return nullptr;
    // The pointer leads into the vector, so it must not be kept across adding or deleting records.
    return &m_records[size_t(vl_nColumn)];
}

int CHeaderCtrlEx::m_F_n_GetHeaderColumnCheckBoxState(int vl_nColumn) const
{
    const stDef_HeaderColumnData *pRec = m_F_p_Record(vl_nColumn);
    return pRec ? pRec->vm_nCheckState : -1;
}

void CHeaderCtrlEx::m_S_DeleteHeaderColumnData(int vl_nColumn)
{
    if (vl_nColumn >= 0 && vl_nColumn < int(m_records.size()))
    {
        // The box is removed by position and the record below by its number. Clearing the pointer
        // here keeps the second delete harmless when both find the same record.
        delete m_records[size_t(vl_nColumn)].vm_pCheckBox;
        m_records[size_t(vl_nColumn)].vm_pCheckBox = nullptr;
    }
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [&](const stDef_HeaderColumnData &r) { return r.vm_nColumn == vl_nColumn; });
    if (it == m_records.end())
        return;
    delete it->vm_pCheckBox;
    it = m_records.erase(it);
    // Later columns move up one place: keep number and position in step.
    for (; it != m_records.end(); ++it)
    {
        --it->vm_nColumn;
        // The id follows the new number, since the click handler derives the column from it: after
        // column 1 is deleted, the box of column 2 changes from id 1002 to 1001.
        if (it->vm_pCheckBox)
            it->vm_pCheckBox->setProperty("qxCtrlID", vs_nFirstBoxID + it->vm_nColumn);
    }
    viewport()->update();
}

void CHeaderCtrlEx::m_S_SetColumnText(int vl_nColumn, QString vl_sText)
{
    // No repaint is requested here; the list's own m_S_SetColumnText does that after calling this.
    if (vl_nColumn >= 0 && vl_nColumn < int(m_records.size()))
        m_records[size_t(vl_nColumn)].vm_sText = std::move(vl_sText);
}

void CHeaderCtrlEx::m_S_SetColumnCheckBoxEnable(int vl_nColumn, bool vl_bEnable)
{
    if (vl_nColumn < 0 || vl_nColumn >= int(m_records.size()))
        return;
    stDef_HeaderColumnData &rec = m_records[size_t(vl_nColumn)];
    // Once the box exists it alone holds the enabled state, and vm_bEnable is no longer updated.
    // Before that, the record keeps the value for the paint that creates the box. The getter
    // follows the same precedence.
    if (rec.vm_pCheckBox)
        rec.vm_pCheckBox->setEnabled(vl_bEnable);
    else
        rec.vm_bEnable = vl_bEnable;
}

bool CHeaderCtrlEx::m_F_b_GetColumnCheckBoxEnable(int vl_nColumn) const
{
    const stDef_HeaderColumnData *pRec = m_F_p_Record(vl_nColumn);
    if (!pRec)
        return false;
    return pRec->vm_pCheckBox ? pRec->vm_pCheckBox->isEnabled() : pRec->vm_bEnable;
}

void CHeaderCtrlEx::m_S_DeleteAllColumn()
{
    for (stDef_HeaderColumnData &rec : m_records)
    {
        delete rec.vm_pCheckBox;
        rec.vm_pCheckBox = nullptr;
    }
    m_records.clear();
}

void CHeaderCtrlEx::OnBnClickedCheckBox(UINT vl_nID)
{
    const int nColumn = int(vl_nID) - vs_nFirstBoxID;
    if (nColumn < 0 || nColumn >= int(m_records.size()))
        return;
    stDef_HeaderColumnData &rec = m_records[size_t(nColumn)];
    rec.vm_nCheckState = rec.vm_nCheckState == 1 ? 0 : 1;
    // A copy goes into the queued call, so each click reports its own state even if another click
    // follows before delivery.
    const int nState = rec.vm_nCheckState;
    // Posted: the list sees it after the click is fully handled.
    QMetaObject::invokeMethod(
        this, [this, nColumn, nState] { emit sig_CheckAll(nColumn, nState); }, Qt::QueuedConnection);
}

QString CHeaderCtrlEx::s_F_s_FitText(const QFontMetrics &vl_fm, const QString &vl_sText, int vl_nWidth)
{
    if (vl_fm.horizontalAdvance(vl_sText) <= vl_nWidth)
        return vl_sText;
    // Tries ever shorter prefixes, measuring each one with its dots, because the width of a string
    // need not be the sum of its characters' widths.
    for (qsizetype k = vl_sText.size() - 1; k >= 1; --k)
    {
        const QString s = vl_sText.left(k) + QStringLiteral("...");
        if (vl_fm.horizontalAdvance(s) <= vl_nWidth)
            return s;
    }
    return vl_nWidth >= 0 ? QStringLiteral("...") : vl_sText;
}

int CHeaderCtrlEx::s_F_n_TextRect(const QRect &vl_rcCell, bool vl_bCheckBox, QRect &vl_rcText)
{
    // Windows-style edges: right is one past the last pixel.
    const int nLeft = vl_rcCell.x(), nRight = vl_rcCell.x() + vl_rcCell.width();
    const int nTextLeft = nLeft + (vl_bCheckBox ? 21 : 5);
    const int nTextRight = nRight - 5;
    // The rectangle is cut off at width 0, but the returned width may go negative, which
    // s_F_s_FitText treats specially. A cell 100 wide with a box gives 74 for both; one 20 wide
    // gives a rectangle of 0 and returns -6.
    vl_rcText = QRect(nTextLeft, vl_rcCell.y(), std::max(0, nTextRight - nTextLeft), vl_rcCell.height());
    return vl_rcCell.width() - (vl_bCheckBox ? 26 : 10);
}

const QImage &CHeaderCtrlEx::s_F_img_Tick(bool vl_bEnabled)
{
    // Both pictures are built once, on first use, and shared by the header boxes and the list
    // rows.
    static const QImage vs_on = MakeTick(true), vs_off = MakeTick(false);
    return vl_bEnabled ? vs_on : vs_off;
}

void CHeaderCtrlEx::s_S_DrawCheckBox(QPainter *pl_pDC, QPoint vl_pt, bool vl_bChecked, bool vl_bEnabled)
{
    // The grey square is filled first; the 11 x 11 inside then covers all but a one-pixel frame.
    pl_pDC->fillRect(QRect(vl_pt, QSize(13, 13)), QColor(112, 112, 112));
    const QPoint ptIn = vl_pt + QPoint(1, 1);
    if (vl_bChecked)
        pl_pDC->drawImage(ptIn, s_F_img_Tick(vl_bEnabled));
    else
        pl_pDC->fillRect(QRect(ptIn, QSize(11, 11)), vl_bEnabled ? QColor(255, 255, 255) : QColor(230, 230, 230));
}

QRect CHeaderCtrlEx::m_F_rc_Section(int vl_nColumn) const
{
    // A record is added before its section exists, so a number beyond count() is possible; the
    // invalid rectangle makes the paint skip it. A section of width 0 gives an invalid rectangle
    // too.
    if (vl_nColumn < 0 || vl_nColumn >= count())
        return QRect();
    return QRect(sectionViewportPosition(vl_nColumn), 0, sectionSize(vl_nColumn), viewport()->height());
}

QSize CHeaderCtrlEx::sizeHint() const
{
    QSize sz = QHeaderView::sizeHint();
    // A default height of 20 becomes 16, and any column with a check box raises that to 19.
    sz.setHeight(s_F_n_LowHeight(sz.height()));
    // A column's check box sits 3 pixels from the top and needs as much below it.
    for (const stDef_HeaderColumnData &rec : m_records)
        if (rec.vm_nCheckState != -1)
            sz.setHeight(std::max(sz.height(), 3 + 13 + 3));
    return sz;
}

void CHeaderCtrlEx::paintEvent(QPaintEvent *)
{
    QPainter dc(viewport());
    dc.setFont(font());
    dc.setPen(Qt::black);
    const QRect rcClient = viewport()->rect();
    dc.fillRect(rcClient, QColor(vs_clrBar));
    const QPen penText(Qt::black), penLine(QColor(vs_clrLine), 1);
    dc.setPen(penLine);
    dc.drawLine(rcClient.left(), rcClient.bottom(), rcClient.right(), rcClient.bottom());
    const QFontMetrics fm(font());

    for (stDef_HeaderColumnData &rec : m_records)
    {
        const QRect rc = m_F_rc_Section(rec.vm_nColumn);
        if (!rc.isValid())
            continue;
        const int nRight = rc.x() + rc.width(); // one past the last pixel
        dc.setPen(penLine);
        dc.drawLine(nRight, rc.top(), nRight, rc.top() + rc.height());

        QRect rcText;
        const int nAvail = s_F_n_TextRect(rc, rec.vm_nCheckState != -1, rcText);
        const int nAlign = rec.vm_nFormat & 3;
        if (nAlign != 3)
        {
            const Qt::Alignment al = nAlign == 1 ? Qt::AlignRight : nAlign == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
            dc.setPen(penText);
            dc.drawText(rcText, int(al | Qt::AlignVCenter | Qt::TextSingleLine),
                        s_F_s_FitText(fm, rec.vm_sText, nAvail));
        }

        // The section's position is known here, so the box can be placed at once. Clearing
        // vm_bCreatePending below keeps later paints from making a second one.
        if (rec.vm_bCreatePending && (rec.vm_nCheckState == 0 || rec.vm_nCheckState == 1))
        {
            auto *pBox = new CButtonExHeader(this);
            const int nID = vs_nFirstBoxID + rec.vm_nColumn;
            pBox->setProperty("qxCtrlID", nID);
            pBox->setGeometry(rc.x() + 4, rc.y() + 3, 13, 13);
            pBox->setEnabled(rec.vm_bEnable);
            connect(pBox, &QAbstractButton::clicked, this, [this, pBox] {
                // The id is read at click time rather than captured, because deleting an earlier
                // column renumbers the box. Ids past 1063, from column 64 on, are ignored.
                const int nBoxID = pBox->property("qxCtrlID").toInt();
                if (nBoxID >= vs_nFirstBoxID && nBoxID <= vs_nLastBoxID)
                    OnBnClickedCheckBox(UINT(nBoxID));
            });
            pBox->show();
            rec.vm_pCheckBox = pBox;
            rec.vm_bCreatePending = false;
        }
        if (rec.vm_nCheckState != -1 && rec.vm_pCheckBox)
        {
            // The box follows its section when it moves and shrinks with it: a section 30 wide
            // shows all 13 pixels, one 10 wide shows 6, and one 3 wide gives -1, cut to 0.
            const int nW = std::min(rc.x() + 17, nRight) - (rc.x() + 4);
            const QRect rcBox(rc.x() + 4, rc.y() + 3, std::max(0, nW), 13);
            if (rec.vm_pCheckBox->geometry() != rcBox)
                rec.vm_pCheckBox->setGeometry(rcBox);
        }
    }
}
