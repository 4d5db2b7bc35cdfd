/*
 * Draws a day's bitrate as one bar per minute and scrolls it sideways. m_S_SetDayInfo sizes the
 * minute table, m_S_SetBitrate fills it, and m_S_LayOut turns hours, cell width and widget size
 * into the content width, row height and scroll range. Painting and the tool tip both work from
 * those numbers and m_nScrollPos, so a pointer position leads back to the minute drawn there.
 */
#include "gui/chart/CBitrateView.h"

#include "base/CSFunc.h"
#include "gui/chart/BitrateChartMath.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

using namespace BitrateChartMath;

CBitrateView::CBitrateView(CBitrateLogView *pl_pOwner, QWidget *pl_pParent) : QWidget(pl_pParent), m_pOwner(pl_pOwner)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    m_pScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_pScrollBar->setRange(0, 0);
    // actionTriggered reports user actions but not setValue(), so the bar can be set from code
    // without coming back here.
    connect(m_pScrollBar, &QAbstractSlider::actionTriggered, this, &CBitrateView::m_S_OnScrollAction);
}

CBitrateView::~CBitrateView() = default;

int CBitrateView::m_F_n_ClientHeight() const
{
    return std::max(0, height() - m_pScrollBar->height());
}

void CBitrateView::m_S_SetDayInfo(UINT vl_nHours, const TIME_ZONE_INFORMATION *pl_pZone, uint64_t vl_nDayStart)
{
    // Refused before any member changes, so the former day stays whole. 25 hours covers the day on
    // which clocks go back.
    if (vl_nHours > vs_nMaxDayHours)
    {
        CSFunc::s_S_Debug("CBitrateView: a day of %u hours refused", vl_nHours);
        return;
    }
    m_nHours = vl_nHours;
    m_nMinutes = vl_nHours * 60;
    m_stZone = pl_pZone != nullptr ? *pl_pZone : TIME_ZONE_INFORMATION{};
    m_nDayStart = vl_nDayStart;
    // Discards the former values and sets every minute to 0; a day of 0 hours leaves the table
    // empty.
    m_vMinute.assign(m_nMinutes, stDef_Minute{});
    m_S_LayOut();
}

void CBitrateView::m_S_SetBitrate(UINT vl_nMinute, UINT vl_nValue, COLORREF vl_clr)
{
    // Minutes beyond the day, or sent before a day is set, are dropped silently.
    if (m_vMinute.empty() || vl_nMinute / 60 >= m_nHours || vl_nMinute >= m_vMinute.size())
        return;
    m_vMinute[vl_nMinute] = {vl_nValue, vl_clr};
}

const CBitrateView::stDef_Minute *CBitrateView::m_F_p_Minute(UINT vl_nMinute) const
{
    // The pointer is good until the next accepted m_S_SetDayInfo, which refills the table.
    return vl_nMinute < m_vMinute.size() ? &m_vMinute[vl_nMinute] : nullptr;
}

void CBitrateView::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    const int nBarH = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pScrollBar);
    // The bar gets its height before the lay-out, because m_F_n_ClientHeight subtracts it.
    m_pScrollBar->setGeometry(0, height() - nBarH, width(), nBarH);
    m_S_LayOut();
}

void CBitrateView::m_S_LayOut()
{
    // Four cells make an hour: 24 hours at 15 pixels give 1440. The row height leaves 16 pixels
    // for the hour labels, so a drawing area of 416 gives rows of (416 - 16) / 20 = 20.
    m_nContentWidth = m_nHours * m_nCellWidth * 4;
    m_nRowHeight = UINT(std::max(0, m_F_n_ClientHeight() - 16) / 20);
    const int64_t nMax = int64_t(m_nContentWidth) + 20;
    const QSignalBlocker block(m_pScrollBar);
    // The extra 20 pixels take in the 8 pixel left margin and some room on the right. Content of
    // 1440 in a width of 800 gives a range of 0 to 660.
    m_pScrollBar->setRange(0, int(std::max<int64_t>(0, nMax - width())));
    m_pScrollBar->setPageStep(std::max(1, width()));
    m_pScrollBar->setValue(0); // every lay-out scrolls back to the start
    m_nScrollPos = 0;
    m_pScrollBar->setEnabled(nMax > width());
    update();
}

void CBitrateView::m_S_ScrollBy(int vl_nDelta)
{
    // The maximum is at least 0, so the clamp bounds are in order. A page of 800 from position 0
    // stops at 660 in a range that ends there.
    const int nNew = std::clamp(m_nScrollPos + vl_nDelta, 0, m_pScrollBar->maximum());
    if (nNew != m_nScrollPos)
    {
        m_nScrollPos = nNew;
        update();
    }
    const QSignalBlocker block(m_pScrollBar);
    m_pScrollBar->setValue(m_nScrollPos);
}

