/*
 * Frames the chart with a value scale and zoom buttons. The setters for day, values and maximum
 * pass straight through to the chart, while this class keeps the zoom and the base cell width and
 * hands their product down. The chart stores a new cell width without applying it, so each change
 * is followed by its m_S_LayOut. The scale takes its maximum and row height from the chart, which
 * keeps it level with the grid.
 */
#include "gui/chart/CBitrateLogView.h"

#include <QPainter>
#include <QPushButton>

CBitrateLogView::CBitrateLogView(QWidget *pl_pParent) : QWidget(pl_pParent)
{
    // Made here so that the setters and resizeEvent can use the chart before m_S_Create.
    m_pChart = new CBitrateView(this, this);
    m_pChart->hide();
}

CBitrateLogView::~CBitrateLogView() = default;

// Meant to be called once, since each call makes a new pair of buttons. The size starts at zero
// and has to be set afterwards.
void CBitrateLogView::m_S_Create(QWidget *pl_pParent, UINT vl_nID)
{
    m_pParent = pl_pParent;
    m_nID = vl_nID;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setParent(pl_pParent);
    setGeometry(0, 0, 0, 0);
    m_pPlus = new QPushButton(QStringLiteral("+"), this);
    m_pMinus = new QPushButton(QStringLiteral("-"), this);
    connect(m_pPlus, &QPushButton::clicked, this, &CBitrateLogView::OnBnClickedPlus);
    connect(m_pMinus, &QPushButton::clicked, this, &CBitrateLogView::OnBnClickedMinus);
    m_pChart->show();
    m_pChart->m_S_LayOut();
    m_pChart->m_S_SetCellWidth(m_nCellBaseWidth * UINT(m_nZoom));
    m_pChart->m_S_LayOut();
    m_S_ChkBtnStatus();
    show();
}

void CBitrateLogView::resizeEvent(QResizeEvent *pl_pEvent)
{
    QWidget::resizeEvent(pl_pEvent);
    const int cx = width();
    const int cy = height();
    m_pChart->setGeometry(vs_nLeftWidth, 0, std::max(0, cx - vs_nLeftWidth), cy);
    // A resize can come before m_S_Create has made the buttons. Side by side, two of 20 pixels
    // fill the 40 pixel scale column.
    if (m_pPlus != nullptr)
        m_pPlus->setGeometry(0, cy - 16, 20, 16);
    if (m_pMinus != nullptr)
        m_pMinus->setGeometry(20, cy - 16, 20, 16);
}

void CBitrateLogView::m_S_SetCellBaseWidth(UINT vl_nPixels)
{
    m_nCellBaseWidth = vl_nPixels;
    m_pChart->m_S_SetCellWidth(vl_nPixels * UINT(m_nZoom));
    m_pChart->m_S_LayOut();
}

void CBitrateLogView::m_S_SetDayInfo(UINT vl_nHours, const TIME_ZONE_INFORMATION *pl_pZone, uint64_t vl_nDayStart)
{
    m_pChart->m_S_SetDayInfo(vl_nHours, pl_pZone, vl_nDayStart);
}

// Stores the value without a repaint; the bar appears when the chart is next painted.
void CBitrateLogView::m_S_SetBitrate(UINT vl_nMinute, UINT vl_nValue, COLORREF vl_clr)
{
    m_pChart->m_S_SetBitrate(vl_nMinute, vl_nValue, vl_clr);
}

void CBitrateLogView::m_S_SetMaxBitrate(UINT vl_nMax)
{
    m_pChart->m_S_SetMaxBitrate(vl_nMax);
}

void CBitrateLogView::m_S_ChkBtnStatus()
{
    if (m_pMinus != nullptr)
        m_pMinus->setEnabled(m_nZoom >= 2);
    if (m_pPlus != nullptr)
        m_pPlus->setEnabled(m_nZoom < vs_nMaxScale);
}

// Does not check the range itself; both callers do. With a base width of 5, zoom 3 gives 15 pixels
// per quarter hour. The new lay-out also scrolls back to the start of the day.
void CBitrateLogView::m_S_Zoom(int vl_nZoom)
{
    m_nZoom = vl_nZoom;
    m_pChart->m_S_SetCellWidth(UINT(m_nZoom) * m_nCellBaseWidth);
    m_pChart->m_S_LayOut();
    m_S_ChkBtnStatus();
}

void CBitrateLogView::OnBnClickedPlus()
{
    if (m_nZoom < vs_nMaxScale)
        m_S_Zoom(m_nZoom + 1);
}

void CBitrateLogView::OnBnClickedMinus()
{
    if (m_nZoom >= 2)
        m_S_Zoom(m_nZoom - 1);
}

QString CBitrateLogView::m_F_s_ScaleText(int vl_nLine) const
{
    const UINT nMax = m_pChart->m_F_n_Max();
    const UINT nStep = nMax / 20;
    const int64_t nValue = int64_t(nMax) - int64_t(vl_nLine) * nStep;
    return nValue == 0 ? QStringLiteral("Mbps") : QString::number(nValue);
}

void CBitrateLogView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(Qt::black);
    const int nRow = int(m_pChart->m_F_n_RowHeight());
    // The chart's top edge is at y 0 here as well, so i * nRow is the height of its grid line; the
    // 16 pixel box is centred on it. The top line gets no text.
    for (int i = 1; i <= 20; ++i)
        p.drawText(QRect(0, i * nRow - 8, vs_nLeftWidth, 16), Qt::AlignRight | Qt::AlignVCenter, m_F_s_ScaleText(i));
}
