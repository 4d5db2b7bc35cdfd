/*
 * Builds the picture tiles once and scrolls them by moving the widget that holds them.
 * m_F_b_Create makes the bar, the client area and the tiles, so it has to run before any
 * scrolling. Bar and wheel both end in m_S_ScrollTo, which gets the step from TileScrollMath,
 * shifts the client area and brings vm_nPos and the bar value back together.
 */
#include "snapshot/CPicView.h"

#include "snapshot/CPicShow.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

CPicView::CPicView(QWidget *pl_pParent) : QWidget(pl_pParent) {}

CPicView::~CPicView() = default;

bool CPicView::m_F_b_Create(const CRect &vl_rc, QWidget *pl_pParent, UINT vl_nID,
                            const std::vector<CSnapshotObj *> &vl_arrObj)
{
    setParent(pl_pParent);
    setObjectName(QStringLiteral("PicView"));
    setProperty("ctrlId", vl_nID);
    setGeometry(vl_rc.ToQRect());
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    vm_arrObj = vl_arrObj;

    vm_layout = TileScrollMath::s_F_st_Layout(int(vm_arrObj.size()));
    vm_nPos = 0;
    const int barW = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    vm_pBar = new QScrollBar(Qt::Vertical, this);
    vm_pBar->setGeometry(width() - barW, 0, barW, height());
    vm_pBar->setRange(0, vm_layout.m_F_n_Top());
    vm_pBar->setPageStep(vm_layout.vm_nPage);
    vm_pBar->setSingleStep(vm_layout.vm_nPage); // a line is a row of tiles too
    vm_pBar->setValue(0);
    vm_pBar->setEnabled(vm_layout.vm_bBarEnabled);
    // Connected after range and value are set, so the setup does not reach m_S_ScrollTo while
    // vm_pClient is still null.
    connect(vm_pBar, &QScrollBar::valueChanged, this, [this](int v) { m_S_ScrollTo(v); });

    vm_pClient = new QWidget(this);
    vm_pClient->setGeometry(0, 0, std::max(0, width() - barW), height());
    vm_pClient->setMouseTracking(true);
    for (size_t i = 0; i < vm_arrObj.size(); ++i)
    {
        auto *pTile = new CPicShow(vm_pClient);
        pTile->m_F_b_Create(TileScrollMath::s_F_rc_Tile(int(i)), vm_pClient, vm_arrObj[i]);
        vm_arrTile.push_back(pTile);
    }
    for (CPicShow *pTile : vm_arrTile)
        pTile->m_S_Redraw();
    show();
    return true;
}

void CPicView::m_S_ScrollTo(int vl_nWanted)
{
    const int step = TileScrollMath::s_F_n_Step(vm_layout, vm_nPos, vl_nWanted);
    if (step != 0)
    {
        vm_nPos += step;
        // QWidget::scroll moves the child tiles as well; a positive step raises vm_nPos, so the
        // tiles go up by the same amount.
        vm_pClient->scroll(0, -step);
        for (CPicShow *pTile : vm_arrTile)
            pTile->update();
    }
    if (vm_pBar->value() != vm_nPos)
    {
        // The bar may hold a value that the step did not reach. With its signals blocked, writing
        // vm_nPos back does not call this method again through valueChanged.
        const QSignalBlocker block(vm_pBar);
        vm_pBar->setValue(vm_nPos);
    }
}

void CPicView::wheelEvent(QWheelEvent *pl_pEvent)
{
    m_S_ScrollTo(TileScrollMath::s_F_n_WheelTarget(vm_nPos, pl_pEvent->angleDelta().y()));
    pl_pEvent->accept();
}

void CPicView::mouseMoveEvent(QMouseEvent *pl_pEvent)
{
    // The first move takes the keyboard focus, so the wheel reaches the view.
    if (!vm_byTracking)
    {
        vm_byTracking = 1;
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mouseMoveEvent(pl_pEvent);
}

void CPicView::leaveEvent(QEvent *pl_pEvent)
{
    // Cleared so that the first move after the pointer returns takes the focus again.
    vm_byTracking = 0;
    QWidget::leaveEvent(pl_pEvent);
}

void CPicView::paintEvent(QPaintEvent *)
{
    // The tiles are repainted with the view by the widget system.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
}