// Runs after the bar has moved its slider position but before its value follows. Arrow steps
// scroll by a whole page, like page steps; a drag scrolls by its distance from the painted
// position.
void CBitrateView::m_S_OnScrollAction(int vl_nAction)
{
    const int nPage = m_pScrollBar->pageStep();
    int nDelta = 0;
    switch (vl_nAction)
    {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub:
        nDelta = -nPage;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
        nDelta = nPage;
        break;
    case QAbstractSlider::SliderMove:
        nDelta = m_pScrollBar->sliderPosition() - m_nScrollPos;
        break;
    default:
        break;
    }
    m_S_ScrollBy(nDelta);
    // The bar takes its value from the slider position after this returns, so its own step must be
    // replaced with the position really reached. Actions not listed above leave the chart where it
    // was.
    m_pScrollBar->setSliderPosition(m_nScrollPos);
}

int CBitrateView::m_F_n_HourLabel(UINT vl_nLine) const
{
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(m_nDayStart + uint64_t(vl_nLine) * 3600000ULL, st, &m_stZone);
    // In a 24 hour day from local midnight, the first and last lines both fall on hour 0; the last
    // is labelled 24 to tell them apart.
    return (vl_nLine == m_nHours && st.wHour == 0) ? 24 : st.wHour;
}

QString CBitrateView::m_F_s_TipText(int vl_nX) const
{
    // With 24 hours at 15 pixels a cell and no scrolling, x 98 is 98 - 8 = 90 pixels into the
    // content, which is minute 90, or 01:30 in a day from local midnight.
    const int nMinute = s_F_n_MinuteAt(vl_nX, m_nScrollPos, m_nContentWidth, m_nMinutes);
    if (nMinute < 0)
        return QString();
    SYSTEMTIME st{};
    CSFunc::s_S_ChangeTimeType(m_nDayStart + uint64_t(nMinute) * 60000ULL, st, &m_stZone);
    const stDef_Minute *pMinute = m_F_p_Minute(UINT(nMinute));
    const UINT nValue = pMinute != nullptr ? pMinute->vm_nValue : 0;
    return QString::asprintf("%d Mbps ( %02d:%02d ) ", int(nValue), int(st.wHour), int(st.wMinute)).left(79);
}

bool CBitrateView::event(QEvent *pl_pEvent)
{
    if (pl_pEvent->type() == QEvent::ToolTip)
    {
        auto *pHelp = static_cast<QHelpEvent *>(pl_pEvent);
        const QString sText = m_F_s_TipText(pHelp->pos().x());
        // Without the hide, the tip of the last minute could stay up while the pointer is beside
        // the chart.
        if (sText.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), sText, this);
        return true;
    }
    return QWidget::event(pl_pEvent);
}

void CBitrateView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int P = m_nScrollPos;
    const int H = int(m_nRowHeight) * 20;
    const int64_t nContentW = m_nContentWidth;
    p.setPen(QPen(QxColor(vs_rgbGrid), 2));
    // Runs one past the last cell so that the final quarter hour gets its closing line: 97 lines
    // for 24 hours.
    for (UINT k = 0; k <= m_nHours * 4; ++k)
    {
        const int x = int(8 - P + int64_t(k) * m_nCellWidth);
        p.drawLine(x, 0, x, H);
    }
    for (int r = 0; r <= 20; ++r)
    {
        const int y = r * int(m_nRowHeight);
        p.drawLine(8 - P, y, int(nContentW - P + 8), y);
    }
    p.setPen(Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    for (UINT k = 0; k <= m_nHours; ++k)
    {
        // Leaves out the 8 pixel margin, so each label begins 8 pixels left of its hour line.
        const int x = int(int64_t(k) * 4 * m_nCellWidth - P);
        p.drawText(QPoint(x, H + 2 + fm.ascent()), QString::asprintf(" %d", m_F_n_HourLabel(k)));
    }
    if (m_vMinute.empty())
        return;
    // Rounded up so that bars leave no gaps: 3840 pixels over 1440 minutes gives 3. At 480 pixels
    // three minutes share one column, and later bars are painted over earlier ones.
    const int nBarW = s_F_n_BarWidth(nContentW, m_nMinutes);
    for (UINT i = 0; i < m_vMinute.size(); ++i)
    {
        const int h = s_F_n_BarHeight(m_vMinute[i].vm_nValue, m_nMax, H);
        if (h == 0 || nBarW == 0)
            continue;
        const int64_t x = s_F_n_BarLeft(i, nContentW, m_nMinutes, P);
        // Skips bars outside the view, which also keeps x small enough for the int conversion
        // below.
        if (x + nBarW < 0 || x > width())
            continue;
        p.fillRect(QRect(int(x), H - h, nBarW, h), QxColor(m_vMinute[i].vm_clr));
    }
}
